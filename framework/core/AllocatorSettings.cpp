// The settings of the program's memory allocator, jemalloc, which the
// program, its tests and its benchmarks link in place of the C library's
// (the sanitizer build keeps the C library's, which the sanitizers replace).
//
// jemalloc gives each thread an arena of its own while there are no more
// threads than arenas (four a core), with a cache of small blocks in front
// of it: the GUI thread shares no heap lock with the work thread's team, and
// nothing gives memory back by taking every heap's lock in turn. Memory freed
// is kept for reuse for a few seconds of decay, which a thread of its own
// carries out also while the program idles: the next image reuses the pages
// of the one before, and an idle window holds what it shows, not the
// temporaries of its last measurement.
//
// jemalloc reads these settings when it starts, before main; nothing calls
// them, so the library keeps them linked (CMakeLists.txt).

extern "C" {

// background_thread: decay runs on jemalloc's own threads, also while the
// program idles; without them it runs only when a thread allocates.
// dirty_decay_ms: how long freed pages are kept for reuse (a few seconds:
// the buffers of one image's steps and of the next image in a batch); then
// they are given back at once (muzzy_decay_ms 0: no lazily freed pages that
// would still count as resident).
// oversize_threshold 0: the large buffers of an image (tens to hundreds of
// MB) stay in the arena of their thread under the same decay; in the arena
// that jemalloc keeps apart for them they would be given back at once and
// faulted in afresh for every use.
const char *malloc_conf = "background_thread:true,dirty_decay_ms:3000,muzzy_decay_ms:0,oversize_threshold:0";

} // extern "C"
