#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QtGlobal>

// In-place kernels on runs of unsigned 16-bit samples (white balance, gain
// lists, gamma, bit shifts, linear rescaling) and the white balance of an 8-bit
// RGB picture. Factors and gains come in the order R, G, B. Every function is
// re-entrant; the parallel ones divide their samples among OpenMP threads with
// a static schedule, each thread writing only its own samples. Results are
// clamped to the sample range before narrowing; a NaN result becomes 0.

// White balance of a Format_RGB888 picture: each byte becomes
// clamp(trunc(v * f), 0, 255) with the factor of its channel; row padding is
// left alone. Other formats are left unchanged and give the error text
// "Cannot apply color correction, because format ist not supported.";
// success gives an empty text.
QString applyColorCorrection(QImage &image, double factorR, double factorG, double factorB);

// White balance of width x height samples in the working image's format
// (QuorImage::PixelFormat): the Bayer formats 0 (rows G R / B G) and 1
// (B G / G R) scale each sample by the factor of its colour, format 3 scales
// the interleaved R, G, B samples of width x height pixels; grey, four channels
// and unknown codes are left unchanged. Each affected sample becomes
// clamp(trunc(v * f), 0, 65535). Factors all fuzzy-equal to 1 change nothing.
// Runs on the calling thread. Returns an empty text (nothing can fail).
QString applyColorCorrection(quint16 *samples, int width, int height, int format, double factorR, double factorG,
                             double factorB);

// Sample i becomes clamp(trunc(v * gains[i]), 0, 65535), for the first
// min(count, gains.size()) samples.
void applyGains(quint16 *samples, int count, const QList<double> &gains);

// Converts gains for applyFixedPointGains: shift = 16 - ceil(log2(m)) limited
// to 0..16, m being the largest gain (16 when no gain is above 0); each gain is
// appended to fixedGains as clamp(round(gain * 2^shift), 0, 65535).
void toFixedPointGains(const QList<double> &gains, QList<quint16> &fixedGains, int &shift);

// Sample i becomes (gains[i] * v) >> shift, saturating at 65535, for the first
// min(count, gains.size()) samples. A shift outside 0..31 is refused with a
// warning and changes nothing.
void applyFixedPointGains(quint16 *samples, int count, const QList<quint16> &gains, int shift);

// Each sample becomes clamp(trunc((v / 65535)^gamma * 65535), 0, 65535): the
// exponent itself, so a gamma above 1 darkens the mid-tones.
void applyGamma(quint16 *samples, int count, double gamma);
// The same from source to target (which must not overlap).
void applyGamma(const quint16 *source, quint16 *target, int count, double gamma);

// For moving between bit depths (12-bit samples to the high bits of 16 and
// back): v << bits kept to 16 bits, or v >> bits; 0 for bits of 16 and more.
// Negative bits are refused with a warning.
void shiftLeft(quint16 *samples, int count, int bits);
void shiftRight(quint16 *samples, int count, int bits);

// Linear stretch of lower..upper to 0..65535: each sample becomes
// clamp(trunc((v - lower) * 65535.0 / (upper - lower)), 0, 65535). Bounds 0 and
// 65535 change nothing; equal bounds set every sample to upper; a lower bound
// above the upper one maps upper..lower to 65535..0.
void rescale(quint16 *samples, int count, quint16 lower, quint16 upper);
