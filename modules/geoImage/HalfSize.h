#pragma once

#include <QImage>

// Halving of pictures by averaging each 2 x 2 block of pixels, for previews and
// image pyramids. The result has width / 2 x height / 2 pixels (an odd last
// column or row is dropped) and the source's format. Sources narrower or lower
// than 2 pixels give a null picture. All functions are re-entrant and only
// read the source.

enum HalfSizeFlag {
    HalfSizeVectorised = 0x1, // the SSE2 kernels
    HalfSizeParallel = 0x2,   // row pairs divided among OpenMP threads
};

// By format: Indexed8, Grayscale8 and the 32-bit formats (RGB32, ARGB32,
// ARGB32 premultiplied) through the vectorised kernels on the calling thread;
// RGB888 converted to ARGB32 premultiplied first (the result keeps that
// format); any other format scaled to half size by Qt (fast transformation).
QImage halfSized(const QImage &image);
// The kernel chosen by the pixel depth: 8-bit pictures by halfSized_mono8,
// 32-bit pictures by halfSized_rgb32, with or without the vector code and the
// parallel loop as flags say. Other depths give a null picture.
QImage halfSized(const QImage &image, int flags);

// Indexed8 and Grayscale8 only (others: a warning and a null picture); the
// colour table is kept, indices are averaged like grey values. Each result byte
// is (a + b + c + d) >> 2; both variants give identical results.
QImage halfSized_mono8(const QImage &image, bool parallel);
QImage halfSized_mono8_nosse(const QImage &image, bool parallel);

// 32-bit pictures only (others: a warning and a null picture); all four bytes
// of a pixel are averaged. The vectorised variant rounds up twice (rows first)
// for groups of four result pixels and takes the plain rule for the rest of a
// row; the plain variant rounds down twice (columns first). The two can differ
// by 1 in a byte.
QImage halfSized_rgb32(const QImage &image, bool parallel);
QImage halfSized_rgb32_nosse(const QImage &image, bool parallel);
