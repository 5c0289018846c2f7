#include "engine/RingCircle.h"

#include <cmath>

const std::array<std::complex<double>, SiemensStarData::SamplesPerRing> &ringUnitCircle()
{
    constexpr int Samples = SiemensStarData::SamplesPerRing;
    static const std::array<std::complex<double>, Samples> table = [] {
        std::array<std::complex<double>, Samples> t{};
        for (int k = 0; k < Samples; ++k)
            t[k] = std::polar(1.0, -2 * M_PI * k / Samples);
        return t;
    }();
    return table;
}
