#include "framework/core/MemoryTuning.h"

#include <algorithm>
#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryTuning {

bool keepLargeBuffersInHeap(std::size_t retainedBytes)
{
#if defined(__GLIBC__)
    // No chunk is mapped on its own; a heap that cannot grow contiguously
    // still maps its extension, which the library does regardless.
    const bool unmapped = mallopt(M_MMAP_MAX, 0) == 1;
    const int retained = int(std::min<std::size_t>(retainedBytes, INT_MAX));
    const bool kept = mallopt(M_TRIM_THRESHOLD, retained) == 1;
    // The measuring work runs on pool threads: in arenas of their own, each
    // of its large buffers would be mapped afresh.
    const bool shared = mallopt(M_ARENA_MAX, 1) == 1;
    return unmapped && kept && shared;
#else
    (void)retainedBytes;
    return false;
#endif
}

} // namespace MemoryTuning
