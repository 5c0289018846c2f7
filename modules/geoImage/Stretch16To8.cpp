/*
 * Stretches 16-bit samples to bytes, with the arithmetic chosen once per call from the bounds.
 * Both public functions call stretch, which differs for them only in whether OpenMP may divide the
 * work. makePlan picks the strategy; narrow ranges then go through divisionRule sample by sample,
 * while the others run in blocks of 16 and leave only the remainder to divisionRule.
 */
#include "modules/geoImage/Stretch16To8.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kBlock = 16;
// Below this many samples a parallel region costs more than it saves.
constexpr int kParallelThreshold = 1 << 16;

enum class Strategy {
    FullRange,
    Narrow,
    FixedPoint
};

struct StretchPlan
{
    int low;
    int width;  // upper - low, 0..65535
    int factor; // floor(0xFFFFFF / width) for the fixed-point blocks
    Strategy strategy;
};

// With lower above upper, low becomes upper and width 0, which leads to the threshold in
// divisionRule. Bounds 1000 and 5096 give width 4096 and factor 4095.
StretchPlan makePlan(quint16 lower, quint16 upper)
{
    StretchPlan plan;
    plan.low = std::min(lower, upper);
    plan.width = upper - plan.low;
    plan.factor = plan.width > 0 ? 0xFFFFFF / plan.width : 0;
    if (plan.low == 0 && upper == 0xFFFF)
        plan.strategy = Strategy::FullRange;
    else if (plan.width < 512)
        plan.strategy = Strategy::Narrow;
    else
        plan.strategy = Strategy::FixedPoint;
    return plan;
}

// The exact rule of the tail and of narrow ranges.
inline uchar divisionRule(int sample, const StretchPlan &plan)
{
    // Also keeps a width of 0 away from the division below.
    if (plan.width <= 1)
        return sample > plan.low ? 255 : 0;
    // Fits an int, as 65535 * 256 is below 2^24. Samples below low go negative and clamp to 0;
    // sample upper gives 256 and clamps to 255.
    const int value = (sample - plan.low) * 256 / plan.width;
    return uchar(std::clamp(value, 0, 255));
}

inline void fullRangeBlock(const quint16 *source, uchar *target)
{
#if defined(__SSE2__)
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source)), 8);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), _mm_packus_epi16(a, b));
#else
    for (int i = 0; i < kBlock; ++i)
        target[i] = uchar(source[i] >> 8);
#endif
}

// Rounding the factor down can put a result one below divisionRule: for bounds 1000 and 5096,
// sample 3048 gives 2048 * 4095 >> 16 = 127, where the division gives 128.
inline void fixedPointBlock(const quint16 *source, uchar *target, const StretchPlan &plan)
{
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(short(plan.low));
    const __m128i factor = _mm_set1_epi16(short(plan.factor));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 8));
    // The factor stays below 32768 for widths of 512 and more, so the high
    // halves fit signed lanes and the pack saturates them to 0..255.
    const __m128i ha = _mm_mulhi_epu16(_mm_subs_epu16(a, low), factor);
    const __m128i hb = _mm_mulhi_epu16(_mm_subs_epu16(b, low), factor);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), _mm_packus_epi16(ha, hb));
#else
    for (int i = 0; i < kBlock; ++i) {
        const unsigned difference = source[i] > plan.low ? unsigned(source[i] - plan.low) : 0u;
        target[i] = uchar(std::min(255u, (difference * unsigned(plan.factor)) >> 16));
    }
#endif
}

void stretch(const quint16 *source, uchar *target, int count, quint16 lower, quint16 upper, bool parallel)
{
    if (count <= 0)
        return;
    const StretchPlan plan = makePlan(lower, upper);
    parallel = parallel && count >= kParallelThreshold;

    if (plan.strategy == Strategy::Narrow) {
#pragma omp parallel for schedule(static) if (parallel)
        for (int i = 0; i < count; ++i)
            target[i] = divisionRule(source[i], plan);
        return;
    }

    const int blocks = count / kBlock;
    if (plan.strategy == Strategy::FullRange) {
#pragma omp parallel for schedule(static) if (parallel)
        for (int b = 0; b < blocks; ++b)
            fullRangeBlock(source + b * kBlock, target + b * kBlock);
    } else {
#pragma omp parallel for schedule(static) if (parallel)
        for (int b = 0; b < blocks; ++b)
            fixedPointBlock(source + b * kBlock, target + b * kBlock, plan);
    }
    // The tail starts at the same index with or without threads, so both entry points give equal
    // bytes: 40 samples make two blocks and a tail from 32 to 39.
    for (int i = blocks * kBlock; i < count; ++i)
        target[i] = divisionRule(source[i], plan);
}

} // namespace

void stretch16To8(const quint16 *source, uchar *target, int count, quint16 lower, quint16 upper)
{
    stretch(source, target, count, lower, upper, true);
}

void stretch16To8Sequential(const quint16 *source, uchar *target, int count, quint16 lower, quint16 upper)
{
    stretch(source, target, count, lower, upper, false);
}
