// The settings of the program's memory allocator, jemalloc, which the
// program, its tests and its benchmarks link in place of the C library's
// (the sanitizer build keeps the C library's, which the sanitizers replace).
//
// jemalloc gives each thread an arena, a heap with a lock of its own, with a
// cache of small blocks in front of it: it hands out its automatic arenas
// (four a core) in turn, and once a program has more threads than those,
// threads share them. The GUI thread is given an arena of its own, which
// jemalloc never hands out by itself: however many threads the work and its
// pools start, the GUI thread shares no heap lock with them, and nothing
// gives memory back by taking every heap's lock in turn. Memory freed is
// kept for reuse for a few seconds of decay, which a thread of jemalloc's
// carries out also while the program idles: the next image reuses the pages
// of the one before, and an idle window holds what it shows, not the
// temporaries of its last measurement.
//
// jemalloc reads the settings below when it starts, before main; nothing
// calls them, so the library keeps this file linked (CMakeLists.txt).

#include "framework/core/AllocatorSettings.h"

#include <QCoreApplication>

#include <cstddef>
#include <string>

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

// jemalloc's control interface; null where the C library's allocator is
// linked instead.
int mallctl(const char *name, void *oldValue, size_t *oldLength, void *newValue, size_t newLength)
    __attribute__((weak));

} // extern "C"

namespace {

template<typename Value>
bool readControl(const char *name, Value &value)
{
    size_t length = sizeof value;
    return mallctl && mallctl(name, &value, &length, nullptr, 0) == 0 && length == sizeof value;
}

// The thread that makes the application object is the GUI thread.
void giveGuiThreadArenaOfItsOwn()
{
    unsigned arena = 0;
    if (!readControl("arenas.create", arena))
        return;
    mallctl("thread.arena", nullptr, nullptr, &arena, sizeof arena);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(giveGuiThreadArenaOfItsOwn)

namespace AllocatorSettings {

int threadArena()
{
    unsigned arena = 0;
    return readControl("thread.arena", arena) ? int(arena) : -1;
}

int arenaThreadCount(int arena)
{
    // The statistics are those of the last epoch: a new one first.
    uint64_t epoch = 1;
    size_t length = sizeof epoch;
    if (!mallctl || mallctl("epoch", &epoch, &length, &epoch, length) != 0)
        return -1;
    unsigned threads = 0;
    const std::string name = "stats.arenas." + std::to_string(arena) + ".nthreads";
    return readControl(name.c_str(), threads) ? int(threads) : -1;
}

int automaticArenaCount()
{
    unsigned arenas = 0;
    return readControl("opt.narenas", arenas) ? int(arenas) : -1;
}

} // namespace AllocatorSettings
