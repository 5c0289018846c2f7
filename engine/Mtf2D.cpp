#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
constexpr int HalfTurn = Samples / 2;

// Shift h (tenths of a degree) that brings a direction to the half turn:
// 1800 - round(10 x angle).
int shiftOfAngle(double angle)
{
    return HalfTurn - int(std::lround(10.0 * angle));
}

// How far an extremum at position m lies from the half turn once shifted by
// h, across the ring's seam; infinite for a position outside the ring (the
// -1 of a signal without extrema).
double shiftedDistance(double m, int h)
{
    if (!(m >= 0 && m < Samples))
        return std::numeric_limits<double>::infinity();
    double p = m + h;
    if (h > 0) {
        if (p >= Samples)
            p -= Samples;
    } else if (p <= 0) {
        p += Samples;
    }
    return std::abs(p - HalfTurn);
}

// Index of the extremum whose shifted position lies closest to the half turn
// (the first on ties): the extremum nearest to the direction of shift h.
// Positions outside the ring (the -1 of a signal without extrema) take no
// part; -1 when none is left.
int nearestExtremum(const QList<double> &positions, int h)
{
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int k = 0; k < positions.size(); ++k) {
        const double distance = shiftedDistance(positions.at(k), h);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return best;
}

// The extremum nearest to the direction of shift h, as nearestExtremum finds
// it, from the positions sorted increasingly (the base wave's): only the
// neighbours of the direction's place among them, and the first and last
// (across the seam), can be nearest; nearestExtremum decides among those.
int nearestSortedExtremum(const QList<double> &positions, int h)
{
    const int n = int(positions.size());
    // h is whole: the target is too, and exact in integers.
    const double target = double((HalfTurn - h + Samples) % Samples);
    const int at = int(std::lower_bound(positions.cbegin(), positions.cend(), target) - positions.cbegin());
    // The candidates in increasing order, each once, as nearestExtremum
    // meets them (the first wins a tie).
    const std::array<int, 5> indices{0, at - 1, at, at + 1, n - 1};
    int best = -1;
    int last = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const int k : indices) {
        if (k < 0 || k >= n || k <= last)
            continue;
        last = k;
        const double distance = shiftedDistance(positions.at(k), h);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return best;
}

// The nearest base maximum and minimum (as sample indices) for every shift
// -1800 ... 1800, so that each cell of the map costs a lookup instead of a
// pass over both extremum lists.
struct ExtremumTable
{
    std::vector<int> maxSample;
    std::vector<int> minSample;
    bool usable = false;

    ExtremumTable(const QList<double> &maxima, const QList<double> &minima)
        : maxSample(Samples + 1, -1)
        , minSample(Samples + 1, -1)
    {
        usable = nearestExtremum(maxima, 0) >= 0 && nearestExtremum(minima, 0) >= 0;
        if (!usable)
            return;
        const bool sorted =
            std::is_sorted(maxima.cbegin(), maxima.cend()) && std::is_sorted(minima.cbegin(), minima.cend());
        const auto nearest = [sorted](const QList<double> &positions, int h) {
            return sorted ? nearestSortedExtremum(positions, h) : nearestExtremum(positions, h);
        };
        for (int h = -HalfTurn; h <= HalfTurn; ++h) {
            maxSample[h + HalfTurn] = int(maxima.at(nearest(maxima, h)));
            minSample[h + HalfTurn] = int(minima.at(nearest(minima, h)));
        }
    }
};

// The distinct pairs of base maximum and minimum that the shifts meet (a few
// per star cycle), and each shift's pair: a ring's modulation is taken once
// per pair, and a cell of the map looks it up instead of reading two samples
// scattered over the rings.
struct ExtremumPairs
{
    std::vector<int> pairOf;
    std::vector<int> maxSample;
    std::vector<int> minSample;

    explicit ExtremumPairs(const ExtremumTable &table)
        : pairOf(table.maxSample.size(), -1)
    {
        if (!table.usable)
            return;
        // The pair changes only where a nearest extremum does: the runs of
        // equal pairs are few, and sorting them gives the distinct pairs.
        const auto pairAt = [&table](std::size_t h) { return std::pair{table.maxSample[h], table.minSample[h]}; };
        std::vector<std::size_t> runStarts;
        for (std::size_t h = 0; h < pairOf.size(); ++h) {
            if (h == 0 || pairAt(h) != pairAt(h - 1))
                runStarts.push_back(h);
        }
        std::vector<std::pair<int, int>> distinct;
        distinct.reserve(runStarts.size());
        for (const std::size_t h : runStarts)
            distinct.push_back(pairAt(h));
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (const auto &[max, min] : distinct) {
            maxSample.push_back(max);
            minSample.push_back(min);
        }
        runStarts.push_back(pairOf.size());
        for (std::size_t run = 0; run + 1 < runStarts.size(); ++run) {
            const int index =
                int(std::lower_bound(distinct.begin(), distinct.end(), pairAt(runStarts[run])) - distinct.begin());
            std::fill(pairOf.begin() + std::ptrdiff_t(runStarts[run]),
                      pairOf.begin() + std::ptrdiff_t(runStarts[run + 1]), index);
        }
    }

    int count() const { return int(maxSample.size()); }
};

} // namespace

// The ring and the shift (as an index into an ExtremumTable) of every cell
// (j, i) of a map of n rings, held for one quadrant, |j| and |i| up to n, once
// for each of the four sign pairs; a map of the same size takes them again,
// as the angles cost more than the cells.
struct Mtf2DGeometry
{
    static_assert(SiemensStarAnalyzer::MaxRingCount * 1.415 < 32767 && Samples < 32767, "16-bit cells");
    int n = 0;
    std::vector<std::int16_t> ring;                  // round(|(j, i)|)
    std::array<std::vector<std::int16_t>, 4> shifts; // by quadrantOf(j, i)

    explicit Mtf2DGeometry(int size)
        : n(size)
        , ring(std::size_t(size + 1) * std::size_t(size + 1))
    {
        for (auto &list : shifts)
            list.resize(ring.size());
#pragma omp parallel for schedule(dynamic, 16) if (size >= 128)
        for (int b = 0; b <= n; ++b) {
            for (int a = 0; a <= n; ++a) {
                const std::size_t at = std::size_t(b) * std::size_t(n + 1) + std::size_t(a);
                const double r = std::sqrt(double(a) * a + double(b) * b);
                ring[at] = std::int16_t(std::lround(r));
                for (int q = 0; q < 4; ++q) {
                    const int j = q % 2 == 1 ? a : -a;
                    const int i = q < 2 ? b : -b;
                    const double angle = SiemensStarAnalyzer::directionAngle(j, i);
                    shifts[std::size_t(q)][at] = std::int16_t(shiftOfAngle(angle) + HalfTurn);
                }
            }
        }
    }

    // 0: i >= 0, j <= 0; 1: i >= 0, j > 0; 2: i < 0, j <= 0; 3: i < 0, j > 0.
    static int quadrantOf(int j, int i)
    {
        return (i < 0 ? 2 : 0) + (j > 0 ? 1 : 0);
    }
    std::size_t at(int j, int i) const
    {
        return std::size_t(std::abs(i)) * std::size_t(n + 1) + std::size_t(std::abs(j));
    }
};

namespace {

// The image-plane green signal lists of an interpolation.
const QList<QList<double>> &greenSignals(const SiemensStarData &d, SiemensStarData::Interpolation chosen)
{
    return d.ringSignals[SiemensStarData::signalList(chosen, SiemensStarData::Green)];
}

// (Smax - Smin) / (Smax + Smin) / n; false when the sums leave it undefined.
bool modulationOf(double sMax, double sMin, double n, double &value)
{
    const double sum = sMax + sMin;
    if (!(sum > 0))
        return false;
    value = (sMax - sMin) / sum / n;
    return std::isfinite(value);
}

} // namespace

double SiemensStarAnalyzer::directionAngle(int j, int i)
{
    if (j == 0)
        return i > 0 ? 180.0 : 0.0;
    if (i == 0)
        return j < 0 ? 90.0 : 270.0;
    const double f = std::acos(-i / std::sqrt(double(j) * j + double(i) * i)) * 180.0 / 3.141592653589793;
    return j > 0 ? 360.0 - f : f;
}

double SiemensStarAnalyzer::modulationAtDirection(int j, int i, int r) const
{
    return modulationAtAngle(directionAngle(j, i), r);
}

double SiemensStarAnalyzer::modulationAtAngle(double angle, int r) const
{
    if (!data || !std::isfinite(angle))
        return -1;
    const SiemensStarData &d = *data;
    const double n = nFactor[SiemensStarData::Green];
    if (!std::isfinite(n) || !(n > 0))
        return -1;
    const QList<QList<double>> &greenLists = greenSignals(d, analysedInterpolation());
    if (r < 1 || r > greenLists.size() || greenLists.at(r - 1).size() < Samples)
        return -1;
    angle = std::fmod(angle, 360.0);
    const int h = shiftOfAngle(angle < 0 ? angle + 360.0 : angle);
    const int kMax = nearestExtremum(d.baseMaxima, h);
    const int kMin = nearestExtremum(d.baseMinima, h);
    if (kMax < 0 || kMin < 0)
        return -1;
    const QList<double> &s = greenLists.at(r - 1);
    double value = 0;
    if (!modulationOf(s.at(int(d.baseMaxima.at(kMax))), s.at(int(d.baseMinima.at(kMin))), n, value))
        return -1;
    return value;
}

bool SiemensStarAnalyzer::getMTF2D()
{
    if (!data)
        return false;
    SiemensStarData &d = *data;
    const int n = std::max(0, ringCount);
    const int side = 2 * n + 1;

    const ExtremumTable table(d.baseMaxima, d.baseMinima);
    if (!mtf2DGeometry || mtf2DGeometry->n != n)
        mtf2DGeometry = std::make_shared<const Mtf2DGeometry>(n);
    const Mtf2DGeometry &geometry = *mtf2DGeometry;
    const double nGreen = nFactor[SiemensStarData::Green];
    const QList<QList<double>> &greenLists = greenSignals(d, analysedInterpolation());
    std::vector<const double *> rings(n + 1, nullptr);
    for (int r = 1; r <= n && r <= greenLists.size(); ++r) {
        if (greenLists.at(r - 1).size() >= Samples)
            rings[r] = greenLists.at(r - 1).constData();
    }

    const bool usable = table.usable && std::isfinite(nGreen) && nGreen > 0 && n > 0;
    if (!usable) {
        LogStream(Log::Warning) << "No 2-D MTF: the base wave has no extrema, or the green n-factor" << nGreen
                                << "is unusable";
    }

    // Small maps cost less than waking the threads.
    const bool parallel = side >= 256;
    constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();
    // Every ring's modulation at every pair of base extrema, NaN where it is
    // undefined or the ring has no signal.
    const ExtremumPairs pairs(table);
    const int pairCount = pairs.count();
    std::vector<double> ringValues(usable ? std::size_t(n + 1) * std::size_t(pairCount) : 0, NoValue);
    if (usable) {
#pragma omp parallel for schedule(dynamic, 16) if (parallel)
        for (int r = 1; r <= n; ++r) {
            const double *s = rings[r];
            if (!s)
                continue;
            double *values = ringValues.data() + std::size_t(r) * std::size_t(pairCount);
            for (int p = 0; p < pairCount; ++p) {
                double v = 0;
                if (modulationOf(s[pairs.maxSample[std::size_t(p)]], s[pairs.minSample[std::size_t(p)]], nGreen, v))
                    values[p] = v;
            }
        }
    }

    // M, the largest modulation of any cell, first: a pass over the cells'
    // rings and shifts alone, so that one pass then writes each cell's
    // M - v. The quadrants' tables hold every cell of the map (the axes
    // twice, with the same shift); a maximum does not depend on the order.
    double M = std::numeric_limits<double>::min();
    bool anyMeasured = false;
    const int *pairOf = pairs.pairOf.data();
    const double *values = ringValues.data();
    const auto valueOf = [n, pairCount, pairOf, values](int r, int h) {
        return r >= 1 && r <= n ? values[std::size_t(r) * std::size_t(pairCount) + std::size_t(pairOf[h])] : NoValue;
    };
    if (usable) {
#pragma omp parallel for schedule(dynamic, 16) reduction(max : M) reduction(|| : anyMeasured) if (parallel)
        for (int b = 0; b <= n; ++b) {
            const std::size_t row = geometry.at(0, b);
            const std::int16_t *ringsOf = geometry.ring.data() + row;
            for (int q = 0; q < 4; ++q) {
                const std::int16_t *shifts = geometry.shifts[std::size_t(q)].data() + row;
                for (int a = 0; a <= n; ++a) {
                    const double v = valueOf(ringsOf[a], shifts[a]);
                    if (!std::isnan(v)) {
                        M = std::max(M, v);
                        anyMeasured = true;
                    }
                }
            }
        }
    }
    if (usable && !anyMeasured)
        LogStream(Log::Warning) << "No 2-D MTF: no ring has a green signal to measure";

    // Each cell is M - v, 0 where it has no value (outside the disc, or its
    // ring has no signal); the centre gets M below. The last map's rows are
    // written over where they fit.
    QList<QList<double>> map = std::move(spareMtf2D);
    spareMtf2D = QList<QList<double>>();
    map.resize(side);
    QList<double> *rows = map.data();
#pragma omp parallel for schedule(dynamic, 16) if (parallel)
    for (int row = 0; row < side; ++row) {
        QList<double> &values = rows[row];
        if (values.size() != side || !values.isDetached())
            values = QList<double>(side, 0.0);
        double *cells = values.data();
        if (!usable) {
            std::fill(cells, cells + side, 0.0);
            continue;
        }
        // Row i holds the cells (j, i), j = -n ... n: those of j <= 0 at
        // |j| = n ... 0 in one quadrant's table, those of j > 0 at 1 ... n in
        // the next (Mtf2DGeometry::quadrantOf).
        const int i = n - row;
        const std::size_t at = geometry.at(0, i);
        const std::int16_t *ringsOf = geometry.ring.data() + at;
        const std::size_t left = std::size_t(Mtf2DGeometry::quadrantOf(0, i));
        const std::int16_t *leftShifts = geometry.shifts[left].data() + at;
        const std::int16_t *rightShifts = geometry.shifts[left + 1].data() + at;
        const auto cellOf = [M](double v) { return std::isnan(v) ? 0.0 : M - v; };
        for (int a = n; a >= 0; --a)
            cells[n - a] = cellOf(valueOf(ringsOf[a], leftShifts[a]));
        for (int a = 1; a <= n; ++a)
            cells[n + a] = cellOf(valueOf(ringsOf[a], rightShifts[a]));
    }
    d.mtf2D = std::move(map);
    if (anyMeasured)
        d.mtf2D[n][n] = M;
    return anyMeasured;
}
