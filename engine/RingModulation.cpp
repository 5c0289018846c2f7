#include "engine/SiemensStarAnalyzer.h"

#include "engine/MethodConstants.h"
#include "engine/RingCoverage.h"
#include "framework/core/Logger.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
// Fewer rings cost less than waking the threads. Rings are handed out one at
// a time as threads come free: chunks of several leave threads idle at the
// end of a few dozen rings.
constexpr int MinParallelRings = 16;
constexpr int RingsPerChunk = 1;

// 0 ... Samples - 1: a whole ring.
std::span<const int> allSampleIndices()
{
    static const std::vector<int> all = [] {
        std::vector<int> indices(Samples);
        std::iota(indices.begin(), indices.end(), 0);
        return indices;
    }();
    return all;
}

// Grows list by count default entries and returns the first of them, the
// list detached, so that parallel iterations can each fill their own entry.
template<typename T>
T *appendedEntries(QList<T> &list, int count)
{
    const qsizetype first = list.size();
    list.resize(first + std::max(count, 0));
    return list.data() + first;
}

// Where a ring's maxima and minima are read around each base extremum P of
// windows of half-width h: P + from ... P + to.
struct Window
{
    int from;
    int to;
};
Window maximumWindow(int h)
{
    return {-h, h - 2};
}
Window minimumWindow(int h)
{
    return {-h, h - 1};
}

// The samples read for a base extremum at position: the window around it
// when it lies at least h samples inside the ring, else the one sample under
// it (single).
struct WindowSamples
{
    int first;
    int last;
    bool single;
};
WindowSamples windowAround(double position, int h, Window window)
{
    const int p = int(position);
    if (p + h <= Samples && p - h >= 0)
        return {p + window.from, p + window.to, false};
    const int k = std::clamp(p, 0, Samples - 1);
    return {k, k, true};
}

// The ring's extreme sample near each base extremum: over its window, else
// the sample under it. Returns the values in the order of the positions.
template<typename Extreme>
QList<double> valuesNear(const double *s, const QList<double> &positions, int h, Window window, double start,
                         Extreme extreme)
{
    QList<double> values;
    values.reserve(positions.size());
    for (double position : positions) {
        const WindowSamples read = windowAround(position, h, window);
        double value = start;
        if (read.single) {
            value = s[read.first];
        } else {
            for (int k = read.first; k <= read.last; ++k)
                value = extreme(value, s[k]);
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

namespace {

// The base-wave windows of one measurement: the half-width and whether there
// are enough base maxima and minima to use them.
struct RingWindows
{
    const QList<double> &baseMaxima;
    const QList<double> &baseMinima;
    int h = 0;
    bool onMaxima = false;
    bool onMinima = false;
};

// Where the results of one channel's rings go: one entry per ring, appended to
// the channel's lists beforehand so that each ring fills only its own.
struct ChannelEntries
{
    const QList<QList<double>> *ringSignals = nullptr;
    int rings = 0;
    QList<double> *maxValues = nullptr;
    QList<double> *minValues = nullptr;
    double *meanMax = nullptr;
    double *meanMin = nullptr;
    double *amplitude = nullptr;
    double *modulation = nullptr;
};

ChannelEntries appendRingEntries(QList<QList<double>> &maxValues, QList<QList<double>> &minValues,
                                 QList<double> &meanMax, QList<double> &meanMin, QList<double> &amplitude,
                                 QList<double> &modulation, const QList<QList<double>> &channelSignals, int ringCount)
{
    ChannelEntries entries;
    entries.ringSignals = &channelSignals;
    entries.rings = int(std::min<qsizetype>(ringCount, channelSignals.size()));
    if (meanMax.size() < ringCount)
        meanMax.resize(ringCount);
    if (meanMin.size() < ringCount)
        meanMin.resize(ringCount);
    entries.maxValues = appendedEntries(maxValues, entries.rings);
    entries.minValues = appendedEntries(minValues, entries.rings);
    entries.amplitude = appendedEntries(amplitude, entries.rings);
    entries.modulation = appendedEntries(modulation, entries.rings);
    entries.meanMax = meanMax.data();
    entries.meanMin = meanMin.data();
    return entries;
}

// The samples of a ring whose modulation is measured: the list's, or null
// where the ring has none.
const double *ringSamples(const ChannelEntries &entries, int i)
{
    const QList<double> &ring = entries.ringSignals->at(i);
    return ring.size() < Samples ? nullptr : ring.constData();
}

// The mean of a ring's samples (as SiemensStarAnalyzer::signalMean).
double ringMean(const double *s)
{
    double sum = 0;
    for (int k = 0; k < Samples; ++k)
        sum += s[k];
    return sum / Samples;
}

// Ring i of one channel from its samples s (null: the ring has no signal):
// the extreme values near the base extrema, their means, amplitude and
// modulation.
void measureRing(const RingWindows &w, const ChannelEntries &out, int i, const double *s)
{
    if (!s) {
        LogStream(Log::Warning) << "Ring" << i + 1 << "has no signal";
        out.amplitude[i] = 0;
        out.modulation[i] = 0;
        return;
    }
    const int h = w.h;

    // Without base extrema the ring's mean stands for either side.
    QList<double> maxima = w.onMaxima
        ? valuesNear(s, w.baseMaxima, h, maximumWindow(h), -1.0, [](double a, double b) { return std::max(a, b); })
        : QList<double>();
    QList<double> minima = w.onMinima
        ? valuesNear(s, w.baseMinima, h, minimumWindow(h), 99999.0, [](double a, double b) { return std::min(a, b); })
        : QList<double>();
    const double meanOfMax = w.onMaxima ? SiemensStarAnalyzer::signalMean(maxima) : ringMean(s);
    const double meanOfMin = w.onMinima ? SiemensStarAnalyzer::signalMean(minima) : ringMean(s);

    out.meanMax[i] = meanOfMax;
    out.meanMin[i] = meanOfMin;
    const double difference = meanOfMax - meanOfMin;
    out.amplitude[i] = std::max(difference, 0.0);
    out.modulation[i] = difference > 0 ? difference / (meanOfMin + meanOfMax) : 0.0;
    out.maxValues[i] = std::move(maxima);
    out.minValues[i] = std::move(minima);
}

// The positions of the maxima and minima of a ring's own signal from its
// samples, centred on its midrange; [-1] for a ring without a signal (null).
// centred and turning are the calling thread's work space.
void ownExtrema(const double *samples, QList<double> &minima, QList<double> &maxima, std::vector<double> &centred,
                std::vector<int> &turning)
{
    if (!samples) {
        minima = QList<double>{-1.0};
        maxima = QList<double>{-1.0};
        return;
    }
    // A vectorised reduction: a plain loop waits on each comparison, and
    // only the extreme values are wanted, not where they lie. Written as the
    // comparisons the vector min and max make, which the compiler maps onto
    // them (std::min's operand order it does not).
    double lowest = samples[0];
    double highest = samples[0];
#pragma omp simd reduction(min : lowest) reduction(max : highest)
    for (int k = 0; k < Samples; ++k) {
        lowest = samples[k] < lowest ? samples[k] : lowest;
        highest = samples[k] > highest ? samples[k] : highest;
    }
    const double mid = (lowest + highest) / 2;
    centred.resize(Samples);
    double *out = centred.data();
#pragma omp simd
    for (int k = 0; k < Samples; ++k)
        out[k] = samples[k] - mid;
    const std::span<const int> points = SiemensStarAnalyzer::turningPoints(centred.data(), Samples, turning);
    minima = SiemensStarAnalyzer::peaksAt(centred.data(), Samples, points, 0, -1);
    maxima = SiemensStarAnalyzer::peaksAt(centred.data(), Samples, points, 0, +1);
}

RingWindows ringWindowsOf(const SiemensStarAnalyzer &analyzer)
{
    const SiemensStarData &d = *analyzer.data;
    // One thirty-second of a star period on each side, and at least one sample
    // (stars of 113 or more cycles would otherwise get an empty window).
    const bool usable = analyzer.hasUsableCycles();
    return RingWindows{d.baseMaxima, d.baseMinima,
                       usable ? std::max(1, int(3600.0 / (2 * std::floor(d.cycles) * 16))) : 0,
                       usable && d.baseMaxima.size() >= 2, usable && d.baseMinima.size() >= 2};
}

// The sample indices measureRing reads of every ring, increasing: those in
// the windows around the base extrema, or all where a side has none.
std::vector<int> samplesReadBy(const RingWindows &w)
{
    if (!w.onMaxima || !w.onMinima) {
        const std::span<const int> all = allSampleIndices();
        return std::vector<int>(all.begin(), all.end());
    }
    std::vector<bool> read(Samples, false);
    const auto mark = [&](const QList<double> &positions, Window window) {
        for (const double position : positions) {
            const WindowSamples samples = windowAround(position, w.h, window);
            for (int k = samples.first; k <= samples.last; ++k)
                read[std::size_t(k)] = true;
        }
    };
    mark(w.baseMaxima, maximumWindow(w.h));
    mark(w.baseMinima, minimumWindow(w.h));
    std::vector<int> indices;
    for (int k = 0; k < Samples; ++k) {
        if (read[std::size_t(k)])
            indices.push_back(k);
    }
    return indices;
}

} // namespace

void SiemensStarAnalyzer::getRingMTF(QList<QList<double>> &maxValues, QList<QList<double>> &minValues,
                                     QList<double> &meanMax, QList<double> &meanMin, QList<double> &amplitude,
                                     QList<double> &modulation, const QList<QList<double>> &channelSignals)
{
    const RingWindows windows = ringWindowsOf(*this);
    const ChannelEntries entries =
        appendRingEntries(maxValues, minValues, meanMax, meanMin, amplitude, modulation, channelSignals, ringCount);
#pragma omp parallel for schedule(dynamic, RingsPerChunk) if (entries.rings >= MinParallelRings)
    for (int i = 0; i < entries.rings; ++i)
        measureRing(windows, entries, i, ringSamples(entries, i));
}

namespace {

// The windows of one side (maxima or minima) as every ring reads them: the
// base extrema lie at the same samples on each ring.
struct SideWindows
{
    std::vector<int> firsts; // the first sample of each window wider than one
    int width = 0;
    qsizetype positions = 0; // the single ones included
    int sign = 1;            // +1: maxima, -1: minima
    // The row of the inverted normal matrix of the parabola over one
    // window's offsets 0 ... width - 1 that gives its c; none below three
    // samples, which no parabola fits.
    std::optional<cv::Vec3d> curvatureRow;
};

SideWindows sideWindows(const QList<double> &positions, int h, Window window, int sign)
{
    SideWindows side;
    side.width = window.to - window.from + 1;
    side.positions = positions.size();
    side.sign = sign;
    for (double position : positions) {
        const WindowSamples read = windowAround(position, h, window);
        if (!read.single)
            side.firsts.push_back(read.first);
    }
    if (side.width >= 3) {
        cv::Matx33d normal = cv::Matx33d::zeros();
        for (int o = 0; o < side.width; ++o) {
            const cv::Vec3d basis(1, o, double(o) * o);
            normal += basis * basis.t();
        }
        const cv::Matx33d inverse = normal.inv(cv::DECOMP_CHOLESKY);
        side.curvatureRow = cv::Vec3d(inverse(2, 0), inverse(2, 1), inverse(2, 2));
    }
    return side;
}

// How far the windows' extremes lie beyond the level the noise leaves them,
// on average over the positions: each window's extreme less its mean sample,
// less the same of the ring's own shape there. The shape is the parabola
// through the windows' samples laid over each other; the lift it has is the
// rounding of a top that is not flat, which the method's extreme reads
// rightly. A window of one sample lifts nothing, as it lifts meanMax or
// meanMin nowhere.
double extremeBeyondMean(const double *s, const SideWindows &side)
{
    if (side.positions == 0)
        return 0;
    const int width = side.width;
    double sum = 0;
    // The samples' moments against the offsets o from each window's first
    // sample, for the parabola a + b o + c o^2.
    cv::Vec3d right(0, 0, 0);
    for (const int first : side.firsts) {
        double extreme = side.sign * s[first];
        double total = 0;
        for (int o = 0; o < width; ++o) {
            const double v = side.sign * s[first + o];
            extreme = std::max(extreme, v);
            total += v;
            right[1] += o * v;
            right[2] += double(o) * o * v;
        }
        right[0] += total;
        sum += extreme - total / width;
    }
    const int windows = int(side.firsts.size());
    // A top rounded as c o^2 lies -c times the offsets' variance above the
    // window's mean. Read from c alone, the noise left in the parabola
    // averages out; its maximum would keep a share of it.
    double rounding = 0;
    if (windows > 0 && side.curvatureRow)
        rounding = -side.curvatureRow->dot(right) / windows * (double(width) * width - 1) / 12;
    return (sum - windows * rounding) / double(side.positions);
}

} // namespace

QList<double> SiemensStarAnalyzer::ringNoiseLifts(int channel, int first) const
{
    QList<double> lifts;
    if (!data || channel < 0 || channel > 2)
        return lifts;
    const RingWindows w = ringWindowsOf(*this);
    const QList<QList<double>> *rings = analysedRings()[std::size_t(channel)];
    if (!w.onMaxima || !w.onMinima || !rings)
        return lifts;
    const SideWindows maxima = sideWindows(w.baseMaxima, w.h, maximumWindow(w.h), +1);
    const SideWindows minima = sideWindows(w.baseMinima, w.h, minimumWindow(w.h), -1);
    const int count = int(rings->size());
    lifts.resize(count);
    double *lift = lifts.data();
    const int from = std::clamp(first, 0, count);
#pragma omp parallel for schedule(dynamic, RingsPerChunk) if (count - from >= MinParallelRings)
    for (int i = from; i < count; ++i) {
        const QList<double> &ring = rings->at(i);
        lift[i] = ring.size() < Samples
            ? 0.0
            : extremeBeyondMean(ring.constData(), maxima) + extremeBeyondMean(ring.constData(), minima);
    }
    return lifts;
}

void SiemensStarAnalyzer::findCentreMarks(const RingReading *read)
{
    centreMarks.fill(CentreMark());
    if (!hasUsableCycles())
        return;
    const SiemensStarData &d = *data;
    // Finer rings alias: what they show is the pixels', not the print's.
    int firstJudged = 0;
    while (firstJudged < ringCount && ringFrequencyOf(firstJudged) > NyquistFrequency)
        ++firstJudged;
    const std::array<bool, 3> channels = analysedChannels();
    const std::array<const QList<QList<double>> *, 3> rings = analysedRings();
    for (int c = 0; c < 3; ++c) {
        if (!channels[c])
            continue;
        const CentreMark mark = CentreMark::find(d.ringModulation[c], ringStep, d.cycles, firstJudged);
        // A centre clipped flat at the full scale (an overexposed star, its
        // blurred centre brighter than the sensor holds) falls to nothing
        // as a print does, but is no mark. Judged halfway in, clear of the
        // dips the blurred dark sectors still make near the floor.
        const QList<QList<double>> *list = rings[std::size_t(c)];
        if (mark.isFound() && list && mark.floorRing() <= list->size()
            && CentreMark::isClippedFlat(list->at((mark.floorRing() - 1) / 2)))
            continue;
        // Nor is a lens's zero, past which the modulation reads nothing
        // while the rings show the star's contrast reversed.
        if (read && RingCoverage::isLensZero(*read, c, ringStep, mark))
            continue;
        centreMarks[c] = mark;
    }
}

void SiemensStarAnalyzer::getRingModulation()
{
    modulateRings(nullptr);
}

void SiemensStarAnalyzer::getRingModulationAndReading()
{
    if (!data) {
        reading = RingReading();
        return;
    }
    reading = RingReading::prepared(analysedRings(), ringCount, readingCycles());
    modulateRings(&reading);
}

void SiemensStarAnalyzer::modulateRings(RingReading *alsoRead, const RingSampler *sampleWindows)
{
    using D = SiemensStarData;
    if (!data)
        return;
    D &d = *data;
    if (sampleWindows)
        alsoRead = nullptr;

    d.baseMinima = findPeaks(d.baseWave.data(), Samples, 0, -1);
    d.baseMaxima = findPeaks(d.baseWave.data(), Samples, 0, +1);
    if (!hasUsableCycles())
        LogStream(Log::Warning) << "No star cycles on the base ring: every ring gets modulation 0";

    const D::Interpolation chosen = analysedInterpolation();
    const auto &lists = useHomography ? d.ringSignalsHomography : d.ringSignals;
    const std::array<bool, 3> channels = analysedChannels();

    // Every per-ring list gets its entries first; then each ring fills its own
    // in every channel: the windows near the base extrema, and the extrema
    // of the ring's own signal.
    const RingWindows windows = ringWindowsOf(*this);
    std::array<ChannelEntries, 3> entries{};
    std::array<QList<double> *, 3> minimaOut{};
    std::array<QList<double> *, 3> maximaOut{};
    int mostRings = 0;
    for (int c = 0; c < 3; ++c) {
        d.ringMinima[c].clear();
        d.ringMaxima[c].clear();
        if (!channels[c])
            continue;
        entries[c] =
            appendRingEntries(d.ringMaxValues[c], d.ringMinValues[c], d.ringMeanMax[c], d.ringMeanMin[c],
                              d.ringAmplitude[c], d.ringModulation[c], lists[D::signalList(chosen, c)], ringCount);
        // Sampled here, every ring has its samples.
        if (sampleWindows)
            entries[c].rings = ringCount;
        minimaOut[c] = appendedEntries(d.ringMinima[c], entries[c].rings);
        maximaOut[c] = appendedEntries(d.ringMaxima[c], entries[c].rings);
        mostRings = std::max(mostRings, entries[c].rings);
    }
    const std::vector<int> windowIndices = sampleWindows ? samplesReadBy(windows) : std::vector<int>();
    const std::atomic<bool> *stop = candidateStop;
#pragma omp parallel if (mostRings >= MinParallelRings)
    {
        std::vector<double> centred;
        std::vector<int> turning;
        std::vector<double> sampled(sampleWindows ? Samples : 0);
#pragma omp for schedule(dynamic, RingsPerChunk)
        for (int i = 0; i < mostRings; ++i) {
            for (int c = 0; c < 3; ++c) {
                if (i >= entries[c].rings)
                    continue;
                if (sampleWindows) {
                    // An abandoned candidate's results are not read.
                    if (stop && stop->load(std::memory_order_relaxed))
                        break;
                    (*sampleWindows)(i, windowIndices, sampled.data());
                    measureRing(windows, entries[c], i, sampled.data());
                    continue;
                }
                // The passes over the whole ring first: they bring it into the
                // cache that the windows' scattered reads then hit.
                const double *samples = ringSamples(entries[c], i);
                ownExtrema(samples, minimaOut[c][i], maximaOut[c][i], centred, turning);
                if (alsoRead)
                    alsoRead->readEntry(c, i);
                measureRing(windows, entries[c], i, samples);
            }
        }
    }
    // Rings the modulation has no entry for are read all the same.
    if (alsoRead) {
        for (int c = 0; c < 3; ++c) {
            if (alsoRead->hasChannel(c)) {
                for (int i = channels[c] ? entries[c].rings : 0; i < alsoRead->ringCount(); ++i)
                    alsoRead->readEntry(c, i);
            }
        }
    }

    findCentreMarks(alsoRead);
    fillRingFrequencies();

    plotRing = ringCount;
    plotRingFirst = ringCount - 1;
    plotRingLast = ringCount;
}

void SiemensStarAnalyzer::findRingExtrema(int channel, std::span<const int> ringIndices, const RingSampler &sample)
{
    SiemensStarData &d = *data;
    QList<double> *minima = d.ringMinima[channel].data();
    QList<double> *maxima = d.ringMaxima[channel].data();
    const qsizetype entries = std::min(d.ringMinima[channel].size(), d.ringMaxima[channel].size());
    const int rings = int(ringIndices.size());
    const std::atomic<bool> *stop = candidateStop;
#pragma omp parallel if (rings >= MinParallelRings)
    {
        std::vector<double> samples(Samples);
        std::vector<double> centred;
        std::vector<int> turning;
#pragma omp for schedule(dynamic, RingsPerChunk)
        for (int n = 0; n < rings; ++n) {
            const int i = ringIndices[std::size_t(n)];
            if (i < 0 || i >= entries || (stop && stop->load(std::memory_order_relaxed)))
                continue;
            sample(i, allSampleIndices(), samples.data());
            ownExtrema(samples.data(), minima[i], maxima[i], centred, turning);
        }
    }
}

std::array<const QList<QList<double>> *, 3> SiemensStarAnalyzer::analysedRings() const
{
    using D = SiemensStarData;
    const D &d = *data;
    const auto &lists = useHomography ? d.ringSignalsHomography : d.ringSignals;
    const D::Interpolation chosen = analysedInterpolation();
    const std::array<bool, 3> channels = analysedChannels();
    std::array<const QList<QList<double>> *, 3> rings{};
    for (int c = 0; c < 3; ++c) {
        if (channels[c])
            rings[c] = &lists[D::signalList(chosen, c)];
    }
    return rings;
}

void SiemensStarAnalyzer::fillRingFrequencies()
{
    SiemensStarData &d = *data;
    // Only rings with a usable star frequency below the limit get one, and
    // none inside a printed centre mark of any channel.
    int leftOut = 0;
    for (const CentreMark &mark : centreMarks) {
        if (mark.canBeLeftOut(ringCount))
            leftOut = std::max(leftOut, mark.ringsLeftOut());
    }
    for (int c = 0; c < 3; ++c) {
        d.ringFrequency[c].clear();
        if (!hasUsableCycles())
            continue;
        for (int k = leftOut; k < d.ringAmplitude[c].size(); ++k) {
            const double f = ringFrequencyOf(k);
            if (f < d.frequencyLimit)
                d.ringFrequency[c].append(f);
        }
    }
}

int SiemensStarAnalyzer::readingCycles() const
{
    return hasUsableCycles() ? int(std::lround(data->cycles)) : 0;
}

void SiemensStarAnalyzer::readRings()
{
    if (!data) {
        reading = RingReading();
        return;
    }
    reading = RingReading::read(analysedRings(), ringCount, readingCycles());
}
