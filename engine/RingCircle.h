#pragma once

#include "engine/SiemensStarData.h"

#include <array>
#include <complex>

// exp(-2 pi i k / SamplesPerRing) for each sample k of a ring, built once:
// the weights of a ring's Fourier coefficient at any whole harmonic h are
// every h-th of them. Read-only after its first use: any thread.
const std::array<std::complex<double>, SiemensStarData::SamplesPerRing> &ringUnitCircle();

// The direction of each sample k of a ring as the ring sampler places it,
// k x 3.141592 / 1800 radians (MethodConstants.h), built once: any thread.
struct RingDirections
{
    std::array<double, SiemensStarData::SamplesPerRing> sine;
    std::array<double, SiemensStarData::SamplesPerRing> cosine;
};
const RingDirections &ringDirections();
