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
