/*
 * Checks the crossing search, the edge detector and the 8-bit stretch of StarLines against values
 * worked out by hand or by a slower reference. The crossing tests build segments from numbers and
 * go from single pairs to lists longer than the search's cap, where a plain serial search over the
 * longest segments gives the expected points. The picture tests draw small images instead. The
 * slots share no fields, and those with a _data partner run once for each row it adds.
 */
#include "support/TestMain.h"

#include "engine/StarLines.h"

#include <QRandomGenerator>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using StarLines::Segment;

// Lets QVariant hold a Segment, which the steepPair table needs for its columns.
Q_DECLARE_METATYPE(Segment)

namespace {

// A segment of the given length through (px, py) at angle (radians), the
// point at fraction t along it.
Segment through(double px, double py, double angle, double length, double t = 0.3)
{
    // With angle 0, length 10 and the default t, a segment through (0, 0) runs from (-3, 0) to (7,
    // 0). The ends are narrowed to float, so the point lies on the line only to float precision.
    const double dx = std::cos(angle) * length;
    const double dy = std::sin(angle) * length;
    return Segment(float(px - t * dx), float(py - t * dy), float(px + (1 - t) * dx), float(py + (1 - t) * dy));
}

// The pair search written out plainly, for comparison.
StarLines::Crossings bruteForce(const std::vector<Segment> &segments)
{
    StarLines::Crossings result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Starting at i + 1 takes each pair once, in the order (0, 1), (0, 2), ..., (1, 2). The
        // long-list test compares the points in sequence, so this order matters.
        for (std::size_t k = i + 1; k < segments.size(); ++k) {
            if (!StarLines::isSteepPair(segments[i], segments[k]))
                continue;
            const auto p = StarLines::lineCrossing(cv::Vec4d(segments[i]), cv::Vec4d(segments[k]));
            if (!p)
                continue;
            result.points.push_back(*p);
            result.sum += *p;
            ++result.count;
        }
    }
    return result;
}

} // namespace

class TestStarLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void segmentLength()
    {
        QCOMPARE(StarLines::segmentLength(Segment(1, 2, 4, 6)), 5.0);
        QCOMPARE(StarLines::segmentLength(Segment(3, 3, 3, 3)), 0.0);
    }

    void steepPair_data()
    {
        QTest::addColumn<Segment>("a");
        QTest::addColumn<Segment>("b");
        QTest::addColumn<bool>("steep");
        const Segment horizontal(0, 0, 10, 0);
        QTest::newRow("perpendicular") << horizontal << Segment(5, -5, 5, 5) << true;
        // 0.7853982 > 0.785398: exactly 45 degrees passes.
        QTest::newRow("45 degrees") << horizontal << Segment(0, 0, 10, 10) << true;
        // 2.3561945 >= 2.35619: exactly 135 degrees does not.
        QTest::newRow("135 degrees") << horizontal << Segment(0, 0, -10, 10) << false;
        QTest::newRow("just under 45") << horizontal << through(0, 0, 0.7853, 10) << false;
        QTest::newRow("just over 135") << horizontal << through(0, 0, 2.3562, 10) << false;
        QTest::newRow("parallel") << horizontal << Segment(0, 3, 10, 3) << false;
        QTest::newRow("antiparallel") << horizontal << Segment(10, 3, 0, 3) << false;
        QTest::newRow("zero length") << horizontal << Segment(2, 2, 2, 2) << false;
    }

    void steepPair()
    {
        QFETCH(Segment, a);
        QFETCH(Segment, b);
        QFETCH(bool, steep);
        QCOMPARE(StarLines::isSteepPair(a, b), steep);
        QCOMPARE(StarLines::isSteepPair(b, a), steep);
        // The pair search takes the same decision.
        QCOMPARE(StarLines::steepCrossings({a, b}, -1, false).count, steep ? 1 : 0);
    }

    void lineCrossing()
    {
        // y = x and y = -x + 10 meet at (5, 5); the segments need not reach it.
        const auto p = StarLines::lineCrossing(cv::Vec4d(0, 0, 1, 1), cv::Vec4d(10, 0, 9, 1));
        QVERIFY(p.has_value());
        QCOMPARE(p->x, 5.0);
        QCOMPARE(p->y, 5.0);

        // y = x and y = x + 3 are parallel; below, a segment of zero length has no direction.
        // Neither pair has a crossing.
        QVERIFY(!StarLines::lineCrossing(cv::Vec4d(0, 0, 1, 1), cv::Vec4d(0, 3, 2, 5)).has_value());
        QVERIFY(!StarLines::lineCrossing(cv::Vec4d(4, 4, 4, 4), cv::Vec4d(0, 3, 2, 5)).has_value());
    }

    void spokesCrossAtTheirCommonPoint()
    {
        std::vector<Segment> spokes;
        // The varying fraction puts the common point at the start of some spokes and up to 0.4
        // along others, so the crossing can't depend on where it falls.
        for (int k = 0; k < 14; ++k)
            spokes.push_back(through(123.25, 77.5, k * M_PI / 14, 40 + k, 0.1 * (k % 5)));
        const StarLines::Crossings crossings = StarLines::steepCrossings(spokes, -1, true);
        // Directions 180/14 degrees apart: pairs 4 to 10 steps apart are steep.
        int steepPairs = 0;
        // 45 / 12.86 = 3.5 and 135 / 12.86 = 10.5, hence steps 4 to 10. With 14 - d pairs at d
        // steps that makes 10 + 9 + ... + 4 = 49.
        for (int i = 0; i < 14; ++i)
            for (int k = i + 1; k < 14; ++k)
                steepPairs += (k - i >= 4 && k - i <= 10) ? 1 : 0;
        QCOMPARE(crossings.count, steepPairs);
        QCOMPARE(int(crossings.points.size()), steepPairs);
        const auto mean = crossings.mean();
        QVERIFY(mean.has_value());
        QCOMPARE_LT(std::abs(mean->x - 123.25), 1e-4);
        QCOMPARE_LT(std::abs(mean->y - 77.5), 1e-4);
    }

    void minimumLengthIsStrict()
    {
        // Both segments are exactly 10 long, so a limit of 10.0 drops them and leaves no crossing
        // to average.
        const std::vector<Segment> pair{Segment(0, 0, 10, 0), Segment(5, -5, 5, 5)};
        QCOMPARE(StarLines::steepCrossings(pair, 9.99, false).count, 1);
        QCOMPARE(StarLines::steepCrossings(pair, 10.0, false).count, 0);
        QVERIFY(!StarLines::steepCrossings(pair, 10.0, false).mean().has_value());
    }

    void longListsKeepTheirLongestSegments_data()
    {
        QTest::addColumn<int>("size");
        // A list at the cap is searched whole.
        QTest::newRow("at the cap") << StarLines::MaxCrossingSegments;
        QTest::newRow("above the cap") << StarLines::MaxCrossingSegments + 500;
    }

    void longListsKeepTheirLongestSegments()
    {
        QFETCH(int, size);
        // Short clutter in every direction, and 40 long spokes through one point.
        QRandomGenerator random(7);
        std::vector<Segment> segments;
        for (int i = 0; i < size - 40; ++i)
            segments.push_back(through(random.bounded(1000.0), random.bounded(1000.0), random.bounded(M_PI),
                                       7 + random.bounded(20.0)));
        // The spokes (200 long, clutter under 27) are spread through the list, so keeping just its
        // front or back would lose some. The last goes in at index 1755, so the list must already
        // be that long. begin() is taken anew because an insertion can invalidate iterators.
        for (int k = 0; k < 40; ++k)
            segments.insert(segments.begin() + 45 * k, through(500.5, 400.25, k * M_PI / 40, 200));

        std::vector<int> order(segments.size());
        std::iota(order.begin(), order.end(), 0);
        // Stable, so that of equally long segments the earlier ones survive the cut.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return StarLines::segmentLength(segments[a]) > StarLines::segmentLength(segments[b]);
        });
        order.resize(std::min<std::size_t>(order.size(), StarLines::MaxCrossingSegments));
        // Back to list order after the cut, as the points are compared in sequence. Lengths 7, 5,
        // 9 with room for two give 2, 0, 1, then 2, 0, then 0, 2.
        std::sort(order.begin(), order.end());
        std::vector<Segment> longest;
        for (int i : order)
            longest.push_back(segments[i]);
        const StarLines::Crossings expected = bruteForce(longest);

        omp_set_num_threads(1);
        const StarLines::Crossings single = StarLines::steepCrossings(segments, -1, true);
        omp_set_num_threads(8);
        const StarLines::Crossings parallel = StarLines::steepCrossings(segments, -1, true);

        QCOMPARE(single.count, expected.count);
        QVERIFY(single.points == expected.points);
        // The reference may add the points in another order and round differently, so the means
        // get a tolerance while the points must match exactly.
        QCOMPARE_LT(std::abs(single.mean()->x - expected.mean()->x), 1e-9 * std::abs(expected.mean()->x) + 1e-9);
        QCOMPARE_LT(std::abs(single.mean()->y - expected.mean()->y), 1e-9 * std::abs(expected.mean()->y) + 1e-9);
        // Bit for bit the same with any number of threads.
        QCOMPARE(parallel.count, single.count);
        QVERIFY(parallel.points == single.points);
        QCOMPARE(parallel.sum.x, single.sum.x);
        QCOMPARE(parallel.sum.y, single.sum.y);
    }

    // A vertical step at x = edge (image coordinates), blurred by a Gaussian
    // of sigma 1: the detector finds it at edge - 0.5, where pixel centres lie
    // at integers, on average over the step's sub-pixel positions.
    void edgePosition()
    {
        double sum = 0;
        int count = 0;
        // 0.125 is exact in binary, so the loop runs exactly 8 times, from 100.0 to 100.875; the
        // count below relies on it.
        for (double edge = 100.0; edge < 101.0; edge += 0.125) {
            cv::Mat picture(160, 200, CV_8UC1);
            for (int x = 0; x < picture.cols; ++x) {
                // Pixel x has its centre at x + 0.5. For edge 100.5, pixel 100 gets v = 0.5 and
                // the grey value 40 + 80 = 120.
                const double v = 0.5 * std::erfc(-(x + 0.5 - edge) / std::sqrt(2.0));
                picture.col(x).setTo(cv::Scalar(40 + 160 * v));
            }
            for (const Segment &s : StarLines::detectSegments(picture)) {
                // The line must span over 100 of the 160 rows; with one segment expected per
                // picture, a broken edge fails.
                QCOMPARE_GT(std::abs(s[1] - s[3]), 100);
                sum += 0.5 * (s[0] + s[2]) - (edge - 0.5);
                ++count;
            }
        }
        QCOMPARE(count, 8);
        QVERIFY2(std::abs(sum / count) < 0.05, qPrintable(QString::number(sum / count)));
    }

    void stretch()
    {
        cv::Mat gray(2, 3, CV_16UC1);
        gray.at<ushort>(0, 0) = 1000;
        gray.at<ushort>(0, 1) = 1400;
        gray.at<ushort>(0, 2) = 2000;
        gray.at<ushort>(1, 0) = 1200;
        gray.at<ushort>(1, 1) = 1800;
        gray.at<ushort>(1, 2) = 1000;
        const cv::Mat image8 = StarLines::stretchTo8Bit(gray);
        // 1000 maps to 0 and 2000 to 255, so 1400 gives 0.4 * 255 = 102 and 1200 gives 51.
        QCOMPARE(image8.type(), CV_8UC1);
        QCOMPARE(int(image8.at<uchar>(0, 0)), 0);
        QCOMPARE(int(image8.at<uchar>(0, 1)), 102);
        QCOMPARE(int(image8.at<uchar>(0, 2)), 255);
        QCOMPARE(int(image8.at<uchar>(1, 0)), 51);
        QCOMPARE(int(image8.at<uchar>(1, 1)), 204);

        // Minimum and maximum coincide here, leaving no range to divide by; the result must be all
        // 0.
        const cv::Mat uniform(5, 5, CV_16UC1, cv::Scalar(700));
        const cv::Mat flat = StarLines::stretchTo8Bit(uniform);
        QCOMPARE(cv::countNonZero(flat), 0);
        QVERIFY(StarLines::detectSegments(flat).empty());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarLines)
#include "tst_starlines.moc"
