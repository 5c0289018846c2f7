#pragma once

#include <QtGlobal>

// In-place layout changes of the 8-bit display kernels, whose packed
// three-byte working image lives in the caller's picture buffer.

// Rows of width pixels B, G, R, A, rowBytes apart, become packed rows of
// R, G, B from the start of the buffer. Runs from the top down, so nothing is
// overwritten before it is read.
void packToRgb(uchar *picture, int width, int height, qsizetype rowBytes);

// Packed rows of R, G, B become words 0xFFRRGGBB, rowBytes apart (at least
// width * 4). Runs from the bottom row up and right to left for the same reason.
void expandToWords(uchar *picture, int width, int height, qsizetype rowBytes);
