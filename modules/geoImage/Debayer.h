#pragma once

#include <QtGlobal>

// Demosaicing of 16-bit Bayer mosaics.
//
// Pattern codes name the colours of the top-left 2x2 cell: 0 R G / G B,
// 1 G R / B G, 2 G B / R G, 3 B G / G R.
//
// Every 16-bit kernel reads width x height one-channel samples (rows
// sourceStep bytes apart, 0 meaning width * 2) and writes width x height pixels
// of three channels R, G, B (rows targetStep bytes apart, 0 meaning width * 6).
// The caller provides the target; the source is never changed.
using DebayerKernel = void (*)(const quint16 *source, quint16 *target, int width, int height, int pattern,
                               int sourceStep, int targetStep);

// The kernels, one per DebayerMode 0..5. debayerAHD and debayerVNG are
// declared only for now: QuorImage::debayerFunction offers none for them.
// Pattern codes and the colour rule: modules/geoImage/debayer/BayerPattern.h.
void debayerBilinear(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                     int targetStep);
void debayerAHD(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep);
void debayerMosaic(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                   int targetStep);
void debayerMHC(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep);
void debayerVNG(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep);
void debayerDCB(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep);

// The 8-bit mosaic picture of a 16-bit mosaic: 3 bytes R, G, B per pixel, the
// high byte of each sample in the byte of its colour, 0 in the two others.
// Both steps must be given.
using DebayerMosaic16To8Kernel = void (*)(const quint16 *source, uchar *target, int width, int height, int pattern,
                                          int sourceStep, int targetStep);
void debayerMosaic16To8(const quint16 *source, uchar *target, int width, int height, int pattern, int sourceStep,
                        int targetStep);
