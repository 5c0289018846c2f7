#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <opencv2/imgproc.hpp>

#include <QtTest>

#include <cmath>
#include <memory>

using KalvorTest::SyntheticStar;
using D = SiemensStarData;

namespace {

constexpr double Sigma = 1.5;

// A star of radius 1100 on mid grey, its centre off the pixel grid, pixels
// integrating the chart before the blur: a PSF sigma of sqrt(1.5^2 + 1/12).
SyntheticStar bigStar()
{
    SyntheticStar star;
    star.width = 2300;
    star.height = 2300;
    star.centerX = 1150.3;
    star.centerY = 1149.6;
    star.sigma = {Sigma, Sigma, Sigma};
    star.outerRadius = 1100;
    return star;
}

double truthSigma()
{
    return std::sqrt(Sigma * Sigma + 1.0 / 12);
}

cv::Mat idealPicture()
{
    cv::Mat rgb;
    bigStar().renderIntegrated().convertTo(rgb, CV_16U);
    return rgb;
}

// The same chart as a camera photographs it: an astigmatic blur (sigma 1.2
// across, 2.0 along a direction 30 degrees from the rows), sensor noise of
// 1.5 % of the range, and a colour filter mosaic demosaiced again.
cv::Mat cameraPicture()
{
    const cv::Mat sharp = bigStar().renderIntegratedSharp();
    const int half = 8;
    cv::Mat kernel(2 * half + 1, 2 * half + 1, CV_32F);
    const double angle = 30 * M_PI / 180;
    for (int y = -half; y <= half; ++y) {
        for (int x = -half; x <= half; ++x) {
            const double u = x * std::cos(angle) + y * std::sin(angle);
            const double v = -x * std::sin(angle) + y * std::cos(angle);
            kernel.at<float>(y + half, x + half) = float(std::exp(-0.5 * (u * u / (2.0 * 2.0) + v * v / (1.2 * 1.2))));
        }
    }
    kernel /= cv::sum(kernel)[0];
    cv::Mat blurred;
    cv::filter2D(sharp, blurred, CV_32F, kernel);
    cv::Mat noise(blurred.size(), CV_32F);
    cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0, 900);
    blurred += noise;
    cv::Mat mosaic;
    blurred.convertTo(mosaic, CV_16U);
    cv::Mat bgr;
    cv::cvtColor(mosaic, bgr, cv::COLOR_BayerRG2BGR);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Built on first use: the big pictures take a while.
const cv::Mat &picture(const QString &name)
{
    if (name == "camera") {
        static const cv::Mat camera = cameraPicture();
        return camera;
    }
    static const cv::Mat ideal = idealPicture();
    return ideal;
}

struct Measured
{
    MeasureStatus status = MeasureStatus::NoImage;
    std::unique_ptr<SiemensStarAnalyzer> analyzer;
    double psfSigma() const { return analyzer->data->psfGauss[D::Green].psfSigma; }
};

Measured measure(const cv::Mat &rgb, const QPointF &point, int rings, bool fixedRadius, bool keepPoint = false)
{
    Measured m;
    m.analyzer = std::make_unique<SiemensStarAnalyzer>();
    m.analyzer->initData();
    m.analyzer->setImage(QuorImage(rgb, QuorImage::RGB));
    m.analyzer->fixedRadius = fixedRadius;
    MeasureOptions options;
    options.ringCount = rings;
    options.roiHalf = rings;
    options.keepPoint = keepPoint;
    m.status = m.analyzer->measureAt(point, options);
    return m;
}

// The star of a lens far out of focus: sigma 5, sensor noise of a 230th of
// its range, radius 415.
SyntheticStar heavyBlurStar()
{
    SyntheticStar star;
    star.width = 1000;
    star.height = 960;
    star.centerX = 500.3;
    star.centerY = 479.6;
    star.sigma = {5, 5, 5};
    star.outerRadius = 415;
    return star;
}

const cv::Mat &heavyBlurPicture()
{
    static const cv::Mat rgb = [] {
        cv::Mat values = heavyBlurStar().renderIntegrated();
        cv::Mat noise(values.size(), values.type());
        cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, 260);
        values += noise;
        cv::Mat picture;
        values.convertTo(picture, CV_16U);
        return picture;
    }();
    return rgb;
}

bool hasNumbers(MeasureStatus status)
{
    return status == MeasureStatus::Measured || status == MeasureStatus::RingsLeaveImage;
}

QPointF truthCentre()
{
    return QPointF(bigStar().centerX, bigStar().centerY);
}

} // namespace

// A Ctrl+click off the centre of a big star: the rings go around the star's
// centre where the spoke edges pin it down, or the measurement says that the
// point is off it. Clicks within the tolerance measure where they are, as
// before.
class TestOffCentre : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offCentreClicks_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("angle"); // degrees
        for (const int rings : {1000, 42}) {
            for (const double offset : {0.0, 0.3, 0.5, 2.0, 5.0, 10.0, 20.0})
                QTest::addRow("%d rings, %g px off", rings, offset) << "ideal" << rings << offset << 30.0;
        }
        // Diagonally the outer rings of 42 cross 6 cycles: a star's figures.
        QTest::newRow("42 rings, 150 px off") << "ideal" << 42 << 150.0 << 45.0;
        QTest::newRow("1000 rings, 150 px off") << "ideal" << 1000 << 150.0 << 45.0;
        for (const int rings : {1000, 42}) {
            for (const double offset : {0.0, 2.0, 10.0})
                QTest::addRow("camera, %d rings, %g px off", rings, offset) << "camera" << rings << offset << 120.0;
        }
    }

    // Within 5 % of the truth, or said: the analytic PSF sigma where the
    // rings reach the plateau (1000 rings), else that of the same picture
    // measured at the star's true centre.
    void offCentreClicks()
    {
        QFETCH(QString, picture);
        QFETCH(int, rings);
        QFETCH(double, offset);
        QFETCH(double, angle);
        const cv::Mat &rgb = ::picture(picture);
        const double a = angle * M_PI / 180;
        const QPointF click = truthCentre() + offset * QPointF(std::cos(a), std::sin(a));
        const Measured m = measure(rgb, click, rings, false);
        const SiemensStarAnalyzer &analyzer = *m.analyzer;

        double truth = truthSigma();
        if (picture != "ideal" || rings < 200) {
            const Measured atCentre = measure(rgb, truthCentre(), rings, true);
            QCOMPARE(atCentre.status, MeasureStatus::Measured);
            truth = atCentre.psfSigma();
        }
        const bool said =
            m.status == MeasureStatus::OffCentre || analyzer.notes.has(MeasurementNote::Kind::MaybeOffCentre);
        const QString seen = QString("status %1, PSF sigma %2 against %3, rings around (%4, %5), notes: %6")
                                 .arg(int(m.status))
                                 .arg(m.psfSigma())
                                 .arg(truth)
                                 .arg(analyzer.center.x())
                                 .arg(analyzer.center.y())
                                 .arg(analyzer.notes.briefs());
        if (!said) {
            QVERIFY2(hasNumbers(m.status), qPrintable(seen));
            QVERIFY2(std::abs(m.psfSigma() / truth - 1) <= 0.05, qPrintable(seen));
        }
        if (analyzer.centreFit == SiemensStarAnalyzer::CentreFit::MovedToCentre) {
            // The numbers are those of the star's centre, and say so.
            QCOMPARE(analyzer.center, analyzer.foundCenter);
            QVERIFY2(QLineF(analyzer.center, truthCentre()).length() < 0.3, qPrintable(seen));
            QVERIFY2(analyzer.notes.has(MeasurementNote::Kind::MovedToCentre), qPrintable(seen));
        } else {
            QCOMPARE(analyzer.center, click);
            QVERIFY2(!analyzer.notes.has(MeasurementNote::Kind::MovedToCentre), qPrintable(seen));
        }
        // Clicks within the tolerance measure at the point, as before.
        if (offset < analyzer.offCentreTolerance()) {
            QCOMPARE(analyzer.center, click);
            const Measured atPoint = measure(rgb, click, rings, true);
            QCOMPARE(m.status, atPoint.status);
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(analyzer.data->psfGauss[c].psfSigma, atPoint.analyzer->data->psfGauss[c].psfSigma);
                QCOMPARE(analyzer.data->mtf10[c], atPoint.analyzer->data->mtf10[c]);
            }
        }
    }

    // A point a centre scan chose, and a fixed-radius measurement, keep their
    // rings where they are asked to go.
    void scanAndFixedPointsStay_data()
    {
        QTest::addColumn<bool>("fixedRadius");
        QTest::newRow("a scan's point") << false;
        QTest::newRow("fixed radius") << true;
    }

    void scanAndFixedPointsStay()
    {
        QFETCH(bool, fixedRadius);
        const QPointF point = truthCentre() + QPointF(2, 1);
        const Measured m = measure(picture("ideal"), point, 1000, fixedRadius, !fixedRadius);
        QCOMPARE(m.analyzer->center, point);
        QVERIFY(!m.analyzer->notes.has(MeasurementNote::Kind::MovedToCentre));
        QVERIFY(!m.analyzer->notes.has(MeasurementNote::Kind::MaybeOffCentre));
        using Fit = SiemensStarAnalyzer::CentreFit;
        QCOMPARE(m.analyzer->centreFit, fixedRadius ? Fit::NotRefined : Fit::OffCentre);
    }

    // A heavily blurred, noisy star (sigma 5) at 100 rings, fewer than it
    // needs for a plateau, clicked 3 to 25 pixels off: rings that far off
    // swing the sectors' phase past where their side bands tell the offset.
    // Where the measurement says it measured at the star's centre (the
    // window's green centre, "Measured at the star's centre"), the rings lie
    // within 0.3 pixel of it or the numbers within 4 % of its own; otherwise
    // a note says that the MTF reads low.
    void heavyBlurFarClicks_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("angle"); // degrees
        for (const double offset : {3.0, 10.0, 15.0, 19.0, 25.0}) {
            for (const double angle : {90.0, 0.0})
                QTest::addRow("%g px off at %g degrees", offset, angle) << offset << angle;
        }
    }

    void heavyBlurFarClicks()
    {
        QFETCH(double, offset);
        QFETCH(double, angle);
        constexpr int rings = 100;
        const cv::Mat &rgb = heavyBlurPicture();
        const QPointF centre(heavyBlurStar().centerX, heavyBlurStar().centerY);
        static const Measured atCentre = measure(rgb, centre, rings, true);
        QCOMPARE(atCentre.status, MeasureStatus::Measured);
        const double a = angle * M_PI / 180;
        const Measured m = measure(rgb, centre + offset * QPointF(std::cos(a), std::sin(a)), rings, false);
        const SiemensStarAnalyzer &analyzer = *m.analyzer;
        const double ringsOff = QLineF(analyzer.center, centre).length();
        const double sigmaShare = m.psfSigma() / atCentre.psfSigma() - 1;
        const double mtf10Share = analyzer.data->mtf10[D::Green] / atCentre.analyzer->data->mtf10[D::Green] - 1;
        const QString seen = QString("status %1, centre fit %2, rings %3 px off, PSF sigma %4 %, MTF10 %5 % against "
                                     "the centre's; notes: %6")
                                 .arg(int(m.status))
                                 .arg(int(analyzer.centreFit))
                                 .arg(ringsOff, 0, 'f', 2)
                                 .arg(100 * sigmaShare, 0, 'f', 1)
                                 .arg(100 * mtf10Share, 0, 'f', 1)
                                 .arg(analyzer.notes.briefs());
        using Fit = SiemensStarAnalyzer::CentreFit;
        if (analyzer.centreFit == Fit::AtCentre || analyzer.centreFit == Fit::MovedToCentre) {
            QVERIFY2(hasNumbers(m.status), qPrintable(seen));
            QVERIFY2(ringsOff <= 0.3 || (std::abs(sigmaShare) <= 0.04 && std::abs(mtf10Share) <= 0.04),
                     qPrintable(seen));
        } else {
            const MeasurementNote *note = analyzer.notes.find(MeasurementNote::Kind::MaybeOffCentre);
            QVERIFY2(m.status == MeasureStatus::OffCentre
                         || (note && note->effect == MeasurementNote::Effect::ReadsLow),
                     qPrintable(seen));
        }
    }

    // Rings as far from the star's centre as the tolerance keep the PSF
    // sigma of the centre, and rings three times as far do not: the
    // tolerance follows the blur. A ring d pixels off the centre sees the
    // sectors' phase swing by pi f d around it, which takes J0(pi f d) ~
    // exp(-(pi f d)^2 / 4) off its fundamental, as a PSF of variance
    // sigma^2 + d^2 / 2 would: the sigma at the centre and the offset
    // foresee what the rings lose.
    void toleranceFollowsTheBlur_data()
    {
        QTest::addColumn<double>("sigma");
        for (const double sigma : {0.7, 1.5, 3.0})
            QTest::addRow("sigma %g", sigma) << sigma;
    }

    void toleranceFollowsTheBlur()
    {
        QFETCH(double, sigma);
        SyntheticStar star;
        star.width = 720;
        star.height = 720;
        star.centerX = 360.3;
        star.centerY = 359.6;
        star.sigma = {sigma, sigma, sigma};
        star.outerRadius = 330;
        cv::Mat rgb;
        star.renderIntegrated().convertTo(rgb, CV_16U);
        const QPointF centre(star.centerX, star.centerY);
        constexpr int rings = 200;
        const Measured atCentre = measure(rgb, centre, rings, true);
        QCOMPARE(atCentre.status, MeasureStatus::Measured);
        const double reference = atCentre.psfSigma();
        const double tolerance = atCentre.analyzer->offCentreTolerance();

        const double a = 30 * M_PI / 180;
        for (const double share : {1.0, 3.0}) {
            const double offset = share * tolerance;
            const Measured off = measure(rgb, centre + offset * QPointF(std::cos(a), std::sin(a)), rings, true);
            QCOMPARE(off.status, MeasureStatus::Measured);
            const double rise = off.psfSigma() / reference - 1;
            const double foreseen = std::sqrt(1 + offset * offset / (2 * reference * reference)) - 1;
            const QString seen = QString("%1 px off (tolerance %2 px): PSF sigma %3 against %4 at the centre "
                                         "(%5 %, the phase swing foresees %6 %)")
                                     .arg(offset)
                                     .arg(tolerance)
                                     .arg(off.psfSigma())
                                     .arg(reference)
                                     .arg(100 * rise, 0, 'f', 1)
                                     .arg(100 * foreseen, 0, 'f', 1);
            if (share <= 1)
                QVERIFY2(std::abs(rise) < 0.025, qPrintable(seen));
            else
                QVERIFY2(rise > 0.05 && rise > foreseen / 2, qPrintable(seen));
        }
    }
};

KALVOR_TEST_GUILESS_MAIN(TestOffCentre)
#include "tst_offcentre.moc"
