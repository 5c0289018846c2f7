#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/debayer/CieLab.h"
#include "support/TestMain.h"

#include "DebayerFixtures.h"
#include "DebayerReferences.h"

#include <omp.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

// AHD and VNG, 16-bit and 8-bit: compared bit for bit with the literal
// references of DebayerReferences.h, and on small fixtures with values worked
// by hand.

using namespace DebayerFixtures;

namespace {

// A smooth colour scene sampled through a layout, of either depth.
cv::Mat smoothMosaic(int width, int height, int pattern, int depth)
{
    cv::Mat rgb(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.at<cv::Vec3w>(y, x)[c] = quint16(
                    30000 + 25000 * std::sin((x + 7 * c) / 6.0 + y / 9.0) * std::cos((y - 5 * c) / 13.0 - x / 23.0));
    cv::Mat mosaic = sampled(rgb, pattern);
    if (depth == CV_8U)
        mosaic.convertTo(mosaic, CV_8U, 1.0 / 256.0);
    return mosaic;
}

cv::Mat noise8(int width, int height, unsigned seed)
{
    cv::Mat out;
    noise(width, height, seed).convertTo(out, CV_8U, 1.0 / 256.0);
    return out;
}

// Runs an 8-bit kernel with padded rows on both sides (0 for packed rows
// passed as step 0) and returns its bytes B, G, R, A; a write into the
// padding fails the test through the warning.
cv::Mat run8(Debayer8Kernel kernel, const cv::Mat &mosaic, int pattern, int sourcePad = 0, int targetPad = 0)
{
    const int w = mosaic.cols, h = mosaic.rows;
    const int sourceStep = w + sourcePad, targetStep = w * 4 + targetPad;
    std::vector<uchar> source(size_t(sourceStep) * (h - 1) + w, 0xA5);
    std::vector<uchar> target(size_t(targetStep) * (h - 1) + 4 * w, 0x5A);
    for (int y = 0; y < h; ++y)
        std::copy(mosaic.ptr<uchar>(y), mosaic.ptr<uchar>(y) + w, source.data() + size_t(y) * sourceStep);
    kernel(source.data(), target.data(), w, h, pattern, sourcePad ? sourceStep : 0, targetPad ? targetStep : 0);
    cv::Mat result(h, w, CV_8UC4);
    for (int y = 0; y < h; ++y) {
        const uchar *row = target.data() + size_t(y) * targetStep;
        std::copy(row, row + 4 * w, result.ptr<uchar>(y));
        for (int i = 4 * w; y + 1 < h && i < targetStep; ++i)
            if (row[i] != 0x5A)
                qWarning("padding written in row %d", y);
    }
    return result;
}

// B, G, R, A bytes as R, G, B, and whether every alpha is 255.
cv::Mat rgbOf(const cv::Mat &bgra, bool *opaque = nullptr)
{
    cv::Mat rgb;
    cv::cvtColor(bgra, rgb, cv::COLOR_BGRA2RGB);
    if (opaque) {
        cv::Mat alpha;
        cv::extractChannel(bgra, alpha, 3);
        *opaque = cv::countNonZero(alpha != 255) == 0;
    }
    return rgb;
}

// OpenCV's bilinear picture of the first three rows alone, as R, G, B.
cv::Mat bilinearOfFirstRows(const cv::Mat &mosaic, int pattern)
{
    return DebayerReferences::bilinear(mosaic.rowRange(0, 3).clone(), pattern);
}

QString differenceText(const cv::Mat &actual, const cv::Mat &expected)
{
    cv::Mat difference;
    cv::absdiff(actual, expected, difference);
    return QStringLiteral("%1 samples differ, by up to %2")
        .arg(cv::countNonZero(difference.reshape(1)))
        .arg(maxDifference(actual, expected));
}

void adaptiveReferenceRows()
{
    referenceRows();
    // Several AHD tiles (every 250 pixels) and VNG row bands.
    QTest::newRow("noise 530x270 GRBG") << 530 << 270 << 1 << false;
    QTest::newRow("smooth 505x601 BGGR") << 505 << 601 << 3 << true;
    // A tile with tiles on all four sides (origin 250, 250).
    QTest::newRow("noise 600x560 GRBG") << 600 << 560 << 1 << false;
    // Narrow images, and the smallest that the inner passes reach.
    QTest::newRow("noise 7x300 GBRG") << 7 << 300 << 2 << false;
    QTest::newRow("noise 300x5 RGGB") << 300 << 5 << 0 << false;
    QTest::newRow("noise 8x8 GRBG") << 8 << 8 << 1 << false;
}

cv::Mat referenceMosaic(int width, int height, int pattern, bool smooth, int depth)
{
    if (smooth)
        return smoothMosaic(width, height, pattern, depth);
    return depth == CV_8U ? noise8(width, height, unsigned(width * 3 + height)) : noise(width, height, unsigned(width));
}

} // namespace

class TestDebayerAdaptive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void cieLabConversion()
    {
        const CieLabTables &tables = cieLabTables();
        QCOMPARE(tables.cubeRoot[0], float(16.0 / 116.0));
        QCOMPARE(tables.cubeRoot[65535], 1.0f);
        // 0.008856 * 65535 = 580.4: entry 580 is on the line, 581 on the root.
        QCOMPARE(tables.cubeRoot[580], float(7.787 * 580 / 65535.0 + 16.0 / 116.0));
        QCOMPARE(tables.cubeRoot[581], float(std::cbrt(581 / 65535.0)));
        // Row sums of the matrix: the white point's components over themselves.
        for (int i = 0; i < 3; ++i)
            QCOMPARE_LE(std::abs(tables.matrix[i][0] + tables.matrix[i][1] + tables.matrix[i][2] - 1.0f), 2e-6f);
        // 0.412453 / 0.950456 and 0.950227 / 1.088754, worked by hand.
        QCOMPARE_LE(std::abs(tables.matrix[0][0] - 0.4339527f), 1e-7f);
        QCOMPARE_LE(std::abs(tables.matrix[2][2] - 0.8727655f), 1e-7f);

        // White: X, Y, Z all 65535, f = 1: L 100, a = b = 0, times 64.
        qint16 lab[3];
        scaledLab(tables, 65535, 65535, 65535, lab);
        QCOMPARE(lab[0], qint16(6400));
        QCOMPARE_LE(std::abs(lab[1]), 1);
        QCOMPARE_LE(std::abs(lab[2]), 1);
        // Black: X = Y = Z = trunc(0.5) = 0, f = 16/116: all 0.
        scaledLab(tables, 0, 0, 0, lab);
        QCOMPARE(lab[0], qint16(0));
        QCOMPARE(lab[1], qint16(0));
        QCOMPARE(lab[2], qint16(0));
        // An 8-bit grey of 255 goes in unscaled: Y = trunc(255.5) = 255 on the
        // linear segment, L = 116 * 7.787 * 255 / 65535 = 3.5147, times 64 = 224.9.
        scaledLab(tables, 255, 255, 255, lab);
        QCOMPARE(lab[0], qint16(224));
        // Pure red 65535: X = 65535 * 0.412453 / 0.950456 + 0.5 = 28439.6,
        // Y = 13937.9, Z = 1164.3, so L = 116 * cbrt(13937 / 65535) - 16.
        scaledLab(tables, 65535, 0, 0, lab);
        const double fx = std::cbrt(28439 / 65535.0), fy = std::cbrt(13937 / 65535.0), fz = std::cbrt(1164 / 65535.0);
        QCOMPARE_LE(std::abs(lab[0] - (116 * fy - 16) * 64), 1.0);
        QCOMPARE_LE(std::abs(lab[1] - 500 * (fx - fy) * 64), 1.0);
        QCOMPARE_LE(std::abs(lab[2] - 200 * (fy - fz) * 64), 1.0);
    }

    void ahdFollowsItsPasses_data() { adaptiveReferenceRows(); }

    void ahdFollowsItsPasses()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pattern);
        QFETCH(bool, smooth);
        const cv::Mat mosaic = referenceMosaic(width, height, pattern, smooth, CV_16U);
        const cv::Mat expected = DebayerReferences::ahd<quint16>(mosaic, pattern);
        const cv::Mat actual = run(debayerAHD, mosaic, pattern, 4, 0);
        QVERIFY2(maxDifference(actual, expected) == 0, qPrintable(differenceText(actual, expected)));
    }

    void vngFollowsItsPasses_data()
    {
        adaptiveReferenceRows();
        // VNG changes nothing below five rows or columns, only row 2 at five.
        QTest::newRow("noise 40x4 GRBG") << 40 << 4 << 1 << false;
        QTest::newRow("noise 4x40 BGGR") << 4 << 40 << 3 << false;
        QTest::newRow("noise 5x6 RGGB") << 5 << 6 << 0 << false;
    }

    void vngFollowsItsPasses()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pattern);
        QFETCH(bool, smooth);
        const cv::Mat mosaic = referenceMosaic(width, height, pattern, smooth, CV_16U);
        const cv::Mat expected = DebayerReferences::vng<quint16>(DebayerReferences::bilinear(mosaic, pattern), pattern);
        const cv::Mat actual = run(debayerVNG, mosaic, pattern, 2, 0);
        QVERIFY2(maxDifference(actual, expected) == 0, qPrintable(differenceText(actual, expected)));
    }

    void eightBitFollowsItsPasses_data()
    {
        adaptiveReferenceRows();
        QTest::newRow("noise 40x4 GRBG") << 40 << 4 << 1 << false;
    }

    void eightBitFollowsItsPasses()
    {
        // Rows from 3 on are the passes on bytes; rows 0 to 2 are the
        // bilinear picture of the first three rows alone.
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pattern);
        QFETCH(bool, smooth);
        const cv::Mat mosaic = referenceMosaic(width, height, pattern, smooth, CV_8U);
        const cv::Mat firstRows = bilinearOfFirstRows(mosaic, pattern);
        const cv::Mat ahd = DebayerReferences::ahd<uchar>(mosaic, pattern);
        const cv::Mat vng = DebayerReferences::vng<uchar>(DebayerReferences::bilinear(mosaic, pattern), pattern);
        for (Debayer8Kernel kernel : {debayerAHD8, debayerVNG8}) {
            bool opaque = false;
            const cv::Mat actual = rgbOf(run8(kernel, mosaic, pattern, 3, 8), &opaque);
            QVERIFY(opaque);
            const cv::Mat &expected = kernel == debayerAHD8 ? ahd : vng;
            const cv::Range rest(3, height);
            QVERIFY2(maxDifference(actual.rowRange(rest), expected.rowRange(rest)) == 0,
                     qPrintable(differenceText(actual.rowRange(rest), expected.rowRange(rest))));
            QCOMPARE(maxDifference(actual.rowRange(0, 3), firstRows), 0);
        }
    }

    void ahdImpulseTaps()
    {
        // A red sample of 1600 at (6, 6) of an RGGB mosaic of zeros. Every
        // green candidate lies between two zero greens, so it is 0 in both
        // directions, and both directions give the same red:
        //   the site itself keeps 1600;
        //   a green neighbour, (P + (S1 + S2 - G1 - G2) >> 1), gets 800;
        //   a blue diagonal, (G + (Sdiag - Gdiag + 1) >> 2), gets 400.
        // Green and blue stay 0 everywhere.
        cv::Mat samples(13, 13, CV_16UC1, cv::Scalar(0));
        samples.at<quint16>(6, 6) = 1600;
        const cv::Mat result = run(debayerAHD, samples, 0);
        for (int y = 3; y < 10; ++y)
            for (int x = 3; x < 10; ++x) {
                const int distance = std::abs(y - 6) + std::abs(x - 6);
                const bool diagonal = std::abs(y - 6) == 1 && std::abs(x - 6) == 1;
                const quint16 red = distance == 0 ? 1600 : distance == 1 ? 800 : diagonal ? 400 : 0;
                QCOMPARE(result.at<cv::Vec3w>(y, x), cv::Vec3w(red, 0, 0));
            }
    }

    void vngImpulseTaps()
    {
        // A red sample of 1600 at (6, 6) of an RGGB mosaic of zeros. Bilinear
        // red: 1600 at the site, 800 beside it, 400 on its diagonals; green and
        // blue 0.
        cv::Mat samples(13, 13, CV_16UC1, cv::Scalar(0));
        samples.at<quint16>(6, 6) = 1600;
        const cv::Mat result = run(debayerVNG, samples, 0);
        // At the site only the eight red pairs with the site itself differ,
        // one per direction, each |0 - 1600| << 1: all gradients 3200, all
        // kept. Red sums (1600 + 0) >> 1 over the eight directions, green and
        // blue 0: G = B = 1600 + (0 - 6400) / 8 = 800.
        QCOMPARE(result.at<cv::Vec3w>(6, 6), cv::Vec3w(1600, 800, 800));
        // The green site (6, 7): the red pairs through (6, 6), one step left
        // of it, give 1600 to north and south (weight 0) and 3200 to
        // north-east, east, south-east and west (weight 1); the other
        // directions get 0. Threshold 0 + 3200 / 2 keeps north-west, north,
        // south and south-west, whose red neighbours are 800, 400, 400, 800:
        // R = 0 + 2400 / 4 = 600.
        QCOMPARE(result.at<cv::Vec3w>(6, 7), cv::Vec3w(600, 0, 0));
        // Its mirror image (6, 5) and the transposed site (7, 6) alike.
        QCOMPARE(result.at<cv::Vec3w>(6, 5), cv::Vec3w(600, 0, 0));
        QCOMPARE(result.at<cv::Vec3w>(7, 6), cv::Vec3w(600, 0, 0));
        // Beyond the bilinear spread nothing moves.
        QCOMPARE(result.at<cv::Vec3w>(2, 10), cv::Vec3w(0, 0, 0));
    }

    void ahdSingleRowAndColumn_data()
    {
        QTest::addColumn<bool>("column");
        QTest::newRow("row") << false;
        QTest::newRow("column") << true;
    }

    void ahdSingleRowAndColumn()
    {
        // GRBG samples 10, 20, 30, 40, 50: a row runs G R G R G, a column
        // G B G B G. Each missing colour is the mean of its neighbours; the
        // colour the line lacks is 0, not whatever the buffer held.
        QFETCH(bool, column);
        cv::Mat samples = (cv::Mat_<quint16>(1, 5) << 10, 20, 30, 40, 50);
        if (column)
            samples = samples.t();
        const cv::Mat result = run(debayerAHD, samples, 1).reshape(3, 1);
        const int other = column ? 2 : 0; // red along a row, blue down a column
        const quint16 expected[5][2] = {{20, 10}, {20, 20}, {30, 30}, {40, 40}, {40, 50}};
        for (int i = 0; i < 5; ++i) {
            cv::Vec3w pixel(0, 0, 0);
            pixel[other] = expected[i][0];
            pixel[1] = expected[i][1];
            QCOMPARE(result.at<cv::Vec3w>(0, i), pixel);
        }
        // Whole images of one row or column, also of one pixel.
        const cv::Mat one = run(debayerAHD, (cv::Mat_<quint16>(1, 1) << 777), 3);
        QCOMPARE(one.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 0, 777));
    }

    void ahdEdgeMeans()
    {
        // Column 0 of a GRBG image: the mean of each missing colour over the
        // neighbours inside the image, by integer division.
        const cv::Mat samples = noise(12, 10, 23);
        const cv::Mat result = run(debayerAHD, samples, 1);
        auto s = [&](int y, int x) { return unsigned(samples.at<quint16>(y, x)); };
        for (int y = 1; y < 9; ++y) {
            const cv::Vec3w pixel = result.at<cv::Vec3w>(y, 0);
            if (y % 2 == 0) { // green; red to the right, blue above and below
                QCOMPARE(unsigned(pixel[0]), s(y, 1));
                QCOMPARE(unsigned(pixel[2]), (s(y - 1, 0) + s(y + 1, 0)) / 2);
            } else { // blue; greens above, below and right, reds diagonally
                QCOMPARE(unsigned(pixel[1]), (s(y - 1, 0) + s(y + 1, 0) + s(y, 1)) / 3);
                QCOMPARE(unsigned(pixel[0]), (s(y - 1, 1) + s(y + 1, 1)) / 2);
            }
        }
        // The corner: green with one red and one blue neighbour.
        QCOMPARE(result.at<cv::Vec3w>(0, 0),
                 cv::Vec3w(samples.at<quint16>(0, 1), samples.at<quint16>(0, 0), samples.at<quint16>(1, 0)));
    }

    void ahdUpToSixLinesIsEdgeOnly()
    {
        // With at most six rows every pixel lies in the outer three: each
        // channel is the pixel's own sample or a 3x3 mean of the mosaic.
        const cv::Mat samples = noise(40, 6, 31);
        const cv::Mat result = run(debayerAHD, samples, 2);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 40; ++x)
                for (int k = 0; k < 3; ++k) {
                    unsigned sum = 0, n = 0;
                    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, 5); ++yy)
                        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, 39); ++xx)
                            if (layoutColour(2, yy, xx) == k) {
                                sum += samples.at<quint16>(yy, xx);
                                ++n;
                            }
                    const unsigned expected = layoutColour(2, y, x) == k ? samples.at<quint16>(y, x) : sum / n;
                    QCOMPARE(unsigned(result.at<cv::Vec3w>(y, x)[k]), expected);
                }
    }

    void vngKeepsBilinearEdges()
    {
        // The outer two rows and columns are OpenCV's bilinear result.
        for (int pattern = 0; pattern < 4; ++pattern) {
            const cv::Mat samples = noise(31, 23, unsigned(pattern + 40));
            const cv::Mat result = run(debayerVNG, samples, pattern);
            const cv::Mat bilinearResult = DebayerReferences::bilinear(samples, pattern);
            cv::Mat inner(result.size(), CV_8U, cv::Scalar(0));
            inner(cv::Rect(2, 2, 27, 19)).setTo(255);
            cv::Mat difference;
            cv::absdiff(result, bilinearResult, difference);
            difference.setTo(cv::Scalar::all(0), inner);
            QCOMPARE(cv::countNonZero(difference.reshape(1)), 0);
            QVERIFY(maxDifference(result, bilinearResult) > 0); // the inside does change
        }
    }

    void displayKernelsOnTinyImages()
    {
        // Below three rows the bilinear stage is black; the pictures stay
        // opaque and every byte is written.
        for (Debayer8Kernel kernel : {debayerAHD8, debayerVNG8, debayerBilinear8})
            for (QSize size : QList<QSize>{{1, 1}, {5, 1}, {1, 5}, {2, 2}, {4, 3}, {3, 4}}) {
                bool opaque = false;
                rgbOf(run8(kernel, noise8(size.width(), size.height(), 2), 1, 1, 4), &opaque);
                QVERIFY(opaque);
            }
        // AHD keeps its edge means on two rows.
        const cv::Mat two = (cv::Mat_<uchar>(2, 2) << 10, 20, 30, 40);
        const cv::Mat rgb = rgbOf(run8(debayerAHD8, two, 1));
        QCOMPARE(rgb.at<cv::Vec3b>(0, 0), cv::Vec3b(20, 10, 30));
        QCOMPARE(rgb.at<cv::Vec3b>(1, 1), cv::Vec3b(20, 40, 30));
    }

    void eightBitIndependentOfThreads()
    {
        const cv::Mat mosaic = noise8(700, 530, 5);
        const int threads = omp_get_max_threads();
        for (Debayer8Kernel kernel : {debayerAHD8, debayerVNG8}) {
            omp_set_num_threads(1);
            const cv::Mat single = run8(kernel, mosaic, 2);
            omp_set_num_threads(8);
            const cv::Mat eight = run8(kernel, mosaic, 2);
            omp_set_num_threads(threads);
            QCOMPARE(maxDifference(single, eight), 0);
        }
    }

    void eightBitRefusals()
    {
        // A code outside 0..3 is refused before anything is written.
        const cv::Mat mosaic = noise8(9, 7, 1);
        for (Debayer8Kernel kernel : {debayerAHD8, debayerVNG8, debayerMosaic8})
            for (int pattern : {-1, 4}) {
                QTest::ignoreMessage(QtWarningMsg, "Unsupported bayer pattern");
                std::vector<uchar> target(9 * 7 * 4, 0x5A);
                kernel(mosaic.ptr<uchar>(0), target.data(), 9, 7, pattern, 0, 0);
                QVERIFY(std::all_of(target.begin(), target.end(), [](uchar v) { return v == 0x5A; }));
            }
    }
};

KALVOR_TEST_GUILESS_MAIN(TestDebayerAdaptive)
#include "tst_debayeradaptive.moc"
