#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// Large blocks mapped from the system apart from the C library's heaps, and
// kept for reuse once given back: the image buffers that the pool's work
// makes and drops again and again, a few sizes per image. A block given back
// waits for the next request of its size class, so that its pages are not
// faulted in afresh, until release() or the bound on what waits unmaps it.
//
// Thread-safe. Its lock guards the list of waiting blocks alone: mapping,
// unmapping and the pages' faults happen outside it, so that no thread ever
// waits here for another's system call or page faults.
class LargeBlockCache
{
public:
    // retainedBytes: the most that waits for reuse; a block given back beyond
    // it unmaps the blocks that waited longest, a block larger than it is
    // unmapped at once.
    explicit LargeBlockCache(std::size_t retainedBytes);
    // Unmaps the waiting blocks. Blocks still taken stay mapped: the cache
    // lives as long as the program.
    ~LargeBlockCache();
    LargeBlockCache(const LargeBlockCache &) = delete;
    LargeBlockCache &operator=(const LargeBlockCache &) = delete;

    // A page-aligned block of at least bytes (more than zero), a waiting one
    // of its size class where there is one; nullptr when the system maps no
    // more.
    void *take(std::size_t bytes);
    // Takes back a block that take(bytes) returned, with the same bytes.
    void give(void *block, std::size_t bytes);
    // Unmaps every waiting block.
    void release();

    // Bytes of the blocks that wait for reuse.
    std::size_t waitingBytes() const;

    // The mapped size of a request: whole pages, and above 4 MB whole huge
    // pages up to the next eighth of a power of two, so that buffers of
    // nearly one size share blocks. The untouched end of a block costs
    // address space only.
    static std::size_t blockSize(std::size_t bytes);

private:
    struct Block
    {
        void *address = nullptr;
        std::size_t size = 0;
    };

    // A fresh block of a blockSize; above 4 MB aligned to and advised for
    // huge pages. nullptr when the system maps no more.
    static void *map(std::size_t size);
    static void unmap(const std::vector<Block> &blocks);

    const std::size_t m_retainedBytes;
    mutable std::mutex m_mutex;
    std::vector<Block> m_waiting; // in the order they were given back
    std::size_t m_waitingBytes = 0;
};
