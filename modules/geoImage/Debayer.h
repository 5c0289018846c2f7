#pragma once

#include <QtGlobal>

// Demosaicing of Bayer mosaics: 16-bit kernels for the working image, and
// kernels that make 8-bit display pictures.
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

// The kernels, one per DebayerMode 0..5; each may run on any thread and on
// several images at once, and gives the same result for any number of OpenMP
// threads. Pattern codes and the colour rule:
// modules/geoImage/debayer/BayerPattern.h.
//
// debayerAHD and debayerVNG need packed target rows: AHD takes targetStep 0
// or width * 6, VNG exactly width * 6; any other step is refused with the Qt
// warning "Only contiguous(packed) images supported ATM". Both refuse a pattern
// code outside 0..3 with "Unsupported bayer pattern". A refusal leaves the
// target untouched.
//
// AHD: directional candidates chosen by their homogeneity in CIELab
// (debayer/DebayerAHD.cpp); the outer three rows and columns take the 3x3
// same-colour mean, 0 for a colour the neighbourhood lacks.
// VNG: the bilinear result corrected along the directions of small gradients
// (debayer/DebayerVNG.cpp); the outer two rows and columns stay bilinear.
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

// Display pictures (debayer/DebayerDisplay.cpp; the 8-bit VNG and AHD live
// beside their 16-bit forms), steps in bytes, 0 meaning packed rows.

// The 8-bit mosaic picture of a 16-bit mosaic: 3 bytes R, G, B per pixel, the
// high byte of each sample in the byte of its colour, 0 in the two others.
// Codes outside 0..2 are placed as BGGR.
using DebayerMosaic16To8Kernel = void (*)(const quint16 *source, uchar *target, int width, int height, int pattern,
                                          int sourceStep, int targetStep);
void debayerMosaic16To8(const quint16 *source, uchar *target, int width, int height, int pattern, int sourceStep,
                        int targetStep);

// Kernels of 8-bit mosaics (one byte per pixel, sourceStep 0 meaning width)
// into 4 bytes B, G, R, 255 per pixel, which on this little-endian platform is
// the word 0xFFRRGGBB of QImage::Format_RGB32 (targetStep 0 meaning width * 4).
using Debayer8Kernel = void (*)(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep,
                                int targetStep);
// OpenCV's bilinear conversion; images of fewer than 3 rows or columns come
// out black.
void debayerBilinear8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep,
                      int targetStep);
// Each sample in the byte of its colour, 0 in the others.
void debayerMosaic8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep,
                    int targetStep);
// VNG and AHD as above on bytes; rows 0 to 2 are then replaced by the bilinear
// picture of the first three rows alone. A pattern code outside 0..3 is
// refused (as is one for debayerMosaic8) with "Unsupported bayer pattern".
void debayerVNG8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep,
                 int targetStep);
void debayerAHD8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep,
                 int targetStep);
