#include "engine/SiemensStarAnalyzer.h"
#include "support/CameraChart.h"
#include "support/TestMain.h"

#include <QtTest>

#include <cmath>
#include <memory>

using KalvorTest::CameraChart;
using D = SiemensStarData;

namespace {

// A printed chart of radius 300 and 36 cycles photographed through a
// Gaussian lens of sigma 1.5: its MTF10 lies on the ring of radius 26.
CameraChart printedStar()
{
    CameraChart chart;
    chart.print.radius = 300;
    chart.print.centerX = 400.3;
    chart.print.centerY = 400.7;
    chart.lens.psf = {KalvorTest::ChartPsf::gaussian(1.5), KalvorTest::ChartPsf::gaussian(1.5),
                      KalvorTest::ChartPsf::gaussian(1.5)};
    return chart;
}

std::unique_ptr<SiemensStarAnalyzer> analyzerOf(const CameraChart &chart)
{
    auto analyzer = std::make_unique<SiemensStarAnalyzer>();
    analyzer->initData();
    analyzer->setImage(QuorImage(chart.photograph(), QuorImage::RGB));
    return analyzer;
}

QString seenOf(const SiemensStarAnalyzer &analyzer, double truthMtf10, double truthSigma)
{
    const D &d = *analyzer.data;
    return QStringLiteral("rings %1: MTF10 %2, Gaussian MTF10 %3 (truth %4), PSF sigma %5 (truth %6), notes \"%7\"")
        .arg(analyzer.ringCount)
        .arg(d.mtf10[D::Green])
        .arg(d.mtf10GaussOf(D::Green))
        .arg(truthMtf10)
        .arg(d.psfGauss[D::Green].psfSigma)
        .arg(truthSigma)
        .arg(analyzer.notes.briefs());
}

} // namespace

class TestCentreMark : public QObject
{
    Q_OBJECT

private slots:
    // A grey disc printed at the centre shows no modulation, and its edge
    // falls to nothing within a ring or two. Where it covers the MTF10
    // radius, read as the lens it put the MTF10 at the disc's edge (-51 %)
    // and the Gaussian fit after it (-24 %). Its rings are left out and a
    // note says so; the numbers come from the rings outside it. A smaller
    // disc, inside the MTF10 radius, measures as before, without a note.
    void printedMarkIsLeftOut_data()
    {
        QTest::addColumn<double>("disc");  // share of the star's radius
        QTest::addColumn<double>("cross"); // width, pixels
        QTest::addColumn<int>("rings");
        QTest::addColumn<bool>("noted");
        QTest::newRow("12 % disc, 200 rings") << 0.12 << 0.0 << 200 << true;
        QTest::newRow("12 % disc, 100 rings") << 0.12 << 0.0 << 100 << true;
        QTest::newRow("12 % disc and cross, 200 rings") << 0.12 << 2.0 << 200 << true;
        QTest::newRow("12 % disc, 280 rings") << 0.12 << 0.0 << 280 << true;
        QTest::newRow("12 % disc, 42 rings") << 0.12 << 0.0 << 42 << true;
        QTest::newRow("5 % disc, 200 rings") << 0.05 << 0.0 << 200 << false;
        QTest::newRow("no disc, 200 rings") << 0.0 << 0.0 << 200 << false;
    }
    void printedMarkIsLeftOut()
    {
        QFETCH(double, disc);
        QFETCH(double, cross);
        QFETCH(int, rings);
        QFETCH(bool, noted);
        CameraChart chart = printedStar();
        chart.print.discShare = disc;
        chart.print.crossWidth = cross;
        chart.sensor.noise = 100;
        const auto analyzer = analyzerOf(chart);
        MeasureOptions options;
        options.ringCount = rings;
        options.roiHalf = rings;
        QCOMPARE(analyzer->measureAt(QPointF(chart.print.centerX, chart.print.centerY), options),
                 MeasureStatus::Measured);

        const double truthMtf10 = chart.ringMtf10(D::Green);
        const double truthSigma = chart.ringSigma(D::Green);
        const D &d = *analyzer->data;
        const QString seen = seenOf(*analyzer, truthMtf10, truthSigma);
        QVERIFY2(analyzer->notes.has(MeasurementNote::Kind::CentreMark) == noted, qPrintable(seen));
        QVERIFY2(std::abs(d.mtf10GaussOf(D::Green) / truthMtf10 - 1) <= 0.05, qPrintable(seen));
        QVERIFY2(std::abs(d.psfGauss[D::Green].psfSigma / truthSigma - 1) <= 0.05, qPrintable(seen));
        // The measured MTF10 lies outside the mark, or it is not reached;
        // where the mark takes too many of the rings to leave out, the note
        // says that the MTF10 reads low.
        const double mtf10 = d.mtf10[D::Green];
        const MeasurementNote *note = analyzer->notes.find(MeasurementNote::Kind::CentreMark);
        if (note && note->effect == MeasurementNote::Effect::ReadsLow)
            QVERIFY2(mtf10 < truthMtf10, qPrintable(seen));
        else
            QVERIFY2(mtf10 < 0 || std::abs(mtf10 / truthMtf10 - 1) <= 0.05, qPrintable(seen));
    }

    // Key A measures with as many rings as the star's radius it found. The
    // rim's blur reaches rings close to it, their modulation drops, and the
    // outermost ring, which normalises, lifts the whole curve: most on a
    // star cut from a white card, whose light the blur spreads into the dark
    // sectors. The rings stay clear of the rim's blurred edge and read as
    // rings well inside it do.
    void keyACountClearOfRim_data()
    {
        QTest::addColumn<bool>("whiteCard");
        QTest::addColumn<double>("sigma");
        QTest::newRow("grey surround, sigma 1.5") << false << 1.5;
        QTest::newRow("white card, sigma 1.5") << true << 1.5;
        QTest::newRow("white card, sigma 2.5") << true << 2.5;
    }
    void keyACountClearOfRim()
    {
        QFETCH(bool, whiteCard);
        QFETCH(double, sigma);
        CameraChart chart = printedStar();
        chart.lens.psf = {KalvorTest::ChartPsf::gaussian(sigma), KalvorTest::ChartPsf::gaussian(sigma),
                          KalvorTest::ChartPsf::gaussian(sigma)};
        if (whiteCard)
            chart.print.surround = chart.print.bright;
        chart.sensor.noise = 100;
        const auto analyzer = analyzerOf(chart);
        QVERIFY(analyzer->findStar());
        const int keyA = int(std::trunc(analyzer->starRadius));
        QVERIFY2(keyA > 200 && keyA <= 300, qPrintable(QString::number(analyzer->starRadius)));
        const QPointF centre = analyzer->foundCenter;

        // Rings safely inside the rim: 80 % of the radius.
        MeasureOptions inside;
        inside.ringCount = 240;
        inside.roiHalf = 240;
        QCOMPARE(analyzer->measureAt(centre, inside), MeasureStatus::Measured);
        const double referenceMtf10 = analyzer->data->mtf10GaussOf(D::Green);
        const double referenceSigma = analyzer->data->psfGauss[D::Green].psfSigma;

        MeasureOptions options;
        options.ringCount = keyA;
        options.roiHalf = keyA;
        QCOMPARE(analyzer->measureAt(centre, options), MeasureStatus::Measured);
        const QString seen = seenOf(*analyzer, referenceMtf10, referenceSigma);
        QVERIFY2(!analyzer->notes.has(MeasurementNote::Kind::RingsPastRim), qPrintable(seen));
        QVERIFY2(std::abs(analyzer->data->mtf10GaussOf(D::Green) / referenceMtf10 - 1) <= 0.03, qPrintable(seen));
        QVERIFY2(std::abs(analyzer->data->psfGauss[D::Green].psfSigma / referenceSigma - 1) <= 0.03, qPrintable(seen));
    }

    // A small star in a big frame: the blur split its spokes, the median
    // line ended at half its radius, and key A measured 41 rings of a star
    // of radius 90 (Gaussian MTF10 31 % high). The spoke pieces that reach
    // the rim and the sectors' contrast set its radius.
    void smallStarRadiusFromRim()
    {
        CameraChart chart = printedStar();
        chart.sensor.width = 6000;
        chart.sensor.height = 4000;
        chart.print.radius = 90;
        chart.print.centerX = 3000.3;
        chart.print.centerY = 2000.7;
        const auto analyzer = analyzerOf(chart);
        QVERIFY(analyzer->findStar());
        const int keyA = int(std::trunc(analyzer->starRadius));
        QVERIFY2(keyA >= 80 && keyA <= 87, qPrintable(QString::number(analyzer->starRadius)));
        MeasureOptions options;
        options.ringCount = keyA;
        options.roiHalf = keyA;
        QCOMPARE(analyzer->measureAt(analyzer->foundCenter, options), MeasureStatus::Measured);
        const double truthMtf10 = chart.ringMtf10(D::Green);
        const QString seen = seenOf(*analyzer, truthMtf10, chart.ringSigma(D::Green));
        QVERIFY2(std::abs(analyzer->data->mtf10GaussOf(D::Green) / truthMtf10 - 1) <= 0.03, qPrintable(seen));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestCentreMark)
#include "tst_centremark.moc"
