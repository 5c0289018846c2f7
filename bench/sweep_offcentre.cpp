// Development tool: how far a measurement's point may lie from the star's
// centre. Renders one star (pixels integrating the chart, then a Gaussian
// blur), measures it at points offset from its true centre by each distance
// in each direction, at each ring count, and prints one key=value line per
// measurement with the errors against the star's analytic truth (PSF sigma
// sqrt(s^2 + 1/12)), and what the centre refinement makes of the point.
//
//   sweep_offcentre [--size WxH] [--radius R] [--sigma S] [--cycles N]
//                   [--rings 42,200,1000] [--offsets 0,0.5,2] [--angles 0,37]
//                   [--noise SD] [--at-point]
//
// Without --at-point the measurement refines the centre as a click does;
// with it the rings are sampled at the point itself (a fixed radius).
#include "MeasureStatusName.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarFinding.h"
#include "engine/StarLines.h"
#include "framework/core/LoggingDelegate.h"
#include "support/SyntheticStar.h"

#include <opencv2/core.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace {

// Splits at commas and drops empty parts, so "1,,2" gives two values and an empty text gives an
// empty list, which makes the loop over it run zero times. A part that is not a number becomes 0
// without a message: "a,2" gives 0 and 2.
QList<double> numbers(const QString &text)
{
    QList<double> values;
    for (const QString &part : text.split(',', Qt::SkipEmptyParts))
        values << part.toDouble();
    return values;
}

} // namespace

// Renders a single image and keeps one analyzer for all points, so the printed lines differ only
// by ring count, offset and direction. A point goes either through refineStarCenter alone or
// through the whole of measureAt. The exit code is 0 whatever the measurements' status, so a
// caller has to read the printed lines.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizeOption("size", "Image size.", "WxH", "2400x2400");
    const QCommandLineOption radiusOption("radius", "Star radius.", "r", "1100");
    const QCommandLineOption sigmaOption("sigma", "Blur sigma.", "s", "1.5");
    const QCommandLineOption cyclesOption("cycles", "Star cycles.", "n", "36");
    const QCommandLineOption ringsOption("rings", "Ring counts.", "list", "42,200,1000");
    const QCommandLineOption offsetsOption("offsets", "Offsets in pixels.", "list",
                                           "0,0.1,0.2,0.3,0.5,0.7,1,1.5,2,3,5,10,20");
    const QCommandLineOption anglesOption("angles", "Directions of the offsets in degrees.", "list", "0,37,90");
    const QCommandLineOption noiseOption("noise", "Noise standard deviation, 16-bit units.", "sd", "0");
    const QCommandLineOption atPointOption("at-point", "Sample at the point (no refinement).");
    const QCommandLineOption refineOption("refine", "Only refine the centre, with the lines' support.");
    const QCommandLineOption evidenceOption("evidence", "Print the star evidence's figures.");
    parser.addOptions({refineOption, evidenceOption, sizeOption, radiusOption, sigmaOption, cyclesOption, ringsOption,
                       offsetsOption, anglesOption, noiseOption, atPointOption});
    // On --help or an unknown option this ends the program itself, before anything is rendered.
    parser.process(app);

    const QStringList size = parser.value(sizeOption).split('x');
    KalvorTest::SyntheticStar star;
    star.width = size.value(0).toInt();
    star.height = size.value(1).toInt();
    // The division is between integers, so 2400 pixels give 1200.3 and 1199.6, and an odd size
    // loses its half pixel first. The fractions put the true centre on neither a whole nor a half
    // pixel.
    star.centerX = star.width / 2 + 0.3;
    star.centerY = star.height / 2 - 0.4;
    star.cycles = parser.value(cyclesOption).toInt();
    const double sigma = parser.value(sigmaOption).toDouble();
    // All three channels get the same blur, so the one truth computed below holds for any of them.
    star.sigma = {sigma, sigma, sigma};
    star.outerRadius = parser.value(radiusOption).toDouble();
    cv::Mat values = star.renderIntegrated();
    const double noise = parser.value(noiseOption).toDouble();
    // The generator's seed is fixed: two runs with the same star and noise options measure the
    // same noisy image. The noise is added before the conversion to 16 bits, which rounds the sums
    // and clamps them to 0 ... 65535.
    if (noise > 0) {
        cv::Mat n(values.size(), values.type());
        cv::RNG(7).fill(n, cv::RNG::NORMAL, 0, noise);
        values += n;
    }
    cv::Mat rgb;
    values.convertTo(rgb, CV_16U);
    // Variances add under convolution, and a pixel one unit wide has variance 1/12: a sigma of 1.5
    // becomes sqrt(2.25 + 0.0833) = 1.5275.
    const double truthSigma = std::sqrt(sigma * sigma + 1.0 / 12);
    const double truthMtf10 = KalvorTest::SyntheticStar::analyticMtf10(truthSigma);
    std::printf("truth_sigma=%.4f truth_mtf10=%.4f\n", truthSigma, truthMtf10);

    Logger::addDelegate(NullLoggingDelegate::instance());
    SiemensStarAnalyzer analyzer;
    // The record must exist before anything is measured: getBaseWave returns at once without it,
    // and the loop below dereferences it.
    analyzer.initData();
    analyzer.setImage(QuorImage(rgb, QuorImage::RGB));
    analyzer.fixedRadius = parser.isSet(atPointOption);
    // Ring counts are parsed as doubles and cut to int where used, so 42.9 measures 42 rings.
    for (const double rings : numbers(parser.value(ringsOption))) {
        for (const double offset : numbers(parser.value(offsetsOption))) {
            for (const double angle : numbers(parser.value(anglesOption))) {
                // Image rows grow downwards, so 90 degrees moves the point down. An offset of 0
                // gives the same point for all angles and is still measured once per angle.
                const double a = angle * M_PI / 180;
                const QPointF point(star.centerX + offset * std::cos(a), star.centerY + offset * std::sin(a));
                if (parser.isSet(refineOption)) {
                    // In this mode the ring count only serves as half the side of the region
                    // searched.
                    const int half = int(rings);
                    QElapsedTimer timer;
                    timer.start();
                    const auto result = analyzer.refineStarCenter(point, half);
                    const double ms = timer.nsecsElapsed() / 1e6;
                    // The error comes from foundCenter, while the returned value is printed only
                    // as a code.
                    const QPointF e = analyzer.foundCenter - QPointF(star.centerX, star.centerY);
                    StarLines::StarFit fit;
                    // The centre is moved from image coordinates to the region's, the lines being
                    // used as they are. For a point at x = 1200.3 and a half of 42, x0 is
                    // round(1158.3) + 0.5 = 1158.5, so a centre found at 1200.3 becomes 41.8.
                    const double x0 = std::round(point.x() - half) + 0.5;
                    const double y0 = std::round(point.y() - half) + 0.5;
                    fit.center = cv::Point2d(analyzer.foundCenter.x() - x0, analyzer.foundCenter.y() - y0);
                    // The same length selects the lines here and goes to isConfirmed below; the
                    // two must stay equal for the printed line count to match the verdict.
                    const double minLength = StarFinding::LongLineShare * half;
                    for (const auto &l : analyzer.roiLines) {
                        if (StarLines::segmentLength(l) > minLength)
                            fit.starLines.push_back(l);
                    }
                    std::printf("rings=%d d=%.2f angle=%.0f result=%d err=%.3f ex=%+.3f ey=%+.3f lines=%d "
                                "crossings=%d miss=%.3f spread=%.4f confirmed=%d ms=%.0f\n",
                                int(rings), offset, angle, int(result), std::hypot(e.x(), e.y()), e.x(), e.y(),
                                int(fit.starLines.size()), int(analyzer.intersections.size()), StarLines::lineMiss(fit),
                                StarLines::centreSpread(fit), int(StarLines::isConfirmed(fit, minLength)), ms);
                    // Flushed per point, so that a long sweep can be followed through a pipe and
                    // keeps its finished lines if it is stopped.
                    std::fflush(stdout);
                    continue;
                }
                // One ring count sets both the number of rings and the region's half side.
                MeasureOptions options;
                options.ringCount = int(rings);
                options.roiHalf = int(rings);
                QElapsedTimer timer;
                timer.start();
                const MeasureStatus status = analyzer.measureAt(point, options);
                const double ms = timer.nsecsElapsed() / 1e6;
                const SiemensStarData &d = *analyzer.data;
                // Index 1 is the green channel here and in the MTF10 figures below.
                const double psf = d.psfGauss[1].psfSigma;
                const double mtf10 = d.mtf10[1];
                const double gauss10 = d.mtf10GaussOf(1);
                // The rings are sampled around center, whereas foundCenter is what the refinement
                // found, so the two errors can differ.
                const QPointF sampled = analyzer.center - QPointF(star.centerX, star.centerY);
                const QPointF refined = analyzer.foundCenter - QPointF(star.centerX, star.centerY);
                // Errors are in percent of the truth: a psf of 1.6 against 1.5275 prints +4.7. An
                // MTF10 of -1, meaning no number, prints an error below -100, so read the status
                // first.
                std::printf("rings=%d d=%.2f angle=%.0f status=%s cycles=%.2f psf=%.3f err_psf=%+.1f mtf10=%.4f "
                            "err_mtf10=%+.1f gauss10=%.4f err_gauss10=%+.1f refined=%d refined_err=%.3f "
                            "sampled_err=%.3f notes=\"%s\" ms=%.0f\n",
                            int(rings), offset, angle, statusName(status), d.cycles, psf, 100 * (psf / truthSigma - 1),
                            mtf10, 100 * (mtf10 / truthMtf10 - 1), gauss10, 100 * (gauss10 / truthMtf10 - 1),
                            int(analyzer.centerRefined), std::hypot(refined.x(), refined.y()),
                            std::hypot(sampled.x(), sampled.y()), qPrintable(analyzer.notes.briefs()), ms);
                // Without a base wave cycles is -1 and there is nothing to judge. The evidence
                // reads the bilinear signals, although getBaseWave takes the cycles from the
                // bicubic ones.
                if (parser.isSet(evidenceOption) && d.cycles >= 1) {
                    using D = SiemensStarData;
                    const StarEvidence e = StarEvidence::judge(d.ringSignals[D::signalList(D::Bilinear, D::Green)],
                                                               d.ringModulation[D::Green], d.cycles);
                    const StarEvidence::Figures &f = e.figures();
                    std::printf("  evidence cycles=%d band=%d same=%.2f inner=%.2f stray=%.2f even=%.2f base=%.2f "
                                "outer=%d middle=%d steady=%.2f axis=%.2f finding=\"%s\"\n",
                                f.cycles, f.band, f.sameCycleShare, f.innerModulation, f.strayPattern, f.evenHarmonic,
                                f.baseModulation, f.outerCrossedCycles, f.middleCrossedCycles, f.steadyOuterShare,
                                f.crossingAxis, qPrintable(e.finding()));
                }
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
