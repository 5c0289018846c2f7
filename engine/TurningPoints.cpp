#include "engine/TurningPoints.h"

#include <array>
#include <immintrin.h>

namespace {

// Appends at out[found] each j + 1 (j from `from` while j + 2 < count) where
// the first difference strictly changes sign. Written without a branch:
// noise makes the sign changes unpredictable. out holds count - 2 values.
std::size_t findFrom(const double *s, int from, int count, int *out, std::size_t found)
{
    for (int j = from; j + 2 < count; ++j) {
        const double d0 = s[j + 1] - s[j];
        const double d1 = s[j + 2] - s[j + 1];
        out[found] = j + 1;
        found += d0 * d1 < 0 ? 1 : 0;
    }
    return found;
}

// The turning points among the eight samples after at[0], as a mask.
__attribute__((target("avx512f"))) __mmask8 turnsOfEight(const double *at)
{
    const __m512d a = _mm512_loadu_pd(at);
    const __m512d b = _mm512_loadu_pd(at + 1);
    const __m512d c = _mm512_loadu_pd(at + 2);
    return _mm512_cmp_pd_mask(_mm512_mul_pd(_mm512_sub_pd(b, a), _mm512_sub_pd(c, b)), _mm512_setzero_pd(), _CMP_LT_OQ);
}

// The same sixteen samples at a time, the turning points packed by their
// mask; the same products and comparisons, so the same points.
__attribute__((target("avx512f"))) std::size_t findAvx512(const double *s, int count, int *out)
{
    std::size_t found = 0;
    __m512i index = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const __m512i step = _mm512_set1_epi32(16);
    int j = 0;
    // Reads up to s[j + 17].
    for (; j + 18 <= count; j += 16) {
        const __mmask16 mask = __mmask16(turnsOfEight(s + j) | (unsigned(turnsOfEight(s + j + 8)) << 8));
        _mm512_mask_compressstoreu_epi32(out + found, mask, index);
        found += std::size_t(__builtin_popcount(mask));
        index = _mm512_add_epi32(index, step);
    }
    return findFrom(s, j, count, out, found);
}

// Four samples at a time for processors without the widest vectors: each
// mask's points are placed by a table of the set lanes' positions.
__attribute__((target("avx2"))) std::size_t findAvx2(const double *s, int count, int *out)
{
    static const std::array<std::array<int, 4>, 16> lanes = [] {
        std::array<std::array<int, 4>, 16> table{};
        for (int mask = 0; mask < 16; ++mask) {
            int at = 0;
            for (int lane = 0; lane < 4; ++lane) {
                if (mask & (1 << lane))
                    table[std::size_t(mask)][std::size_t(at++)] = lane;
            }
        }
        return table;
    }();
    std::size_t found = 0;
    int j = 0;
    // Reads up to s[j + 5] and writes four values from out[found], found <= j.
    for (; j + 6 <= count; j += 4) {
        const __m256d a = _mm256_loadu_pd(s + j);
        const __m256d b = _mm256_loadu_pd(s + j + 1);
        const __m256d c = _mm256_loadu_pd(s + j + 2);
        const int mask = _mm256_movemask_pd(
            _mm256_cmp_pd(_mm256_mul_pd(_mm256_sub_pd(b, a), _mm256_sub_pd(c, b)), _mm256_setzero_pd(), _CMP_LT_OQ));
        const __m128i positions = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes[std::size_t(mask)].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + found), _mm_add_epi32(positions, _mm_set1_epi32(j + 1)));
        found += std::size_t(__builtin_popcount(unsigned(mask)));
    }
    return findFrom(s, j, count, out, found);
}

} // namespace

namespace TurningPoints {

bool isSupported(Vectors vectors)
{
    switch (vectors) {
    case Vectors::Plain:
        return true;
    case Vectors::Avx2:
        return __builtin_cpu_supports("avx2");
    case Vectors::Avx512:
        return __builtin_cpu_supports("avx512f");
    }
    return false;
}

Vectors widest()
{
    static const Vectors found = isSupported(Vectors::Avx512) ? Vectors::Avx512
        : isSupported(Vectors::Avx2)                          ? Vectors::Avx2
                                                              : Vectors::Plain;
    return found;
}

std::size_t find(const double *signal, int count, int *out, Vectors vectors)
{
    switch (vectors) {
    case Vectors::Avx512:
        return findAvx512(signal, count, out);
    case Vectors::Avx2:
        return findAvx2(signal, count, out);
    case Vectors::Plain:
        break;
    }
    return findFrom(signal, 0, count, out, 0);
}

} // namespace TurningPoints
