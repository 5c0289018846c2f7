// TEMPORARY exploration harness (not to be committed).
#include "engine/ChartTraces.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/LoggingDelegate.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <string>

// Takes an image file, a centre as "x,y", a ring count and optionally a mode: "all" prints three
// channels in full, "even" the second harmonic by ring, any other word the ring profile. Fewer
// than three arguments exit with 2.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Logger::addDelegate(NullLoggingDelegate::instance());
    if (argc < 4)
        return 2;
    QString error;
    const QuorImage loaded(QString::fromLocal8Bit(argv[1]), &error);
    QuorImage working = loaded.toWorkingRgb();
    // Both coordinates must be given, as in 1200.3,1199.6, since c[0] and c[1] are read below.
    const QStringList c = QString(argv[2]).split(',');
    const int rings = atoi(argv[3]);
    const bool profile = argc > 4;
    SiemensStarAnalyzer a;
    a.initData();
    a.setImage(working);
    a.fixedRadius = true;
    MeasureOptions o;
    o.ringCount = rings;
    const auto st = a.measureAt(QPointF(c[0].toDouble(), c[1].toDouble()), o);
    const auto &d = *a.data;
    // This is the first channel's list; L + 1 and L + 2 rely on the three channels of one
    // interpolation lying next to each other.
    const int L = SiemensStarData::signalList(SiemensStarData::Bilinear, 0);
    const ChartTraces t = ChartTraces::read({&d.ringSignals[L], &d.ringSignals[L + 1], &d.ringSignals[L + 2]}, rings,
                                            a.ringStep, d.cycles, {&d.ringMeanMax[0], &d.ringMeanMax[1], &d.ringMeanMax[2]},
                                            {&d.ringMeanMin[0], &d.ringMeanMin[1], &d.ringMeanMin[2]});
    std::printf("status=%d sigma=%.4f/%.4f/%.4f", int(st), d.psfGauss[0].psfSigma, d.psfGauss[1].psfSigma,
                d.psfGauss[2].psfSigma);
    // Green is the reference: unless "all" is given, red and blue print only their offset from it.
    for (int ch = 0; ch < 3; ++ch) {
        const auto &f = t.channels[ch];
        if (ch != 1 && !(argc > 4 && std::string(argv[4]) == "all")) { std::printf(" | %c off %.3f,%.3f", "RGB"[ch], f.offsetX - t.channels[1].offsetX, f.offsetY - t.channels[1].offsetY); continue; }
        std::printf(" | %c n %d/%d/%d/%d even %.4f share %.4f sq %.3f lift %.4f raw %.4f off %.3f,%.3f", "RGB"[ch], f.sharpRings, f.blurredRings, f.evenRings, f.thirdRings, f.evenRatio,
                    f.brightShare, f.squareness, f.lift, f.rawLift, f.offsetX, f.offsetY);
    }
    std::printf("\n");
    if (profile && std::string(argv[4]) == "even") {
        const auto &f = t.channels[1];
        double top = 0;
        for (const auto &b : f.bins) top = std::max(top, std::abs(b.fundamental));
        // Starts near half the rings and stays even, so that k / 2 is a whole ring: 42 rings give
        // 20, 22 ... 42. It needs at least 4 rings.
        for (int k = rings / 4 * 2; k <= rings; k += 2) {
            const auto c1 = f.bins[k - 1].fundamental;
            const auto u = std::conj(c1) / std::abs(c1);
            // Multiplying by u twice takes out the fundamental's phase, leaving a signed ratio.
            // Ring k's second harmonic has the spatial frequency of the fundamental at half the
            // radius, so ring 40 is divided by ring 20.
            const double r2 = std::real(f.bins[k - 1].second * u * u) / std::abs(f.bins[k / 2 - 1].fundamental);
            std::printf("ring %d rho2 %.4f s %.4f shalf %.4f mean %.1f\n", k, r2, std::abs(c1) / top,
                        std::abs(f.bins[k / 2 - 1].fundamental) / top, f.bins[k - 1].mean);
        }
    } else if (profile) {
        const auto &f = t.channels[1];
        // Scaled to the outermost ring, whose u is therefore 1.
        const double a1 = std::abs(f.bins[rings - 1].fundamental);
        for (int k = 1; k <= rings; ++k)
            std::printf("ring %d mean %.1f u %.4f\n", k, f.bins[k - 1].mean, std::abs(f.bins[k - 1].fundamental) / a1);
    }
    return 0;
}
