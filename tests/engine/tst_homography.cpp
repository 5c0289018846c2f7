/*
 * Checks how SiemensStarAnalyzer turns four marker positions into a homography from a square plane
 * of side 1800 to the image, and what it leaves behind when it cannot. A test calls initData, sets
 * the markers and the centre, then calls initHomography or measureAt and reads the matrices and
 * points stored on the analyzer. Three outcomes are told apart: Ready stores new matrices,
 * MarkersNotSet keeps the earlier ones, and Failed empties them. Markers run round the square in
 * the order of the plane's corners (0, 0), (1800, 0), (1800, 1800), (0, 1800).
 */
#include "support/TestMain.h"

#include "engine/SiemensStarAnalyzer.h"
#include "support/NearTo.h"
#include "support/RecordingSink.h"

#include <array>
#include <cmath>
#include <limits>

using Markers = std::array<QPointF, 4>;
using Setup = SiemensStarAnalyzer::HomographySetup;

// Lets the marker array serve as a column of test data. It stands outside the unnamed namespace
// because it specialises a Qt template.
Q_DECLARE_METATYPE(Markers)

namespace {

// Takes a plane point to the image in homogeneous coordinates; dividing by w is what produces the
// perspective. The matrix must hold doubles, and w must not be zero, as it is for points that map
// to infinity.
QPointF apply(const cv::Mat &h, const QPointF &p)
{
    const double w = h.at<double>(2, 0) * p.x() + h.at<double>(2, 1) * p.y() + h.at<double>(2, 2);
    return QPointF((h.at<double>(0, 0) * p.x() + h.at<double>(0, 1) * p.y() + h.at<double>(0, 2)) / w,
                   (h.at<double>(1, 0) * p.x() + h.at<double>(1, 1) * p.y() + h.at<double>(1, 2)) / w);
}

// Looks at the level alone, so the wording of a warning can change without breaking a test.
bool hasWarning(const RecordingSink &sink)
{
    for (const auto &m : sink.messages()) {
        if (m.first == Log::Warning)
            return true;
    }
    return false;
}

} // namespace

class TestHomography : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Markers on the corners of an upright 1800-pixel square: a translation.
    void translation()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.data->externalMarkers = {QPointF(100, 100), QPointF(1900, 100), QPointF(1900, 1900),
                                          QPointF(100, 1900)};
        analyzer.center = QPointF(1000, 1000);
        QCOMPARE(analyzer.initHomography(), Setup::Ready);

        // A homography is defined only up to a factor, so it is scaled to a last element of 1
        // before the comparison.
        const cv::Mat h = analyzer.homography / analyzer.homography.at<double>(2, 2);
        const cv::Mat translation = (cv::Mat_<double>(3, 3) << 1, 0, 100, 0, 1, 100, 0, 0, 1);
        QCOMPARE_LT(cv::norm(h, translation, cv::NORM_INF), 1e-9);
        QCOMPARE_LT(
            cv::norm(analyzer.homography * analyzer.inverseHomography, cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF),
            1e-12);
        // The stored centre is in plane coordinates: the image point (1000, 1000) less the shift
        // of 100 gives (900, 900).
        KALVOR_COMPARE_NEAR(analyzer.data->homographyCenter, QPointF(900, 900), 1e-9);

        // The crossing of the diagonals is both returned and kept in markerCenter.
        QCOMPARE(analyzer.getStarCenterFromMarkers(), QPointF(1000, 1000));
        QCOMPARE(analyzer.markerCenter, QPointF(1000, 1000));
    }

    // A tilted chart: the homography is the one that takes the plane's corners
    // onto the markers, and the centre goes through the inverse.
    void perspective()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        const Markers markers{QPointF(220.5, 140.25), QPointF(1710, 95), QPointF(1850, 1620), QPointF(160, 1790)};
        analyzer.data->externalMarkers = markers;
        analyzer.center = QPointF(1000, 900);
        QCOMPARE(analyzer.initHomography(), Setup::Ready);

        const std::array<QPointF, 4> corners{QPointF(0, 0), QPointF(1800, 0), QPointF(1800, 1800), QPointF(0, 1800)};
        for (int i = 0; i < 4; ++i)
            KALVOR_COMPARE_NEAR(apply(analyzer.homography, corners[i]), markers[i], 1e-4);
        // Sending the stored plane centre forward again must end at the image centre, which checks
        // the inverse mapping without a second set of expected numbers.
        KALVOR_COMPARE_NEAR(apply(analyzer.homography, analyzer.data->homographyCenter), analyzer.center, 1e-6);

        // The diagonals' crossing lies on both of them.
        const QPointF c = analyzer.getStarCenterFromMarkers();
        // The cross product is zero for a point on the line through a and b. It equals the
        // distance from the line times the length of a-b; with the first diagonal about 2200
        // pixels long, 1e-6 stands for a distance below 1e-9 pixels.
        const auto onLine = [](const QPointF &a, const QPointF &b, const QPointF &p) {
            return std::abs((b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x()));
        };
        QCOMPARE_LT(onLine(markers[0], markers[2], c), 1e-6);
        QCOMPARE_LT(onLine(markers[1], markers[3], c), 1e-6);
    }

    void markersNotSet_data()
    {
        QTest::addColumn<double>("x4");
        // The other three markers are valid in both rows, so the x of the fourth alone decides; -1
        // and 0 both count as not set.
        QTest::newRow("unset") << -1.0;
        QTest::newRow("zero") << 0.0;
    }

    // A measurement with the markers cleared keeps the last homography.
    void markersNotSet()
    {
        QFETCH(double, x4);
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        // Recognisable values planted beforehand, so that the checks below can tell an untouched
        // result from a recomputed one.
        analyzer.homography = (cv::Mat_<double>(3, 3) << 2, 0, 5, 0, 2, 7, 0, 0, 1);
        analyzer.data->homographyCenter = QPointF(3, 4);
        analyzer.data->externalMarkers = {QPointF(100, 100), QPointF(1900, 100), QPointF(1900, 1900),
                                          QPointF(x4, 1900)};
        QCOMPARE(analyzer.initHomography(), Setup::MarkersNotSet);
        QCOMPARE(analyzer.homography.at<double>(0, 2), 5.0);
        QCOMPARE(analyzer.data->homographyCenter, QPointF(3, 4));

        // Without initData both calls must still return, with the same answers as for missing
        // markers.
        SiemensStarAnalyzer withoutRecord;
        QCOMPARE(withoutRecord.initHomography(), Setup::MarkersNotSet);
        QCOMPARE(withoutRecord.getStarCenterFromMarkers(), QPointF(-1, -1));
    }

    void degenerate_data()
    {
        QTest::addColumn<Markers>("markers");
        QTest::addColumn<QPointF>("center");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const QPointF c(600, 400);
        QTest::newRow("three on a line") << Markers{QPointF(100, 100), QPointF(600, 100), QPointF(1100, 100),
                                                    QPointF(300, 700)}
                                         << c;
        QTest::newRow("two coincide") << Markers{QPointF(100, 100), QPointF(1100, 100), QPointF(1100, 100),
                                                 QPointF(100, 700)}
                                      << c;
        QTest::newRow("all in one point")
            << Markers{QPointF(500, 500), QPointF(500, 500), QPointF(500, 500), QPointF(500, 500)} << c;
        QTest::newRow("not a number") << Markers{QPointF(100, 100), QPointF(1100, nan), QPointF(1100, 700),
                                                 QPointF(100, 700)}
                                      << c;
        // The last two corners of a rectangle are swapped. No three markers lie on a line, but the
        // outline crosses itself.
        QTest::newRow("crossed order") << Markers{QPointF(100, 100), QPointF(1100, 100), QPointF(100, 700),
                                                  QPointF(1100, 700)}
                                       << c;
        // A trapezoid whose sides 1-4 and 2-3 meet at (600, 1350): the horizon
        // is the row y = 1350.
        const Markers trapezoid{QPointF(100, 100), QPointF(1100, 100), QPointF(900, 600), QPointF(300, 600)};
        // The markers of these two rows are the ones that succeed in the slot's first setup, so
        // the centre alone causes the failure. On the horizon the inverse mapping divides by zero;
        // beyond it the divisor has the opposite sign to that inside the trapezoid.
        QTest::newRow("centre on the horizon") << trapezoid << QPointF(600, 1350);
        QTest::newRow("centre beyond the horizon") << trapezoid << QPointF(200, 1500);
    }

    // Degenerate markers leave no homography, not even an earlier one, and
    // say so in the log; nothing is thrown.
    void degenerate()
    {
        QFETCH(Markers, markers);
        QFETCH(QPointF, center);
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        // A successful setup comes first, so that the empty matrices further down prove the old
        // ones were dropped and not just never filled.
        analyzer.data->externalMarkers = {QPointF(100, 100), QPointF(1100, 100), QPointF(900, 600), QPointF(300, 600)};
        analyzer.center = QPointF(600, 400);
        QCOMPARE(analyzer.initHomography(), Setup::Ready);

        // Created after the good setup and before the failing one, so the warning found belongs to
        // the failure.
        RecordingSink sink;
        analyzer.data->externalMarkers = markers;
        analyzer.center = center;
        QCOMPARE(analyzer.initHomography(), Setup::Failed);
        QVERIFY(analyzer.homography.empty());
        QVERIFY(analyzer.inverseHomography.empty());
        QVERIFY(hasWarning(sink));
    }

    void parallelDiagonals()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        // Both diagonals run in the direction (10, 10), from (0, 0) and from (5, 0), so they never
        // meet. The point (-1, -1) stands for no centre.
        analyzer.data->externalMarkers = {QPointF(0, 0), QPointF(5, 0), QPointF(10, 10), QPointF(15, 10)};
        RecordingSink sink;
        QCOMPARE(analyzer.getStarCenterFromMarkers(), QPointF(-1, -1));
        QCOMPARE(analyzer.markerCenter, QPointF(-1, -1));
        QVERIFY(hasWarning(sink));
    }

    // The measurement samples the rectified plane only with a homography.
    // The picture is noise: its rings are sampled, and five rings of a pixel
    // are too small to tell whether they show a star.
    void measurementUsesTheHomography()
    {
        cv::Mat rgb(300, 300, CV_16UC3);
        cv::randu(rgb, 1000, 60000);
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(rgb, QuorImage::RGB));
        analyzer.fixedRadius = true;
        MeasureOptions options;
        options.ringCount = 5;
        options.gsd = 1.0f;

        // The test does not call initHomography here; measureAt sets up the homography itself. The
        // markers span 280 pixels, so the centre lies at (150 - 10) * 1800 / 280 = 900 on the
        // plane.
        analyzer.data->externalMarkers = {QPointF(10, 10), QPointF(290, 10), QPointF(290, 290), QPointF(10, 290)};
        QCOMPARE(analyzer.measureAt(QPointF(150, 150), options), MeasureStatus::StarUnresolved);
        QVERIFY(!analyzer.homography.empty());
        KALVOR_COMPARE_NEAR(analyzer.data->homographyCenter, QPointF(900, 900), 1e-6);
        // The status is the same with and without a homography, so the sampled signal is what
        // shows that the plane was read.
        QVERIFY(analyzer.data->ringSignalsHomography[0][0] != QList<double>(3600, 0.0));

        // Markers 1, 2 and 3 on one line.
        analyzer.data->externalMarkers[1] = QPointF(290, 290);
        // Markers 1 to 3 are now (10, 10), (290, 290) and (150, 150), all on y = x. The
        // measurement still ends with the same status, but the matrix is emptied and the signal of
        // the first run is replaced by zeros.
        analyzer.data->externalMarkers[2] = QPointF(150, 150);
        QCOMPARE(analyzer.measureAt(QPointF(150, 150), options), MeasureStatus::StarUnresolved);
        QVERIFY(analyzer.homography.empty());
        QCOMPARE(analyzer.data->ringSignalsHomography[0][0], QList<double>(3600, 0.0));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestHomography)
#include "tst_homography.moc"
