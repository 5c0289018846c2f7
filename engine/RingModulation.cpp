#include "engine/SiemensStarAnalyzer.h"

#include "engine/MethodConstants.h"
#include "framework/core/Logger.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;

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
    for (int i = 0; i < rings; ++i) {
        const QList<double> &ring = channelSignals.at(i);
        if (ring.size() < Samples) {
            LogStream(Log::Warning) << "Ring" << i + 1 << "has no signal";
            maxValues.append(QList<double>());
            minValues.append(QList<double>());
            amplitude.append(0);
            modulation.append(0);
            continue;
        }
        const double *s = ring.constData();

        // Maxima over P - h ... P + h - 2, minima over P - h ... P + h - 1;
        // without base extrema the ring's mean stands for either side.
        const QList<double> maxima = windowMax
            ? valuesNear(s, d.baseMaxima, h, -h, h - 2, -1.0, [](double a, double b) { return std::max(a, b); })
            : QList<double>();
        const QList<double> minima = windowMin
            ? valuesNear(s, d.baseMinima, h, -h, h - 1, 99999.0, [](double a, double b) { return std::min(a, b); })
            : QList<double>();
        const double meanOfMax = signalMean(windowMax ? maxima : ring);
        const double meanOfMin = signalMean(windowMin ? minima : ring);

        meanMax[i] = meanOfMax;
        meanMin[i] = meanOfMin;
        const double difference = meanOfMax - meanOfMin;
        amplitude.append(std::max(difference, 0.0));
        modulation.append(difference > 0 ? difference / (meanOfMin + meanOfMax) : 0.0);
        maxValues.append(maxima);
        minValues.append(minima);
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

    for (int c = 0; c < 3; ++c) {
        getRingMTF(d.ringMaxValues[c], d.ringMinValues[c], d.ringMeanMax[c], d.ringMeanMin[c], d.ringAmplitude[c],
                   d.ringModulation[c], lists[D::signalList(chosen, c)]);
    }

    // Extrema of every ring's own signal, centred on its midrange.
    std::vector<double> centred(Samples);
    std::vector<int> turning;
    for (int c = 0; c < 3; ++c) {
        d.ringMinima[c].clear();
        d.ringMaxima[c].clear();
    }
    for (int c = 0; c < 3; ++c) {
        const QList<QList<double>> &channelSignals = lists[D::signalList(chosen, c)];
        const int rings = std::min<qsizetype>(ringCount, channelSignals.size());
        for (int i = 0; i < rings; ++i) {
            const QList<double> &s = channelSignals.at(i);
            if (s.size() < Samples) {
                d.ringMinima[c].append(QList<double>{-1.0});
                d.ringMaxima[c].append(QList<double>{-1.0});
                continue;
            }
            const double *samples = s.constData();
            const auto [lowest, highest] = std::minmax_element(samples, samples + Samples);
            const double mid = (*lowest + *highest) / 2;
            for (int k = 0; k < Samples; ++k)
                centred[k] = samples[k] - mid;
            turningPoints(centred.data(), Samples, turning);
            d.ringMinima[c].append(peaksAt(centred.data(), Samples, turning, 0, -1));
            d.ringMaxima[c].append(peaksAt(centred.data(), Samples, turning, 0, +1));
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
