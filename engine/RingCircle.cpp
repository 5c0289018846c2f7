/*
 * Builds two lookup tables over a ring's samples, one of Fourier weights and one of sines and
 * cosines, each filled on its first call and returned by reference from then on.
 */
#include "engine/RingCircle.h"

#include "engine/MethodConstants.h"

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

const RingDirections &ringDirections()
{
    static const RingDirections table = [] {
        RingDirections t{};
        for (int k = 0; k < SiemensStarData::SamplesPerRing; ++k) {
            // Steps of a tenth of a degree: k = 900 gives 1.570796, a quarter turn.
            const double theta = k * MethodConstants::SixDigitPi / 1800.0;
            t.sine[std::size_t(k)] = std::sin(theta);
            t.cosine[std::size_t(k)] = std::cos(theta);
        }
        return t;
    }();
    return table;
}
