#pragma once

#include <cstddef>

// Allocator settings for a program that handles images of hundreds of
// megabytes. Call once at the very start of main, before any thread starts.
namespace MemoryTuning {

// Free memory kept for reuse at the top of each heap: enough for the
// temporaries of a 24-megapixel image (the line-segment detector touches
// about 600 MB); beyond it, freed memory goes back to the system.
inline constexpr std::size_t DefaultRetainedBytes = std::size_t(1) << 30;

// By default the C library maps every allocation above 32 MB fresh from the
// system and unmaps it on free, so that each use of a large temporary
// (image conversions, the detector's gradient images) pays one page fault
// per 4 KiB page, most of its running time. This takes such allocations from
// the heaps instead and keeps up to retainedBytes free at each heap's top, so
// that freed buffers are reused without faults.
//
// Every thread allocates from the main heap: another thread's arena grows in
// heaps of at most 64 MB, so that each larger buffer of the measuring work,
// which runs on pool threads, would still be mapped on its own.
//
// The cost: the process keeps its peak heap size, and threads share one
// heap's lock. Memory freed below a live allocation stays with the process
// and serves later allocations (the next image), and up to retainedBytes of
// the heap's top are kept as well; freeing at the top beyond that returns
// memory as before.
//
// Returns false, changing nothing, where the C library offers no such
// settings (other than glibc, or under a sanitizer's allocator).
bool keepLargeBuffersInHeap(std::size_t retainedBytes = DefaultRetainedBytes);

} // namespace MemoryTuning
