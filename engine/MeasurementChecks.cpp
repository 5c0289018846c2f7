#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"

#include <QStringList>

namespace {

const char *const channelNames[3] = {"R", "G", "B"};

} // namespace

StarEvidence::Verdict SiemensStarAnalyzer::judgeStarEvidence()
{
    using D = SiemensStarData;
    if (!data || !hasUsableCycles())
        return StarEvidence::Verdict::NoStar;
    // Rings that reach past the image edge read replicated border pixels
    // where the star should be: RingsLeaveImage already says that their
    // numbers are not to be trusted. The rectified plane's rings are sampled
    // at ring x gsd x step plane units while the edge check reckons
    // ring x step + 3 gsd: its rings may reach past the image unnoticed, and
    // are not judged either.
    if (useHomography || outerRingsLeaveImage())
        return StarEvidence::Verdict::Star;
    const D &d = *data;
    const auto &lists = d.ringSignals;
    const QList<QList<double>> &greens = lists[D::signalList(analysedInterpolation(), D::Green)];
    const StarEvidence evidence = StarEvidence::judge(greens.first(std::min<qsizetype>(ringCount, greens.size())),
                                                      d.ringModulation[D::Green], d.cycles);
    const StarEvidence::Verdict verdict = evidence.verdict();
    if (verdict == StarEvidence::Verdict::Star)
        return verdict;
    const QString at = QStringLiteral("(%1, %2)").arg(center.x(), 0, 'f', 2).arg(center.y(), 0, 'f', 2);
    if (verdict == StarEvidence::Verdict::OffCentre) {
        LogStream(Log::Warning) << QStringLiteral("The rings around %1 cross a star's spokes but are not centred on "
                                                  "the star: %2. Nothing measured; measure at the star's centre.")
                                       .arg(at, evidence.finding());
    } else {
        LogStream(Log::Warning)
            << QStringLiteral("No Siemens star around %1: %2. Nothing measured.").arg(at, evidence.finding());
    }
    // The rest of the measurement takes the road of a base ring without star
    // cycles, so that no list holds what the rings were taken for.
    clearBaseWave();
    getRingModulation();
    return verdict;
}

void SiemensStarAnalyzer::withholdBeyondNyquist()
{
    if (!data)
        return;
    SiemensStarData &d = *data;
    for (int c = 0; c < 3; ++c) {
        QStringList withheld;
        const auto withhold = [&](double value, const char *name) {
            if (!(value > NyquistFrequency))
                return false;
            withheld << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(value, 0, 'f', 3);
            return true;
        };
        if (withhold(d.mtf10[c], "measured"))
            d.mtf10[c] = -1;
        if (withhold(d.mtf10Poly[c], "polynomial"))
            d.mtf10Poly[c] = -1;
        if (withhold(d.mtf10GaussOf(c), "Gaussian"))
            d.setMtfGauss(c, -1, d.mtf50GaussOf(c));
        if (!withheld.isEmpty()) {
            LogStream(Log::Warning) << QStringLiteral("MTF10 of channel %1 above the Nyquist frequency of %2 line per "
                                                      "pixel (%3): where the pixels alias the star, it is not "
                                                      "measured (-1)")
                                           .arg(QLatin1String(channelNames[c]))
                                           .arg(NyquistFrequency)
                                           .arg(withheld.join(QStringLiteral(", ")));
        }
    }
}

bool SiemensStarAnalyzer::hasChannelResults() const
{
    if (!data)
        return false;
    using D = SiemensStarData;
    const D &d = *data;
    for (int c = 0; c < 3; ++c) {
        if (D::isMeasured(d.mtf10[c]) || D::isMeasured(d.mtf10Poly[c]) || D::isMeasured(d.mtf10GaussOf(c))
            || D::isMeasured(d.mtf50GaussOf(c)) || D::isMeasured(d.psfGauss[c].psfSigma))
            return true;
    }
    return false;
}
