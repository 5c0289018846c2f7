/*
 * Checks the sample and pixel loops of KernelBlocks for shifting, scaling, dark and gain
 * correction, halving and range search. Qt Test calls each slot once per row of the _data slot of
 * the same name, and the rows choose lengths, steps and factors. A slot builds its input from a
 * fixed seed, gives each path its own copy where the kernel works in place, and computes the
 * expected value per element in wider arithmetic. The slots share no state, so they can run in any
 * order. The expected rules differ in rounding: scaling, fixed-point and mono halving truncate,
 * the float corrections round halves up, and the colour halving depends on the position in the
 * row.
 */
#include "modules/geoImage/KernelBlocks.h"
#include "support/TestMain.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// The vector and the plain form of each block loop on the same random data,
// with runs that end in a tail shorter than one vector, and both against the
// rule written out here.
namespace {

// The seed alone fixes the data, so a failure can be repeated. Both limits of the distribution are
// inclusive, so 0 and 65535 can occur.
std::vector<quint16> randomSamples(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 65535);
    std::vector<quint16> samples(count);
    for (quint16 &s : samples)
        s = quint16(value(random));
    return samples;
}

std::vector<quint8> randomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    // Draws int and narrows afterwards, because the standard does not allow character types such
    // as quint8 as the distribution's type.
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<quint8> bytes(count);
    for (quint8 &b : bytes)
        b = quint8(value(random));
    return bytes;
}

// One 32-bit draw fills all four bytes of a pixel, so alpha is random too and the colours are not
// limited by it.
std::vector<quint32> randomPixels(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<quint32> pixels(count);
    for (quint32 &p : pixels)
        p = quint32(random());
    return pixels;
}

// Gains 0 .. 4 with a few that no map should hold but none may crash on.
std::vector<float> randomGains(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> gain(0.0f, 4.0f);
    std::vector<float> gains(count);
    for (float &g : gains)
        g = gain(random);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f, 0.5f};
    // Indexes 0, 7, 14 and 21 get NaN, infinity, -1 and 0.5, then the cycle repeats from 28. As 7
    // and 8 have no common factor, the odd gains move through all positions of a block of eight. A
    // row of seven or fewer elements holds only the NaN.
    for (size_t i = 0; i < count; i += 7)
        gains[i] = odd[(i / 7) % 4];
    return gains;
}

// The rounding rule of the corrections written out: NaN and negative give 0.
int roundedClamped(double v, int limit)
{
    // Written as a negated comparison because NaN fails every comparison; v <= 0 would let it
    // through to the cast. Infinity times a zero difference is NaN as well and ends here.
    if (!(v > 0))
        return 0;
    // The limit is tested before the cast, since converting infinity or a huge value to int is
    // undefined. With limit 255, 254.4 gives 254 and 254.5 gives 255.
    return v >= limit ? limit : int(std::floor(v + 0.5));
}

// Counts k from the lowest byte, 0 to 3: for 0x11223344, k = 2 gives 0x22. In Qt's 32-bit RGB
// layout bytes 2, 1, 0 are red, green, blue and byte 3 is alpha.
int byteOf(quint32 pixel, int k)
{
    return int(pixel >> (8 * k)) & 0xFF;
}

} // namespace

class TestKernelBlocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Besides the block and tail lengths, the rows cover the edges of the shift count: 0 leaves
    // samples as they are, 15 keeps one bit, and 16 and 20 exceed the sample width.
    void shifts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bits");
        QTest::newRow("tail 5, by 4") << 8 * 9 + 5 << 4;
        QTest::newRow("tail 7, by 0") << 8 * 3 + 7 << 0;
        QTest::newRow("tail 1, by 15") << 8 + 1 << 15;
        QTest::newRow("only a tail, by 3") << 6 << 3;
        QTest::newRow("no tail, by 16") << 64 << 16;
        QTest::newRow("tail 3, by 20") << 8 * 5 + 3 << 20;
    }

    void shifts()
    {
        QFETCH(int, count);
        QFETCH(int, bits);
        // The seed mixes both parameters, so rows differ in data as well as in length.
        const std::vector<quint16> input = randomSamples(size_t(count), unsigned(count * 31 + bits));
        for (bool left : {true, false}) {
            std::vector<quint16> vector = input;
            std::vector<quint16> plain = input;
            const auto shift = left ? KernelBlocks::shiftLeft : KernelBlocks::shiftRight;
            shift(vector.data(), count, bits, KernelPath::Vector);
            shift(plain.data(), count, bits, KernelPath::Plain);
            for (int i = 0; i < count; ++i) {
                const unsigned v = input[size_t(i)];
                // From 16 bits on the result must be 0. Below that the mask drops what a left
                // shift pushes out of the sample, as v is wider than 16 bits: 0x1234 by 4 is
                // 0x12340 and becomes 0x2340, while the right shift gives 0x0123.
                const int expected = bits >= 16 ? 0 : int(left ? (v << bits) & 0xFFFF : v >> bits);
                QCOMPARE(int(vector[size_t(i)]), expected);
                QCOMPARE(int(plain[size_t(i)]), expected);
            }
        }
    }

    // 24 is a multiple of 8 and of the periods 1, 2 and 3, so the factor pattern starts afresh at
    // each multiple of 24. The tails then check that the pattern goes on at the right phase.
    void scaling_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QList<double>>("factors");
        QTest::newRow("one factor, tail 7") << 24 * 5 + 7 << 1 << 1000 << QList<double>{65535.0 / 3000};
        QTest::newRow("Bayer row, tail 23") << 24 * 4 + 23 << 2 << 0 << QList<double>{1.9, 0.7};
        QTest::newRow("RGB, tail 3") << 24 * 6 + 3 << 3 << 0 << QList<double>{2.0, 1.0, 0.5};
        // With a negative factor, samples below the offset come out positive: 1500 gives -500 *
        // -65.535 = 32767.5, stored as 32767. Samples above 2000 become negative and clamp to 0.
        QTest::newRow("inverted range") << 24 * 2 + 1 << 1 << 2000 << QList<double>{-65.535};
        // The NaN factor must turn every third sample into 0, and 1e300 must saturate any sample
        // above 0 instead of overflowing a conversion.
        QTest::newRow("odd factors") << 24 * 3 + 5 << 3 << 0
                                     << QList<double>{std::numeric_limits<double>::quiet_NaN(), 1e300, 1.0 / 3};
        QTest::newRow("only a tail") << 20 << 2 << 0 << QList<double>{1.5, 0.25};
    }

    void scaling()
    {
        QFETCH(int, count);
        QFETCH(int, period);
        QFETCH(int, offset);
        QFETCH(QList<double>, factors);
        const std::vector<quint16> input = randomSamples(size_t(count), unsigned(count + period));
        std::vector<quint16> vector = input;
        std::vector<quint16> plain = input;
        KernelBlocks::scaleSamples(vector.data(), count, offset, factors.constData(), period, KernelPath::Vector);
        KernelBlocks::scaleSamples(plain.data(), count, offset, factors.constData(), period, KernelPath::Plain);
        // Once both buffers are known to be equal, checking one of them against the rule covers
        // both.
        QCOMPARE(vector, plain);
        for (int i = 0; i < count; ++i) {
            const double v = (input[size_t(i)] - offset) * factors[i % period];
            // Scaling truncates and does not round: sample 2500 with offset 1000 and factor 65535
            // / 3000 gives 32767.5 and is stored as 32767. NaN and the upper limit are handled
            // before the cast, which would be undefined for them.
            const int expected = !(v > 0) ? 0 : v >= 65535 ? 65535 : int(v);
            QCOMPARE(int(vector[size_t(i)]), expected);
        }
    }

    void fixedPointCorrection_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("darkStep"); // -1 none, 0 common, 1 per sample
        QTest::newRow("no dark, tail 3") << 8 * 40 + 3 << -1;
        QTest::newRow("common dark, tail 7") << 8 * 40 + 7 << 0;
        QTest::newRow("dark per sample, tail 1") << 8 * 40 + 1 << 1;
        QTest::newRow("only a tail") << 5 << 1;
    }

    void fixedPointCorrection()
    {
        QFETCH(int, count);
        QFETCH(int, darkStep);
        const std::vector<quint16> input = randomSamples(size_t(count), 7);
        // Gains up to 8.0 (65535): large samples overflow 16 bits and must
        // saturate on both paths.
        const std::vector<quint16> gains = randomSamples(size_t(count), 8);
        std::vector<quint16> dark = randomSamples(size_t(count), 9);
        for (quint16 &d : dark)
            d /= 8; // dark signals are small; some samples still fall below
        // A null pointer means no dark signal. The step is then raised from -1 to 0, so the kernel
        // is never given a negative one.
        const quint16 *darkData = darkStep < 0 ? nullptr : dark.data();
        const int step = std::max(darkStep, 0);

        std::vector<quint16> vector = input;
        std::vector<quint16> plain = input;
        KernelBlocks::correctFixedPoint(vector.data(), gains.data(), darkData, step, count, KernelPath::Vector);
        KernelBlocks::correctFixedPoint(plain.data(), gains.data(), darkData, step, count, KernelPath::Plain);
        int saturated = 0;
        for (int i = 0; i < count; ++i) {
            // Step 0 applies dark[0] to the whole row, step 1 pairs each sample with its own dark
            // value.
            const qint64 d = darkData ? dark[size_t(step ? i : 0)] : 0;
            const qint64 x = std::max<qint64>(0, input[size_t(i)] - d);
            // A gain of 8192 stands for 1.0. The low 16 bits are dropped before the multiplication
            // by 8, so unsaturated results are multiples of 8: x = 1000 with gain 12288 (1.5)
            // gives 12288000 >> 16 = 187, then 1496 and not 1500. Computing the product in one
            // step would give other values.
            const qint64 value = ((x * gains[size_t(i)]) >> 16) * 8;
            const int expected = int(std::min<qint64>(value, 65535));
            saturated += value > 65535;
            QCOMPARE(int(vector[size_t(i)]), expected);
            QCOMPARE(int(plain[size_t(i)]), expected);
        }
        // The five samples of the short row need not reach saturation, so only long rows demand
        // it.
        if (count > 100)
            QVERIFY(saturated > 0); // the data reach the saturation
    }

    void halveMono8_data()
    {
        QTest::addColumn<int>("resultWidth");
        QTest::newRow("one vector and a tail of 5") << 16 + 5;
        QTest::newRow("tail of 15") << 32 + 15;
        QTest::newRow("only a tail") << 9;
        QTest::newRow("long row") << 16 * 40 + 1;
    }

    void halveMono8()
    {
        QFETCH(int, resultWidth);
        // The source rows have an odd width; the last byte has no partner and must not affect the
        // result.
        const std::vector<quint8> row0 = randomBytes(size_t(2 * resultWidth + 1), 11);
        const std::vector<quint8> row1 = randomBytes(size_t(2 * resultWidth + 1), 12);
        // The extra byte at the end is a guard. It must still hold 0xAB afterwards, which shows
        // that a block store did not run past resultWidth.
        std::vector<quint8> vector(size_t(resultWidth) + 1, 0xAB);
        std::vector<quint8> plain(size_t(resultWidth) + 1, 0xAB);
        KernelBlocks::halveRowMono8(row0.data(), row1.data(), vector.data(), resultWidth, KernelPath::Vector);
        KernelBlocks::halveRowMono8(row0.data(), row1.data(), plain.data(), resultWidth, KernelPath::Plain);
        for (int x = 0; x < resultWidth; ++x) {
            const size_t i = size_t(2 * x);
            // The four bytes are summed first and divided once, rounding down: 1, 2, 2, 2 gives 7
            // / 4 = 1.
            const int expected = (row0[i] + row0[i + 1] + row1[i] + row1[i + 1]) / 4;
            QCOMPARE(int(vector[size_t(x)]), expected);
            QCOMPARE(int(plain[size_t(x)]), expected);
        }
        QCOMPARE(int(vector.back()), 0xAB);
    }

    void halveRgb32_data()
    {
        QTest::addColumn<int>("resultWidth");
        QTest::newRow("tail of 3") << 4 * 6 + 3;
        QTest::newRow("tail of 1") << 4 + 1;
        QTest::newRow("no tail") << 16;
        QTest::newRow("only a tail") << 2;
    }

    void halveRgb32()
    {
        QFETCH(int, resultWidth);
        const std::vector<quint32> row0 = randomPixels(size_t(2 * resultWidth), 21);
        const std::vector<quint32> row1 = randomPixels(size_t(2 * resultWidth), 22);
        // The static_cast is needed: vector(size_t(resultWidth)) would be parsed as the
        // declaration of a function.
        std::vector<quint32> vector(static_cast<size_t>(resultWidth));
        std::vector<quint32> plain(static_cast<size_t>(resultWidth));
        std::vector<quint32> down(static_cast<size_t>(resultWidth));
        KernelBlocks::halveRowRgb32Up(row0.data(), row1.data(), vector.data(), resultWidth, KernelPath::Vector);
        KernelBlocks::halveRowRgb32Up(row0.data(), row1.data(), plain.data(), resultWidth, KernelPath::Plain);
        KernelBlocks::halveRowRgb32Down(row0.data(), row1.data(), down.data(), resultWidth);
        // Full groups of four results follow the upward rule, the rest the downward one. For a
        // width of 27, results 0 to 23 round up and 24 to 26 round down. The plain path has to
        // keep this split too, or the two would differ in the tail.
        const int blocked = resultWidth / 4 * 4;
        for (int x = 0; x < resultWidth; ++x) {
            const size_t i = size_t(2 * x);
            for (int k = 0; k < 4; ++k) {
                const int a = byteOf(row0[i], k), b = byteOf(row0[i + 1], k);
                const int c = byteOf(row1[i], k), d = byteOf(row1[i + 1], k);
                // Each halving rounds up, so the order matters: columns first, then across. With a
                // = 1, b = 3, c = d = 0 this gives 1 and 2, then 2; rows first would give 1.
                const int up = ((a + c + 1) / 2 + (b + d + 1) / 2 + 1) / 2;
                // Here each row is averaged first and every step rounds down. A single 1 among
                // three zeros gives 0, whereas the upward rule gives 1.
                const int roundedDown = ((c + d) / 2 + (a + b) / 2) / 2;
                QCOMPARE(byteOf(down[size_t(x)], k), roundedDown);
                QCOMPARE(byteOf(vector[size_t(x)], k), x < blocked ? up : roundedDown);
                QCOMPARE(byteOf(plain[size_t(x)], k), x < blocked ? up : roundedDown);
            }
        }
    }

    void floatCorrection_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("darkStep"); // -1 none, 0 common, 1 per sample
        QTest::newRow("no dark, tail 3") << 8 * 30 + 3 << -1;
        QTest::newRow("common dark, tail 5") << 8 * 30 + 5 << 0;
        QTest::newRow("dark per sample, tail 7") << 8 * 30 + 7 << 1;
        QTest::newRow("only a tail") << 6 << 1;
    }

    void floatCorrection()
    {
        QFETCH(int, count);
        QFETCH(int, darkStep);
        const std::vector<quint16> input = randomSamples(size_t(count), 31);
        const std::vector<float> gains = randomGains(size_t(count), 32);
        std::vector<quint16> dark = randomSamples(size_t(count), 33);
        for (quint16 &d : dark)
            d /= 8;
        const quint16 *darkData = darkStep < 0 ? nullptr : dark.data();
        const int step = std::max(darkStep, 0);
        std::vector<quint16> vector = input;
        std::vector<quint16> plain = input;
        KernelBlocks::correctFloat(vector.data(), gains.data(), darkData, step, count, KernelPath::Vector);
        KernelBlocks::correctFloat(plain.data(), gains.data(), darkData, step, count, KernelPath::Plain);
        QCOMPARE(vector, plain);
        for (int i = 0; i < count; ++i) {
            const float d = darkData ? float(dark[size_t(step ? i : 0)]) : 0.0f;
            // Computed in float, because double could round differently near a half. The
            // difference is not clamped before the gain, unlike in the fixed-point correction:
            // sample 100, dark 300 and gain -1 give 200.
            const float product = (float(input[size_t(i)]) - d) * gains[size_t(i)];
            QCOMPARE(int(vector[size_t(i)]), roundedClamped(product, 65535));
        }
    }

    void pictureCorrection_data()
    {
        QTest::addColumn<int>("count");
        // 63 pixels leave 15 after blocks of sixteen and one after pairs, so a single length
        // exercises both tails.
        QTest::newRow("grey tail 15, colour tail 1") << 16 * 3 + 15;
        QTest::newRow("no grey tail, no colour tail") << 32;
        QTest::newRow("only tails") << 1;
    }

    void pictureCorrection()
    {
        QFETCH(int, count);
        const std::vector<quint8> bytes = randomBytes(size_t(count), 41);
        const std::vector<quint32> pixels = randomPixels(size_t(count), 42);
        const std::vector<float> gains = randomGains(size_t(count), 43);
        const int offset = 12;
        const double factors[3] = {1.5, 0.75, 1.25}; // R, G, B

        std::vector<quint8> greyVector = bytes;
        std::vector<quint8> greyPlain = bytes;
        KernelBlocks::correctGrey8(greyVector.data(), gains.data(), offset, count, KernelPath::Vector);
        KernelBlocks::correctGrey8(greyPlain.data(), gains.data(), offset, count, KernelPath::Plain);
        QCOMPARE(greyVector, greyPlain);

        std::vector<quint32> colourVector = pixels;
        std::vector<quint32> colourPlain = pixels;
        KernelBlocks::correctRgb32(colourVector.data(), gains.data(), offset, factors[0], factors[1], factors[2], count,
                                   KernelPath::Vector);
        KernelBlocks::correctRgb32(colourPlain.data(), gains.data(), offset, factors[0], factors[1], factors[2], count,
                                   KernelPath::Plain);
        QCOMPARE(colourVector, colourPlain);

        for (int i = 0; i < count; ++i) {
            const size_t k = size_t(i);
            // The grey product is formed in float, the colour product below in double; the
            // expected values must use the same precision to agree at rounding limits.
            QCOMPARE(int(greyVector[k]), roundedClamped(float(bytes[k] - offset) * gains[k], 255));
            // Alpha passes through unchanged, whatever the gain, even NaN.
            QCOMPARE(byteOf(colourVector[k], 3), byteOf(pixels[k], 3));
            for (int c = 0; c < 3; ++c) { // bytes 2, 1, 0 are R, G, B
                // Offset first, then gain and the channel's factor, with one rounding at the end:
                // a red byte of 112 with gain 0.5 gives 100 * 0.5 * 1.5 = 75.
                const double v = (byteOf(pixels[k], 2 - c) - offset) * double(gains[k]) * factors[c];
                QCOMPARE(byteOf(colourVector[k], 2 - c), roundedClamped(v, 255));
            }
        }
    }

    void colourByteRange_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("tail 3") << 4 * 9 + 3 << 40 << 200;
        QTest::newRow("tail 1") << 4 + 1 << 1 << 254;
        QTest::newRow("only a tail") << 3 << 100 << 101;
        QTest::newRow("no tail") << 64 << 0 << 255;
    }

    void colourByteRange()
    {
        // Colour bytes drawn from low..high; alpha bytes outside that range
        // must not count. The extremes sit in the tail and in a block once each.
        QFETCH(int, count);
        QFETCH(int, low);
        QFETCH(int, high);
        // Braces, because random(unsigned(count)) would declare a function instead of a generator.
        std::mt19937 random{unsigned(count)};
        std::uniform_int_distribution<int> colour(low, high);
        std::vector<quint32> pixels(static_cast<size_t>(count));
        for (quint32 &p : pixels)
            p = quint32(colour(random)) | quint32(colour(random)) << 8 | quint32(colour(random)) << 16
                | (low > 0 ? 0u : 0xFF000000u);
        // Random draws need not hit the limits, so they are planted: low in the blue byte of the
        // first pixel, high in the red byte of the last. This makes the expected range exact.
        pixels.front() = (pixels.front() & 0xFFFFFF00u) | quint32(low);
        pixels.back() = (pixels.back() & 0xFF00FFFFu) | quint32(high) << 16;
        for (KernelPath path : {KernelPath::Vector, KernelPath::Plain}) {
            // Neutral start values for a minimum and a maximum, so the comparison holds whether
            // the call merges into them or overwrites them.
            int lo = 255;
            int hi = 0;
            KernelBlocks::colourByteRange(pixels.data(), count, &lo, &hi, path);
            QCOMPARE(lo, low);
            QCOMPARE(hi, high);
        }
    }
};

// Q_OBJECT is used in a .cpp file here, so the moc output must be included after the class;
// without it the meta-object code would be missing at link time.
KALVOR_TEST_GUILESS_MAIN(TestKernelBlocks)
#include "tst_kernelblocks.moc"
