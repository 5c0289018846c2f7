#include "engine/ChartTraces.h"
#include "engine/SiemensStarAnalyzer.h"
#include "support/CameraChart.h"
#include "support/LensTruth.h"
#include "support/StarDraw.h"
#include "support/StarPromises.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

using KalvorTest::CameraChart;
using Kind = MeasurementNote::Kind;
using Effect = MeasurementNote::Effect;

Q_DECLARE_METATYPE(std::function<void(CameraChart &)>)
Q_DECLARE_METATYPE(KalvorTest::ChartPsf)

namespace {

using Setup = std::function<void(CameraChart &)>;

// The kinds this module adds; other notes (no plateau, rings past the rim)
// belong to other checks. A disc of another grey found by the rings' level
// adds a centre mark's note, which rows that expect it check.
const QList<Kind> traceKinds{Kind::UnequalSectors, Kind::NonLinearData, Kind::Clipping, Kind::SineProfile,
                             Kind::LateralColour};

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

// A star of that radius in a frame with room around it.
void ofRadius(CameraChart &chart, double radius)
{
    const int side = int(2 * radius + 60);
    chart.sensor.width = side;
    chart.sensor.height = side;
    chart.print.radius = radius;
    chart.print.centerX = side / 2 + 0.3;
    chart.print.centerY = side / 2 + 0.7;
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
        // Light falling off toward the rim lifts the blurred rings against
        // the sharp ones as a curve does; a tilt or an uneven blur moves the
        // rings' extrema off where the method looks for them, which bends
        // their swing as a curve does too. Only the swing of the samples
        // themselves stays even, with a cross left out of them.
        QTest::newRow("vignetting 0.14, tilted 21 degrees, defocused, 249 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 306.2);
            c.print.cycles = 101;
            c.print.dark = 0.099;
            c.print.bright = 0.82;
            c.print.perspective = KalvorTest::SyntheticStar::tiltedBy(18.5, 9.7, 11 * c.print.radius);
            c.lens.psf.fill(KalvorTest::ChartPsf::defocus(1.831, 0.638));
            c.sensor.black = 1945;
            c.sensor.white = 56365;
            c.sensor.vignetting = 0.14;
        }) << 249 << none << 0;
        QTest::newRow("vignetting 0.2, tilted 22 degrees, a cross of 2 px, defocused, 115 rings")
            << Setup([](CameraChart &c) {
                   ofRadius(c, 193.4);
                   c.print.cycles = 49;
                   c.print.dark = 0.104;
                   c.print.bright = 0.747;
                   c.print.crossWidth = 1.82;
                   c.print.perspective = KalvorTest::SyntheticStar::tiltedBy(-21.7, 4.4, 11 * c.print.radius);
                   c.lens.psf = {KalvorTest::ChartPsf::defocus(3.023), KalvorTest::ChartPsf::defocus(2.933),
                                 KalvorTest::ChartPsf::defocus(3.5)};
                   c.sensor.black = 1658;
                   c.sensor.white = 64077;
                   c.sensor.noise = 670;
                   c.sensor.vignetting = 0.2;
               })
            << 115 << none << 0;
        // A tilt of 9 degrees, too slight to call the star not round, turns
        // the 3N of 100 cycles to about a third of a square wave's.
        QTest::newRow("100 cycles tilted by 9 degrees, sharp") << Setup([](CameraChart &c) {
            ofRadius(c, 300);
            c.print.cycles = 100;
            c.lens.psf.fill(KalvorTest::ChartPsf::gaussian(1.0));
            c.print.perspective = KalvorTest::SyntheticStar::tiltedBy(0, 9, 11 * c.print.radius);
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
        // A blur that differs by direction swings a curve's lift twice
        // around each ring, smoothly, as bars through the centre swing the
        // level at their count; but bars pulse, and the level stays the
        // curve's. Bars darken a ring however the curve lifts it.
        QTest::newRow("gamma 2.2, astigmatic 2.4 x 0.85, 200 rings") << Setup([](CameraChart &c) {
            c.lens.psf.fill(KalvorTest::ChartPsf::astigmatic(2.4, 0.85, 165));
            c.output.encoding = KalvorTest::ChartOutput::Encoding::Gamma8;
        }) << 200 << QList<Kind>{Kind::NonLinearData} << int(Effect::ReadsLow);
        QTest::newRow("gamma 2.2, motion 5 px, 200 rings") << Setup([](CameraChart &c) {
            c.lens.psf.fill(KalvorTest::ChartPsf::motionBlur(5, 30));
            c.output.encoding = KalvorTest::ChartOutput::Encoding::Gamma8;
        }) << 200 << QList<Kind>{Kind::NonLinearData} << int(Effect::ReadsLow);
        QTest::newRow("gamma 2.2, cross of 4 px, 200 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 300);
            c.print.crossWidth = 4;
            c.output.encoding = KalvorTest::ChartOutput::Encoding::Gamma8;
        }) << 200 << QList<Kind>{Kind::NonLinearData} << int(Effect::ReadsLow);
        QTest::newRow("cross of 4 px, 200 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 300);
            c.print.crossWidth = 4;
        }) << 200 << none << 0;
        QTest::newRow("astigmatic 2.4 x 0.85, 200 rings")
            << Setup([](CameraChart &c) { c.lens.psf.fill(KalvorTest::ChartPsf::astigmatic(2.4, 0.85, 165)); }) << 200
            << none << 0;
        // On few cycles the rings blur out near the centre, where a cross of
        // 5 px takes 0.29 of each ring (2 w / (pi r) at 11 px): it darkens
        // them by more than the curve lifts them, and hides the lifted level
        // under it. Each ring's own harmonic at the bars' count tells how much
        // of its level they take; linear data keep the rest at the midpoint.
        const auto wideCross = [](KalvorTest::ChartOutput::Encoding encoding) {
            return Setup([encoding](CameraChart &c) {
                ofRadius(c, 150);
                c.print.cycles = 16;
                c.print.crossWidth = 5;
                c.output.encoding = encoding;
            });
        };
        QTest::newRow("gamma 2.2, 16 cycles, cross of 5 px, 100 rings")
            << wideCross(KalvorTest::ChartOutput::Encoding::Gamma8) << 100 << QList<Kind>{Kind::NonLinearData}
            << int(Effect::ReadsLow);
        QTest::newRow("camera JPEG, 16 cycles, cross of 5 px, 100 rings")
            << wideCross(KalvorTest::ChartOutput::Encoding::Jpeg) << 100 << QList<Kind>{Kind::NonLinearData}
            << int(Effect::ReadsLow);
        QTest::newRow("16 cycles, cross of 5 px, 100 rings")
            << wideCross(KalvorTest::ChartOutput::Encoding::Linear16) << 100 << none << 0;
        QTest::newRow("sinusoidal star") << Setup(
            [](CameraChart &c) { c.print.profile = KalvorTest::ChartPrint::Profile::Sine; })
                                         << 200 << QList<Kind>{Kind::SineProfile} << int(Effect::ReadsLow);
        QTest::newRow("lateral colour 0.25 %") << Setup([](CameraChart &c) {
            offAxis(c);
            c.lens.magnification = {1.0025, 1, 1 / 1.0025};
        }) << 200 << QList<Kind>{Kind::LateralColour}
                                               << int(Effect::None);

        // A note names a cause only where the rings show it and none of its
        // look-alikes.
        // A defocused lens (a disc of light) reverses the contrast of the
        // rings between the zeros of its transfer function: the harmonic 3N
        // of a sharp ring turns with the fundamental of the ring at a third
        // of its radius, which carries its frequency, and the profile stays
        // square. (Numbers within 4 % of the lens's.) A sine star lacks 3N on
        // every ring, its blur read at a third of the radius even where that
        // ring lies past the zero, as it does for all the sharp rings here.
        for (const auto &[radius, rings] : {std::pair{3.0, 75}, std::pair{3.8, 100}, std::pair{4.5, 100}}) {
            QTest::addRow("defocus %.1f px, %d rings", radius, rings)
                << Setup([radius](CameraChart &c) { c.lens.psf.fill(KalvorTest::ChartPsf::defocus(radius)); }) << rings
                << none << 0;
            QTest::addRow("sinusoidal star, defocus %.1f px, %d rings", radius, rings)
                << Setup([radius](CameraChart &c) {
                       c.print.profile = KalvorTest::ChartPrint::Profile::Sine;
                       c.lens.psf.fill(KalvorTest::ChartPsf::defocus(radius));
                   })
                << rings << QList<Kind>{Kind::SineProfile} << int(Effect::ReadsLow);
        }
        QTest::newRow("sinusoidal star, defocus 3 px, 200 rings") << Setup([](CameraChart &c) {
            c.print.profile = KalvorTest::ChartPrint::Profile::Sine;
            c.lens.psf.fill(KalvorTest::ChartPsf::defocus(3));
        }) << 200 << QList<Kind>{Kind::SineProfile} << int(Effect::ReadsLow);
        QTest::newRow("dot gain 56/44, defocus 3 px, 200 rings") << Setup([](CameraChart &c) {
            c.print.brightShare = 0.44;
            c.lens.psf.fill(KalvorTest::ChartPsf::defocus(3));
        }) << 200 << QList<Kind>{Kind::UnequalSectors} << int(Effect::ReadsHigh);
        // A thin cross darkens every channel's rings by a share growing as
        // 1 / radius; only green's rings read the bars' harmonic.
        QTest::newRow("cross of 1 px, 48 cycles, noise, 42 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 300);
            c.print.crossWidth = 1;
            c.print.cycles = 48;
            c.sensor.noise = 400;
        }) << 42 << none << 0;
        // Heavy blur leaves the outermost ring a few percent of the chart's
        // span: too little to read a lift against.
        QTest::newRow("sigma 3, noise, 42 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 300);
            c.lens.psf.fill(KalvorTest::ChartPsf::gaussian(3));
            c.sensor.noise = 260;
            c.sensor.seed = 4;
        }) << 42 << none << 0;
        QTest::newRow("sigma 5.5, noise, 70 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 300);
            c.lens.psf.fill(KalvorTest::ChartPsf::gaussian(5.5));
            c.sensor.noise = 260;
            c.sensor.seed = 2;
        }) << 70 << none << 0;
        // Clipped, then blurred by the camera's processing: the top is no
        // longer at one level, but still at the full scale.
        QTest::newRow("clipped then blurred, white 90000, 150 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 250);
            c.sensor.white = 90000;
            c.sensor.processingBlur = 1.5;
        }) << 150 << none << 0;
        QTest::newRow("clipped then blurred, white 120000, 60 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 250);
            c.sensor.white = 120000;
            c.sensor.processingBlur = 1;
        }) << 60 << none << 0;
        QTest::newRow("clipped then blurred, white 160000, 150 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 250);
            c.sensor.white = 160000;
            c.sensor.processingBlur = 1;
        }) << 150 << QList<Kind>{Kind::Clipping} << int(Effect::ReadsLow);
        // Clipped at the sensor, a little above the full scale: the clip
        // takes about 0.12 of the middle rings' swing and shifts the
        // Gaussian by 2.7 % against the same star unclipped, enough with
        // the method's own error to leave the numbers' 3 %.
        const auto clippedAt = [](double white, double sigma) {
            return Setup([white, sigma](CameraChart &c) {
                ofRadius(c, 290);
                c.lens.psf.fill(KalvorTest::ChartPsf::gaussian(sigma));
                c.sensor.white = white;
            });
        };
        QTest::newRow("clipped 1.43x, sigma 1.5, 200 rings")
            << clippedAt(110000, 1.5) << 200 << QList<Kind>{Kind::Clipping} << int(Effect::ReadsLow);
        QTest::newRow("clipped 1.43x, sigma 2.5, 200 rings")
            << clippedAt(110000, 2.5) << 200 << QList<Kind>{Kind::Clipping} << int(Effect::ReadsLow);
        // A disc a little lighter than the star's mean, as far out as the
        // MTF10, where the lens has taken most of the contrast: its edge
        // steps the rings' level (a curve of the data lifts it gradually)
        // and takes their modulation down.
        QTest::newRow("disc 7 % of grey 0.7, 100 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 400);
            c.print.discShare = 0.07;
            c.print.discGrey = 0.7;
        }) << 100 << QList<Kind>{Kind::CentreMark} << int(Effect::ReadsLow);
        // A darker disc under motion blur, over the rings where the MTF falls
        // to a tenth: the MTF10 is read at its edge.
        QTest::newRow("motion 5 px over a disc 8.5 % of grey 0.3, 100 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 300);
            c.lens.psf.fill(KalvorTest::ChartPsf::motionBlur(5, 0));
            c.print.discShare = 0.085;
            c.print.discGrey = 0.3;
        }) << 100 << QList<Kind>{Kind::CentreMark} << int(Effect::ReadsLow);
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
        for (const Kind kind : traceKinds + expected) {
            const MeasurementNote *note = m.analyzer->notes.find(kind);
            QVERIFY2((note != nullptr) == expected.contains(kind),
                     qPrintable(QStringLiteral("note %1: %2").arg(int(kind)).arg(m.seen())));
            if (note)
                QVERIFY2(int(note->effect) == effect, qPrintable(m.seen()));
        }
    }

    // A disc printed at the centre, seen by the step of the rings' level:
    // every channel whose MTF10 it moves more than 3 % off the ideal
    // reading of its lens (pixels and stencil, no disc) is on its note, the
    // way it moves; a channel whose own level does not step is moved all the
    // same (the print is one for all channels).
    void markNoteNamesEveryChannelItMoves_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("rings");
        using KalvorTest::ChartPsf;
        // Green's MTF10 lies inside the disc; only red, moving, shows the
        // step at its edge.
        QTest::newRow("light disc, R moving, G sharp, 30 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 42);
            c.print.cycles = 16;
            c.print.dark = 0.15;
            c.print.bright = 0.78;
            c.print.discShare = 0.178;
            c.print.discGrey = 0.54;
            c.lens.psf = {ChartPsf::motionBlur(3.2, 129, 0.8), ChartPsf::gaussian(0.64), ChartPsf::defocus(3.2, 0.35)};
        }) << 30;
        // A disc darker than the star's mean at the rings where a defocused
        // lens's MTF falls to a tenth: its edge takes more of their
        // modulation than its level lifts ...
        const auto discAtTenth = [](double grey) {
            return Setup([grey](CameraChart &c) {
                ofRadius(c, 134);
                c.print.cycles = 24;
                c.print.dark = 0.2;
                c.print.bright = 0.93;
                c.print.discShare = 0.164;
                c.print.discGrey = grey;
                c.lens.psf.fill(ChartPsf::defocus(3.3));
            });
        };
        QTest::newRow("dark disc at the MTF10, defocus 3.3 px, 120 rings") << discAtTenth(0.26) << 120;
        // ... a darker one lifts it more.
        QTest::newRow("black disc at the MTF10, defocus 3.3 px, 120 rings") << discAtTenth(0.1) << 120;
        // A disc too wide to leave out, found by the fall of the modulation
        // at its edge: the channels blurred most fall close to the floor
        // before it and do not show the fall, but read their MTF10 at it.
        QTest::newRow("wide disc kept, channels blurred apart, 160 rings") << Setup([](CameraChart &c) {
            ofRadius(c, 274);
            c.print.cycles = 32;
            c.print.dark = 0.16;
            c.print.bright = 0.84;
            c.print.discShare = 0.256;
            c.print.discGrey = 0.66;
            c.sensor.noise = 200;
            c.sensor.shotNoise = 280;
            c.lens.psf = {ChartPsf::gaussian(3.7), ChartPsf::gaussian(4.3), ChartPsf::gaussian(4.6)};
        }) << 160;
    }
    void markNoteNamesEveryChannelItMoves()
    {
        QFETCH(Setup, setup);
        QFETCH(int, rings);
        CameraChart chart;
        setup(chart);
        const Measured m = measure(chart, rings);
        QVERIFY2(m.status == MeasureStatus::Measured, qPrintable(m.seen()));
        const MeasurementNote *mark = m.analyzer->notes.find(Kind::CentreMark);
        QVERIFY2(mark, qPrintable(m.seen()));
        const QList<MeasurementNote> &notes = m.analyzer->notes.all();
        for (int c = 0; c < 3; ++c) {
            const std::size_t channel = std::size_t(c);
            const double truth = KalvorTest::idealReading(chart.lens.psf[channel], KalvorTest::RingSampling::Bilinear,
                                                          chart.print.cycles, rings)
                                     .mtf10;
            const double error = m.analyzer->data->mtf10[channel] / truth - 1;
            if (std::abs(error) <= 0.03)
                continue;
            const QString seen =
                QStringLiteral("channel %1 MTF10 %2 % off: %3").arg(c).arg(100 * error, 0, 'f', 1).arg(m.seen());
            const Effect way = error > 0 ? Effect::ReadsHigh : Effect::ReadsLow;
            const auto says = [&](const MeasurementNote &n) {
                return n.channels[channel] && (n.effect == way || n.effect == Effect::Uncertain);
            };
            QVERIFY2(std::any_of(notes.cbegin(), notes.cend(), says), qPrintable(seen));
            QVERIFY2(!mark->channels[channel] || says(*mark) || mark->effect == Effect::None, qPrintable(seen));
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

    // Lateral colour magnifies each channel about the lens's axis, which
    // meets the image at its centre: a star there has its channels centred
    // together. Channels blurred apart (a motion or an astigmatism beside a
    // Gaussian) weigh the rings' side bands otherwise where the rings miss
    // the star's centre by a fraction of a pixel, as a refined centre does,
    // and read parted centres all the same. No note speaks of lateral
    // colour there.
    void channelsBlurredApartOnTheAxisShowNoLateralColour_data()
    {
        using KalvorTest::ChartPsf;
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("radius");
        QTest::addColumn<ChartPsf>("red");
        QTest::addColumn<ChartPsf>("green");
        QTest::addColumn<ChartPsf>("blue");
        QTest::addColumn<int>("rings");
        QTest::addColumn<QPointF>("ringsOff");
        QTest::newRow("R moving, G sharp, B soft, 67 rings")
            << 83 << 130.0 << ChartPsf::motionBlur(6.8, 3.7, 0.56) << ChartPsf::gaussian(0.7) << ChartPsf::gaussian(4.8)
            << 67 << QPointF(0.3, 0.35);
        QTest::newRow("R soft, G moving, B sharper, 56 rings")
            << 66 << 110.0 << ChartPsf::gaussian(4.8) << ChartPsf::motionBlur(6.3, 38.9, 0.65)
            << ChartPsf::gaussian(2.4) << 56 << QPointF(-0.15, 0.15);
        QTest::newRow("R soft, G astigmatic, B moving, 54 rings")
            << 45 << 60.0 << ChartPsf::gaussian(1.36) << ChartPsf::astigmatic(0.85, 0.4, 40.2)
            << ChartPsf::motionBlur(5.9, 4.7, 0.6) << 54 << QPointF(0.4, 0.3);
    }
    void channelsBlurredApartOnTheAxisShowNoLateralColour()
    {
        using KalvorTest::ChartPsf;
        QFETCH(int, cycles);
        QFETCH(double, radius);
        QFETCH(ChartPsf, red);
        QFETCH(ChartPsf, green);
        QFETCH(ChartPsf, blue);
        QFETCH(int, rings);
        QFETCH(QPointF, ringsOff);
        CameraChart chart = CameraChart::framed(radius);
        chart.print.cycles = cycles;
        chart.lens.psf = {red, green, blue};
        chart.sensor.noise = 60;

        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(chart.measured(chart.photograph()), QuorImage::RGB));
        analyzer.fixedRadius = true;
        MeasureOptions options;
        options.ringCount = rings;
        const cv::Point2d centre = chart.trueCenter(1);
        const MeasureStatus status = analyzer.measureAt(QPointF(centre.x, centre.y) + ringsOff, options);
        const QString seen = QStringLiteral("status %1, notes \"%2\"").arg(int(status)).arg(analyzer.notes.briefs());
        QVERIFY2(status == MeasureStatus::Measured, qPrintable(seen));
        QVERIFY2(!analyzer.notes.has(Kind::LateralColour), qPrintable(seen));
    }

    // A blur that differs by direction swings the fundamental's amplitude
    // twice around each ring: read from the side bands, the PSF's variances
    // along its two axes lie a^2 - b^2 apart (a motion of length L adds
    // L^2 / 12 along it), an even blur's none. Read to first order in
    // pi^2 f^2 (a^2 - b^2): a motion's sinc bends away from it by a fifth at
    // 4 px.
    void blurAnisotropyIsTheVariancesApart_data()
    {
        QTest::addColumn<KalvorTest::ChartPsf>("psf");
        QTest::addColumn<double>("apart"); // pixels squared
        using KalvorTest::ChartPsf;
        QTest::newRow("Gaussian 1.2") << ChartPsf::gaussian(1.2) << 0.0;
        QTest::newRow("astigmatic 0.9 x 0.6") << ChartPsf::astigmatic(0.9, 0.6, 30) << 0.81 - 0.36;
        QTest::newRow("astigmatic 1.3 x 0.7") << ChartPsf::astigmatic(1.3, 0.7, 120) << 1.69 - 0.49;
        QTest::newRow("motion 2") << ChartPsf::motionBlur(2, 80) << 4.0 / 12;
        QTest::newRow("motion 4") << ChartPsf::motionBlur(4, 20) << 16.0 / 12;
    }

    void blurAnisotropyIsTheVariancesApart()
    {
        QFETCH(KalvorTest::ChartPsf, psf);
        QFETCH(double, apart);
        CameraChart chart = CameraChart::framed(300);
        chart.lens.psf.fill(psf);
        const Measured m = measure(chart, 100);
        QCOMPARE(m.status, MeasureStatus::Measured);
        const double read =
            ChartTraces::blurAnisotropy(m.analyzer->reading, SiemensStarData::Green, 0, m.analyzer->ringStep);
        QVERIFY2(std::abs(read - apart) <= 0.05 + 0.25 * apart,
                 qPrintable(QStringLiteral("read %1 px^2, the PSF's %2").arg(read).arg(apart)));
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

    // Stars drawn at random that once got a chart note without its cause:
    // a tilt, light falling off, a disc, a cross, a defocus disc or motion
    // over a disc on a linear, even, square-wave star.
    void drawnStarsNoteOnlyTheirCause_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        QTest::addColumn<int>("draw");
        const auto add = [](const char *name, std::uint64_t seed, int draw) {
            QTest::addRow("%s (seed %llu draw %d)", name, static_cast<unsigned long long>(seed), draw) << seed << draw;
        };
        add("data not linear: disc, cross and tilt", 101, 11);
        add("data not linear: disc under vignetting", 101, 61);
        add("data not linear: thin cross, defocus, side light", 101, 218);
        add("data not linear: motion under vignetting", 101, 277);
        add("data not linear: defocus, tilt, vignetting", 101, 559);
        add("sine star: defocus", 202, 15);
        add("sine star: defocus and a cross", 101, 409);
        add("sectors: motion over a disc", 101, 543);
    }
    void drawnStarsNoteOnlyTheirCause()
    {
        QFETCH(std::uint64_t, seed);
        QFETCH(int, draw);
        const KalvorTest::StarDraw star = KalvorTest::StarDraw::random(seed, draw);
        const KalvorTest::DrawVerdict verdict = KalvorTest::judgeDraw(star);
        const QStringList broken = verdict[KalvorTest::Promise::ChartNotes].broken;
        QVERIFY2(broken.isEmpty(),
                 qPrintable(QStringLiteral("%1\n%2\n%3").arg(star.describe(), verdict.summary(), broken.join("\n"))));
    }
};

KALVOR_TEST_GUILESS_MAIN(TstChartTraces)
#include "tst_charttraces.moc"
