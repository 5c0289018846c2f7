#include "framework/core/MemoryTuning.h"

#include "framework/core/LargeBlockCache.h"

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryTuning {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif

// Set once, before any thread starts; never destroyed, as matrices may be
// freed by static destructors after main.
std::atomic<LargeBlockCache *> largeBlocks{nullptr};

// OpenCV's matrices: from LargeMatrixBytes on from the large-block cache,
// smaller ones, and any the cache cannot map, from OpenCV's own allocator.
class LargeBlockMatAllocator final : public cv::MatAllocator
{
public:
    explicit LargeBlockMatAllocator(LargeBlockCache &cache)
        : m_cache(cache)
    {}

    cv::UMatData *allocate(int dims, const int *sizes, int type, void *data, size_t *step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        const size_t bytes = data ? 0 : denseBytes(dims, sizes, type);
        void *const block = bytes >= LargeMatrixBytes ? m_cache.take(bytes) : nullptr;
        if (!block)
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
        if (step) {
            size_t stride = CV_ELEM_SIZE(type);
            for (int i = dims - 1; i >= 0; --i) {
                step[i] = stride;
                stride *= size_t(sizes[i]);
            }
        }
        auto *matrix = new cv::UMatData(this);
        matrix->data = matrix->origdata = static_cast<uchar *>(block);
        matrix->size = bytes;
        return matrix;
    }

    bool allocate(cv::UMatData *data, cv::AccessFlag, cv::UMatUsageFlags) const override { return data != nullptr; }

    void deallocate(cv::UMatData *data) const override
    {
        if (!data)
            return;
        m_cache.give(data->origdata, data->size);
        delete data;
    }

private:
    // The bytes of a continuous matrix; 0 where they overflow, which leaves
    // the request to OpenCV's own checks.
    static size_t denseBytes(int dims, const int *sizes, int type)
    {
        size_t bytes = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i) {
            const size_t size = size_t(sizes[i]);
            if (sizes[i] < 0 || (size != 0 && bytes > SIZE_MAX / size))
                return 0;
            bytes *= size;
        }
        return bytes;
    }

    LargeBlockCache &m_cache;
};

} // namespace

bool configureAllocator(std::size_t retainedBytes)
{
#if defined(__GLIBC__)
    if (UnderSanitizer)
        return false;
    if (largeBlocks.load())
        return true;
    // Setting either value also stops the library from adjusting both to the
    // sizes it has seen freed. A sanitizer's allocator refuses both.
    if (mallopt(M_MMAP_THRESHOLD, int(MappedFromBytes)) != 1)
        return false;
    if (mallopt(M_TRIM_THRESHOLD, int(HeapTopBytes)) != 1)
        return false;
    // The number of heaps stays the library's (eight per core): each thread
    // allocates from its own, the GUI thread from the main one.
    auto *cache = new LargeBlockCache(retainedBytes);
    largeBlocks.store(cache);
    cv::Mat::setDefaultAllocator(new LargeBlockMatAllocator(*cache));
    return true;
#else
    (void)retainedBytes;
    return false;
#endif
}

void releaseFreeMemory()
{
    if (LargeBlockCache *cache = largeBlocks.load())
        cache->release();
#if defined(__GLIBC__)
    // Also returns the free pages below live allocations, of every heap.
    malloc_trim(0);
#endif
}

std::size_t retainedLargeBytes()
{
    const LargeBlockCache *cache = largeBlocks.load();
    return cache ? cache->waitingBytes() : 0;
}

void *takeLargeBlock(std::size_t bytes)
{
    LargeBlockCache *cache = largeBlocks.load();
    return cache && bytes > 0 ? cache->take(bytes) : nullptr;
}

void giveLargeBlock(void *block, std::size_t bytes)
{
    if (LargeBlockCache *cache = largeBlocks.load())
        cache->give(block, bytes);
}

} // namespace MemoryTuning
