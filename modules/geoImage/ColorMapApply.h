#pragma once

#include <QtGlobal>

// False colours for single-channel samples: each sample indexes the table of a
// NamedEnum::ColorMap value (ColorMaps.h) and its pixel receives the entry's
// red, green and blue. Strides are in bytes; 0 selects the default named at
// each kernel. The destination's pixel step is its stride / width / 2 samples:
// 3, or 4 when the stride leaves room for a fourth sample, which is then left
// as it is. Rows run in OpenMP threads; each writes only its own row.
//
// For the alpha maps (AlphaBlack, AlphaWhite) the 16-bit kernels take the
// colour components of each four-component entry and drop its alpha.

// 16-bit samples (default source stride width x 2, destination width x 6);
// entry s of colorMap16 for the sample s.
void applyColorMap16(const quint16 *source, quint16 *target, int colorMap, int width, int height, int sourceStep,
                     int targetStep);

// Pixels of four 16-bit samples indexed by their first sample; the first three
// destination samples get red, green, blue, the fourth is kept. Default
// strides width x 8 for both.
void applyColorMap16x4(const quint16 *source, quint16 *target, int colorMap, int width, int height, int sourceStep,
                       int targetStep);

// 8-bit samples (default source stride width, destination width x 6); entry s
// of colorMapRgb(map, 256), its bytes stored unscaled (0..255).
void applyColorMap8(const uchar *source, quint16 *target, int colorMap, int width, int height, int sourceStep,
                    int targetStep);
