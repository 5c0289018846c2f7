#pragma once

#include <cstddef>

// Allocator settings for a program that handles images of hundreds of
// megabytes, and the places where it gives memory back.
//
// The GUI thread shares no allocator lock with the pool's heavy work. Every
// thread allocates from a C library heap (arena) of its own: the GUI thread
// from the main one, which no pool thread allocates from, so that a paint
// never waits while a pool thread converts an image or is preempted inside
// malloc. The large buffers, which a per-thread heap cannot hold (64 MB at
// most) and would map and fault in afresh on every use, come from no heap:
// OpenCV matrices from LargeMatrixBytes on and large pictures
// (newLargePicture) are blocks of a LargeBlockCache, mapped apart from the
// heaps and kept for reuse until releaseFreeMemory; other blocks from
// MappedFromBytes on are mapped by the C library on their own and unmapped
// when freed.
namespace MemoryTuning {

// The most that freed large matrices keep mapped for reuse between two calls
// of releaseFreeMemory: the temporaries of a 24-megapixel image (the
// line-segment detector touches about 600 MB).
inline constexpr std::size_t DefaultRetainedBytes = std::size_t(1) << 30;

// OpenCV matrices from this size on come from the large-block cache.
inline constexpr std::size_t LargeMatrixBytes = std::size_t(1) << 20;

// Other allocations from this size on are mapped on their own: each heap
// holds only blocks below it, and a per-thread heap can hold none above
// 64 MB.
inline constexpr std::size_t MappedFromBytes = std::size_t(32) << 20;

// Free memory that a heap keeps at its top before it gives it back: a
// per-thread heap's top is given back only then, releaseFreeMemory does not
// reach it.
inline constexpr std::size_t HeapTopBytes = std::size_t(8) << 20;

// Sets up the heaps and installs the large-block cache as OpenCV's
// allocator. Call at the very start of main, before any thread starts: the
// program, its tests and its benchmarks call it alike; a second call changes
// nothing and returns true. Returns false, changing nothing, where the C
// library offers no such settings (other than glibc, or under a sanitizer's
// allocator, which must see every buffer).
bool configureAllocator(std::size_t retainedBytes = DefaultRetainedBytes);

// Gives back the free memory of every heap (the free top of a per-thread
// heap apart, HeapTopBytes at most each) and the large blocks waiting for
// reuse. Call where a large piece of work has ended and its buffers are
// freed: an image replaced, a batch done. Takes tens of milliseconds after a
// camera frame and holds each heap's lock in turn meanwhile, the GUI
// thread's among them; so the GUI thread calls it on a pool thread while it
// runs its event loop (BackgroundWork::runWhileAnswering).
void releaseFreeMemory();

// Bytes of large blocks freed and kept for reuse; 0 when the cache is not
// installed.
std::size_t retainedLargeBytes();

// A block of at least bytes from the large-block cache, for a large buffer
// that is no OpenCV matrix (a picture, say); nullptr where the cache is not
// installed or the system maps no more. Give it back with giveLargeBlock.
void *takeLargeBlock(std::size_t bytes);
// Gives back a block that takeLargeBlock(bytes) returned, with the same
// bytes.
void giveLargeBlock(void *block, std::size_t bytes);

} // namespace MemoryTuning
