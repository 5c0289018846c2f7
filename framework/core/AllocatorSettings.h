#pragma once

// The memory allocator's heaps (jemalloc's arenas) as the program arranges
// them (AllocatorSettings.cpp). Where the program keeps the C library's
// allocator (the sanitizer build) there are none to tell.
namespace AllocatorSettings {

// The arena the calling thread allocates from; -1 where the allocator does
// not tell.
int threadArena();

// The threads the allocator has given the arena to; -1 where it does not
// tell.
int arenaThreadCount(int arena);

// The arenas the allocator gives out to threads by itself, in turn; -1 where
// it does not tell.
int automaticArenaCount();

} // namespace AllocatorSettings
