#include "engine/ChartTraces.h"
#include "engine/SiemensStarAnalyzer.h"
#include "support/CameraChart.h"
#include "support/TestMain.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using KalvorTest::CameraChart;
using Kind = MeasurementNote::Kind;
using Effect = MeasurementNote::Effect;

Q_DECLARE_METATYPE(std::function<void(CameraChart &)>)

namespace {

using Setup = std::function<void(CameraChart &)>;

// The kinds this module adds; other notes (no plateau, rings past the rim)
// belong to other checks.
const QList<Kind> traceKinds{Kind::UnequalSectors, Kind::NonLinearData, Kind::SineProfile, Kind::LateralColour};

struct Measured
{
    MeasureStatus status = MeasureStatus::NoImage;
    std::unique_ptr<SiemensStarAnalyzer> analyzer;
    double psfSigma(int c) const { return analyzer->data->psfGauss[c].psfSigma; }
    QString seen() const
    {
        return QStringLiteral("status %1, notes \"%2\", PSF sigma %3 / %4 / %5")
            .arg(int(status))
            .arg(analyzer->notes.briefs())
            .arg(psfSigma(0))
            .arg(psfSigma(1))
            .arg(psfSigma(2));
    }
};

Measured measure(const CameraChart &chart, int rings)
{
    Measured m;
    m.analyzer = std::make_unique<SiemensStarAnalyzer>();
    m.analyzer->initData();
    m.analyzer->setImage(QuorImage(chart.measured(chart.photograph()), QuorImage::RGB));
    m.analyzer->fixedRadius = true;
    MeasureOptions options;
    options.ringCount = rings;
    const cv::Point2d centre = chart.trueCenter(1);
    m.status = m.analyzer->measureAt(QPointF(centre.x, centre.y), options);
    return m;
}

// A star 400 pixels right of the image centre, where lateral colour of
// 0.25 % shifts R and B by a pixel each way.
void offAxis(CameraChart &chart)
{
    chart.sensor.width = 1600;
    chart.sensor.height = 1000;
    chart.print.centerX = 1200.3;
    chart.print.centerY = 500.7;
}

} // namespace

class TstChartTraces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row a chart as a camera photographs it, measured at the true
    // centre: the notes of the chart's traces that must appear, and none
    // other of them (a plain star must raise none).
    void notesTellTheChart_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("rings");
        QTest::addColumn<QList<Kind>>("expected");
        QTest::addColumn<int>("effect"); // of the one expected note

        const QList<Kind> none;
        const auto plain = [](CameraChart &) {};
        QTest::newRow("plain grey, 100 rings") << Setup(plain) << 100 << none << 0;
        QTest::newRow("plain grey, 200 rings") << Setup(plain) << 200 << none << 0;
        QTest::newRow("plain grey, 40 rings") << Setup(plain) << 40 << none << 0;
        QTest::newRow("Bayer mosaic with noise, 60 rings") << Setup([](CameraChart &c) {
            c.sensor.bayer = true;
            c.sensor.demosaic = debayerMHC;
            c.sensor.noise = 200;
            c.sensor.shotNoise = 300;
        }) << 60 << none << 0;
        QTest::newRow("strong noise, 60 rings") << Setup([](CameraChart &c) {
            c.sensor.noise = 500;
            c.sensor.shotNoise = 800;
            c.sensor.seed = 3;
        }) << 60 << none << 0;
        QTest::newRow("low contrast with noise, 60 rings") << Setup([](CameraChart &c) {
            c.print.dark = 0.3;
            c.print.bright = 0.5;
            c.sensor.noise = 300;
            c.sensor.shotNoise = 300;
        }) << 60 << none << 0;
        QTest::newRow("vignetting and side light") << Setup([](CameraChart &c) {
            c.sensor.vignetting = 0.3;
            c.sensor.gradient = 0.3;
            c.sensor.gradientAngle = 70;
        }) << 200 << none << 0;
        QTest::newRow("16 cycles") << Setup([](CameraChart &c) { c.print.cycles = 16; }) << 200 << none << 0;
        QTest::newRow("144 cycles") << Setup([](CameraChart &c) {
            c.print.cycles = 144;
            c.print.radius = 380;
            c.sensor.width = 900;
            c.sensor.height = 900;
            c.print.centerX = 450.2;
            c.print.centerY = 450.6;
        }) << 200 << none << 0;
        QTest::newRow("JPEG of a linear star") << Setup([](CameraChart &c) {
            c.output.encoding = KalvorTest::ChartOutput::Encoding::Jpeg;
            c.output.gamma = 1;
        }) << 200 << none << 0;
        QTest::newRow("white card, centre cross and disc") << Setup([](CameraChart &c) {
            c.print.surround = c.print.bright;
            c.print.crossWidth = 3;
            c.print.discShare = 0.05;
        }) << 200 << none << 0;
        QTest::newRow("colour: a PSF per channel") << Setup([](CameraChart &c) {
            c.lens.psf = {KalvorTest::ChartPsf::gaussian(1.8), KalvorTest::ChartPsf::gaussian(1.5),
                          KalvorTest::ChartPsf::gaussian(2.2)};
        }) << 200 << none << 0;
        QTest::newRow("colour off the axis, no lateral colour") << Setup(offAxis) << 200 << none << 0;

        // Wider dark sectors lift the Gaussian MTF10 of a sigma-1.5 star by
        // 5.7 % at 200 rings, wider bright ones lower it by 7 %.
        QTest::newRow("dot gain 56/44, 200 rings") << Setup([](CameraChart &c) { c.print.brightShare = 0.44; }) << 200
                                                   << QList<Kind>{Kind::UnequalSectors} << int(Effect::ReadsHigh);
        QTest::newRow("dot gain 56/44, 100 rings") << Setup([](CameraChart &c) { c.print.brightShare = 0.44; }) << 100
                                                   << QList<Kind>{Kind::UnequalSectors} << int(Effect::ReadsHigh);
        QTest::newRow("bright sectors 56 %, 200 rings")
            << Setup([](CameraChart &c) { c.print.brightShare = 0.56; }) << 200 << QList<Kind>{Kind::UnequalSectors}
            << int(Effect::ReadsLow);
        QTest::newRow("gamma 2.2 in an 8-bit TIFF")
            << Setup([](CameraChart &c) { c.output.encoding = KalvorTest::ChartOutput::Encoding::Gamma8; }) << 200
            << QList<Kind>{Kind::NonLinearData} << int(Effect::ReadsLow);
        QTest::newRow("camera JPEG q50, 100 rings") << Setup([](CameraChart &c) {
            c.output.encoding = KalvorTest::ChartOutput::Encoding::Jpeg;
            c.output.jpegQuality = 50;
        }) << 100 << QList<Kind>{Kind::NonLinearData}
                                                    << int(Effect::ReadsLow);
        QTest::newRow("gamma 2.2 over a Bayer mosaic") << Setup([](CameraChart &c) {
            c.sensor.bayer = true;
            c.sensor.demosaic = debayerMHC;
            c.output.encoding = KalvorTest::ChartOutput::Encoding::Gamma8;
        }) << 200 << QList<Kind>{Kind::NonLinearData} << int(Effect::ReadsLow);
        QTest::newRow("sinusoidal star") << Setup(
            [](CameraChart &c) { c.print.profile = KalvorTest::ChartPrint::Profile::Sine; })
                                         << 200 << QList<Kind>{Kind::SineProfile} << int(Effect::ReadsLow);
        QTest::newRow("lateral colour 0.25 %") << Setup([](CameraChart &c) {
            offAxis(c);
            c.lens.magnification = {1.0025, 1, 1 / 1.0025};
        }) << 200 << QList<Kind>{Kind::LateralColour}
                                               << int(Effect::None);
    }
    void notesTellTheChart()
    {
        QFETCH(Setup, setup);
        QFETCH(int, rings);
        QFETCH(QList<Kind>, expected);
        QFETCH(int, effect);
        CameraChart chart;
        setup(chart);
        const Measured m = measure(chart, rings);
        QVERIFY2(m.status == MeasureStatus::Measured, qPrintable(m.seen()));
        for (const Kind kind : traceKinds) {
            const MeasurementNote *note = m.analyzer->notes.find(kind);
            QVERIFY2((note != nullptr) == expected.contains(kind),
                     qPrintable(QStringLiteral("note %1: %2").arg(int(kind)).arg(m.seen())));
            if (note)
                QVERIFY2(int(note->effect) == effect, qPrintable(m.seen()));
        }
    }

    // Measured around green's centre, R and B read 6 to 8 % low under a
    // pixel of lateral colour; around their own centres they read as G does:
    // each within 4 % of its true PSF sigma (pixel aperture included), the
    // accuracy of the plain star at this ring count.
    void lateralColourMeasuresEachChannelAtItsCentre_data()
    {
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("magnification");
        QTest::newRow("0.25 %, 200 rings") << 200 << 1.0025;
        QTest::newRow("0.25 %, 100 rings") << 100 << 1.0025;
        QTest::newRow("0.1 %, 200 rings") << 200 << 1.001;
        QTest::newRow("none, 200 rings") << 200 << 1.0;
    }
    void lateralColourMeasuresEachChannelAtItsCentre()
    {
        QFETCH(int, rings);
        QFETCH(double, magnification);
        CameraChart chart;
        offAxis(chart);
        chart.lens.magnification = {magnification, 1, 1 / magnification};
        const Measured m = measure(chart, rings);
        QVERIFY2(m.status == MeasureStatus::Measured, qPrintable(m.seen()));
        for (int c = 0; c < 3; ++c) {
            const double truth = chart.ringSigma(c);
            QVERIFY2(std::abs(m.psfSigma(c) / truth - 1) <= 0.04,
                     qPrintable(QStringLiteral("channel %1, truth %2: %3").arg(c).arg(truth).arg(m.seen())));
        }
    }

    // Too few rings or cycles leave every figure unread, never a false trace.
    void unreadableRingsReadNothing()
    {
        const QList<QList<double>> rings(8, QList<double>(SiemensStarData::SamplesPerRing, 100.0));
        const QList<double> levels(8, 100.0);
        const ChartTraces flat = ChartTraces::read({&rings, &rings, &rings}, 8, 1.0, 36, {&levels, &levels, &levels},
                                                   {&levels, &levels, &levels});
        const ChartTraces tooFew = ChartTraces::read({&rings, &rings, nullptr}, 5, 1.0, 36, {&levels, &levels, &levels},
                                                     {&levels, &levels, &levels});
        const ChartTraces noCycles = ChartTraces::read({&rings, &rings, &rings}, 8, 1.0, std::nan(""),
                                                       {&levels, &levels, &levels}, {&levels, &levels, &levels});
        for (const ChartTraces *t : {&flat, &tooFew, &noCycles}) {
            for (int c = 0; c < 3; ++c) {
                const ChartTraces::Channel &f = t->channels[c];
                QVERIFY(!f.unequalSectors() && !f.nonLinear() && !f.sinusoidal());
                QVERIFY(!t->offCentreFromGreen(c));
            }
        }
    }
};

KALVOR_TEST_GUILESS_MAIN(TstChartTraces)
#include "tst_charttraces.moc"
