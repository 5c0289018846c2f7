#include "framework/core/LargeBlockCache.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t pageSize()
{
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// Up to this size a request is rounded to whole pages only; larger blocks
// are whole huge pages, in memory advised for them: a 24-megapixel image
// then costs a few dozen page faults instead of tens of thousands, which on
// virtual machines dominate the work on a fresh buffer.
constexpr std::size_t ExactUpTo = std::size_t(4) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;

std::size_t roundedUp(std::size_t bytes, std::size_t step)
{
    return (bytes + step - 1) / step * step;
}

} // namespace

LargeBlockCache::LargeBlockCache(std::size_t retainedBytes)
    : m_retainedBytes(retainedBytes)
{}

LargeBlockCache::~LargeBlockCache()
{
    release();
}

std::size_t LargeBlockCache::blockSize(std::size_t bytes)
{
    if (bytes <= ExactUpTo)
        return roundedUp(bytes, pageSize());
    const std::size_t eighth = std::bit_floor(bytes) / 8;
    return roundedUp(bytes, std::max(eighth, HugePage));
}

void *LargeBlockCache::map(std::size_t size)
{
    if (size <= ExactUpTo) {
        void *const address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return address == MAP_FAILED ? nullptr : address;
    }
    // Aligned to a huge page: the mapping's ends beyond the alignment go.
    void *const reserved = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = roundedUp(begin, HugePage);
    if (aligned > begin)
        munmap(reserved, aligned - begin);
    if (const std::size_t tail = begin + HugePage - aligned)
        munmap(reinterpret_cast<void *>(aligned + size), tail);
    void *const address = reinterpret_cast<void *>(aligned);
    madvise(address, size, MADV_HUGEPAGE); // advice only: without it the block is slower, not wrong
    return address;
}

void *LargeBlockCache::take(std::size_t bytes)
{
    const std::size_t size = blockSize(bytes);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The block given back last is likeliest still in the processor's
        // caches.
        const auto found = std::find_if(m_waiting.rbegin(), m_waiting.rend(),
                                        [size](const Block &block) { return block.size == size; });
        if (found != m_waiting.rend()) {
            void *const address = found->address;
            m_waitingBytes -= size;
            m_waiting.erase(std::next(found).base());
            return address;
        }
    }
    return map(size);
}

void LargeBlockCache::give(void *block, std::size_t bytes)
{
    if (!block)
        return;
    const Block given{block, blockSize(bytes)};
    // Waiting, it would unmap every other block.
    if (given.size > m_retainedBytes) {
        unmap({given});
        return;
    }
    std::vector<Block> surplus;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(given);
        m_waitingBytes += given.size;
        auto kept = m_waiting.begin();
        while (m_waitingBytes > m_retainedBytes && kept != m_waiting.end()) {
            m_waitingBytes -= kept->size;
            ++kept;
        }
        surplus.assign(m_waiting.begin(), kept);
        m_waiting.erase(m_waiting.begin(), kept);
    }
    unmap(surplus);
}

void LargeBlockCache::release()
{
    std::vector<Block> waiting;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        waiting.swap(m_waiting);
        m_waitingBytes = 0;
    }
    unmap(waiting);
}

std::size_t LargeBlockCache::waitingBytes() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingBytes;
}

void LargeBlockCache::unmap(const std::vector<Block> &blocks)
{
    for (const Block &block : blocks)
        munmap(block.address, block.size);
}
