/*
 * Fills the two plot widgets from the analyzer, one function for each group of fields, so that a
 * caller combines those its plot needs. Where the analyzer has no data block, the fields taken
 * from it are skipped and keep their earlier values, except the slanted edge's MTF10, which
 * becomes -1. Spectra and the base wave are written into storage the widget already has, so their
 * copies are cut to the shortest length involved. The two slanted-edge functions share edgeNote()
 * to explain missing numbers.
 */
#include "app/PlotHandOver.h"

#include "app/GraphWidget.h"
#include "app/ResultText.h"
#include "app/ScanSignalWidget.h"
#include "engine/SiemensStarAnalyzer.h"

#include <QStringList>

#include <algorithm>

namespace PlotHandOver {

void ringData(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, int ring, const Channels &channels)
{
    widget.ring = ring;
    widget.hasData = true;
    // Without data the levels of the previous hand-over stay; ring and channels are replaced
    // either way.
    if (analyzer.data) {
        widget.maxLevel = analyzer.data->ringMeanMax;
        widget.minLevel = analyzer.data->ringMeanMin;
    }
    widget.singleChannel = channels.single;
    widget.channelVisible = channels.visible;
}

void mtfData(GraphWidget &widget, const SiemensStarAnalyzer &analyzer, int ring, bool hasData, const Channels &channels,
             bool withMtf)
{
    widget.ringCount = analyzer.ringCount;
    widget.plottedRing = ring;
    // A plot without star cycles, or without a channel's result, would show
    // the "none" values as numbers.
    widget.hasData = hasData && (!withMtf || (analyzer.hasUsableCycles() && analyzer.hasChannelResults()));
    widget.singleChannel = channels.single;
    widget.channelVisible = channels.visible;
    if (!analyzer.data)
        return;
    const SiemensStarData &d = *analyzer.data;
    widget.ringFrequency = d.ringFrequency;
    if (!withMtf)
        return;
    for (int c = 0; c < 3; ++c) {
        widget.mtf[c] = d.mtf[c];
        // The engine's curve ends with its value at frequency 0, which no
        // ring frequency indexes.
        widget.polyMTF[c] = QList<double>(d.polyMTF[c].cbegin(), d.polyMTF[c].cend());
        widget.normalisedModulation[c] = d.normModulation[c];
        widget.gaussAmplitude[c] = d.psfGauss[c].A;
        widget.gaussSigma[c] = d.psfGauss[c].s;
        widget.mtf10Texts[c] = ResultText::mtf10(d, c);
    }
    widget.mtfNote = analyzer.notes.briefs();
}

void spectrum(GraphWidget &widget, const SiemensStarAnalyzer &analyzer)
{
    if (!analyzer.data)
        return;
    const SiemensStarData &d = *analyzer.data;
    // The lesser size bounds the copy, so that neither buffer is overrun: 4096 values for 2048
    // places copy 2048 and leave no tail to clear.
    const std::size_t count = std::min(widget.spectrum.size(), d.spectrum.size());
    std::copy_n(d.spectrum.cbegin(), count, widget.spectrum.begin());
    // A shorter spectrum must not leave the previous one's tail behind.
    std::fill(widget.spectrum.begin() + count, widget.spectrum.end(), 0.0);
    widget.spectrumPeak = d.spectrumPeak;
    widget.spectrumPeakBin = d.spectrumPeakBin;
    // An empty optional keeps a missing cycle count apart from a real number.
    widget.cycles = analyzer.hasUsableCycles() ? std::optional<double>(d.cycles) : std::nullopt;
}

void signalExtras(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, int ring, bool showPhaseShift)
{
    widget.phaseIntervals = analyzer.phaseExtrema;
    widget.ring = ring;
    widget.showPhaseShift = showPhaseShift;
    if (!analyzer.data)
        return;
    const SiemensStarData &d = *analyzer.data;
    widget.maxLevel = d.ringMeanMax;
    widget.minLevel = d.ringMeanMin;
    widget.maxValues = d.ringMaxValues;
    widget.minValues = d.ringMinValues;
}

void baseWave(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, bool showWave, bool showPeaks)
{
    widget.showBaseWave = showWave;
    widget.showBasePeaks = showPeaks;
    if (!analyzer.data)
        return;
    const SiemensStarData &d = *analyzer.data;
    widget.baseMean = d.baseRingMean;
    widget.baseMax = d.baseRingMax;
    // samplesPerRing is a double and is raised to at least 0 before the cast, since converting a
    // negative double such as -1 to an unsigned type is undefined. A value of 3600.5 is cut to
    // 3600, and that many samples are copied if both buffers hold them.
    const std::size_t count =
        std::min({widget.baseWave.size(), d.baseWave.size(), std::size_t(std::max(d.samplesPerRing, 0.0))});
    std::copy_n(d.baseWave.cbegin(), count, widget.baseWave.begin());
    widget.baseMaxima = d.baseMaxima;
    widget.baseMinima = d.baseMinima;
}

void signalSource(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, const SignalSource &source)
{
    if (!analyzer.data)
        return;
    const SiemensStarData &d = *analyzer.data;
    const auto &lists = source.rectified ? d.ringSignalsHomography : d.ringSignals;
    // Each call overwrites the three channels set by the one before, so the order below makes
    // bicubic win over bilinear and bilinear over nearest. With no flag set the widget's signals
    // stay untouched.
    const auto take = [&](SiemensStarData::Interpolation interpolation) {
        for (int c = 0; c < 3; ++c)
            widget.setRingSignal(c, lists[SiemensStarData::signalList(interpolation, c)]);
    };
    if (source.nearest)
        take(SiemensStarData::Nearest);
    if (source.bilinear)
        take(SiemensStarData::Bilinear);
    if (source.bicubic)
        take(SiemensStarData::Bicubic);
}

QString edgeNote(const SiemensStarAnalyzer &analyzer)
{
    using Outcome = SiemensStarData::SleOutcome;
    if (!analyzer.data)
        return QStringLiteral("no edge profile was sampled");
    const SiemensStarData &d = *analyzer.data;
    switch (d.sleOutcome) {
    case Outcome::Measured:
    case Outcome::NoTenth:
        return QString();
    case Outcome::EdgeWiderThanLine:
        // A width fitted on a line that does not hold the edge is no
        // measurement of the edge: no number is quoted for it.
        return QStringLiteral("its %1 px sampling line is too short to hold the edge; a ring of larger radius "
                              "gives a longer line")
            .arg(analyzer.sleLength, 0, 'f', 1);
    case Outcome::NoGaussian:
        return QStringLiteral("no Gaussian fits the edge's line spread, so its width on the sampling line is unknown");
    // These two leave the switch to share the sentence used when there is no data block. With no
    // default label, a compiler can warn about an outcome added later and not handled here.
    case Outcome::NotEvaluated:
    case Outcome::NoLineSpread:
        break;
    }
    return QStringLiteral("no edge profile was sampled");
}

void edgeData(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer)
{
    widget.sleRings = analyzer.sleRings;
    widget.ringStep = analyzer.ringStep;
    widget.sleLine = {analyzer.slePoint1.x(), analyzer.slePoint1.y(), analyzer.slePoint2.x(), analyzer.slePoint2.y()};
    widget.center = analyzer.center;
    widget.esfAntiAliased = analyzer.sleProfile2;
    widget.esf = analyzer.sleProfile1;
    widget.lsfAntiAliased = analyzer.lsf2;
    widget.lsf = analyzer.lsf1;
    widget.gaussLsf = analyzer.lsfGauss;
    widget.gaussLsfMax = analyzer.lsfGaussMax;
    widget.sleLineLength = analyzer.sleLength;
    // -1 stands for no MTF10, so that an earlier edge's value does not stay in the widget.
    widget.sleMTF10 = analyzer.data ? analyzer.data->sleMtf10 : -1.0;
    widget.sleNote = edgeNote(analyzer);
    widget.lsfMax = analyzer.lsfMax1;
    widget.lsfAntiAliasedMax = analyzer.lsfMax2;
}

void edgeSpectrum(GraphWidget &widget, const SiemensStarAnalyzer &analyzer)
{
    // Length and note are set before the data test, so that the graph gets the reason for missing
    // edge numbers even without a data block.
    widget.sleLineLength = analyzer.sleLength;
    widget.sleNote = edgeNote(analyzer);
    if (!analyzer.data)
        return;
    const SiemensStarData &d = *analyzer.data;
    // A negative sleFftSize is raised to 0 first, because as std::size_t it would become huge and
    // no longer limit the minimum. One count serves both copies, so each magnitude keeps its
    // frequency.
    const std::size_t count =
        std::min({std::size_t(std::max(d.sleFftSize, 0)), d.sleSpectrum.size(), d.sleFrequencyAxis.size(),
                  widget.sleMagnitude.size(), widget.sleFrequency.size()});
    std::copy_n(d.sleSpectrum.cbegin(), count, widget.sleMagnitude.begin());
    std::copy_n(d.sleFrequencyAxis.cbegin(), count, widget.sleFrequency.begin());
}

} // namespace PlotHandOver
