#pragma once

#include "engine/SiemensStarData.h"

#include <QList>

#include <array>
#include <complex>
#include <vector>

// One ring of one channel as the judgements see it. Its harmonics are its
// Fourier coefficients at whole cycles per revolution, taken of the ring less
// its mean and scaled so that a cosine of amplitude a gives a / 2 (0 where
// not read, or beyond the ring's highest).
struct RingFigures
{
    double mean = 0;
    double variance = 0; // of the samples about their mean
    // Light falling across the star (a gradient, vignetting) puts its
    // power at one cycle; nothing of a star lies there.
    std::complex<double> first;
    // The star's cycles N and the side bands a centre off the rings' turns
    // the fundamental's phase into.
    std::complex<double> lower;       // N - 1
    std::complex<double> fundamental; // N
    std::complex<double> upper;       // N + 1
    // Unequal sectors put power at 2N; sharp sectors keep a square wave's
    // third harmonic at 3N.
    std::complex<double> second;
    std::complex<double> third;
    // A chart seen at a tilt turns the fundamental's phase twice around the
    // ring: side bands at N - 2 and N + 2.
    std::complex<double> lower2;
    std::complex<double> upper2;
    // Bars printed through the centre, one line (2) or a cross (4), put
    // their power at every multiple of their count.
    std::complex<double> axial; // 2
    std::complex<double> cross; // 4
    bool sampled = false;       // false for a ring without its samples
};

// How a green ring crosses its mean by more than a hysteresis, counted at a
// half, a quarter and three quarters of its deviation: clean edges cross all
// three at once, noise crosses the narrow ones more often.
struct RingCrossings
{
    // The ring less its first harmonic, by shares of that deviation.
    int cycles = 0;          // half the crossings at a half
    bool steady = false;     // the counts at a quarter and three quarters differ by at most one cycle
    double regularShare = 0; // of the gaps between the crossings at a half, those of the star's half period
    // The ring as it is, by shares of its own deviation.
    int rawCycles = 0;
    bool rawSteady = false;
    // How much the raw crossings at a half gather on one line through the
    // centre: 1 when all lie on two opposite points, 0 when they spread evenly
    // or in four directions.
    double rawAxis = 0;
};

// What the rings of one measurement show, read once after they are sampled:
// per ring and channel the mean, the varying power and the harmonics the
// judgements read (green all of them; red and blue the side bands, the
// fundamental, 2N, 3N and the bars', which the chart's traces read), and for
// green how each ring crosses its mean.
// Every judgement of the measurement (the star's evidence, the printed mark,
// the chart's traces, the centre) works from it instead of passing over the
// samples again. A few passes over each ring's samples, the rings in
// parallel; holds no shared state: any thread.
class RingReading
{
public:
    static constexpr int Samples = SiemensStarData::SamplesPerRing;
    // A gap between crossings counts as the star's half period within this
    // share of it (StarEvidence says why).
    static constexpr double RegularGapTolerance = 0.3;

    // rings: each channel's ring samples, ring k + 1 at index k (null: the
    // channel is not read); the first ringCount rings are read, a ring
    // shorter than Samples counts as not sampled. cycles: the star's cycles
    // N (below 1: none, and only the means and powers are read). The
    // crossings need the star's half period: they are read for green where
    // crossingsOfGreen is set.
    static RingReading read(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, int cycles,
                            bool crossingsOfGreen = true);
    // The same reading with its entries left to readEntry, so that a pass
    // over the rings for another purpose reads each while its samples are
    // at hand; entries never read stay "not sampled".
    static RingReading prepared(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, int cycles,
                                bool crossingsOfGreen = true);
    // Reads ring index k of a channel; distinct entries from any threads.
    void readEntry(int channel, int ringIndex);
    // Channel c read again from other samples (a channel sampled around its
    // own centre), at the reading's cycles; the other channels stay.
    void rereadChannel(int channel, const QList<QList<double>> &rings);
    // Green alone, from one list of rings.
    static RingReading readGreen(const QList<QList<double>> &rings, int ringCount, int cycles);

    // The samples at which a green ring whose figures are f crosses its mean
    // where RingCrossings counts it (less its first harmonic, at a half of
    // its deviation), in order around the ring; none for a flat ring.
    static std::vector<int> crossingSamples(const QList<double> &ring, const RingFigures &f);

    int cycles() const { return m_cycles; }
    int ringCount() const { return m_ringCount; }
    bool hasChannel(int channel) const;
    // The figures of ring index k (ring k + 1) of a channel that was read.
    const RingFigures &at(int channel, int ringIndex) const
    {
        return m_figures[std::size_t(channel)][std::size_t(ringIndex)];
    }
    const std::vector<RingFigures> &channel(int channel) const { return m_figures[std::size_t(channel)]; }
    bool hasCrossings() const { return !m_crossings.empty(); }
    const RingCrossings &crossings(int ringIndex) const { return m_crossings[std::size_t(ringIndex)]; }
    // The samples the reading was taken from (null for a channel not read);
    // valid while the caller's lists are.
    const QList<QList<double>> *samples(int channel) const { return m_samples[std::size_t(channel)]; }

    // Power of a harmonic as the variance a sinusoid of its amplitude adds.
    static double powerOf(std::complex<double> harmonic) { return 2 * std::norm(harmonic); }

private:
    int m_cycles = 0;
    int m_ringCount = 0;
    std::array<std::vector<RingFigures>, 3> m_figures;
    std::array<const QList<QList<double>> *, 3> m_samples{};
    std::vector<RingCrossings> m_crossings;
    std::array<const QList<double> *, 3> m_lists{};
    bool m_readsCrossings = false;
};
