#include "engine/SiemensStarAnalyzer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Pairing costs a few microseconds per ring, and the threads are still awake
// from the 2-D map before it: fewer rings cost less than sharing them out.
constexpr int MinParallelRings = 128;

} // namespace

int SiemensStarAnalyzer::nearestPosition(const QList<double> &list, double x)
{
    int best = -1;
    double bestDistance = 0;
    for (int k = 0; k < list.size(); ++k) {
        const double distance = std::abs(list.at(k) - x);
        if (best < 0 || distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// Extremum positions as the peak search gives them: increasing and finite.
bool isSortedFinite(const QList<double> &list)
{
    return std::all_of(list.cbegin(), list.cend(), [](double v) { return std::isfinite(v); })
        && std::is_sorted(list.cbegin(), list.cend());
}

// The value of a sorted, finite, non-empty list nearest to x, as
// nearestPosition picks it: one of the two around x's place, the lower on a
// tie (it comes first).
double nearestSortedValue(const QList<double> &list, double x)
{
    const auto above = std::lower_bound(list.cbegin(), list.cend(), x);
    if (above == list.cbegin())
        return *above;
    const double below = *(above - 1);
    if (above == list.cend())
        return below;
    return std::abs(*above - x) < std::abs(below - x) ? *above : below;
}

} // namespace

QList<std::pair<double, double>> SiemensStarAnalyzer::pairExtrema(const QList<double> &base, const QList<double> &ring)
{
    QList<std::pair<double, double>> pairs;
    // Each extremum of the shorter list with the nearest of the longer.
    const bool baseShorter = base.size() < ring.size();
    const QList<double> &shorter = baseShorter ? base : ring;
    const QList<double> &longer = baseShorter ? ring : base;
    if (shorter.isEmpty())
        return pairs;
    pairs.reserve(shorter.size());
    const bool sorted = isSortedFinite(longer);
    for (const double x : shorter) {
        const double nearest =
            sorted && std::isfinite(x) ? nearestSortedValue(longer, x) : longer.at(nearestPosition(longer, x));
        pairs.append(baseShorter ? std::pair{x, nearest} : std::pair{nearest, x});
    }
    return pairs;
}

bool SiemensStarAnalyzer::phaseShiftReads(int ringIndex) const
{
    // The outermost ring, which carries the base wave, is left out.
    if (!data || ringIndex < 0 || ringIndex > ringCount - 2)
        return false;
    const QList<double> &modulation = data->normModulation[SiemensStarData::Green];
    return ringIndex < modulation.size() && modulation.at(ringIndex) > 0.19 && modulation.at(ringIndex) < 0.81;
}

void SiemensStarAnalyzer::getPhaseShift()
{
    for (auto &list : phaseExtrema)
        list.clear();
    if (!data)
        return;
    SiemensStarData &d = *data;

    // One entry per ring in every list first; each ring then fills its own.
    const int rings = std::max(ringCount, 0);
    std::array<QList<std::pair<double, double>> *, 6> pairs{};
    for (int list = 0; list < 6; ++list) {
        phaseExtrema[list].resize(rings);
        pairs[list] = phaseExtrema[list].data();
    }
#pragma omp parallel for schedule(dynamic, 4) if (rings >= MinParallelRings)
    for (int k = 0; k < rings; ++k) {
        for (int c = 0; c < 3; ++c) {
            const QList<double> none;
            const QList<double> &maxima = k < d.ringMaxima[c].size() ? d.ringMaxima[c].at(k) : none;
            const QList<double> &minima = k < d.ringMinima[c].size() ? d.ringMinima[c].at(k) : none;
            pairs[2 * c][k] = pairExtrema(d.baseMaxima, maxima);
            pairs[2 * c + 1][k] = pairExtrema(d.baseMinima, minima);
        }
    }

    d.phaseShift = {100.0, 100.0, 100.0};
    const double cycles = d.cycles;
    const double wholeCycles = std::trunc(cycles);
    // Three quarters of half a star period, in tenths of a degree.
    const double tolerance = 3600.0 / (2 * cycles) * 0.75;
    const QList<double> &modulation = d.normModulation[SiemensStarData::Green];
    const auto &greenMaxima = phaseExtrema[2];
    const auto &greenMinima = phaseExtrema[3];

    int averaged = 0;
    for (int k = 0; k <= ringCount - 2; ++k) {
        if (!phaseShiftReads(k))
            continue;
        double mean = 0;
        int count = 0;
        bool ran = false;
        auto take = [&](const QList<std::pair<double, double>> &pairs) {
            if (!(wholeCycles > std::abs(pairs.size() - cycles)))
                return;
            ran = true;
            for (const auto &[basePosition, ringPosition] : pairs) {
                const double offset = std::abs(basePosition - ringPosition);
                if (offset < tolerance) {
                    mean = (mean * count + offset) / (count + 1);
                    ++count;
                }
            }
        };
        take(greenMaxima.at(k));
        take(greenMinima.at(k));
        // A ring none of whose pairs lies within the tolerance has no offset
        // to contribute; counting it as 0 would reward the worst rings.
        if (ran && count > 0) {
            d.phaseShift[1] = (averaged * d.phaseShift[1] + mean) / (averaged + 1);
            ++averaged;
        }
    }
    if (modulation.isEmpty())
        d.phaseShift[0] = 0;
}
