#pragma once

#include <QImage>

// A picture of the given size and format whose pixels are not initialised.
// Large pictures live in memory advised for huge pages: a display-sized
// picture then costs a few dozen page faults instead of tens of thousands,
// which on virtual machines dominates a whole conversion. Where the program
// set up its allocator (MemoryTuning) that memory is a block of its
// large-block cache, outside the heaps and kept for the next picture of its
// size once this one is freed. Null when the memory cannot be had. Behaves
// as any QImage; copies share it until written.
QImage newLargePicture(int width, int height, QImage::Format format);
