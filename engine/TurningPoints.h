#pragma once

#include <cstddef>

// The turning points of a sampled signal: the indices j + 1 where its first
// difference changes sign strictly, s[j + 1] - s[j] and s[j + 2] - s[j + 1]
// of opposite signs (a flat stretch has none, nor has a difference that is
// not a number). Every ring of every channel is searched, so the search runs
// in the widest vectors the processor has; each width gives the same points.
namespace TurningPoints {

enum class Vectors {
    Plain,
    Avx2,
    Avx512
};

// The widest vectors this processor has.
Vectors widest();
bool isSupported(Vectors vectors);

// Writes the points of signal[0] ... signal[count - 1] in increasing order
// to out, which holds count - 2 values, and returns how many there are.
// vectors must be supported.
std::size_t find(const double *signal, int count, int *out, Vectors vectors = widest());

} // namespace TurningPoints
