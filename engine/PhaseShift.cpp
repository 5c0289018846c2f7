#include "engine/SiemensStarAnalyzer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Pairing costs a few microseconds per ring: fewer rings cost less than
// waking the threads, which on a busy machine may take milliseconds.
constexpr int MinParallelRings = 512;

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

QList<std::pair<double, double>> SiemensStarAnalyzer::pairExtrema(const QList<double> &base, const QList<double> &ring)
{
    QList<std::pair<double, double>> pairs;
    if (base.size() < ring.size()) {
        pairs.reserve(base.size());
        for (double b : base)
            pairs.append({b, ring.at(nearestPosition(ring, b))});
    } else if (!ring.isEmpty()) {
        pairs.reserve(ring.size());
        for (double r : ring)
            pairs.append({base.at(nearestPosition(base, r)), r});
    }
    return pairs;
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
        const bool modulated = k < modulation.size() && modulation.at(k) > 0.19 && modulation.at(k) < 0.81;
        double mean = 0;
        int count = 0;
        bool ran = false;
        auto take = [&](const QList<std::pair<double, double>> &pairs) {
            if (!(wholeCycles > std::abs(pairs.size() - cycles)) || !modulated)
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
