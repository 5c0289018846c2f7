/*
 * Runs the pixel and 16-bit sample kernels on small buffers and compares the results with
 * hand-worked numbers or a formula repeated in the test. A typical slot fills a buffer, lets the
 * kernel change it in place and then compares the samples, including those the kernel has to leave
 * alone. Slots ending in _data supply table rows, which Qt Test feeds one by one to the slot of
 * the same name through QFETCH. Slots share no state, so each can run alone.
 */
#include "modules/geoImage/SampleKernels.h"
#include "support/TestMain.h"

#include <QList>

#include <cmath>
#include <vector>

// Expected values are worked out by hand or from the formulas written here.
namespace {

// Colour (0 R, 1 G, 2 B) of a pixel of the working image's Bayer formats,
// spelled out: format 0 rows G R / B G, format 1 rows B G / G R.
int bayerColourOf(int format, int row, int column)
{
    // The entries double as indices into the red, green, blue factor array of the Bayer test, so
    // the 0, 1, 2 order must match there.
    static const int grbg[2][2] = {{1, 0}, {2, 1}};
    static const int bggr[2][2] = {{2, 1}, {1, 0}};
    // Anything but 0 is read as format 1, so callers may pass only these two formats.
    return format == 0 ? grbg[row % 2][column % 2] : bggr[row % 2][column % 2];
}

} // namespace

class TestSampleKernels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colourCorrectionOfRgb888()
    {
        // 5 pixels wide: 15 bytes of pixels, rows padded to 16.
        QImage image(5, 2, QImage::Format_RGB888);
        // QImage aligns rows to 4 bytes, which turns 15 into 16. The writes and checks of row[15]
        // below rely on that extra byte.
        QCOMPARE(image.bytesPerLine(), 16);
        for (int y = 0; y < 2; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < 5; ++x) {
                // Odd columns test saturation: 200 x 1.5 = 300 must stop at 255 and not wrap to
                // 44. Even columns give 100 x 1.5 = 150.
                row[3 * x] = uchar(x % 2 ? 200 : 100);
                row[3 * x + 1] = 90;
                row[3 * x + 2] = 60;
            }
            row[15] = 77; // padding
        }
        // An empty return string means success; a refusal returns the message text.
        QVERIFY(applyColorCorrection(image, 1.5, 1.0, 0.5).isEmpty());
        for (int y = 0; y < 2; ++y) {
            const uchar *row = image.constScanLine(y);
            for (int x = 0; x < 5; ++x) {
                QCOMPARE(int(row[3 * x]), x % 2 ? 255 : 150);
                QCOMPARE(int(row[3 * x + 1]), 90);
                QCOMPARE(int(row[3 * x + 2]), 30);
            }
            // The correction has to stop after the fifth pixel. Running over all of bytesPerLine()
            // would change this byte.
            QCOMPARE(int(row[15]), 77);
        }
    }

    void colourCorrectionRefusesOtherPictures()
    {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(0x80402010u);
        const QImage before = image.copy();
        // The message is compared word for word, so rewording it in the kernel means changing this
        // line too.
        QCOMPARE(applyColorCorrection(image, 1.5, 1, 1),
                 QStringLiteral("Cannot apply color correction, because format ist not supported."));
        QCOMPARE(image, before);
    }

    void colourCorrectionOfBayerSamples_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::newRow("format 0, even width") << 0 << 4;
        // With an odd width the parity of the buffer index no longer follows the column: at width
        // 5, row 1 column 0 is sample 5. Colour must therefore come from row and column, not from
        // the index.
        QTest::newRow("format 0, odd width") << 0 << 5;
        QTest::newRow("format 1, even width") << 1 << 4;
        QTest::newRow("format 1, odd width") << 1 << 5;
    }

    void colourCorrectionOfBayerSamples()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        // Three rows leave the last Bayer cell row half complete.
        const int height = 3;
        std::vector<quint16> samples(size_t(width * height), 1000);
        // One differing sample shows which factor hits the first position: green in format 0 keeps
        // 40000, blue in format 1 gives 20000.
        samples[0] = 40000;
        QVERIFY(applyColorCorrection(samples.data(), width, height, format, 2.0, 1.0, 0.5).isEmpty());
        const double factorOf[3] = {2.0, 1.0, 0.5};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int original = x == 0 && y == 0 ? 40000 : 1000;
                const int expected = std::min(65535, int(original * factorOf[bayerColourOf(format, y, x)]));
                QCOMPARE(int(samples[size_t(y * width + x)]), expected);
            }
        }
        // Spot checks written out: the red and blue positions of the first cells.
        if (format == 0) {
            QCOMPARE(int(samples[1]), 2000);            // row 0 column 1 red
            QCOMPARE(int(samples[size_t(width)]), 500); // row 1 column 0 blue
        } else {
            QCOMPARE(int(samples[0]), 20000);                // row 0 column 0 blue
            QCOMPARE(int(samples[size_t(width + 1)]), 2000); // row 1 column 1 red
        }
    }

    void colourCorrectionOfRgbSamples()
    {
        // Two interleaved pixels of format 3. The second covers the edges: 40000 x 2 saturates, 3
        // x 1.5 = 4.5 truncates to 4, and 65535 x 0.5 = 32767.5 truncates to 32767.
        std::vector<quint16> samples = {1000, 1000, 1000, 40000, 3, 65535};
        applyColorCorrection(samples.data(), 2, 1, 3, 2.0, 1.5, 0.5);
        QCOMPARE(samples, (std::vector<quint16>{2000, 1500, 500, 65535, 4, 32767}));
    }

    void colourCorrectionLeavesOtherFormatsAndUnitFactors()
    {
        const std::vector<quint16> original = {1000, 2000, 3000, 4000};
        for (int format : {2, 4, 7}) {
            std::vector<quint16> samples = original;
            applyColorCorrection(samples.data(), 2, 2, format, 2.0, 1.0, 0.5);
            QCOMPARE(samples, original);
        }
        std::vector<quint16> samples = original;
        // Format 0 does get corrected, so here it is the factors that leave the data as it was.
        // Sample 2 is the blue one, and 3000 x (1 + 1e-13) still truncates to 3000.
        applyColorCorrection(samples.data(), 2, 2, 0, 1.0, 1.0, 1.0 + 1e-13);
        QCOMPARE(samples, original);
    }

    void gains()
    {
        std::vector<quint16> samples = {1000, 1000, 40000, 1000, 1000};
        // Four gains for five samples, so the last keeps its 1000. 1000 x 1.2345 = 1234.5 is
        // truncated, 40000 x 2 saturates, and the negative gain ends at 0.
        applyGains(samples.data(), 5, {0.5, 1.2345, 2.0, -1.0}); // the list bounds the work
        QCOMPARE(samples, (std::vector<quint16>{500, 1234, 65535, 0, 1000}));
    }

    void fixedPointConversion_data()
    {
        QTest::addColumn<QList<double>>("gains");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QList<quint16>>("fixed");
        // One shift serves the whole list and the largest gain limits it: 1.5 x 2^15 = 49152 fits
        // 16 bits, while 1.5 x 2^16 = 98304 would not. 0.5 then becomes 16384.
        QTest::newRow("0.5, 1.5") << QList<double>{0.5, 1.5} << 15 << QList<quint16>{16384, 49152};
        // 1.0 x 2^16 is 65536, one too many for quint16, so the value is clamped to 65535.
        QTest::newRow("1.0") << QList<double>{1.0} << 16 << QList<quint16>{65535};
        QTest::newRow("3.0, 1.0") << QList<double>{3.0, 1.0} << 14 << QList<quint16>{49152, 16384};
        // No positive gain: log2 would be minus infinity.
        QTest::newRow("0") << QList<double>{0.0} << 16 << QList<quint16>{0};
        QTest::newRow("0, 0") << QList<double>{0.0, 0.0} << 16 << QList<quint16>{0, 0};
        QTest::newRow("negative") << QList<double>{-2.0} << 16 << QList<quint16>{0};
        // Even at shift 0 the gain 1e9 does not fit. It is clamped, and its neighbour 1.0 keeps
        // just the value 1.
        QTest::newRow("huge") << QList<double>{1e9, 1.0} << 0 << QList<quint16>{65535, 1};
        // 0.30001 x 32768 is about 9830.7, so conversion rounds to nearest, unlike the truncating
        // sample kernels.
        QTest::newRow("rounding") << QList<double>{1.5, 0.30001} << 15 << QList<quint16>{49152, 9831};
    }

    void fixedPointConversion()
    {
        QFETCH(QList<double>, gains);
        QFETCH(int, shift);
        QFETCH(QList<quint16>, fixed);
        QList<quint16> out = {7}; // appended to
        // No row expects -1, so a shift that was never written fails the comparison.
        int gotShift = -1;
        toFixedPointGains(gains, out, gotShift);
        QCOMPARE(gotShift, shift);
        QCOMPARE(out, QList<quint16>{7} + fixed);
    }

    void fixedPointGains()
    {
        // Gains 1.5 and 0.5 with shift 15; 65535 x 65535 must not overflow.
        std::vector<quint16> samples = {1000, 1001, 65535, 50000, 9};
        applyFixedPointGains(samples.data(), 5, {49152, 16384, 65535, 49152}, 15);
        // 1000 x 1.5; 1001 x 0.5 rounded down; 65535 x (65535 / 32768) and
        // 50000 x 1.5 saturate; the fifth sample has no gain.
        QCOMPARE(samples, (std::vector<quint16>{1500, 500, 65535, 65535, 9}));

        std::vector<quint16> unchanged = {1000};
        // Must come before the call that logs. Qt Test also fails the slot if this exact text
        // never appears.
        QTest::ignoreMessage(QtWarningMsg, "applyFixedPointGains(): shift 32 outside 0..31");
        applyFixedPointGains(unchanged.data(), 1, {16384}, 32);
        QCOMPARE(unchanged[0], quint16(1000));
    }

    void gamma_data()
    {
        QTest::addColumn<double>("gamma");
        QTest::addColumn<int>("count");
        QTest::newRow("2, short run") << 2.0 << 4;
        QTest::newRow("2, long run") << 2.0 << 70000; // table path
        QTest::newRow("0.5, long run") << 0.5 << 70000;
    }

    void gamma()
    {
        QFETCH(double, gamma);
        QFETCH(int, count);
        std::vector<quint16> source(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            source[size_t(i)] = quint16((i * 7919) % 65536);
        // Fixed values at the front give a midpoint and both ends of the range, whatever the
        // generated pattern holds.
        source[0] = 32768;
        source[1] = 0;
        source[2] = 65535;
        std::vector<quint16> target(source.size(), 1);
        applyGamma(source.data(), target.data(), count, gamma);
        // The overload without a target must give the same samples as the one that writes to a
        // second buffer.
        std::vector<quint16> inPlace = source;
        applyGamma(inPlace.data(), count, gamma);
        QCOMPARE(inPlace, target);
        QCOMPARE(int(target[1]), 0);
        QCOMPARE(int(target[2]), 65535);
        if (gamma == 2.0)
            QCOMPARE(int(target[0]), 16384); // trunc(0.25000763 x 65535)
        // Spot checks every 997th sample: 71 of them in a long run, only index 0 in the short one.
        for (int i = 0; i < count; i += 997)
            QCOMPARE(int(target[size_t(i)]), int(std::pow(source[size_t(i)] / 65535.0, gamma) * 65535.0));
    }

    void shifts()
    {
        // 20 samples: two vector blocks and four samples of tail.
        std::vector<quint16> samples(20, 0x0FFF);
        // The three shifts build on each other: 0x0FFF becomes 0xFFF0, then 0x00FF, then 0.
        shiftLeft(samples.data(), 20, 4);
        QCOMPARE(samples, std::vector<quint16>(20, 0xFFF0));
        shiftRight(samples.data(), 20, 8);
        QCOMPARE(samples, std::vector<quint16>(20, 0x00FF));
        // A shift by the full sample width is valid input and has to clear every sample.
        shiftLeft(samples.data(), 20, 16);
        QCOMPARE(samples, std::vector<quint16>(20, 0));

        std::vector<quint16> unchanged(3, 5);
        QTest::ignoreMessage(QtWarningMsg, "shiftLeft(): negative shift -1");
        shiftLeft(unchanged.data(), 3, -1);
        QCOMPARE(unchanged, std::vector<quint16>(3, 5));
    }

    void longShiftsMatchTheRule()
    {
        // Long enough for several threads, with a tail after the last block.
        const int count = (1 << 17) + 5;
        std::vector<quint16> samples(static_cast<size_t>(count));
        // The unsigned factor makes the product wrap in a defined way once it passes 32 bits; a
        // signed one would overflow.
        for (int i = 0; i < count; ++i)
            samples[size_t(i)] = quint16(i * 40503u);
        std::vector<quint16> shifted = samples;
        shiftLeft(shifted.data(), count, 4);
        // The shift is done in int, which keeps bits above 16, so the mask drops them as the
        // 16-bit samples do.
        for (int i = 0; i < count; ++i)
            QCOMPARE(int(shifted[size_t(i)]), (samples[size_t(i)] << 4) & 0xFFFF);
    }

    void rescale_data()
    {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<QList<quint16>>("expected"); // of 500, 1000, 1500, 2000, 65535
        // Equal bounds leave no range to divide by, and every sample takes the bound itself.
        QTest::newRow("1000..1000") << 1000 << 1000 << QList<quint16>{1000, 1000, 1000, 1000, 1000};
        QTest::newRow("0..65535") << 0 << 65535 << QList<quint16>{500, 1000, 1500, 2000, 65535};
        // 1500 lies halfway: 500 x 65535 / 1000 = 32767.5, truncated to 32767. Samples outside the
        // bounds are clamped to 0 or 65535.
        QTest::newRow("1000..2000") << 1000 << 2000 << QList<quint16>{0, 0, 32767, 65535, 65535};
        // Inverted bounds invert the mapping.
        QTest::newRow("2000..1000") << 2000 << 1000 << QList<quint16>{65535, 65535, 32767, 0, 0};
    }

    // This slot hides the kernel of the same name inside the class, so the call needs the leading
    // :: to reach it.
    void rescale()
    {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(QList<quint16>, expected);
        QList<quint16> samples = {500, 1000, 1500, 2000, 65535};
        ::rescale(samples.data(), int(samples.size()), quint16(lower), quint16(upper));
        QCOMPARE(samples, expected);
    }
};

// The .moc include has to follow because the Q_OBJECT class is defined in this .cpp and not in a
// header.
KALVOR_TEST_GUI_MAIN(TestSampleKernels)
#include "tst_samplekernels.moc"
