#include "engine/SiemensStarAnalyzer.h"

#include "engine/MethodConstants.h"
#include "framework/core/Logger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
// Fewer rings cost less than waking the threads.
constexpr int MinParallelRings = 16;

// Grows list by count default entries and returns the first of them, the
// list detached, so that parallel iterations can each fill their own entry.
template<typename T>
T *appendedEntries(QList<T> &list, int count)
{
    const qsizetype first = list.size();
    list.resize(first + std::max(count, 0));
    return list.data() + first;
}

// The ring's extreme sample near each base extremum P: over P + from ... P + to
// when P lies at least h samples inside the ring, else s[P] itself. Returns
// the values in the order of the positions.
template<typename Extreme>
QList<double> valuesNear(const double *s, const QList<double> &positions, int h, int from, int to, double start,
                         Extreme extreme)
{
    QList<double> values;
    values.reserve(positions.size());
    for (double position : positions) {
        const int p = int(position);
        double value = start;
        if (p + h <= Samples && p - h >= 0) {
            for (int k = from; k <= to; ++k)
                value = extreme(value, s[p + k]);
        } else {
            value = s[std::clamp(p, 0, Samples - 1)];
        }
        values.append(value);
    }
    return values;
}

} // namespace

double SiemensStarAnalyzer::signalMean(const QList<double> &values)
{
    if (values.isEmpty())
        return 0;
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / values.size();
}

void SiemensStarAnalyzer::signalMinMaxMean(const QList<double> &values, double &min, double &max, double &mean)
{
    min = 99999;
    max = -99999;
    double sum = 0;
    for (double v : values) {
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
    }
    mean = values.isEmpty() ? 0 : sum / values.size();
}

std::array<bool, 3> SiemensStarAnalyzer::switchedOnInterpolations() const
{
    using D = SiemensStarData;
    std::array<bool, 3> on{};
    on[D::Nearest] = useNearest && !scanRunning;
    on[D::Bilinear] = useBilinear && !scanRunning;
    on[D::Bicubic] = useBicubic || scanRunning;
    return on;
}

std::array<bool, 3> SiemensStarAnalyzer::analysedChannels() const
{
    // A scan candidate yields the green MTF10 and phase shift alone.
    if (scanRunning)
        return {false, true, false};
    return {true, true, true};
}

SiemensStarData::Interpolation SiemensStarAnalyzer::analysedInterpolation() const
{
    using D = SiemensStarData;
    // The later choice wins; the caller switches exactly one on.
    const std::array<bool, 3> on = switchedOnInterpolations();
    D::Interpolation chosen = D::Bilinear;
    for (const D::Interpolation mode : {D::Nearest, D::Bilinear, D::Bicubic}) {
        if (on[mode])
            chosen = mode;
    }
    return chosen;
}

bool SiemensStarAnalyzer::hasUsableCycles() const
{
    return data && std::isfinite(data->cycles) && data->cycles >= 1;
}

double SiemensStarAnalyzer::ringFrequencyOf(int ringIndex) const
{
    return std::round(data->cycles) / ((ringIndex * ringStep + ringStep) * MethodConstants::EightDigitPi);
}

void SiemensStarAnalyzer::getRingMTF(QList<QList<double>> &maxValues, QList<QList<double>> &minValues,
                                     QList<double> &meanMax, QList<double> &meanMin, QList<double> &amplitude,
                                     QList<double> &modulation, const QList<QList<double>> &channelSignals)
{
    const SiemensStarData &d = *data;
    // One thirty-second of a star period on each side, and at least one sample
    // (stars of 113 or more cycles would otherwise get an empty window).
    const bool usable = hasUsableCycles();
    const int h = usable ? std::max(1, int(3600.0 / (2 * std::floor(d.cycles) * 16))) : 0;
    const bool windowMax = usable && d.baseMaxima.size() >= 2;
    const bool windowMin = usable && d.baseMinima.size() >= 2;

    const int rings = std::min<qsizetype>(ringCount, channelSignals.size());
    if (meanMax.size() < ringCount)
        meanMax.resize(ringCount);
    if (meanMin.size() < ringCount)
        meanMin.resize(ringCount);
    // Every list grows by one entry per ring here, and each ring writes only
    // its own entries, so that the rings can run in parallel.
    QList<double> *maxOut = appendedEntries(maxValues, rings);
    QList<double> *minOut = appendedEntries(minValues, rings);
    double *amplitudeOut = appendedEntries(amplitude, rings);
    double *modulationOut = appendedEntries(modulation, rings);
    double *meanMaxOut = meanMax.data();
    double *meanMinOut = meanMin.data();

#pragma omp parallel for schedule(static) if (rings >= MinParallelRings)
    for (int i = 0; i < rings; ++i) {
        const QList<double> &ring = channelSignals.at(i);
        if (ring.size() < Samples) {
            LogStream(Log::Warning) << "Ring" << i + 1 << "has no signal";
            amplitudeOut[i] = 0;
            modulationOut[i] = 0;
            continue;
        }
        const double *s = ring.constData();

        // Maxima over P - h ... P + h - 2, minima over P - h ... P + h - 1;
        // without base extrema the ring's mean stands for either side.
        QList<double> maxima = windowMax
            ? valuesNear(s, d.baseMaxima, h, -h, h - 2, -1.0, [](double a, double b) { return std::max(a, b); })
            : QList<double>();
        QList<double> minima = windowMin
            ? valuesNear(s, d.baseMinima, h, -h, h - 1, 99999.0, [](double a, double b) { return std::min(a, b); })
            : QList<double>();
        const double meanOfMax = signalMean(windowMax ? maxima : ring);
        const double meanOfMin = signalMean(windowMin ? minima : ring);

        meanMaxOut[i] = meanOfMax;
        meanMinOut[i] = meanOfMin;
        const double difference = meanOfMax - meanOfMin;
        amplitudeOut[i] = std::max(difference, 0.0);
        modulationOut[i] = difference > 0 ? difference / (meanOfMin + meanOfMax) : 0.0;
        maxOut[i] = std::move(maxima);
        minOut[i] = std::move(minima);
    }
}

void SiemensStarAnalyzer::getRingModulation()
{
    using D = SiemensStarData;
    if (!data)
        return;
    D &d = *data;

    d.baseMinima = findPeaks(d.baseWave.data(), Samples, 0, -1);
    d.baseMaxima = findPeaks(d.baseWave.data(), Samples, 0, +1);
    if (!hasUsableCycles())
        LogStream(Log::Warning) << "No star cycles on the base ring: every ring gets modulation 0";

    const D::Interpolation chosen = analysedInterpolation();
    const auto &lists = useHomography ? d.ringSignalsHomography : d.ringSignals;

    const std::array<bool, 3> channels = analysedChannels();
    for (int c = 0; c < 3; ++c) {
        if (channels[c]) {
            getRingMTF(d.ringMaxValues[c], d.ringMinValues[c], d.ringMeanMax[c], d.ringMeanMin[c],
                       d.ringAmplitude[c], d.ringModulation[c], lists[D::signalList(chosen, c)]);
        }
    }

    // Extrema of every ring's own signal, centred on its midrange; each ring
    // writes only its own entries.
    std::array<int, 3> rings{};
    std::array<QList<double> *, 3> minimaOut{};
    std::array<QList<double> *, 3> maximaOut{};
    int mostRings = 0;
    for (int c = 0; c < 3; ++c) {
        d.ringMinima[c].clear();
        d.ringMaxima[c].clear();
        if (!channels[c])
            continue;
        rings[c] = int(std::min<qsizetype>(ringCount, lists[D::signalList(chosen, c)].size()));
        minimaOut[c] = appendedEntries(d.ringMinima[c], rings[c]);
        maximaOut[c] = appendedEntries(d.ringMaxima[c], rings[c]);
        mostRings = std::max(mostRings, rings[c]);
    }
#pragma omp parallel if (mostRings >= MinParallelRings)
    {
        std::vector<double> centred(Samples);
        std::vector<int> turning;
#pragma omp for schedule(static)
        for (int i = 0; i < mostRings; ++i) {
            for (int c = 0; c < 3; ++c) {
                if (i >= rings[c])
                    continue;
                const QList<double> &s = lists[D::signalList(chosen, c)].at(i);
                if (s.size() < Samples) {
                    minimaOut[c][i] = QList<double>{-1.0};
                    maximaOut[c][i] = QList<double>{-1.0};
                    continue;
                }
                const double *samples = s.constData();
                const auto [lowest, highest] = std::minmax_element(samples, samples + Samples);
                const double mid = (*lowest + *highest) / 2;
                for (int k = 0; k < Samples; ++k)
                    centred[k] = samples[k] - mid;
                turningPoints(centred.data(), Samples, turning);
                minimaOut[c][i] = peaksAt(centred.data(), Samples, turning, 0, -1);
                maximaOut[c][i] = peaksAt(centred.data(), Samples, turning, 0, +1);
            }
        }
    }

    // Only rings with a usable star frequency below the limit get one.
    for (int c = 0; c < 3; ++c) {
        d.ringFrequency[c].clear();
        if (!hasUsableCycles())
            continue;
        for (int k = 0; k < d.ringAmplitude[c].size(); ++k) {
            const double f = ringFrequencyOf(k);
            if (f < d.frequencyLimit)
                d.ringFrequency[c].append(f);
        }
    }

    plotRing = ringCount;
    plotRingFirst = ringCount - 1;
    plotRingLast = ringCount;
}
