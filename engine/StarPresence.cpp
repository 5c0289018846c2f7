/*
 * Judges whether a star surrounds a point by sampling the green channel on concentric probe rings
 * and passing their harmonics to StarEvidence. The sampled rings feed a search for the strongest
 * spectral peak, and that cycle count is judged first. Where it shows no star, the count of
 * sectors the rings cross gets a second try. The result keeps the probes, so profileAt can later
 * read them at another cycle count without the image. Cycle counts, offset and profiles are filled
 * in only for a star, and the queries rely on their staying zero or empty otherwise.
 */
#include "engine/StarPresence.h"

#include "engine/MethodConstants.h"
#include "engine/PixelIndex.h"
#include "engine/RingCircle.h"
#include "engine/SiemensStarData.h"
#include "engine/Stencils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
constexpr int Green = SiemensStarData::Green;
// The image must hold this many pixels around the point.
constexpr double MinReach = 8;
// Every so many probe rings one is searched for the star's spectral peak:
// the star shows on many neighbouring rings.
constexpr int PeakSearchStride = 4;
// The probe rings that read the centre keep this share of the strongest
// fundamental: the star's sectors, not its surround or blurred centre.
constexpr double OffsetShare = 0.5;

// The green values of the ring of radius r around c, bilinear between pixel
// centres at integer + 0.5, and its modulation (max - min) / (max + min).
double sampleGreen(const cv::Mat &rgb, const cv::Point2d &c, double r, double *out)
{
    const RingDirections &d = ringDirections();
    const int channels = rgb.channels();
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (int k = 0; k < Samples; ++k) {
        const double x = c.x - r * d.sine[std::size_t(k)];
        const double y = c.y + r * d.cosine[std::size_t(k)];
        // The column whose centre lies at or left of x: x = 10.2 gives ox = 9, whose centre is
        // 9.5, and the weight tx = 0.7.
        const double ox = std::floor(x - 0.5);
        const double oy = std::floor(y - 0.5);
        const double tx = x - (ox + 0.5);
        const double ty = y - (oy + 0.5);
        const int x0 = PixelIndex::clampIndex(ox, rgb.cols);
        const int x1 = PixelIndex::clampIndex(ox + 1, rgb.cols);
        const auto *top = rgb.ptr<std::uint16_t>(PixelIndex::clampIndex(oy, rgb.rows)) + Green;
        const auto *bottom = rgb.ptr<std::uint16_t>(PixelIndex::clampIndex(oy + 1, rgb.rows)) + Green;
        const double v = Stencil::bilinear(top[x0 * channels], bottom[x0 * channels], top[x1 * channels],
                                           bottom[x1 * channels], tx, ty);
        out[k] = v;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // An all-black ring reads as no modulation instead of dividing zero by zero.
    return highest + lowest > 0 ? (highest - lowest) / (highest + lowest) : 0.0;
}

// The cycles the strong probe rings cross, their median.
int medianCrossed(const RingReading &reading)
{
    if (!reading.hasCrossings())
        return 0;
    double top = 0;
    for (int k = 0; k < reading.ringCount(); ++k)
        top = std::max(top, std::abs(reading.at(Green, k).fundamental));
    std::vector<int> counts;
    for (int k = 0; k < reading.ringCount(); ++k) {
        // Strength is measured at the cycles of this reading, so a strongest fundamental of 800
        // admits rings from 400 up, and of those only the ones with steady crossings.
        if (std::abs(reading.at(Green, k).fundamental) >= OffsetShare * top && reading.crossings(k).steady)
            counts.push_back(reading.crossings(k).cycles);
    }
    if (counts.empty())
        return 0;
    // Of an even number of counts the upper middle one is taken: 36, 36, 38, 40 gives 38.
    const auto middle = counts.begin() + std::ptrdiff_t(counts.size() / 2);
    std::nth_element(counts.begin(), middle, counts.end());
    return *middle;
}

} // namespace

StarPresence StarPresence::judge(const cv::Mat &rgb, const cv::Point2d &point)
{
    StarPresence presence;
    if (rgb.empty() || rgb.dims != 2 || rgb.depth() != CV_16U || rgb.channels() < 3 || rgb.cols < 2 || rgb.rows < 2
        || !std::isfinite(point.x) || !std::isfinite(point.y))
        return presence;
    // The largest circle whose bilinear samples stay on the pixels.
    const double reach = std::min({point.x, point.y, rgb.cols - point.x, rgb.rows - point.y}) - 1;
    // A point outside the image has a negative reach and is turned away here too. From here on
    // there are at least 8 rings, so the peak list below is never empty.
    if (!(reach >= MinReach))
        return presence;
    // Rings lie at least a pixel apart and the last has radius reach: a reach of 100.7 gives 100
    // rings 1.007 apart, one of 1000 gives 256 rings about 3.9 apart.
    const int rings = std::min(MaxProbeRings, int(reach));
    const double step = reach / rings;
    // The rows begin as implicitly shared copies of one list; the non-const data() in the loop
    // detaches each, so every ring gets a buffer of its own.
    QList<QList<double>> probes(rings, QList<double>(Samples));
    QList<double> modulation(rings);
#pragma omp parallel for schedule(dynamic, 4)
    for (int k = 0; k < rings; ++k)
        modulation[k] = sampleGreen(rgb, point, (k + 1) * step, probes[k].data());

    // Rounded up so that the outermost rings are searched as well: 10 rings give three searches,
    // on rings 2, 6 and, held to the last, 9.
    std::vector<std::pair<int, double>> peaks(std::size_t((rings + PeakSearchStride - 1) / PeakSearchStride));
#pragma omp parallel for schedule(dynamic, 2)
    for (int i = 0; i < int(peaks.size()); ++i)
        peaks[std::size_t(i)] = StarEvidence::strongestHarmonic(
            probes[std::min(rings - 1, i * PeakSearchStride + PeakSearchStride / 2)], StarEvidence::MinCycles);
    const auto strongest =
        std::max_element(peaks.begin(), peaks.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    int cycles = strongest->first;

    RingReading reading = RingReading::readGreen(probes, rings, cycles);
    StarEvidence evidence = StarEvidence::judge(reading, rings, modulation, step);
    const int crossed = medianCrossed(reading);
    // A crossed count close to the peak's would only repeat the first judgement, so it must differ
    // by more than the tolerance.
    if (evidence.verdict() != StarEvidence::Verdict::Star && crossed >= StarEvidence::MinCycles
        && std::abs(crossed - cycles) > StarEvidence::CycleTolerance * crossed) {
        RingReading counted = RingReading::readGreen(probes, rings, crossed);
        StarEvidence judged = StarEvidence::judge(counted, rings, modulation, step);
        if (judged.verdict() == StarEvidence::Verdict::Star) {
            // Evidence, reading and cycles change together, as the offset and profiles below must
            // belong to the count that was judged a star. A failed second try leaves the first
            // evidence standing.
            evidence = judged;
            reading = std::move(counted);
            cycles = crossed;
        }
    }
    presence.m_evidence = evidence;
    presence.m_step = step;
    presence.m_probes = std::move(probes);
    if (evidence.verdict() != StarEvidence::Verdict::Star)
        return presence;
    presence.m_cycles = cycles;
    presence.m_spectralCycles = strongest->first;
    presence.m_crossedCycles = crossed;
    presence.m_offset = CentreOffset::read(reading, Green, step, 0, rings, OffsetShare);
    presence.m_modulation.resize(rings);
    presence.m_amplitude.resize(rings);
    for (int k = 0; k < rings; ++k) {
        const RingFigures &f = reading.at(Green, k);
        // A mean of 1000 with a fundamental of magnitude 150 gives amplitude 300 and modulation
        // 0.3.
        presence.m_amplitude[k] = 2 * std::abs(f.fundamental);
        presence.m_modulation[k] = f.mean > 0 ? presence.m_amplitude[k] / f.mean : 0.0;
    }
    return presence;
}

bool StarPresence::showsCycles(int peak, int crossed) const
{
    // With 36 cycles, a spectral peak of 28 and 36 crossed, peaks of 36 and 28 pass by themselves,
    // while 31 passes only on a ring that crosses exactly 36.
    return m_cycles > 0 && peak > 0
        && (peak == m_cycles || peak == m_spectralCycles || (crossed > 0 && crossed == m_crossedCycles));
}

RingCoverage::WholeStar StarPresence::profileAt(int cycles) const
{
    RingCoverage::WholeStar star{{}, {}, m_step};
    if (cycles == m_cycles) {
        star.modulation = m_modulation;
        star.amplitude = m_amplitude;
        return star;
    }
    star.modulation = QList<double>(m_probes.size(), 0.0);
    star.amplitude = QList<double>(m_probes.size(), 0.0);
    // An empty stored modulation means no star was found, and the profile stays zero on every
    // probe ring.
    if (cycles < 1 || m_modulation.isEmpty())
        return star;
    const RingReading reading = RingReading::read({nullptr, &m_probes, nullptr}, int(m_probes.size()), cycles, false);
    for (int k = 0; k < star.modulation.size(); ++k) {
        const RingFigures &f = reading.at(Green, k);
        star.amplitude[k] = 2 * std::abs(f.fundamental);
        star.modulation[k] = f.mean > 0 ? star.amplitude[k] / f.mean : 0.0;
    }
    return star;
}
