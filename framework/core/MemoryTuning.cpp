#include "framework/core/MemoryTuning.h"

#include <algorithm>
#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryTuning {

namespace {

int clampedToInt(std::size_t bytes)
{
    return int(std::min<std::size_t>(bytes, INT_MAX));
}

} // namespace

bool configureAllocator(std::size_t retainedBytes, std::size_t mappedFromBytes)
{
#if defined(__GLIBC__)
    // Setting either value also stops the library from adjusting both to the
    // sizes it has seen freed.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, clampedToInt(mappedFromBytes)) == 1;
    const bool kept = mallopt(M_TRIM_THRESHOLD, clampedToInt(retainedBytes)) == 1;
    // A thread's own heap holds 64 MB at most: a larger block would be mapped
    // afresh on every use, whatever the threshold, and malloc_trim never
    // gives back a thread heap's free top. One heap for all threads keeps
    // both promises above.
    const bool shared = mallopt(M_ARENA_MAX, 1) == 1;
    return mapped && kept && shared;
#else
    (void)retainedBytes;
    (void)mappedFromBytes;
    return false;
#endif
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    // Also returns the free pages below live allocations, of every arena.
    malloc_trim(0);
#endif
}

} // namespace MemoryTuning
