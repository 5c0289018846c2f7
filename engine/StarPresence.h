#pragma once

#include "engine/CentreOffset.h"
#include "engine/RingCoverage.h"
#include "engine/RingReading.h"
#include "engine/StarEvidence.h"

#include <opencv2/core.hpp>

#include <QList>
#include <QString>

// Whether a star lies around a point, answered from the whole star rather
// than from the rings a measurement takes: a measurement's rings may lie
// inside a printed mark, reach past the rim, or lie where the blur or the
// pixels leave nothing of the star, and then show no star although one is
// there. The whole star is read on probe rings around the point, from a
// pixel out to the largest circle the image holds: its spokes cross every
// probe ring that lies on the star's sectors, whatever the measurement's
// rings. They are judged as a measurement's rings are (StarEvidence):
// noise, scenes, checkerboards and the spokes of a star far off its centre
// show no star on them either.
//
// The star's cycles are the spectral peak of the strongest probe rings,
// sought where a star's count can lie (StarEvidence::MinCycles on): a chart
// seen at a tilt shows its rim and a printed disc as ellipses, which the
// probe rings crossing them see as two cycles, and a printed cross crosses
// every ring four times; at the contrast of the surround or the mark
// against the star's mean, that is often a stronger pattern than the
// blurred spokes. A chart seen at a steep tilt moves that peak (to 28 at 45
// degrees, for 36 cycles), never the number of sectors the rings cross:
// where the peak's cycles show no star, the cycles the probe rings cross
// are tried.
//
// Reads the green channel of a 16-bit RGB image, bilinear, in the ring
// sampler's geometry; a few tens of milliseconds on a 24-megapixel image,
// the probe rings in parallel. Holds no shared state: any thread.
class StarPresence
{
public:
    // Probe rings at most, spread evenly out to the largest circle the image
    // holds around the point (a pixel apart where it holds fewer).
    static constexpr int MaxProbeRings = 256;

    // point: image coordinates, pixel centres at integer + 0.5. An image that
    // is not 16-bit RGB, or a point with less than 8 pixels of image around
    // it, gives Unresolved.
    static StarPresence judge(const cv::Mat &rgb, const cv::Point2d &point);

    StarEvidence::Verdict verdict() const { return m_evidence.verdict(); }
    const StarEvidence &evidence() const { return m_evidence; }
    // The star's cycles (0 without a star).
    int cycles() const { return m_cycles; }
    // Whether a ring whose spectral peak lies at `peak` cycles shows the
    // star's. A star's count is a whole property of the chart, the same on
    // every ring: the peak is the star's count, or the probe rings' peak
    // where a tilt moved it, or the ring crosses as many sectors as the
    // probe rings do (`crossed`, its steady crossings; 0 for none), as a
    // ring of a star at a steep tilt does wherever its peak lies. A peak a
    // few cycles off with nothing else is noise's.
    bool showsCycles(int peak, int crossed) const;
    // The sectors the strong probe rings cross (their median steady count;
    // 0 without a star): a tilt moves the spectral peak, never this.
    int crossedCycles() const { return m_crossedCycles; }
    // The star's centre from the point, read on the probe rings.
    const CentreOffset &offset() const { return m_offset; }
    // The probe rings: ring k of radius (k + 1) x probeStep.
    double probeStep() const { return m_step; }
    int probeRings() const { return int(m_probes.size()); }
    // The modulation of the star's fundamental on each probe ring (2 |F| /
    // mean), as a blur or a printed mark leaves it.
    const QList<double> &fundamentalModulation() const { return m_modulation; }
    // The probe rings' fundamental at these cycles (the star's, or others: a
    // tilted star's rings show its spectral peak where they cross its
    // sectors), as modulation and as amplitude, for RingCoverage.
    RingCoverage::WholeStar profileAt(int cycles) const;
    // What the probe rings showed instead of a star, for the log; empty for a star.
    QString finding() const { return m_evidence.finding(); }

private:
    StarEvidence m_evidence;
    int m_cycles = 0;
    int m_spectralCycles = 0;
    int m_crossedCycles = 0; // the median steady count of the strong probe rings
    double m_step = 0;
    CentreOffset m_offset;
    QList<double> m_modulation;
    QList<double> m_amplitude;
    QList<QList<double>> m_probes;
};
