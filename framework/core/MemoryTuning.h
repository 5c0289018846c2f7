#pragma once

#include <cstddef>

// Allocator settings for a program that handles images of hundreds of
// megabytes, and the places where it gives memory back.
namespace MemoryTuning {

// Free memory kept for reuse at the top of each heap between two calls of
// releaseFreeMemory: enough for the temporaries of a 24-megapixel image (the
// line-segment detector touches about 600 MB).
inline constexpr std::size_t DefaultRetainedBytes = std::size_t(1) << 30;

// Allocations from this size up are mapped on their own and unmapped when
// freed: buffers larger than any one temporary of a 24-megapixel image.
inline constexpr std::size_t DefaultMappedFromBytes = std::size_t(512) << 20;

// By default the C library maps every allocation above 32 MB fresh from the
// system and unmaps it on free, so that each use of a large temporary
// (image conversions, the detector's gradient images) pays one page fault
// per 4 KiB page, most of its running time. This takes allocations below
// mappedFromBytes from the heap instead and keeps up to retainedBytes free
// at its top, so that freed buffers are reused without faults until
// releaseFreeMemory gives them back.
//
// All threads share one heap. The C library's per-thread heaps cannot hold a
// block above 64 MB (a 24-megapixel image's temporaries are 50-100 MB each),
// so on the worker threads that measure, every such block would be mapped
// and faulted in afresh; and the free top of a per-thread heap is never given
// back. The price is one lock for all threads: the hot loops that measure
// rings in parallel allocate little for that reason.
//
// Call once at the very start of main, before any thread starts: the
// program, its tests and its benchmarks call it alike. Returns false,
// changing nothing, where the C library offers no such settings (other than
// glibc, or under a sanitizer's allocator).
bool configureAllocator(std::size_t retainedBytes = DefaultRetainedBytes,
                        std::size_t mappedFromBytes = DefaultMappedFromBytes);

// Gives the free memory of every heap back to the system, apart from what
// another thread's heap (64 MB at most) keeps free at its top. Call where a
// large piece of work has ended and its buffers are freed: an image replaced,
// a batch done. Takes tens of milliseconds after a camera frame, and holds
// the heap's lock meanwhile: every thread that allocates then waits for it.
// So the GUI thread calls it on a pool thread while it runs its event loop
// (BackgroundWork::runWhileAnswering).
void releaseFreeMemory();

} // namespace MemoryTuning
