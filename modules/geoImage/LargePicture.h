#pragma once

#include <QImage>

// A picture of the given size and format whose pixels are not initialised.
// Large pictures live in memory advised for huge pages: a display-sized
// picture then costs a few dozen page faults instead of tens of thousands,
// which on virtual machines dominates a whole conversion. Null when the
// memory cannot be had. Behaves as any QImage; copies share it until
// written.
QImage newLargePicture(int width, int height, QImage::Format format);
