/*
 * Does the arithmetic of correction, scaling, shifting, halving and range finding on raw sample
 * and pixel rows. Where a path is given, one index first advances through whole blocks with SSE2
 * if useVector allows it, and a plain loop carries on from that index to the end, or from 0 on the
 * plain path. Both loops must follow the same rule down to clamping, rounding and order of
 * operations, so a change to one needs the same change in the other. Row loads and stores are
 * unaligned, so a row may start at any sample.
 */
#include "modules/geoImage/KernelBlocks.h"

#include "modules/geoImage/SampleRounding.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KALVOR_HAVE_SSE2 1
#else
#define KALVOR_HAVE_SSE2 0
#endif

namespace {

constexpr int kLanes = 8; // 16-bit samples in one 128-bit register

// A shifted-left fixed-point result above this no longer fits 16 bits.
constexpr unsigned kLargestUnshifted = 0xFFFFu >> 3;

// Without SSE2 the macro is 0, so a request for Vector falls through to the plain loops.
inline bool useVector(KernelPath path)
{
    return KALVOR_HAVE_SSE2 && path == KernelPath::Vector;
}

inline quint16 fixedPointRule(unsigned sample, unsigned dark, unsigned gain)
{
    // The check comes first because the unsigned difference would wrap to a huge value. With
    // sample 1005, dark 200 and gain 8192, x is 805, the high half is 100 and the result 800.
    const unsigned x = sample > dark ? sample - dark : 0u;
    // Both factors are below 2^16, so the product fits unsigned 32 bits.
    const unsigned high = (x * gain) >> 16;
    // The limit is 8191: a high half of 8191 gives 65528, while 8192 would shift to 65536 and wrap
    // to 0, so it becomes 65535 instead.
    return high > kLargestUnshifted ? quint16(0xFFFF) : quint16(high << 3);
}

#if KALVOR_HAVE_SSE2
// Four int32 lanes of 0..65535 packed into the low half of 16-bit lanes
// (SSE2 has only the signed 32-to-16 pack).
inline __m128i packUnsigned16(__m128i a, __m128i b)
{
    // Subtracting 32768 moves 0..65535 into the signed range, where the pack is exact, and
    // flipping the top bit adds it back. For example 40000 becomes 7232 (0x1C40), then 0x9C40,
    // which is 40000 again. Values outside 0..65535 would saturate, so callers clamp first.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
    return _mm_xor_si128(packed, _mm_set1_epi16(short(0x8000)));
}

// round(clamp(v, 0, limit)) of four floats as int32; max and min return their
// second operand for NaN, so NaN becomes 0.
inline __m128i roundClamped(__m128 v, __m128 limit)
{
    // The clamp has to come before the conversion, which yields the lowest int32 for anything it
    // cannot represent. The operand order matters too: v must stay the first operand of max for
    // NaN to turn into 0.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), limit);
    // Adding 0.5 and truncating rounds halves up, which is right only because the value is no
    // longer negative. 2.5 gives 3, and 65535.5 truncates back to the limit 65535.
    return _mm_cvttps_epi32(_mm_add_ps(clamped, _mm_set1_ps(0.5f)));
}

// The double form yields two results in the low half and zeros in the high half, so callers join
// two of them with an unpack. Its limit is fixed at 255 because only byte channels use it.
inline __m128i roundClamped(__m128d v)
{
    const __m128d clamped = _mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), _mm_set1_pd(255.0));
    return _mm_cvttpd_epi32(_mm_add_pd(clamped, _mm_set1_pd(0.5)));
}
#endif

// p + q equals 2 * (p & q) + (p ^ q), so only the differing bits need halving; the mask drops the
// bit that the shift brings in from the next byte. Bytes 3 and 6 give 2 + 2 = 4.
inline quint32 averageDown(quint32 p, quint32 q)
{
    // Per byte (p + q) >> 1 without carries between the bytes.
    return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7Fu);
}

// The same split taken from the other side: bytes 3 and 6 give 7 - 2 = 5, the rounding of
// _mm_avg_epu8.
inline quint32 averageUp(quint32 p, quint32 q)
{
    // Per byte (p + q + 1) >> 1 without carries between the bytes.
    return (p | q) - (((p ^ q) >> 1) & 0x7F7F7F7Fu);
}

// Rounds at both levels, so the result can be below the floor of the exact mean: rows (0, 1) and
// (1, 2) average to 0 and 1, then to 0, although their mean is 1.
inline quint32 halfDown(const quint32 *row0, const quint32 *row1, int x)
{
    return averageDown(averageDown(row1[2 * x], row1[2 * x + 1]), averageDown(row0[2 * x], row0[2 * x + 1]));
}

// Averages down the columns first and across them second, the order of the vector code in
// halveRowRgb32Up. Since each level rounds, swapping the levels could change results.
inline quint32 halfUp(const quint32 *row0, const quint32 *row1, int x)
{
    return averageUp(averageUp(row0[2 * x], row1[2 * x]), averageUp(row0[2 * x + 1], row1[2 * x + 1]));
}

// Both shifts give 0 for counts of 16 and more, as _mm_sll_epi16 and
// _mm_srl_epi16 do.
template<bool left>
void shift(quint16 *samples, qsizetype count, int bits, KernelPath path)
{
    // A negative count leaves the samples as they are. The plain shift is undefined for it, and
    // the vector shift would read it as a huge count and clear everything.
    if (bits < 0)
        return;
    qsizetype i = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        const __m128i by = _mm_cvtsi32_si128(bits);
        for (; i + kLanes <= count; i += kLanes) {
            __m128i *p = reinterpret_cast<__m128i *>(samples + i);
            const __m128i v = _mm_loadu_si128(p);
            _mm_storeu_si128(p, left ? _mm_sll_epi16(v, by) : _mm_srl_epi16(v, by));
        }
    }
#endif
    for (; i < count; ++i) {
        const unsigned v = samples[i];
        // The test for 16 also keeps counts of 32 and more away from the shift operators, where
        // they are undefined. The cast drops the bits a left shift moves past bit 15.
        samples[i] = bits >= 16 ? 0 : quint16(left ? v << bits : v >> bits);
    }
}

} // namespace

namespace KernelBlocks {

void shiftLeft(quint16 *samples, qsizetype count, int bits, KernelPath path)
{
    shift<true>(samples, count, bits, path);
}

void shiftRight(quint16 *samples, qsizetype count, int bits, KernelPath path)
{
    shift<false>(samples, count, bits, path);
}

void scaleSamples(quint16 *samples, qsizetype count, int offset, const double *factors, int period, KernelPath path)
{
    qsizetype i = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        // 24 samples: a whole number of vectors and of periods 1, 2 and 3, so
        // that every block starts with the first factor.
        constexpr int kBlock = 24;
        // Holds the factors of one block in pairs, lower lane first (_mm_set_pd takes the upper
        // one first). With period 3 the pairs run (f0, f1), (f2, f0), (f1, f2) and repeat.
        __m128d pattern[kBlock / 2];
        for (int j = 0; j < kBlock / 2; ++j)
            pattern[j] = _mm_set_pd(factors[(2 * j + 1) % period], factors[(2 * j) % period]);
        const __m128i zero = _mm_setzero_si128();
        // The offset is subtracted in 32 bits, so samples below it go negative and are clamped to
        // 0 after scaling instead of wrapping.
        const __m128i subtrahend = _mm_set1_epi32(offset);
        const __m128d limit = _mm_set1_pd(65535.0);
        // Two int32 lanes scaled, clamped and truncated.
        const auto scaled = [&](__m128i ints, __m128d factor) {
            const __m128d v = _mm_mul_pd(_mm_cvtepi32_pd(ints), factor);
            // Clamping precedes the truncation so that large products end at 65535 and do not
            // reach the conversion out of range. 900 * 1.5 gives 1350, and 7.9 gives 7.
            return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), limit));
        };
        // Scales lanes 0 and 1 with pattern[j], then moves lanes 2 and 3 down by 8 bytes and
        // scales them with pattern[j + 1].
        const auto four = [&](__m128i ints, int j) {
            return _mm_unpacklo_epi64(scaled(ints, pattern[j]), scaled(_mm_srli_si128(ints, 8), pattern[j + 1]));
        };
        for (; i + kBlock <= count; i += kBlock) {
            for (int b = 0; b < kBlock / kLanes; ++b) {
                __m128i *p = reinterpret_cast<__m128i *>(samples + i + b * kLanes);
                const __m128i v = _mm_loadu_si128(p);
                const __m128i low = _mm_sub_epi32(_mm_unpacklo_epi16(v, zero), subtrahend);
                const __m128i high = _mm_sub_epi32(_mm_unpackhi_epi16(v, zero), subtrahend);
                // Vector b of the block holds samples 8b to 8b + 7, whose factors are the pairs 4b
                // to 4b + 3.
                _mm_storeu_si128(p, packUnsigned16(four(low, 4 * b), four(high, 4 * b + 2)));
            }
        }
    }
#endif
    // The index left by the blocks is a multiple of 24, so i % period continues the factor
    // sequence without a jump.
    for (; i < count; ++i)
        samples[i] = SampleRounding::truncated<quint16>((int(samples[i]) - offset) * factors[i % period]);
}

void correctFixedPoint(quint16 *samples, const quint16 *gains, const quint16 *dark, int darkStep, qsizetype count,
                       KernelPath path)
{
    qsizetype i = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        const __m128i zero = _mm_setzero_si128();
        // One value for all samples is spread over the lanes once; a null dark becomes zero, so
        // the loop needs no separate case for it.
        const __m128i commonDark = dark && darkStep == 0 ? _mm_set1_epi16(short(dark[0])) : zero;
        for (; i + kLanes <= count; i += kLanes) {
            __m128i *p = reinterpret_cast<__m128i *>(samples + i);
            __m128i x = _mm_loadu_si128(p);
            // Any step other than 0 reads one dark value per sample. The saturating subtraction
            // stops at 0, like the comparison in fixedPointRule.
            if (dark && darkStep != 0)
                x = _mm_subs_epu16(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(dark + i)));
            else
                x = _mm_subs_epu16(x, commonDark);
            // Keeps the upper 16 bits of each unsigned 32-bit product, the same as (x * gain) >>
            // 16.
            const __m128i high = _mm_mulhi_epu16(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(gains + i)));
            // Lanes whose high half exceeds 13 bits would lose bits in the
            // shift: they become all ones.
            const __m128i overflow = _mm_cmpgt_epi16(_mm_srli_epi16(high, 13), zero);
            // The or with all ones replaces whatever the shift left behind: a high half of 8192
            // shifts to 0 and becomes 65535, while 8191 stays 65528.
            _mm_storeu_si128(p, _mm_or_si128(_mm_slli_epi16(high, 3), overflow));
        }
    }
#endif
    for (; i < count; ++i) {
        // Index 0 serves all samples when darkStep is 0, so dark then needs just one element;
        // otherwise it needs count of them.
        const unsigned d = dark ? dark[darkStep != 0 ? i : 0] : 0u;
        samples[i] = fixedPointRule(samples[i], d, gains[i]);
    }
}

void correctFloat(quint16 *samples, const float *gains, const quint16 *dark, int darkStep, qsizetype count,
                  KernelPath path)
{
    qsizetype i = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        const __m128i zero = _mm_setzero_si128();
        const __m128 limit = _mm_set1_ps(65535.0f);
        // dark[0] is read only for a non-null dark with step 0; otherwise the value is 0 and goes
        // unused when dark has its own value per sample.
        const __m128 commonDark = _mm_set1_ps(dark && darkStep == 0 ? float(dark[0]) : 0.0f);
        for (; i + kLanes <= count; i += kLanes) {
            __m128i *p = reinterpret_cast<__m128i *>(samples + i);
            const __m128i v = _mm_loadu_si128(p);
            // Interleaving with zero widens the unsigned samples to int32; each value up to 65535
            // is exact in a float.
            __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
            __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero));
            if (dark && darkStep != 0) {
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dark + i));
                low = _mm_sub_ps(low, _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero)));
                high = _mm_sub_ps(high, _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero)));
            } else {
                low = _mm_sub_ps(low, commonDark);
                high = _mm_sub_ps(high, commonDark);
            }
            // The difference is not held at 0 as in correctFixedPoint. It keeps its sign through
            // the multiplication and roundClamped cuts the product, so sample 100, dark 150 and
            // gain 2 give -100 and then 0.
            low = _mm_mul_ps(low, _mm_loadu_ps(gains + i));
            high = _mm_mul_ps(high, _mm_loadu_ps(gains + i + 4));
            _mm_storeu_si128(p, packUnsigned16(roundClamped(low, limit), roundClamped(high, limit)));
        }
    }
#endif
    for (; i < count; ++i) {
        const float d = dark ? float(dark[darkStep != 0 ? i : 0]) : 0.0f;
        samples[i] = SampleRounding::rounded<quint16>((float(samples[i]) - d) * gains[i]);
    }
}

void correctGrey8(uchar *bytes, const float *gains, int offset, int count, KernelPath path)
{
    int i = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        const __m128i zero = _mm_setzero_si128();
        const __m128 limit = _mm_set1_ps(255.0f);
        const __m128 subtrahend = _mm_set1_ps(float(offset));
        // Four bytes as floats, less the offset, times four gains.
        const auto quarter = [&](__m128i words, bool high, const float *g) {
            const __m128i ints = high ? _mm_unpackhi_epi16(words, zero) : _mm_unpacklo_epi16(words, zero);
            return roundClamped(_mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(ints), subtrahend), _mm_loadu_ps(g)), limit);
        };
        for (; i + 16 <= count; i += 16) {
            __m128i *p = reinterpret_cast<__m128i *>(bytes + i);
            const __m128i v = _mm_loadu_si128(p);
            const __m128i low = _mm_unpacklo_epi8(v, zero);
            const __m128i high = _mm_unpackhi_epi8(v, zero);
            // The signed pack is enough here, without the bias of packUnsigned16, because quarter
            // returns values in 0..255. The argument order keeps the bytes in their original
            // positions.
            const __m128i a = _mm_packs_epi32(quarter(low, false, gains + i), quarter(low, true, gains + i + 4));
            const __m128i b = _mm_packs_epi32(quarter(high, false, gains + i + 8), quarter(high, true, gains + i + 12));
            _mm_storeu_si128(p, _mm_packus_epi16(a, b));
        }
    }
#endif
    for (; i < count; ++i) {
        bytes[i] = SampleRounding::rounded<uchar>(float(bytes[i] - offset) * gains[i]);
    }
}

void correctRgb32(quint32 *pixels, const float *gains, int offset, double factorR, double factorG, double factorB,
                  int count, KernelPath path)
{
    int x = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        // Two pixels at a time, each as the channel pairs (B, G) and (R, A);
        // the alpha result is discarded for the original byte.
        const __m128i zero = _mm_setzero_si128();
        // The upper lane is named first, so blue sits in the lower lane, matching the B, G, R, A
        // byte order of a pixel in memory.
        const __m128d blueGreen = _mm_set_pd(factorG, factorB);
        const __m128d redAlpha = _mm_set_pd(1.0, factorR);
        const __m128d subtrahend = _mm_set1_pd(double(offset));
        // Multiplies by the gain first and the factor second, as the plain loop does. Another
        // grouping could round differently in the last bit and break the match between the paths.
        const auto pair = [&](__m128i channels, __m128d gain, __m128d factors) {
            const __m128d v = _mm_sub_pd(_mm_cvtepi32_pd(channels), subtrahend);
            return roundClamped(_mm_mul_pd(_mm_mul_pd(v, gain), factors));
        };
        for (; x + 2 <= count; x += 2) {
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pixels + x));
            const __m128i words = _mm_unpacklo_epi8(two, zero);
            const __m128i first = _mm_unpacklo_epi16(words, zero);  // B0 G0 R0 A0
            const __m128i second = _mm_unpackhi_epi16(words, zero); // B1 G1 R1 A1
            const __m128d gain0 = _mm_set1_pd(double(gains[x]));
            const __m128d gain1 = _mm_set1_pd(double(gains[x + 1]));
            // The 8-byte shift brings red and alpha into the two lanes that the conversion to
            // double reads.
            const __m128i c0 =
                _mm_unpacklo_epi64(pair(first, gain0, blueGreen), pair(_mm_srli_si128(first, 8), gain0, redAlpha));
            const __m128i c1 =
                _mm_unpacklo_epi64(pair(second, gain1, blueGreen), pair(_mm_srli_si128(second, 8), gain1, redAlpha));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c0, c1), zero);
            const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
            // Takes the colour bytes from the result and the alpha bytes from the untouched source
            // pixels.
            const __m128i result = _mm_or_si128(_mm_andnot_si128(alpha, bytes), _mm_and_si128(alpha, two));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(pixels + x), result);
        }
    }
#endif
    for (; x < count; ++x) {
        const quint32 p = pixels[x];
        const double gain = gains[x];
        // Cuts one channel out of p, corrects it and puts it back at the same position. With
        // offset 10, gain 1.5 and factor 2, a byte of 100 gives 270 and is held at 255.
        const auto channel = [&](int shift, double factor) {
            return quint32(SampleRounding::rounded<uchar>((int((p >> shift) & 0xFF) - offset) * gain * factor))
                << shift;
        };
        pixels[x] = (p & 0xFF000000u) | channel(16, factorR) | channel(8, factorG) | channel(0, factorB);
    }
}

void halveRowMono8(const uchar *row0, const uchar *row1, uchar *result, int resultWidth, KernelPath path)
{
    int x = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        // Pairwise sums of 16 source bytes as eight 16-bit lanes.
        const auto pairSums = [&](const uchar *p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            return _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
        };
        // A pass reads 32 bytes of each row for 16 results, so it runs only while both rows still
        // hold that many.
        for (; 2 * x + 32 <= 2 * resultWidth; x += 16) {
            const __m128i a = _mm_add_epi16(pairSums(row0 + 2 * x), pairSums(row1 + 2 * x));
            const __m128i b = _mm_add_epi16(pairSums(row0 + 2 * x + 16), pairSums(row1 + 2 * x + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(result + x),
                             _mm_packus_epi16(_mm_srli_epi16(a, 2), _mm_srli_epi16(b, 2)));
        }
    }
#endif
    for (; x < resultWidth; ++x)
        result[x] = uchar((row0[2 * x] + row0[2 * x + 1] + row1[2 * x] + row1[2 * x + 1]) >> 2);
}

void halveRowRgb32Up(const quint32 *row0, const quint32 *row1, quint32 *result, int resultWidth, KernelPath path)
{
    // Fixed before the paths split, because it decides which rounding a pixel gets: with a width
    // of 10, pixels 0 to 7 round up and 8 and 9 round down on either path.
    const int blocked = resultWidth - resultWidth % 4;
    int x = 0;
#if KALVOR_HAVE_SSE2
    if (useVector(path)) {
        for (; x < blocked; x += 4) {
            const auto load = [](const quint32 *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
            // Rows first: source pixels 2x .. 2x + 7 averaged over the two rows.
            const __m128i a = _mm_avg_epu8(load(row0 + 2 * x), load(row1 + 2 * x));
            const __m128i b = _mm_avg_epu8(load(row0 + 2 * x + 4), load(row1 + 2 * x + 4));
            // Then the even source pixels with the odd ones.
            const __m128 af = _mm_castsi128_ps(a);
            const __m128 bf = _mm_castsi128_ps(b);
            // The float shuffle only moves 32-bit lanes from two registers, so each pixel's bits
            // pass through unchanged.
            const __m128i even = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(result + x), _mm_avg_epu8(even, odd));
        }
    }
#endif
    // Does the whole groups on the plain path; after the vector loop x already equals blocked and
    // nothing is left here.
    for (; x < blocked; ++x)
        result[x] = halfUp(row0, row1, x);
    for (; x < resultWidth; ++x)
        result[x] = halfDown(row0, row1, x);
}

void halveRowRgb32Down(const quint32 *row0, const quint32 *row1, quint32 *result, int resultWidth)
{
    for (int x = 0; x < resultWidth; ++x)
        result[x] = halfDown(row0, row1, x);
}

void colourByteRange(const quint32 *pixels, int count, int *lo, int *hi, KernelPath path)
{
    int x = 0;
#if KALVOR_HAVE_SSE2
    // Below four pixels the vector part would contribute just its neutral start values 255 and 0,
    // so the plain loop works alone.
    if (useVector(path) && count >= 4) {
        // The alpha byte takes part as 255 in the minimum and 0 in the maximum.
        const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
        __m128i low = _mm_set1_epi8(char(0xFF));
        __m128i high = _mm_setzero_si128();
        for (; x + 4 <= count; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + x));
            low = _mm_min_epu8(low, _mm_or_si128(v, alpha));
            high = _mm_max_epu8(high, _mm_andnot_si128(alpha, v));
        }
        // _mm_store_si128 needs 16-byte alignment, which a plain byte array does not promise.
        alignas(16) uchar lows[16];
        alignas(16) uchar highs[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(lows), low);
        _mm_store_si128(reinterpret_cast<__m128i *>(highs), high);
        for (int i = 0; i < 16; ++i) {
            *lo = std::min<int>(*lo, lows[i]);
            *hi = std::max<int>(*hi, highs[i]);
        }
    }
#endif
    // Only ever widens the range, so the caller must set *lo and *hi beforehand; a count of 0
    // leaves them as they were.
    for (; x < count; ++x) {
        for (int k = 0; k < 3; ++k) {
            const int v = int(pixels[x] >> (8 * k)) & 0xFF;
            *lo = std::min(*lo, v);
            *hi = std::max(*hi, v);
        }
    }
}

} // namespace KernelBlocks
