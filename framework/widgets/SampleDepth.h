#pragma once

#include <array>

// The full scale of image samples, for widgets that show values on the scale
// of the data rather than of the 16-bit words they are stored in: the data of
// a 12-bit camera saved as 16-bit TIFF end at 4095, and that is where they
// clip. Files rarely say how many of their bits are used, so the depth is
// read from the largest value: the smallest of the usual sample depths (8,
// 10, 12, 14 and 16 bits) that holds it. A 16-bit image darker than 4096
// therefore reads as 12-bit data.
namespace SampleDepth {

inline constexpr std::array<double, 5> FullScales{255, 1023, 4095, 16383, 65535};

// 255, 1023, 4095, 16383 or 65535: the top of the smallest usual depth that
// holds largestValue; 65535 for anything larger (and for a value that is not
// a number).
inline double fullScale(double largestValue)
{
    for (const double top : FullScales) {
        if (largestValue <= top)
            return top;
    }
    return FullScales.back();
}

} // namespace SampleDepth
