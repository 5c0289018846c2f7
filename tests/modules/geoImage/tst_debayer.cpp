#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/debayer/BayerPattern.h"
#include "support/TestMain.h"

#include <omp.h>

#include <opencv2/core.hpp>

#include <array>
#include <random>
#include <vector>

// Expected values below come from the layouts as written (RGGB, ...) and from
// the filter formulas worked by hand, never from the kernels themselves.

namespace {

constexpr std::array<const char *, 4> layouts = {"RGGB", "GRBG", "GBRG", "BGGR"};

// Colour of (row, column) read off the layout name: 0 red, 1 green, 2 blue.
int layoutColour(int pattern, int row, int column)
{
    const char c = layouts[pattern][2 * (row & 1) + (column & 1)];
    return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

struct Kernel
{
    const char *name;
    DebayerKernel function;
};

const Kernel bilinear{"bilinear", debayerBilinear};
const Kernel mosaic{"mosaic", debayerMosaic};
const Kernel mhc{"MHC", debayerMHC};
const Kernel dcb{"DCB", debayerDCB};

// One data row per kernel, in a column "kernel".
void kernelRows(std::initializer_list<const Kernel *> kernels)
{
    QTest::addColumn<const Kernel *>("kernel");
    for (const Kernel *kernel : kernels)
        QTest::addRow("%s", kernel->name) << kernel;
}

// A one-channel mosaic that samples an RGB image through a layout.
cv::Mat sampled(const cv::Mat &rgb, int pattern)
{
    cv::Mat out(rgb.rows, rgb.cols, CV_16UC1);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x)
            out.at<quint16>(y, x) = rgb.at<cv::Vec3w>(y, x)[layoutColour(pattern, y, x)];
    return out;
}

constexpr quint16 Sentinel = 0xBEEF;

// Runs a kernel with padded rows on both sides (padding in bytes, 0 for
// packed rows passed as step 0) and checks that it never writes the padding
// (a warning fails the test).
cv::Mat run(DebayerKernel kernel, const cv::Mat &mosaicSamples, int pattern, int sourcePad = 0,
            int targetPad = 0)
{
    const int w = mosaicSamples.cols;
    const int h = mosaicSamples.rows;
    const int sourceStep = w * 2 + sourcePad;
    const int targetStep = w * 6 + targetPad;
    // Exactly as long as the last row needs, so that the address sanitizer
    // sees any access beyond it.
    std::vector<quint16> source(size_t(sourceStep / 2) * (h - 1) + w, Sentinel);
    std::vector<quint16> target(size_t(targetStep / 2) * (h - 1) + 3 * w, Sentinel);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source[size_t(y) * (sourceStep / 2) + x] = mosaicSamples.at<quint16>(y, x);
    kernel(source.data(), target.data(), w, h, pattern, sourcePad ? sourceStep : 0,
           targetPad ? targetStep : 0);
    cv::Mat result(h, w, CV_16UC3);
    for (int y = 0; y < h; ++y) {
        const quint16 *row = target.data() + size_t(y) * (targetStep / 2);
        for (int x = 0; x < w; ++x)
            result.at<cv::Vec3w>(y, x) = cv::Vec3w(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        for (int i = w * 3; y + 1 < h && i < targetStep / 2; ++i)
            if (row[i] != Sentinel)
                qWarning("padding written in row %d", y);
    }
    return result;
}

cv::Mat noise(int width, int height, unsigned seed)
{
    cv::Mat out(height, width, CV_16UC1);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 65535);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.at<quint16>(y, x) = quint16(value(random));
    return out;
}

// Largest channel difference between two colour images.
int maxDifference(const cv::Mat &a, const cv::Mat &b)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double high = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &high);
    return int(high);
}

} // namespace

class TestDebayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void filterWords_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<quint32>("word");
        QTest::newRow("RGGB") << 0 << quint32(0x94949494);
        QTest::newRow("GRBG") << 1 << quint32(0x61616161);
        QTest::newRow("GBRG") << 2 << quint32(0x49494949);
        QTest::newRow("BGGR") << 3 << quint32(0x16161616);
    }

    void filterWords()
    {
        QFETCH(int, pattern);
        QFETCH(quint32, word);
        QCOMPARE(bayerFilters(pattern), word);
        // The rule depends only on the parities; rows 0..9 cover the word's period.
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 4; ++column)
                QCOMPARE(bayerColor(word, row, column), layoutColour(pattern, row, column));
    }

    void unknownPatternHasNoWord()
    {
        for (int pattern : {-1, 4, 99}) {
            QTest::ignoreMessage(QtWarningMsg, "Unsupported bayer pattern");
            QCOMPARE(bayerFilters(pattern), 0u);
        }
    }

    void dispatchTable()
    {
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerBilinear) == &debayerBilinear);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerMosaic) == &debayerMosaic);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerMHC) == &debayerMHC);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerDCB) == &debayerDCB);
        QVERIFY(!QuorImage::debayerFunction(NamedEnum::DebayerNone));
        QVERIFY(!QuorImage::debayerFunction(NamedEnum::DebayerMode(7)));
    }

    void workingImageDebayers()
    {
        // A BGGR working image goes through the kernel with pattern code 3:
        // a red/green/blue colour field comes back as that colour everywhere.
        cv::Mat rgb(16, 24, CV_16UC3, cv::Scalar(1000, 2000, 3000));
        for (NamedEnum::DebayerMode mode : {NamedEnum::DebayerBilinear, NamedEnum::DebayerMHC,
                                            NamedEnum::DebayerDCB}) {
            QuorImage image(sampled(rgb, 3), QuorImage::BayerBGGR);
            image.debayer(mode);
            QCOMPARE(image.format(), int(QuorImage::RGB));
            QCOMPARE(image.pixelValues(0, 0), (QList<quint16>{1000, 2000, 3000}));
            QCOMPARE(image.pixelValues(13, 6), (QList<quint16>{1000, 2000, 3000}));
            QCOMPARE(image.pixelValues(23, 15), (QList<quint16>{1000, 2000, 3000}));
        }
    }

    void flatField_data()
    {
        QTest::addColumn<const Kernel *>("kernel");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("pattern");
        // OpenCV leaves images of fewer than 3 rows black: bilinear starts at 3.
        const QList<QSize> sizes = {{1, 1}, {2, 2}, {3, 3}, {2, 5}, {5, 2}, {7, 4}, {13, 11}, {64, 48}};
        for (const Kernel *kernel : {&bilinear, &mhc, &dcb})
            for (QSize size : sizes) {
                if ((kernel == &bilinear && (size.width() < 3 || size.height() < 3))
                    || (kernel == &dcb && (size.width() < 2 || size.height() < 2)))
                    continue;
                for (int pattern = 0; pattern < 4; ++pattern)
                    QTest::addRow("%s %dx%d %s", kernel->name, size.width(), size.height(),
                                  layouts[pattern])
                        << kernel << size.width() << size.height() << pattern;
            }
        // MHC on single rows and columns, where some filters have no neighbour.
        for (QSize size : QList<QSize>{{1, 1}, {1, 6}, {9, 1}})
            QTest::addRow("MHC %dx%d", size.width(), size.height())
                << &mhc << size.width() << size.height() << 1;
        // DCB over several tiles, with tile borders close to the image edge.
        QTest::newRow("DCB 520x268") << &dcb << 520 << 268 << 1;
        QTest::newRow("DCB 268x523") << &dcb << 268 << 523 << 3;
    }

    void flatField()
    {
        QFETCH(const Kernel *, kernel);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pattern);
        const cv::Mat flat(height, width, CV_16UC1, cv::Scalar(4321));
        const cv::Mat result = run(kernel->function, flat, pattern);
        QCOMPARE(maxDifference(result, cv::Mat(height, width, CV_16UC3, cv::Scalar::all(4321))), 0);
    }

    void colourField_data()
    {
        QTest::addColumn<const Kernel *>("kernel");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("tolerance");
        for (int pattern = 0; pattern < 4; ++pattern) {
            QTest::addRow("bilinear %s", layouts[pattern]) << &bilinear << pattern << 0;
            QTest::addRow("MHC %s", layouts[pattern]) << &mhc << pattern << 0;
            // DCB adds and subtracts colour differences in single precision and
            // truncates: a value can come out one below.
            QTest::addRow("DCB %s", layouts[pattern]) << &dcb << pattern << 1;
        }
    }

    void colourField()
    {
        // Each channel constant: every method places it in the right channel,
        // at the sampled sites and everywhere else, borders included.
        QFETCH(const Kernel *, kernel);
        QFETCH(int, pattern);
        QFETCH(int, tolerance);
        const cv::Mat rgb(21, 30, CV_16UC3, cv::Scalar(1000, 20000, 50000));
        const cv::Mat result = run(kernel->function, sampled(rgb, pattern), pattern);
        QVERIFY(maxDifference(result, rgb) <= tolerance);
    }

    void ownSamplesStay_data()
    {
        kernelRows({&mosaic, &mhc, &dcb});
    }

    void ownSamplesStay()
    {
        // Every site keeps its sample in the channel of its colour. DCB keeps
        // green exactly and red and blue to within the truncation of G + (C - G).
        QFETCH(const Kernel *, kernel);
        const cv::Mat samples = noise(37, 29, 5);
        for (int pattern = 0; pattern < 4; ++pattern) {
            const cv::Mat result = run(kernel->function, samples, pattern);
            for (int y = 0; y < samples.rows; ++y)
                for (int x = 0; x < samples.cols; ++x) {
                    const int colour = layoutColour(pattern, y, x);
                    const int expected = samples.at<quint16>(y, x);
                    const int actual = result.at<cv::Vec3w>(y, x)[colour];
                    const int tolerance = kernel == &dcb && colour != 1 ? 1 : 0;
                    if (std::abs(actual - expected) > tolerance)
                        QFAIL(qPrintable(QStringLiteral("%1 at (%2, %3): %4 instead of %5")
                                             .arg(layouts[pattern])
                                             .arg(x)
                                             .arg(y)
                                             .arg(actual)
                                             .arg(expected)));
                }
        }
    }

    void mosaicPlacement_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QString>("layout");
        for (int pattern = 0; pattern < 4; ++pattern)
            QTest::addRow("%s", layouts[pattern]) << pattern << QString::fromLatin1(layouts[pattern]);
        // Codes it does not know show the mosaic as BGGR, without a warning.
        QTest::newRow("code 7") << 7 << QStringLiteral("BGGR");
        QTest::newRow("code -1") << -1 << QStringLiteral("BGGR");
    }

    void mosaicPlacement()
    {
        QFETCH(int, pattern);
        QFETCH(QString, layout);
        const cv::Mat samples = noise(5, 3, 9);
        const cv::Mat result = run(debayerMosaic, samples, pattern, 4, 8);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QChar c = layout.at(2 * (y & 1) + (x & 1));
                const int colour = c == u'R' ? 0 : c == u'G' ? 1 : 2;
                cv::Vec3w expected(0, 0, 0);
                expected[colour] = samples.at<quint16>(y, x);
                QCOMPARE(result.at<cv::Vec3w>(y, x), expected);
            }
    }

    void mosaicOfGrbg()
    {
        // GRBG: (0,0) green, (0,1) red, (1,0) blue.
        const cv::Mat samples = (cv::Mat_<quint16>(2, 2) << 11, 22, 33, 44);
        const cv::Mat result = run(debayerMosaic, samples, 1);
        QCOMPARE(result.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 11, 0));
        QCOMPARE(result.at<cv::Vec3w>(0, 1), cv::Vec3w(22, 0, 0));
        QCOMPARE(result.at<cv::Vec3w>(1, 0), cv::Vec3w(0, 0, 33));
        QCOMPARE(result.at<cv::Vec3w>(1, 1), cv::Vec3w(0, 44, 0));
    }

    void mhcReproducesLinearRamps()
    {
        // Each channel a plane a + b x + c y. Inside the image every MHC filter
        // is symmetric about the pixel and its correction term sums the same
        // colour with weights adding up to 0 (4P - WW - EE - NN - SS,
        // 12P - 3 (WW + EE + NN + SS), 10P - 2 (WW + EE) - 2D + NN + SS over
        // greens), so a plane comes back exactly: the expected image is the
        // plane itself. Divisions are exact because every sum is 8 or 16 times
        // an integer.
        cv::Mat rgb(20, 22, CV_16UC3);
        for (int y = 0; y < rgb.rows; ++y)
            for (int x = 0; x < rgb.cols; ++x)
                rgb.at<cv::Vec3w>(y, x) = cv::Vec3w(quint16(1000 + 37 * x + 11 * y),
                                                     quint16(30000 - 23 * x + 41 * y),
                                                     quint16(9000 + 5 * x - 17 * y));
        const cv::Rect inner(2, 2, rgb.cols - 4, rgb.rows - 4);
        for (int pattern = 0; pattern < 4; ++pattern) {
            const cv::Mat result = run(debayerMHC, sampled(rgb, pattern), pattern);
            QCOMPARE(maxDifference(result(inner), rgb(inner)), 0);
        }
    }

    void mhcTopLeftCorner()
    {
        // GRBG, samples v(x, y) = 100 + 10 x + 1000 y. The top-left pixel is
        // green; its red comes from the reduced filter
        // (8 E - 2 EE - 2 D + 3 P + SS) / 8 with E = v(1,0) = 110,
        // EE = v(2,0) = 120, D = v(1,1) = 1110, P = 100, SS = v(0,2) = 2100:
        // (880 - 240 - 2220 + 300 + 2100) / 8 = 820 / 8 = 102 (truncated).
        // Its blue, the vertical twin (8 S - 2 SS - 2 D + 3 P + EE) / 8 with
        // S = v(0,1) = 1100: (8800 - 4200 - 2220 + 300 + 120) / 8 = 2800 / 8 = 350.
        cv::Mat samples(5, 5, CV_16UC1);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                samples.at<quint16>(y, x) = quint16(100 + 10 * x + 1000 * y);
        const cv::Mat result = run(debayerMHC, samples, 1);
        QCOMPARE(result.at<cv::Vec3w>(0, 0), cv::Vec3w(102, 100, 350));
        // Its red neighbour (0,1), with three near and two far neighbours:
        // G = (2 (W + E + S) + 2 P - (EE + SS)) / 6 with W = 100, E = 120,
        // S = 1110, P = 110, EE = v(3,0) = 130, SS = v(1,2) = 2110:
        // (2660 + 220 - 2240) / 6 = 640 / 6 = 106; B from the two lower
        // diagonals D = v(0,1) + v(2,1) = 2220: (4 D + 3 (2 P - (EE + SS))) / 8 =
        // (8880 - 6060) / 8 = 2820 / 8 = 352.
        QCOMPARE(result.at<cv::Vec3w>(0, 1), cv::Vec3w(110, 106, 352));
    }

    void mhcImpulse()
    {
        // One red sample of 1600 at (6,6) of an RGGB mosaic of zeros.
        cv::Mat samples(13, 13, CV_16UC1, cv::Scalar(0));
        samples.at<quint16>(6, 6) = 1600;
        const cv::Mat result = run(debayerMHC, samples, 0);
        // The pixel: G = 4 P / 8, B = 12 P / 16.
        QCOMPARE(result.at<cv::Vec3w>(6, 6), cv::Vec3w(1600, 800, 1200));
        // Green to its left (red row): R = 8 E / 16; B has no term for E.
        QCOMPARE(result.at<cv::Vec3w>(6, 5), cv::Vec3w(800, 0, 0));
        // Green above it (blue row): R = 8 S / 16 across the row.
        QCOMPARE(result.at<cv::Vec3w>(5, 6), cv::Vec3w(800, 0, 0));
        // Blue diagonal: R = 4 D / 16.
        QCOMPARE(result.at<cv::Vec3w>(5, 5), cv::Vec3w(400, 0, 0));
        // Red two to the right: G = -P / 8 and B = -3 P / 16 clamp to 0.
        QCOMPARE(result.at<cv::Vec3w>(6, 8), cv::Vec3w(0, 0, 0));
        // Green below it: R = 8 N / 16 across the row.
        QCOMPARE(result.at<cv::Vec3w>(7, 6), cv::Vec3w(800, 0, 0));
        // Two rows down and one across no filter has a tap: all 0.
        QCOMPARE(result.at<cv::Vec3w>(8, 5), cv::Vec3w(0, 0, 0));
    }

    void mhcClampsHigh()
    {
        // A red site with all greens at full scale and its four same-colour
        // neighbours at 0: G = (4 * 65535 + 2 * 4 * 65535) / 8 = 98302 -> 65535.
        cv::Mat samples(9, 9, CV_16UC1, cv::Scalar(65535));
        for (const cv::Point far : {cv::Point(2, 4), cv::Point(6, 4), cv::Point(4, 2), cv::Point(4, 6)})
            samples.at<quint16>(far) = 0;
        const cv::Mat result = run(debayerMHC, samples, 0);
        QCOMPARE(result.at<cv::Vec3w>(4, 4)[1], quint16(65535));
    }

    void dcbTinyImages()
    {
        // 2x2 RGGB with R 100, G 200 / 300, B 400: every pixel lies in the
        // edge zone and no pass reaches it, so each missing colour is the mean
        // of that colour in the 3x3 neighbourhood.
        const cv::Mat samples = (cv::Mat_<quint16>(2, 2) << 100, 200, 300, 400);
        const cv::Mat result = run(debayerDCB, samples, 0);
        QCOMPARE(result.at<cv::Vec3w>(0, 0), cv::Vec3w(100, 250, 400));
        QCOMPARE(result.at<cv::Vec3w>(0, 1), cv::Vec3w(100, 200, 400));
        QCOMPARE(result.at<cv::Vec3w>(1, 0), cv::Vec3w(100, 300, 400));
        QCOMPARE(result.at<cv::Vec3w>(1, 1), cv::Vec3w(100, 250, 400));
        // A single pixel has no other colour to borrow.
        const cv::Mat one = run(debayerDCB, (cv::Mat_<quint16>(1, 1) << 777), 1);
        QCOMPARE(one.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 777, 0));
    }

    void tinyAndOddSizesStayInside_data()
    {
        kernelRows({&bilinear, &mosaic, &mhc, &dcb});
    }

    void tinyAndOddSizesStayInside()
    {
        // Under the address sanitizer nothing is read or written beyond the
        // buffers; the padding sentinels check the row ends in any build.
        QFETCH(const Kernel *, kernel);
        for (int h = 1; h <= 6; ++h)
            for (int w = 1; w <= 6; ++w)
                for (int pattern = 0; pattern < 4; ++pattern)
                    run(kernel->function, noise(w, h, unsigned(w * 7 + h)), pattern, 2, 6);
        for (QSize size : QList<QSize>{{257, 3}, {3, 257}, {259, 266}, {267, 270}})
            run(kernel->function, noise(size.width(), size.height(), 3), 2, 2, 6);
    }

    void stridesMatchPackedRows_data()
    {
        kernelRows({&bilinear, &mosaic, &mhc, &dcb});
    }

    void stridesMatchPackedRows()
    {
        QFETCH(const Kernel *, kernel);
        const cv::Mat samples = noise(33, 19, 11);
        for (int pattern = 0; pattern < 4; ++pattern) {
            const cv::Mat packed = run(kernel->function, samples, pattern);
            QCOMPARE(maxDifference(run(kernel->function, samples, pattern, 6, 0), packed), 0);
            QCOMPARE(maxDifference(run(kernel->function, samples, pattern, 0, 10), packed), 0);
            QCOMPARE(maxDifference(run(kernel->function, samples, pattern, 2, 4), packed), 0);
        }
    }

    void unknownPatternCodes()
    {
        const cv::Mat samples = noise(12, 10, 2);
        // Bilinear and MHC treat a code they do not know as RGGB, silently.
        QCOMPARE(maxDifference(run(debayerBilinear, samples, -1), run(debayerBilinear, samples, 0)), 0);
        QCOMPARE(maxDifference(run(debayerMHC, samples, 9), run(debayerMHC, samples, 0)), 0);
        // DCB refuses it and leaves the target alone.
        for (int pattern : {-1, 4}) {
            QTest::ignoreMessage(QtWarningMsg, "Unsupported bayer pattern");
            std::vector<quint16> target(12 * 10 * 3, Sentinel);
            debayerDCB(samples.ptr<quint16>(0), target.data(), 12, 10, pattern, 0, 0);
            QVERIFY(std::all_of(target.begin(), target.end(), [](quint16 v) { return v == Sentinel; }));
        }
    }

    void dcbIndependentOfThreads()
    {
        // Several tiles, the last ones narrow; one thread and eight give the
        // same bits.
        const cv::Mat samples = noise(700, 530, 17);
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        const cv::Mat single = run(debayerDCB, samples, 1);
        omp_set_num_threads(8);
        const cv::Mat eight = run(debayerDCB, samples, 1);
        const cv::Mat again = run(debayerDCB, samples, 1);
        omp_set_num_threads(threads);
        QCOMPARE(maxDifference(single, eight), 0);
        QCOMPARE(maxDifference(eight, again), 0);
    }

    void dcbFollowsSmoothImages()
    {
        // A smooth colour image over four tiles: DCB recovers it closely.
        cv::Mat rgb(300, 300, CV_16UC3);
        for (int y = 0; y < rgb.rows; ++y)
            for (int x = 0; x < rgb.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb.at<cv::Vec3w>(y, x)[c] = quint16(
                        20000 + 8000 * std::sin((x + 9 * c) / 40.0) * std::cos((y - 4 * c) / 50.0)
                        + 5000 * c);
        const cv::Mat result = run(debayerDCB, sampled(rgb, 2), 2);
        // Away from the 6-pixel edge zone (filled by plain neighbourhood means)
        // the error stays within a few counts, across the tile borders at
        // column and row 256 too.
        const cv::Rect inner(6, 6, 288, 288);
        QVERIFY(maxDifference(result(inner), rgb(inner)) <= 16);
        QVERIFY(maxDifference(result, rgb) < 400);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestDebayer)
#include "tst_debayer.moc"
