#pragma once

#include <QtGlobal>

// The inner loops of the image kernels that have a vector form (SSE2, present
// on every x86-64) beside a plain form of the same rule. The kernels run the
// vector form; the plain form serves builds without SSE2 and lets the vector
// code be checked: both give identical results for every input, the tails that
// do not fill a vector included. All functions run on the calling thread and
// keep no state.
enum class KernelPath {
    Vector,
    Plain
};

namespace KernelBlocks {

// Each sample becomes v << bits kept to 16 bits (0 for bits of 16 and more).
void shiftLeft(quint16 *samples, qsizetype count, int bits, KernelPath path);
// Each sample becomes v >> bits (0 for bits of 16 and more).
void shiftRight(quint16 *samples, qsizetype count, int bits, KernelPath path);

// Linear scaling of count samples: sample i becomes
// clamp(trunc((v - offset) * factors[i % period]), 0, 65535) in double
// precision. period is 1, 2 or 3 (one factor, alternating Bayer columns,
// interleaved R, G, B).
void scaleSamples(quint16 *samples, qsizetype count, int offset, const double *factors, int period, KernelPath path);

// Fixed-point radiometric correction of count samples: x = sample - dark
// (saturating at 0), result = ((x * gain) >> 16) << 3, i.e. x * gain / 8192
// rounded down to a multiple of 8, where gain has 13 fractional bits. A result
// beyond 16 bits saturates at 65535. dark may be null (no offset); darkStep 0
// subtracts dark[0] from every sample, 1 subtracts dark[i] from sample i.
void correctFixedPoint(quint16 *samples, const quint16 *gains, const quint16 *dark, int darkStep, qsizetype count,
                       KernelPath path);

// Float radiometric correction of count samples: round((sample - dark) *
// gain) in single precision, half away from zero, clamped to 0..65535. dark as
// for correctFixedPoint.
void correctFloat(quint16 *samples, const float *gains, const quint16 *dark, int darkStep, qsizetype count,
                  KernelPath path);

// Radiometric correction of count grey bytes: round((v - offset) * gain) in
// single precision, clamped to 0..255.
void correctGrey8(uchar *bytes, const float *gains, int offset, int count, KernelPath path);

// Radiometric correction of count 32-bit pixels: red, green and blue become
// round((v - offset) * gain * factor) in double precision, clamped to 0..255,
// with the factor of their channel; the alpha byte stays.
void correctRgb32(quint32 *pixels, const float *gains, int offset, double factorR, double factorG, double factorB,
                  int count, KernelPath path);

// One result row of the 2x2 average of two 8-bit rows: result[x] =
// (a + b + c + d) >> 2 over the bytes 2x and 2x + 1 of both rows.
void halveRowMono8(const uchar *row0, const uchar *row1, uchar *result, int resultWidth, KernelPath path);

// One result row of the 2x2 average of two rows of 32-bit pixels, per byte.
// Whole groups of four result pixels round up twice (rows first, then the two
// columns); the remaining result pixels (fewer than four) take the
// rounding-down rule of halveRowRgb32Down.
void halveRowRgb32Up(const quint32 *row0, const quint32 *row1, quint32 *result, int resultWidth, KernelPath path);
// The rounding-down rule for every result pixel: the two pixels of each row
// averaged rounding down, then the two row averages the same way.
void halveRowRgb32Down(const quint32 *row0, const quint32 *row1, quint32 *result, int resultWidth);

// Widens [*lo, *hi] to the smallest and largest colour byte (bytes 0, 1, 2;
// not the alpha byte 3) of count 32-bit pixels.
void colourByteRange(const quint32 *pixels, int count, int *lo, int *hi, KernelPath path);

} // namespace KernelBlocks
