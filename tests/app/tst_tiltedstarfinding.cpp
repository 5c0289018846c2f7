#include "app/MeasurementSession.h"
#include "engine/StarScene.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <cmath>

using KalvorTest::SyntheticStar;

namespace {

// Large enough for the outermost rings to reach the rim's low side by some
// pixels, small enough for the two centre scans of automatic star finding.
constexpr double Radius = 300;
constexpr double Sigma = 1.5;

} // namespace

// Automatic star finding (key A and the batch run) on a chart photographed at
// a tilt: the star's rim is then an off-centre ellipse around the centre the
// spokes give.
class TestTiltedStarFinding : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir folder;

private Q_SLOTS:
    void readsTheBlurOrWarns_data()
    {
        QTest::addColumn<double>("aboutX");
        QTest::addColumn<double>("aboutY");
        // Whether circles around the centre misread the star enough that the
        // user must be told (its rim is 0.5 % out of round at 5 and 3
        // degrees, 4.4 % at 15 and 8).
        QTest::addColumn<bool>("notRound");
        QTest::newRow("5 and 3 degrees") << 5.0 << 3.0 << false;
        QTest::newRow("15 and 8 degrees") << 15.0 << 8.0 << true;
    }

    // Every ring stays inside the star in every direction, and the numbers
    // read the blur within 3 % or the measurement says why they cannot.
    void readsTheBlurOrWarns()
    {
        QFETCH(double, aboutX);
        QFETCH(double, aboutY);
        QFETCH(bool, notRound);
        const SyntheticStar star = StarScene::tiltedStar(aboutX, aboutY, Radius, Sigma);
        const QString path = folder.filePath(QString("tilted-%1-%2.tif").arg(aboutX).arg(aboutY));
        QVERIFY(HugeImage::write(path, StarScene::sensorImage(star)));

        MeasurementSession session;
        QVERIFY(session.open(path, MeasurementSettings()).opened);
        const MeasurementSession::Finding finding = session.findStar(MeasurementSettings());
        QCOMPARE(finding.code, int(MeasurementSession::Scanned));
        QVERIFY(finding.measurement);
        const MeasurementSession::Measurement &measured = *finding.measurement;
        QVERIFY(measured.hasResults());

        // The chart's rim around the centre the rings were sampled at: its
        // low side bounds them, with the reach of the scans' bicubic stencil.
        const SiemensStarAnalyzer &analyzer = session.analyzer();
        double rimLow = 1e9;
        for (int k = 0; k < 3600; ++k) {
            const double angle = 2 * M_PI * k / 3600;
            const cv::Point2d ray(std::cos(angle), std::sin(angle));
            const cv::Point2d offset(analyzer.center.x() - star.centerX, analyzer.center.y() - star.centerY);
            // Off the star's centre by a fraction of a pixel: the rim's distance
            // along the ray shifts by the offset's component along it.
            rimLow = std::min(rimLow, StarScene::rimDistance(star, angle) - offset.dot(ray));
        }
        constexpr double bicubicReach = 2.0;
        QCOMPARE_LT(analyzer.ringCount * analyzer.ringStep + bicubicReach, rimLow);
        QVERIFY(!measured.rim.ringsLeaveStar());

        const double sigma = StarScene::sensorSigma(Sigma);
        const SiemensStarData &d = *analyzer.data;
        bool within = true;
        QStringList read;
        for (int c = 0; c < 3; ++c) {
            const double psf = d.psfGauss[c].psfSigma;
            const double mtf10 = d.mtf10GaussOf(c);
            within = within && std::abs(psf / sigma - 1) <= 0.03
                && std::abs(mtf10 / SyntheticStar::analyticMtf10(sigma) - 1) <= 0.03;
            read << QString("PSF sigma %1, Gaussian MTF10 %2").arg(psf).arg(mtf10);
        }
        const QString seen = QString("%1 rings; %2; truth PSF sigma %3, MTF10 %4; rim %5 % out of round")
                                 .arg(analyzer.ringCount)
                                 .arg(read.join("; "))
                                 .arg(sigma)
                                 .arg(SyntheticStar::analyticMtf10(sigma))
                                 .arg(100 * measured.rim.ellipticity);
        QVERIFY2(within || measured.rim.starNotRound(), qPrintable(seen));
        QVERIFY2(measured.rim.starNotRound() == notRound, qPrintable(seen));
        if (!notRound)
            QVERIFY2(within, qPrintable(seen));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestTiltedStarFinding)
#include "tst_tiltedstarfinding.moc"
