/*
 * Drives the analyzer's contrast measurement with small synthetic 16-bit images whose range,
 * threshold and block verdicts can be worked out by hand. Each test resets an analyzer, hands it
 * an image and lets getROIGrayRange store the extremes and the threshold in that analyzer. The
 * tests then read these members directly or ask roiHasContrast and blockQualityMap, which judge 4
 * x 4 blocks against the stored range, so the range is measured first.
 */
#include "support/TestMain.h"

#include "engine/SiemensStarAnalyzer.h"

#include <cmath>

namespace {

// Equal channels, so that the grey value is the channel value.
cv::Mat greyRgb(const cv::Mat &grey)
{
    cv::Mat rgb;
    // The grey weights 0.114, 0.587 and 0.299 add up to 1, so three equal channels give the input
    // value back in either channel order.
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, rgb);
    return rgb;
}

void load(SiemensStarAnalyzer &analyzer, const cv::Mat &grey)
{
    analyzer.initData();
    analyzer.setImage(QuorImage(greyRgb(grey), QuorImage::RGB));
}

// Fills the block row by row. The remaining pixels stay 5000, neither dark nor bright for the
// range 1000 to 11000, so only the listed values decide. At most 16 values fit.
cv::Mat block(std::initializer_list<ushort> values)
{
    cv::Mat b(4, 4, CV_16UC1, cv::Scalar(5000));
    int i = 0;
    for (ushort v : values) {
        b.at<ushort>(i / 4, i % 4) = v;
        ++i;
    }
    return b;
}

} // namespace

class TestContrastCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Grey values 1000 to 11000 (and black pixels, which do not count): the
    // threshold is 2000, dark is 1 ... 3000, bright 9000 and more.
    void greyRange()
    {
        cv::Mat grey(30, 40, CV_16UC1, cv::Scalar(6000));
        grey.at<ushort>(3, 7) = 1000;
        grey.at<ushort>(20, 31) = 11000;
        // If black counted, the minimum would be 0 and the threshold 11000 / 5 = 2200.
        grey.at<ushort>(0, 0) = 0;
        SiemensStarAnalyzer analyzer;
        load(analyzer, grey);
        analyzer.getROIGrayRange();
        QCOMPARE(analyzer.grayImage.type(), CV_16UC1);
        QCOMPARE(analyzer.roiMinValue, 1000.0);
        QCOMPARE(analyzer.roiMaxValue, 11000.0);
        // at() takes row, then column, while QPoint takes x, then y: element (3, 7) is the point
        // (7, 3).
        QCOMPARE(analyzer.roiMinLoc, QPoint(7, 3));
        QCOMPARE(analyzer.roiMaxLoc, QPoint(31, 20));
        QCOMPARE(analyzer.roiContrastThreshold, 2000);

        // A block needs at least one dark and one bright pixel. Both limits are inclusive: 1000 +
        // 2000 = 3000 and 11000 - 2000 = 9000 pass, 3001 and 8999 just miss.
        QVERIFY(analyzer.roiHasContrast(block({2500, 9500})));
        QVERIFY(analyzer.roiHasContrast(block({3000, 9000})));
        QVERIFY(!analyzer.roiHasContrast(block({0, 9500})));
        QVERIFY(!analyzer.roiHasContrast(block({3001, 9500})));
        QVERIFY(!analyzer.roiHasContrast(block({2500, 8999})));
        QVERIFY(!analyzer.roiHasContrast(cv::Mat()));
    }

    void greyWeights_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("grey");
        // The channels are R, G, B and the conversion weighs them as B, G, R:
        // 0.114, 0.587, 0.299 of 10000.
        QTest::newRow("red") << 0 << 1140.0;
        QTest::newRow("green") << 1 << 5870.0;
        QTest::newRow("blue") << 2 << 2990.0;
    }

    void greyWeights()
    {
        QFETCH(int, channel);
        QFETCH(double, grey);
        cv::Mat rgb(6, 6, CV_16UC3, cv::Scalar::all(0));
        // Every pixel gets the same value, so minimum and maximum must agree. forEach may run on
        // several threads; each call writes only its own pixel.
        rgb.forEach<cv::Vec3w>([channel](cv::Vec3w &p, const int *) { p[channel] = 10000; });
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(rgb, QuorImage::RGB));
        analyzer.getROIGrayRange();
        QCOMPARE_LE(std::abs(analyzer.roiMaxValue - grey), 1);
        QCOMPARE_LE(std::abs(analyzer.roiMinValue - grey), 1);

        // A uniform image holds no star, but the grey image must still carry the weighted value
        // after the failed search.
        QVERIFY(!analyzer.findStar());
        QCOMPARE_LE(std::abs(analyzer.grayImage.at<ushort>(3, 3) - grey), 1);
    }

    // The threshold is a fifth of the range, cut and not rounded: 9 / 5 gives 1, 65534 / 5 gives
    // 13106. The full range starts at 1 because 0 is not counted.
    void threshold_data()
    {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("threshold");
        QTest::newRow("truncated") << 100 << 109 << 1; // 1.8
        QTest::newRow("flat") << 500 << 500 << 0;
        QTest::newRow("full range") << 1 << 65535 << 13106; // 13106.8
    }

    void threshold()
    {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(int, threshold);
        cv::Mat grey(8, 8, CV_16UC1, cv::Scalar(low));
        grey.at<ushort>(5, 5) = ushort(high);
        SiemensStarAnalyzer analyzer;
        load(analyzer, grey);
        analyzer.getROIGrayRange();
        QCOMPARE(analyzer.roiContrastThreshold, threshold);
    }

    // An all-black image has no range: nothing has contrast.
    void blackImage()
    {
        SiemensStarAnalyzer analyzer;
        load(analyzer, cv::Mat(10, 10, CV_16UC1, cv::Scalar(0)));
        analyzer.getROIGrayRange();
        // No grey value is negative, so -1 marks a range that could not be measured.
        QCOMPARE(analyzer.roiMinValue, -1.0);
        QCOMPARE(analyzer.roiMaxValue, -1.0);
        QCOMPARE(analyzer.roiContrastThreshold, -1);
        QCOMPARE(analyzer.roiMinLoc, QPoint(-1, -1));
        QVERIFY(!analyzer.roiHasContrast(block({0, 65535})));
        const cv::Mat map = analyzer.blockQualityMap();
        QCOMPARE(map.size(), cv::Size(10, 10));
        QCOMPARE(cv::countNonZero(map), 0);
    }

    void smallestImage()
    {
        SiemensStarAnalyzer analyzer;
        load(analyzer, block({1000, 11000}));
        analyzer.getROIGrayRange();
        const cv::Mat map = analyzer.blockQualityMap();
        // The map has the size of the image, and a block's verdict sits at its top left pixel.
        // Only (0, 0) has a whole block here; the other 15 elements stay 0.
        QCOMPARE(map.size(), cv::Size(4, 4));
        QCOMPARE(int(map.at<uchar>(0, 0)), 255);
        QCOMPARE(cv::countNonZero(map), 1);
    }

    // Every map element against the single-block test of its block.
    void mapMatchesTheBlockTest()
    {
        cv::Mat grey(37, 53, CV_16UC1);
        cv::theRNG().state = 11;
        cv::randu(grey, 0, 20000);
        // The random values stay below 20000. The sparse ones reach 34000, so the threshold is at
        // most 6800 and bright starts no lower than 27200: only the sparse pixels can be bright.
        for (int y = 0; y < grey.rows; ++y) // sparse extremes and black pixels
            for (int x = 0; x < grey.cols; ++x)
                if ((x * 7 + y * 13) % 17 == 0)
                    grey.at<ushort>(y, x) = ushort((x + y) % 3 == 0 ? 0 : 30000 + 1000 * (x % 5));
        SiemensStarAnalyzer analyzer;
        load(analyzer, grey);
        analyzer.getROIGrayRange();
        const cv::Mat map = analyzer.blockQualityMap();
        QCOMPARE(map.type(), CV_8UC1);
        QCOMPARE(map.size(), grey.size());
        int passed = 0;
        for (int i = 0; i < grey.rows; ++i) {
            for (int j = 0; j < grey.cols; ++j) {
                // The last whole block starts at row 33 and column 49; elements beyond that must
                // be 0.
                const bool tested = i <= grey.rows - 4 && j <= grey.cols - 4;
                const bool expected = tested && analyzer.roiHasContrast(grey(cv::Rect(j, i, 4, 4)).clone());
                QCOMPARE(int(map.at<uchar>(i, j)), expected ? 255 : 0);
                passed += expected ? 1 : 0;
            }
        }
        // Both verdicts have to occur, or a constant map could pass the comparison.
        QVERIFY(passed > 0);
        QVERIFY(passed < (grey.rows - 3) * (grey.cols - 3));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestContrastCheck)
#include "tst_contrastcheck.moc"
