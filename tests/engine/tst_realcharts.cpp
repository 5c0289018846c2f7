#include "engine/SiemensStarAnalyzer.h"
#include "support/CameraChart.h"
#include "support/TestMain.h"

#include <QStringList>

#include <cmath>

using KalvorTest::CameraChart;
using KalvorTest::ChartOutput;
using KalvorTest::ChartPrint;
using KalvorTest::ChartPsf;

Q_DECLARE_METATYPE(KalvorTest::CameraChart)

namespace {

// A star of the given radius in a frame that holds it with room to spare,
// blurred by a lens of PSF sigma 1.5 (its MTF10 at 0.45 line/pixel, on ring
// 25 of a 36-cycle star).
CameraChart chart(double radius, int frame = 0)
{
    CameraChart c;
    const int side = frame > 0 ? frame : int(2 * radius + 60);
    c.sensor.width = side;
    c.sensor.height = side;
    c.print.radius = radius;
    c.print.centerX = side / 2 + 0.3;
    c.print.centerY = side / 2 + 0.7;
    c.lens.psf.fill(ChartPsf::gaussian(1.5));
    return c;
}

CameraChart withPsf(CameraChart c, const ChartPsf &psf)
{
    c.lens.psf.fill(psf);
    return c;
}

QString effectName(MeasurementNote::Effect effect)
{
    switch (effect) {
    case MeasurementNote::Effect::ReadsHigh:
        return "reads high";
    case MeasurementNote::Effect::ReadsLow:
        return "reads low";
    case MeasurementNote::Effect::Uncertain:
        return "uncertain";
    case MeasurementNote::Effect::None:
        return "none";
    }
    return {};
}

} // namespace

// Stars as a camera photographs a printed chart, each where a photograph
// departs from the ideal star: every row is measured right, or warned with
// the direction its numbers are off, and none is told there is no star. The
// truth is the lens's: the MTF10 of its PSF averaged over the directions a
// ring crosses the sectors, pixel aperture included.
class TestRealCharts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rightOrSaid_data()
    {
        QTest::addColumn<CameraChart>("camera");
        QTest::addColumn<int>("rings");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("tolerance"); // of the lens's MTF10 without a note

        const CameraChart plain = chart(230);
        QTest::newRow("plain, 42 rings") << plain << 42 << 1 << 0.05;
        QTest::newRow("plain, 200 rings") << plain << 200 << 1 << 0.05;

        // Uneven blur: where it runs along the spokes, a ring's contrast fades.
        for (const double angle : {0.0, 90.0, 45.0}) {
            QTest::addRow("motion 5 px at %g degrees, 42 rings", angle)
                << withPsf(plain, ChartPsf::motionBlur(5, angle)) << 42 << 1 << 0.05;
        }
        QTest::newRow("motion 7 px, 42 rings") << withPsf(plain, ChartPsf::motionBlur(7, 0)) << 42 << 1 << 0.05;
        QTest::newRow("astigmatic 2.0 x 1.0, 42 rings")
            << withPsf(plain, ChartPsf::astigmatic(2.0, 1.0, 30)) << 42 << 1 << 0.05;
        for (const int rings : {42, 60}) {
            QTest::addRow("astigmatic 2.5 x 0.8, %d rings", rings)
                << withPsf(plain, ChartPsf::astigmatic(2.5, 0.8, 0)) << rings << 1 << 0.05;
        }

        // Printed centre marks: a disc outside the MTF10's ring, one inside
        // it, a disc with a cross.
        for (const double share : {0.12, 0.05}) {
            CameraChart marked = chart(300);
            marked.print.discShare = share;
            QTest::addRow("centre disc of %g %%, 200 rings", 100 * share) << marked << 200 << 1 << 0.05;
        }
        CameraChart crossed = chart(300);
        crossed.print.discShare = 0.12;
        crossed.print.crossWidth = 3;
        QTest::newRow("centre disc and cross, 200 rings") << crossed << 200 << 1 << 0.05;

        // The outermost ring 3 pixels inside the rim, as key A measures.
        CameraChart card = plain;
        card.print.surround = card.print.bright;
        QTest::newRow("white card, rings to 3 px inside the rim") << card << 227 << 1 << 0.05;
        QTest::newRow("grey surround, rings to 3 px inside the rim") << plain << 227 << 1 << 0.05;

        // Dot gain, and a sinusoidal profile.
        for (const double bright : {0.44, 0.40, 0.56}) {
            CameraChart gained = plain;
            gained.print.brightShare = bright;
            QTest::addRow("sectors %g / %g, 200 rings", 100 * (1 - bright), 100 * bright) << gained << 200 << 1 << 0.05;
        }
        CameraChart sine = plain;
        sine.print.profile = ChartPrint::Profile::Sine;
        QTest::newRow("sinusoidal star, 200 rings") << sine << 200 << 1 << 0.05;

        // Gamma-encoded 8-bit files.
        CameraChart gamma = plain;
        gamma.output.encoding = ChartOutput::Encoding::Gamma8;
        QTest::newRow("gamma 2.2, 8-bit TIFF, 200 rings") << gamma << 200 << 1 << 0.05;
        for (const int quality : {85, 50}) {
            CameraChart jpeg = plain;
            jpeg.output.encoding = ChartOutput::Encoding::Jpeg;
            jpeg.output.jpegQuality = quality;
            QTest::addRow("JPEG q%d, 200 rings", quality) << jpeg << 200 << 1 << 0.05;
        }

        // A sensor's mosaic, light falling off and from the side, noise.
        CameraChart bayer = plain;
        bayer.sensor.bayer = true;
        // Demosaicing blurs beyond the lens: bilinear green takes the mean
        // of four neighbours at half the pixels, which costs about 5 % of the
        // MTF10. The camera's own MTF is what the star measures.
        QTest::newRow("Bayer, bilinear, 100 rings") << bayer << 100 << 1 << 0.08;
        CameraChart sideLight = plain;
        sideLight.sensor.gradient = 0.3;
        sideLight.sensor.noise = 150;
        QTest::newRow("side light of 30 %, noise, 200 rings") << sideLight << 200 << 1 << 0.05;
        CameraChart vignetted = chart(230, 900);
        vignetted.print.centerX = 250.3;
        vignetted.sensor.vignetting = 0.3;
        QTest::newRow("vignetted, off-axis, 200 rings") << vignetted << 200 << 1 << 0.05;

        // Lateral colour: R 0.25 % larger, B as much smaller, the star 400
        // pixels off the axis.
        CameraChart lateral = chart(230, 1000);
        lateral.sensor.width = 1300;
        lateral.print.centerX = 1050.3;
        lateral.lens.magnification = {1.0025, 1, 0.9975};
        for (const int channel : {0, 2})
            QTest::addRow("lateral colour, channel %d, 100 rings", channel) << lateral << 100 << channel << 0.05;

        // A faint chart under side light, and a label over the star.
        CameraChart faint = chart(430);
        faint.print.dark = 0.4;
        faint.print.bright = 0.6;
        faint.sensor.gradient = 0.3;
        QTest::newRow("1.5 : 1 under side light of 30 %, 400 rings") << faint << 400 << 1 << 0.05;
        CameraChart labelled = chart(430);
        labelled.print.labelShare = 0.3;
        QTest::newRow("label over 30 % of the circumference, 400 rings") << labelled << 400 << 1 << 0.05;

        // Few and many cycles.
        CameraChart few = plain;
        few.print.cycles = 16;
        QTest::newRow("16 cycles, 42 rings") << few << 42 << 1 << 0.05;
        CameraChart many = chart(300);
        many.print.cycles = 144;
        QTest::newRow("144 cycles, 200 rings") << many << 200 << 1 << 0.05;

        // A small star in a big frame.
        CameraChart small = chart(90, 1500);
        QTest::newRow("radius 90 in a 1500 px frame, 87 rings") << small << 87 << 1 << 0.05;
    }

    void rightOrSaid()
    {
        QFETCH(CameraChart, camera);
        QFETCH(int, rings);
        QFETCH(int, channel);
        QFETCH(double, tolerance);

        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(camera.measured(camera.photograph()), QuorImage::RGB));
        analyzer.useNearest = false;
        analyzer.useBilinear = false;
        analyzer.useBicubic = true;
        MeasureOptions options;
        options.ringCount = rings;
        // A click on the pixel that holds the centre, refined as a
        // Ctrl+click refines it.
        const cv::Point2d centre = camera.trueCenter(1);
        const QPointF click(std::floor(centre.x) + 0.5, std::floor(centre.y) + 0.5);
        const MeasureStatus status = analyzer.measureAt(click, options);

        const QString said =
            QString("status \"%1\", notes \"%2\"").arg(measureStatusSentence(status), analyzer.notes.briefs());
        QVERIFY2(status == MeasureStatus::Measured, qPrintable(said));

        // A value off the truth by more than the tolerance needs a note on its channel
        // that says which way it is off; a missing value needs a word.
        const auto judge = [&](const char *name, double value, double truth) -> QString {
            if (!SiemensStarData::isMeasured(value))
                return analyzer.notes.isEmpty() ? QString("%1 missing; %2").arg(name, said) : QString();
            const double error = value / truth - 1;
            if (std::abs(error) <= tolerance)
                return {};
            const auto wanted = error > 0 ? MeasurementNote::Effect::ReadsHigh : MeasurementNote::Effect::ReadsLow;
            QStringList effects;
            for (const MeasurementNote &note : analyzer.notes.all()) {
                if (note.channels[channel] && note.effect == wanted)
                    return {};
                effects << QString("%1 (%2)").arg(note.brief, effectName(note.effect));
            }
            return QString("%1 %2 against %3 (%4 %), no note says so: %5")
                .arg(name)
                .arg(value, 0, 'f', 4)
                .arg(truth, 0, 'f', 4)
                .arg(100 * error, 0, 'f', 1)
                .arg(effects.join("; "));
        };
        const SiemensStarData &d = *analyzer.data;
        QStringList faults{judge("MTF10", d.mtf10[channel], camera.ringMtf10(channel))};
        // The Gaussian fits only a Gaussian lens.
        const ChartPsf &psf = camera.lens.psf[channel];
        if (psf.sigmaAlong == psf.sigmaAcross && psf.motion == 0) {
            faults << judge("Gaussian MTF10", d.mtf10GaussOf(channel), camera.ringMtf10(channel));
            // sigma = 1 / (pi s) for the MTF's Gaussian exp(-f^2 / (2 s^2)):
            // it reads high where the MTF reads low.
            const double sigma = d.psfGauss[channel].psfSigma;
            faults << judge("PSF sigma (inverted)", SiemensStarData::isMeasured(sigma) ? 1 / sigma : -1,
                            1 / camera.ringSigma(channel));
        }
        faults.removeAll(QString());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

KALVOR_TEST_MAIN(TestRealCharts)
#include "tst_realcharts.moc"
