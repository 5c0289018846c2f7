#pragma once

#include <QtGlobal>

// Bayer colour filter words. A word holds the colour (0 red, 1 green, 2 blue)
// of every position of an 8-row, 2-column block in 2-bit fields; the four
// Bayer layouts repeat every 2 rows, so only the parities of row and column
// matter.

// The filter word of a pattern code: 0 RGGB 0x94949494, 1 GRBG 0x61616161,
// 2 GBRG 0x49494949, 3 BGGR 0x16161616. Any other code gives 0 after the Qt
// warning "Unsupported bayer pattern".
quint32 bayerFilters(int pattern);

// The colour of the pixel at (row, column), both counted from the image's
// top-left pixel, under a filter word.
constexpr int bayerColor(quint32 filters, int row, int column)
{
    return int(filters >> ((((row << 1) & 14) + (column & 1)) << 1)) & 3;
}

// The filter word for a kernel call, or 0 when the kernel must not run: null
// buffers and empty images silently, a pattern code outside 0..3 with the
// warning of bayerFilters.
inline quint32 kernelFilters(const void *source, const void *target, int width, int height, int pattern)
{
    if (!source || !target || width < 1 || height < 1)
        return 0;
    return bayerFilters(pattern);
}
