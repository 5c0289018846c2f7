#pragma once

// Index arithmetic shared by the engine's samplers.
namespace PixelIndex {

// Pixel index of a coordinate (truncation toward zero); coordinates outside
// the image take the nearest edge pixel (replicated border), and coordinates
// that are not numbers the first.
inline int clampIndex(double v, int size)
{
    if (!(v > 0))
        return 0;
    if (v >= size - 1)
        return size - 1;
    return int(v);
}

} // namespace PixelIndex
