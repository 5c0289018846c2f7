#pragma once

#include "engine/CentreJudgement.h"
#include "engine/CentreMark.h"
#include "engine/CurveFit.h"
#include "engine/FFT.h"
#include "engine/MeasureStatus.h"
#include "engine/MeasurementNotes.h"
#include "engine/RingCoverage.h"
#include "engine/RingReading.h"
#include "engine/SiemensStarData.h"
#include "engine/StarEvidence.h"
#include "engine/StarFinding.h"
#include "engine/StarRim.h"
#include "modules/geoImage/QuorImage.h"

#include <opencv2/core.hpp>

#include <QFileInfo>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class ProgressReporter;
class StarPresence;
struct Mtf2DGeometry;

// How a measurement normalises each channel's ring modulation.
enum class NFactorRule {
    One,              // 1.0 for every channel
    ReferencePatches, // (max - min) / (max + min) of the white and black patch means
    OutermostRing,    // the modulation of the outermost ring
    ReferenceLevels   // (max - min) / (max + min) of the caller's levels per channel
                      // (MeasureOptions::referenceMax, referenceMin); levels with
                      // max <= min are refused and the outermost ring normalises
};

// What the caller's controls supply to one measurement at a point.
struct MeasureOptions
{
    int ringCount = 42;
    int roiHalf = 42; // half side of the region of interest, image pixels
    float gsd = 1.15f;
    NFactorRule nFactorRule = NFactorRule::OutermostRing;
    int neighbourhood = 0; // centre-scan grid side is 2 x neighbourhood + 1
    int subpx = 5;
    int sleRings = -1;
    // R, G, B levels of NFactorRule::ReferenceLevels.
    std::array<double, 3> referenceMax{0, 0, 0};
    std::array<double, 3> referenceMin{0, 0, 0};
    // The rings go around the point whatever the centre refinement finds: a
    // centre that a centre scan chose. Otherwise a point off the star's
    // centre that the refinement pins down is measured at that centre
    // (SiemensStarAnalyzer::CentreFit).
    bool keepPoint = false;
};

// The measurement engine of one loaded image. The caller sets the input fields,
// runs measureAt (or the single steps in its order) and reads the results from
// the analyzer and its record `data`. One thread at a time; ring sampling,
// ring modulation and phase pairing run parallel loops over the rings inside
// their calls (each ring writes only its own entries, so that the results do
// not depend on the thread count), and the centre scan measures its
// candidates in parallel on working copies. The definitions are spread over the
// engine's files by topic; each section below names its file.
class SiemensStarAnalyzer
{
public:
    static constexpr int MaxRingCount = 4096;

    // --- Construction, record and image (SiemensStarAnalyzer.cpp) ----------------
    // Defaults, empty image, no record.
    SiemensStarAnalyzer();
    // Defaults, then the image loaded from path (empty when unreadable); no record.
    explicit SiemensStarAnalyzer(const QString &path);
    ~SiemensStarAnalyzer();

    SiemensStarAnalyzer(const SiemensStarAnalyzer &) = delete;
    SiemensStarAnalyzer &operator=(const SiemensStarAnalyzer &) = delete;
    // Takes over every member; the source is left with empty lists, matrices
    // and image and without a record. Assignment frees the target's record.
    SiemensStarAnalyzer(SiemensStarAnalyzer &&other) noexcept;
    SiemensStarAnalyzer &operator=(SiemensStarAnalyzer &&other) noexcept;

    // A fresh record with its defaults, replacing (and freeing) the previous one.
    void initData();

    void setImage(QuorImage image);
    // Loads entry index of imageFiles; an index outside the list is refused.
    void setImage(int index);
    // Shares the working image's pixels and metadata.
    QuorImage getImage() const;

    // --- Measurement at a point and ring count (Measurement.cpp) -----------------
    // One measurement at a point, in this order: reset, ring lists, centre
    // (refined unless fixedRadius), homography, ring sampling, base wave, ring
    // modulation, the star's evidence, n-factors, MTF evaluation, the Nyquist
    // limit, maps, slanted-edge side. The one measuring recipe: every caller
    // measures through it. Rings that show no star centred on the point
    // (StarEvidence) lose their base wave, so that nothing is measured from
    // them (NoStarCycles, OffCentre). A point farther from the star's centre
    // than offCentreTolerance, where the refinement pins that centre down, is
    // measured at the centre instead (centreFit, a note says so; see
    // OffCentre.cpp). A status that measures nothing wins over
    // RingsLeaveImage, which wins over ReferenceRefused; refusedReference,
    // withoutPlateau, rimFindings and centerRefined hold their findings
    // whatever the status. The point is taken by value: callers pass
    // foundCenter or center, which the measurement resets or moves.
    MeasureStatus measureAt(QPointF point, const MeasureOptions &options);
    // Lets go of the image plane's rings of the interpolations the last
    // measurement did not analyse: each becomes the shared ring of zeros, as
    // if never sampled. Nothing reads them once the measurement stands (the
    // window measures anew for another interpolation), and at a few thousand
    // rings they hold hundreds of megabytes.
    void releaseUnreadRings();
    // The rings the last measurement analysed, as it began: the switches may
    // have changed since (a re-measurement that was refused leaves the
    // numbers, and these are the rings they come from).
    struct MeasuredRings
    {
        SiemensStarData::Interpolation interpolation = SiemensStarData::Bilinear;
        bool rectified = false;
        std::array<bool, 3> channels{true, true, true};
    };
    const MeasuredRings &measuredRings() const { return lastMeasuredRings; }
    // The star's rim around center after a measurement with star cycles on
    // the image plane: the rings that reach past it and how round it is, from
    // the whole star (StarRim::aroundCentre) whatever the ring count, searched
    // once per image, centre and cycles. Empty findings when there are no
    // cycles or the rings are rectified.
    RimFindings findRim() const;
    // The first steps of measureAt: results reset, ring count, fit start values
    // and the ring-signal lists filled with zeros for options.ringCount rings.
    // Needs a record.
    void prepareMeasurement(const MeasureOptions &options);
    // The n-factors of the three channels by the rule (after the ring
    // modulation); ReferenceLevels has no levels here and normalises by the
    // outermost ring.
    void setNFactors(NFactorRule rule);
    // The same with the options' reference levels; sets refusedReference and,
    // where the outermost ring normalises, withoutPlateau. False when a
    // channel's levels were refused.
    bool setNFactors(const MeasureOptions &options);
    // Channels whose modulation still grows toward the outermost ring: the
    // ring at 80 % of the radius is more than 5 % below it. Normalised by
    // that ring, such a channel's MTF values read high.
    std::array<bool, 3> modulationWithoutPlateau() const;
    // A ring count the engine accepts: 1 ... MaxRingCount (a real number, so
    // that a count computed from a region and a step cannot overflow first).
    static bool isValidRingCount(double count);
    // A finite, positive ring step.
    static bool isValidRingStep(double step);
    // The one place that sets the ring count: ringCount, baseRing (the
    // outermost ring carries the base wave) and the record's copy. The caller
    // has checked it with isValidRingCount.
    void setRingCount(int count);

    // --- What the rings and results may claim (MeasurementChecks.cpp) ------------
    // Half a cycle per pixel: one line per pixel, the finest pattern the
    // pixels resolve. Frequencies here are lines per pixel (per rectified
    // sample on the homography's plane).
    static constexpr double NyquistFrequency = 1.0;
    // Whether the rings measure a star, judged after the ring modulation and
    // its reading: Measured, or the status that says why nothing is measured.
    // Two questions in their order, for every measurement: is there a star
    // around the point, and can these rings measure it (RingCoverage).
    // Rings that show a star centred on them (StarEvidence) answer the first,
    // and their reading what it can of the second: a printed mark they lie
    // inside (RingsInsideMark), rings past a zero of the lens's MTF, which
    // are said (ringsPastZero) once the whole star says that
    // the base ring keeps enough of its contrast (else
    // RingsWithoutModulation). Where the rings show no star, the whole star
    // answers both (StarPresence): none (NoStarCycles, StarUnresolved as the
    // rings found), the spokes of one far off (OffCentre), or one around the
    // point, against which the rings are judged where it has its centre
    // (RingsPastRim, RingsInsideMark, RingsWithoutModulation, or measured
    // where that is the point; OffCentre where it lies elsewhere and rings
    // there could measure it). The base wave is dropped (no star cycles)
    // unless the star is measured. Logs why not, with what to do. Rings on
    // the rectified plane are taken as they are; rings that leave the image
    // (RingsLeaveImage) are judged on those inside it.
    MeasureStatus judgeStar();
    // The star's centre farther from the point than this, as the whole star
    // shows it, makes the point not the star's centre: rings off by more
    // cross the sectors too far from the base wave's extrema. The rings are
    // judged at the centre instead.
    static constexpr double MaxPresenceOffset = 1.5; // pixels
    // Every MTF10 above NyquistFrequency (measured, polynomial, Gaussian) set
    // to -1 and logged: beyond it the rings alias, and the pixels, not the
    // optics, decide the number.
    void withholdBeyondNyquist();
    // At least one channel has a number (SiemensStarData::isMeasured): an
    // MTF10, MTF50 or PSF sigma.
    bool hasChannelResults() const;

    // --- Ring sampling (RingSampling.cpp) ----------------------------------------
    // All three interpolations on the image plane, then the rectified plane.
    void sampleRings();
    // sampleRings then getBaseWave, the same results: the base wave needs
    // only the base ring, which is sampled first and read by one thread while
    // the others sample the rest.
    void sampleRingsAndBaseWave();
    // The interpolations that are switched on (bicubic while a scan runs).
    void sampleRingsSelected();
    void sampleRingAllModes(int ring);
    void sampleRing(int ring);
    void sampleRingHomography(int ring);
    // Ring ring's bicubic green samples on the image plane around center, at
    // the sample indices given, into samples (SamplesPerRing values, the
    // others left as they are): the same values sampleRing gives while a
    // scan runs.
    void sampleCandidateRing(int ring, std::span<const int> indices, double *samples) const;
    // One channel's rings on the image plane, all three interpolations,
    // around its own centre (lateral colour); the other channels stay.
    void sampleChannelRings(int channel, QPointF channelCentre);
    // The green rings a measurement would take around another point (the
    // analysed interpolation, ringCount rings ringStep apart, on the image
    // plane), leaving the record's rings as they are; empty where nothing
    // can be sampled.
    QList<QList<double>> greenRingsAround(QPointF point) const;
    // Catmull-Rom over a 4 x 4 stencil p[column][row]; the point lies between
    // the second and third column and row, at the fractions tx, ty.
    static double bicubicInterpolate(const std::array<std::array<double, 4>, 4> &p, double tx, double ty);

    // --- Base wave and peaks (BaseWave.cpp) --------------------------------------
    void getBaseWave();
    // The base wave at the star's whole cycles where the rings show them
    // and the base ring's spectral peak lies elsewhere (on a side band of a
    // tilt, or on the low harmonic of a printed mark): the base ring's pure
    // cosine at them. The ring results are emptied as by getBaseWave.
    void takeStarCycles(int cycles);
    // The base wave's results as for a base ring without star cycles.
    void clearBaseWave();
    // Largest value and the first index holding it; starts from the smallest
    // positive normal double and index -1.
    static void maxArgmax(const double *values, int count, double &max, int &index);
    // Positions of the maxima (direction +1) or minima (-1), increasing; [-1]
    // when the signal has fewer than two turning points.
    static QList<double> findPeaks(const double *signal, int count, double selectivity, int direction);
    // The same from the signal's turning points (turningPoints), which both
    // directions share.
    static QList<double> peaksAt(const double *signal, int count, std::span<const int> turning, double selectivity,
                                 int direction);
    // The turning points (TurningPoints.h), in the first values of points:
    // a work space that grows to count - 2 values and keeps them, so that
    // the rings of a measurement neither allocate nor clear it again.
    static std::span<const int> turningPoints(const double *signal, int count, std::vector<int> &points);

    // --- Ring modulation (RingModulation.cpp) ------------------------------------
    // Also finds printed centre marks (centreMarks) and leaves their rings
    // out of ringFrequency, and so out of the MTF, where enough rings stay
    // outside them (CentreMark::canBeLeftOut).
    void getRingModulation();
    void getRingMTF(QList<QList<double>> &maxValues, QList<QList<double>> &minValues, QList<double> &meanMax,
                    QList<double> &meanMin, QList<double> &amplitude, QList<double> &modulation,
                    const QList<QList<double>> &channelSignals);
    static double signalMean(const QList<double> &values);
    static void signalMinMaxMean(const QList<double> &values, double &min, double &max, double &mean);
    // Frequency in lines per pixel of ring index k (ring k + 1) for the star's cycles.
    double ringFrequencyOf(int ringIndex) const;
    // At least one star cycle was found: ring windows and frequencies exist.
    bool hasUsableCycles() const;

    // The figures the judgements work from, read once from the analysed
    // interpolation's rings (image plane, or the rectified plane with the
    // homography) at the base wave's cycles: reading.
    void readRings();
    // getRingModulation and readRings in one pass over the rings, each ring
    // read while its samples are at hand; the same results.
    void getRingModulationAndReading();

    // --- MTF evaluation (MtfEvaluation.cpp) --------------------------------------
    void getMTF();
    // How far the noise lifts each ring's amplitude (meanMax - meanMin) in a
    // channel of the analysed rings, ring by ring: over the windows, each
    // window's extreme less its mean sample, both sides added, less what the
    // ring's own rounded top makes of it; rings before first are not read and
    // hold 0. Empty without windows on both sides (RingModulation.cpp).
    QList<double> ringNoiseLifts(int channel, int first = 0) const;
    // Says where the noise, lifting the outermost ring more than the rings the
    // Gaussian is fitted on, moves a channel's Gaussian numbers (NoisyRings).
    void noteNoisyRings();
    // Square-wave to sine response; the modulation list is aligned at its end
    // with the frequency list; A, s are the modulation's Gaussian.
    static void coltman(const QList<double> &modulation, const QList<double> &frequency, QList<double> &mtf, double A,
                        double s);
    void getPolynomialMTF10();
    // MTF10 of a measured list (index 0 at the highest frequency), or -1.
    static double mtf10Crossing(const QList<double> &mtf, const QList<double> &frequency);
    // The same with the MTF list aligned at its end with the frequency list.
    static double mtf10CrossingAligned(const QList<double> &mtf, const QList<double> &frequency);
    // MTF10 of a polynomial curve whose last abscissa is 0, or -1.
    static double mtf10PolyCrossing(const std::vector<double> &curve, const std::vector<double> &x);
    // In values sorted decreasingly: the first index below x or its
    // predecessor, whichever lies closer to x; the last index when none is below.
    static int nearestIndex(const QList<double> &values, double x);

    // === Maps, phase shift, centre scan and slanted edges ========================
    // --- Two-dimensional MTF map (Mtf2D.cpp) -------------------------------------
    // Replaces mtf2D by (2n + 1) x (2n + 1) cells, n = ringCount: cell (row,
    // column) is the offset (j, i) = (column - n, n - row) from the centre.
    // Row 0 lies above the centre in the image and column 0 left of it. Each
    // cell inside the disc holds M - v, v the green modulation of ring
    // round(|(j, i)|) in that direction and M the largest v; the centre holds
    // M, cells outside the disc 0. Returns false, with every cell 0, when
    // nothing was measured (no base-wave extrema, no green signals or an
    // unusable green n-factor); cells whose ring has no signal are 0 as well.
    bool getMTF2D();
    // Green modulation of ring r (1-based) in the direction of the offset
    // (j, i), or at an angle in degrees (0 below the centre, 90 left, 180
    // above, 270 right), between the base maximum and minimum nearest to that
    // direction, divided by nFactor[G]; -1 when it cannot be measured.
    double modulationAtDirection(int j, int i, int r) const;
    double modulationAtAngle(double angle, int r) const;
    // Angle in degrees of the offset (j, i) in the convention above; (0, 0) gives 0.
    static double directionAngle(int j, int i);

    // --- Phase shift (PhaseShift.cpp) --------------------------------------------
    // Rebuilds phaseExtrema and sets data->phaseShift: [1] the mean absolute
    // offset in tenths of a degree between paired green extrema of the rings
    // whose normalised green modulation lies strictly between 0.19 and 0.81
    // (the outermost ring left out), 100 when no ring qualifies; [0] 100, or 0
    // when there is no green modulation list; [2] 100. Only pairs closer than
    // three quarters of half a star period count, and a ring without such a
    // pair takes no part in the mean.
    void getPhaseShift();
    // Pairs each position of the shorter list with the nearest of the longer
    // one (base shorter: (base[i], ring[nearest]); otherwise (base[nearest],
    // ring[i])). Positions are plain numbers, not wrapped around the ring.
    static QList<std::pair<double, double>> pairExtrema(const QList<double> &base, const QList<double> &ring);
    // Index of the smallest |list[k] - x|, the first on ties; -1 for an empty list.
    static int nearestPosition(const QList<double> &list, double x);
    // The phase shift reads ring ringIndex (0-based): its normalised green
    // modulation lies strictly between 0.19 and 0.81, and it is not the
    // outermost ring.
    bool phaseShiftReads(int ringIndex) const;

    // --- Centre scan (CenterScan.cpp) --------------------------------------------
    // Measures the star at (subpx (gridSize - 1) + 1)^2 candidate centres
    // spaced 1 / subpx pixel around c (bicubic green signals, roiHalf /
    // ringStep rings) and fills data->scanMTF10, data->scanPhase (one inner
    // list per x step) and data->scanSummary (ties: the first in scan order).
    // Reports "Initializing", "Processing" and "Finalizing" to the reporter
    // (may be null) with a 250 ms pause at the start and at the end, progress
    // per column in order. The candidates are measured in parallel on
    // working copies of the analyzer while the calling thread polls for
    // cancellation every 20 ms (before every candidate when it measures them
    // itself, on one thread); a cancel abandons the candidates in progress,
    // sets canceled and keeps only the columns measured completely. Reporter
    // calls come from the calling thread alone. Every candidate starts its
    // fits from the record's start values, so that the results do not depend
    // on the thread count. A candidate is read as the scan reads it
    // (readCandidate), but for the last, which is measured whole on the
    // analyzer itself, whose record then holds its results (green only).
    // A cancelled scan leaves the record's results of the measurement before
    // it. Afterwards center is the candidate with the smallest phase shift
    // when moveToBest (and one was measured), else where it was. Returns 23
    // after a scan, cancelled or not; -1 when nothing could be scanned or the
    // scan failed, with center restored and scanRunning false in every case.
    // A scan with useHomography analyses the image-plane signals of its
    // candidates.
    int scanAroundCenter(ProgressReporter *reporter, const QPointF &c, int roiHalf, bool moveToBest);
    // One candidate: centre (x, y), bicubic sampling, base wave, modulation
    // and getMTFForScan; returns the green MTF10 (-1 when not measured).
    double measureAtCenter(double x, double y);
    // What the scan reads of a candidate: the green MTF10 (-1 when not
    // measured) and phase shift (data->phaseShift[1]), and the ring samples
    // interpolated for them.
    struct CandidateReading
    {
        double mtf10 = -1;
        double phaseShift = 100;
        qint64 samples = 0;
    };
    // One candidate as the scan reads it (scanRunning: bicubic green on the
    // image plane): the numbers measureAtCenter and getPhaseShift give at
    // (x, y), to the bit, from the samples they depend on alone. The base
    // ring is sampled whole; every other ring only in the windows around the
    // base extrema that its modulation reads; and whole again only where the
    // phase shift reads it (phaseShiftReads), for its own extrema. The record
    // is left as that reading needs it: no ring signals but the base ring's,
    // and ring extrema only of the rings the phase shift reads. The scan's
    // working copies measure every candidate so, and the scan's analyzer all
    // but the last, which it measures whole (measureAtCenter, getPhaseShift)
    // so that its record stands afterwards.
    CandidateReading readCandidate(double x, double y);
    // Set by the scan on the working copies its worker threads measure on:
    // once the flag is true, the candidate in progress is abandoned
    // (sampling skips its remaining rings and measureAtCenter returns -1
    // after it), and its results are not to be used. Null: never abandoned.
    const std::atomic<bool> *candidateStop = nullptr;
    // The ring samples the candidates of the last scan interpolated, of the
    // columns it kept.
    qint64 scanSamples = 0;
    // getMTF without the polynomial and unit-amplitude steps, with the
    // n-factors taken from the outermost ring; returns the green MTF10.
    double getMTFForScan();

    // --- Slanted-line-edge profiles (SlantedEdge.cpp) ----------------------------
    // Base-wave way: sleRings parallel segments from the ray at sleAngle1 to
    // the ray at sleAngle2 (tenths of a degree), the first at radius
    // (ring - sleRings + 1) x ringStep, each further one a pixel further out.
    // Circle way: int(cSLEMax / cSLEStep) radial segments at cSLEOffset +
    // e x cSLEStep degrees between rings 2a - b and b (between a - 50 and
    // a + 50 when b - a > 100), stored in sleLines. Both sample 500 green
    // values per segment (bilinear, replicated border), scale each profile to
    // 0 ... maxPixelValue - 1 by its own extremes into sleCircleProfiles,
    // and put the mean profile into sleProfile1 and its smoothed copy into
    // sleProfile2. Flat profiles are left out; with no usable profile the
    // profile lists stay empty.
    void sampleSLELines(int ring);
    void sampleSLECircle(int a, int b);
    // Bilinear R, G, B at (x + offset.x, y + offset.y); pixel centres at
    // integer + 0.5; outside the image the nearest edge pixel counts.
    void sampleBilinearRGB(double x, double y, QPointF offset, double &R, double &G, double &B) const;
    // Least-squares line through (k, window[k - 1]), k = 1 ... count, at x = 5.
    static double lineFitValue(const QList<double> &window);
    // lsf1, lsf2: 0 followed by the absolute differences of sleProfile1 and
    // sleProfile2 (its extra last value left out); lsfMax1, lsfMax2 their
    // largest values truncated. Without a profile of two values: empty lists
    // and -1.
    void getLSF();

    // --- Slanted-line-edge MTF (SlantedEdgeMtf.cpp) ------------------------------
    // From one line spread function (500 samples along the segment): lsfX,
    // lsfY, the Gaussian sleGauss / lsfGauss, the 32768-point spectrum
    // sleSpectrum over sleFrequencyAxis (cycles per segment length) and
    // sleMtf10, where the spectrum falls to a tenth of its value at 0, in
    // cycles per pixel (the caller doubles it for lines per pixel). For
    // circle-way segments also sleCirclePoint, three sigmas before the LSF
    // peak on the first segment. sleMtf10 is set only when the edge lies at
    // least 2.5 of the Gaussian's sigmas (sleEdgeSigma, pixels) from both
    // ends of the line: a shorter line cuts the edge's spread, and its
    // spectrum describes the line instead of the optics. sleOutcome says how
    // the evaluation ended. An LSF without a positive value, a failed fit or
    // a spectrum that never falls to a tenth give -1 and empty lists for what
    // they determine.
    void getSLEMTF(QList<double> lsf);
    // The line spread Gaussian (start A = 0.9, s = 0.5), writing fitStart[2..3].
    CurveFit::GaussResult gaussFitLSF(const QList<double> &x, const QList<double> &y);
    // The point (g x L / 500 - 3 s) along the segment from its start; sets
    // sleLength = L.
    QPointF sleEdgePointOnLine(const cv::Vec4f &segment, double s, int g);
    // === End of maps, phase shift, centre scan and slanted edges =================

    // --- Star finding (StarFinding.cpp) ------------------------------------------
    enum class StarSearchStatus {
        Found,
        NoImage,     // no RGB working image
        NoSegments,  // no segment of 7 pixels or more reaches into the central half
        NoStarLines, // the segments give no lines that cross near one point
        Unconfirmed  // the lines kept do not pass through the centre they give
                     // (or are fewer than 4): no centre rather than a wrong one
    };
    // Finds the star in the whole image from its spoke edges: fills grayImage,
    // image8, image8Sorted, the four line lists and intersections (of the final
    // list), and sets foundCenter and starRadius; lists, crossings and centre
    // are in image coordinates. True when at least 4 final segments pass, as
    // infinite lines, within a median of 1 pixel through their mean crossing,
    // the centre; a first result that fails this is tried once more on the
    // long segments alone (StarLines::searchStar). Large images are searched
    // at half size first, at full size when that finds no star. Otherwise
    // false, foundCenter (-1, -1), and starRadius the candidates' median
    // length (or unchanged without candidates); starSearchStatus says why.
    // A star found at half size is searched again by the full-size detector
    // on its region, whose lines then give the centre and radius where they
    // pin the centre down at least as closely (StarLines::centreSpread;
    // lsdLines and candidateLines stay those of the half-size search). The
    // radius is checked against the star's rim (keepRadiusInsideRim); where
    // noise broke the lines at scattered distances short of it, the centre
    // and intersections are then those of the final lines longer than
    // StarFinding::LongLineShare of the rim's radius, where they are
    // confirmed as the others are.
    // With debugImages set, writes the pictures named in StarDebugPictures.h
    // into debugFolder.
    bool findStar();
    // Lets go of the grey pictures findStar leaves (grayImage, image8,
    // image8Sorted) once nothing is to inspect them: a 24-megapixel image's
    // hold about 100 MB.
    void releaseSearchPictures();
    StarSearchStatus starSearchStatus = StarSearchStatus::NoImage; // of the last findStar
    // A sentence for the user on why no star was found; empty for Found.
    static QString starSearchText(StarSearchStatus status);
    // (x1, y1) or (x2, y2) lies strictly inside xLo < x < xHi, yLo < y < yHi.
    static bool endpointInCentralRegion(const cv::Vec4f &segment, int xLo, int xHi, int yLo, int yHi);
    // intersections := the crossings of the steep pairs of lines (of its
    // StarLines::MaxCrossingSegments longest segments when it has more).
    void intersectLines(std::vector<cv::Vec4f> lines);
    // starRadius := round(distance of the farther end of lines[index] from
    // foundCenter - StarFinding::LineEndMargin); an index outside the list
    // changes nothing.
    void starRadiusFromLine(std::vector<cv::Vec4f> lines, int index);
    // Checks starRadius, from the lines, against the star's rim around
    // foundCenter and corrects it as StarFinding::RadiusCheck says.
    StarFinding::RadiusCheck keepRadiusInsideRim();

    // --- Where the rings sit on the star's centre (Measurement.cpp) -------------
    // The judgement is CentreJudgement's, which says why.
    // The distance from the star's centre within which the last
    // measurement's numbers move by less than 2 % (CentreJudgement::tolerance
    // of its highest MTF10, measured or Gaussian).
    double offCentreTolerance() const;
    // How the last measurement's rings sit on the star's centre.
    using CentreFit = CentreJudgement::Verdict;
    CentreFit centreFit = CentreFit::NotRefined;
    // What the last refinement's spoke edges tell of the centre (foundCenter).
    CentreJudgement::Refinement refinementOfCentre() const;

    // --- Centre refinement (StarCenterRoi.cpp) -----------------------------------
    enum class CenterRefinement {
        Refined,       // foundCenter is the mean crossing of the spoke edges
        NoCrossing,    // no long steep pair: foundCenter is the click itself
        InvalidRegion, // the region leaves the image, or the click or half is unusable
        NoImage        // no RGB working image
    };
    // Refines the centre in the square of side 2 x half around the click, from
    // the green channel: the mean crossing of the steep pairs of its segments
    // longer than StarFinding::LongLineShare x half. Sets foundCenter ((0, 0)
    // unless Refined or NoCrossing), roiOrigin, roiLines (region coordinates,
    // pixel centres at integers: image coordinates less roiOrigin and 0.5),
    // intersections and refinementSupport.
    CenterRefinement refineStarCenter(const QPointF &click, int half);
    // How firmly the last refinement's lines pin its centre down: the
    // roiLines longer than StarFinding::LongLineShare x half, as infinite lines.
    struct RefinementSupport
    {
        int longLines = 0;
        // Their median distance from the refined centre, less the distance
        // they share where clipping moved them alike
        // (StarLines::confirmedMiss); NaN without a centre.
        double lineMiss = std::numeric_limits<double>::quiet_NaN();
        bool confirmed = false; // StarLines::isConfirmed
    };
    RefinementSupport refinementSupport;
    // The same with the inverted sense of the old interface: returns TRUE WHEN
    // NOTHING WAS MEASURED (invalid region, no image), false when foundCenter
    // holds a centre. New callers use refineStarCenter.
    bool getStarCenterInROI(const QPointF &click, int half);
    // The segments with an end point closer than half to (half, half).
    static std::vector<cv::Vec4f> linesNearCenter(std::vector<cv::Vec4f> lines, int half);
    static double angleBetween(const cv::Vec2d &a, const cv::Vec2d &b);

    // --- Homography and external markers (Homography.cpp) ------------------------
    enum class HomographySetup {
        MarkersNotSet, // marker 4's x is not above 0: nothing changed
        Ready,         // homography, inverseHomography and homographyCenter set
        Failed         // degenerate markers, or a centre off the plane: both matrices
                       // empty (an earlier homography too), logged
    };
    // The homography from the rectified 1800 x 1800 plane onto the four
    // external markers, its inverse and center mapped into the plane.
    HomographySetup initHomography();
    // Crossing of the marker diagonals 1-3 and 2-4, also kept in markerCenter;
    // (-1, -1) when they do not cross (parallel or unset markers).
    QPointF getStarCenterFromMarkers();

    // --- Contrast check (ContrastCheck.cpp) --------------------------------------
    // grayImage and the grey range of its pixels above 0 with the contrast
    // threshold; all -1 for a black image.
    void getROIGrayRange();
    // The block holds a dark pixel (not 0) and a bright one of that range.
    bool roiHasContrast(cv::Mat block) const;
    // 255 where the 4 x 4 block of grayImage with that top-left corner has
    // contrast, else 0; the last three rows and columns stay 0. All 0 before
    // getROIGrayRange.
    cv::Mat blockQualityMap() const;

    // --- Fields ------------------------------------------------------------------
    QList<QString> imageFiles;
    std::unique_ptr<SiemensStarData> data;
    QString debugFolder;
    bool debugImages = false;
    bool fixedRadius = false;
    double starRadius = -1;
    double fixedRadiusValue = -1;
    QFileInfo imageFileInfo;
    bool scanRunning = false;
    double ringStep = 1.0;
    int plotRingFirst = 9999;
    int plotRingLast = 0;
    int baseRing = -1;
    int plotRing = -1;
    int ringCount = 42;
    int sleInnerRadius = -1;
    bool useHomography = false;
    bool useNearest = false;
    bool useBilinear = true;
    bool useBicubic = false;
    double roiMinValue = -1;
    double roiMaxValue = -1;
    int roiContrastThreshold = -1;
    QPoint roiMinLoc{-1, -1};
    QPoint roiMaxLoc{-1, -1};
    cv::Mat homography;        // rectified 1800 x 1800 plane to image
    cv::Mat inverseHomography; // image to rectified plane
    double sleAngle1 = -1;
    double sleAngle2 = -1;
    int sleMaxIndex = -1;
    int sleMinIndex = -1;
    bool sleOnMax = false;
    bool sleOnMin = false;
    bool canceled = false;
    int slePlotIndex = 0;
    QPointF slePoint1{-1, -1};
    QPointF slePoint2{-1, -1};
    double cSLEStep = -1;
    int cSLEMax = -1;
    int cSLEOffset = -1;
    QList<double> sleProfile1;
    QList<double> sleProfile2;
    QList<double> lsf2;
    QList<double> lsf1;
    QList<double> lsfGauss;
    QList<QList<double>> sleCircleProfiles;
    int sleRings = -1;
    double sleLength = 0;
    int lsfMax1 = 0;
    double lsfGaussMax = 0;
    QPointF sleCirclePoint;
    int lsfMax2 = 0;
    QList<cv::Vec4f> sleLines;
    std::array<double, 3> nFactor{1.0, 1.0, 1.0};
    // Findings of the last n-factor choice, R, G, B (see setNFactors).
    std::array<bool, 3> refusedReference{false, false, false};
    std::array<bool, 3> withoutPlateau{false, false, false};
    // The outermost ring's modulation is the n-factor of every channel.
    bool normalisedByOutermost = false;
    // The rim of the star around the rings of the last measurement (findRim).
    RimFindings rimFindings;
    // What the last measurement's rings show, per ring and channel
    // (readRings); empty after a centre scan's candidates, which read none.
    RingReading reading;
    // A printed mark at the star's centre in each channel's modulation, R,
    // G, B, from the last ring modulation (none for a channel not analysed).
    // The rings up to the largest of their ringsLeftOut have no frequency in
    // ringFrequency: the MTF, its fits and MTF10 values leave them out.
    std::array<CentreMark, 3> centreMarks;
    // The rings from the centre to the outermost one past a zero of the
    // lens's MTF (RingCoverage::ringsPastZero), found by judgeStar; 0 where
    // none is. The chart's traces keep out of them.
    int ringsPastZero = 0;
    // What qualifies the last measurement's numbers, each logged as a
    // warning when found (measureAt).
    MeasurementNotes notes;
    // The ring count the rings' judgement advises where they cannot measure
    // the star around them: at most this many for RingsPastRim, at least
    // this many for RingsInsideMark and RingsWithoutModulation; 0 without a
    // number (measureStatusSentence puts it into the status's sentence).
    int advisedRings = 0;
    // The last measurement's foundCenter is the mean crossing of spoke edges,
    // not the point itself (no crossing, or fixedRadius).
    bool centerRefined = false;
    QPointF center;
    QPointF savedCenter;
    int gridSize = 1;
    int subpx = 5;
    QPointF foundCenter;
    QPointF markerCenter{-1, -1};
    QPoint roiOrigin{-1, -1}; // top-left pixel of the last refinement's region
    std::vector<cv::Vec4f> roiLines;
    // Per ring the pairs (base position, ring position): R maxima, R minima,
    // G maxima, G minima, B maxima, B minima.
    std::array<QList<QList<std::pair<double, double>>>, 6> phaseExtrema;
    QuorImage image; // 16-bit RGB when measured
    cv::Mat grayImage;
    cv::Mat image8;
    cv::Mat image8Sorted;
    std::vector<cv::Point2d> intersections;
    std::vector<cv::Vec4f> lsdLines;
    std::vector<cv::Vec4f> candidateLines;
    std::vector<cv::Vec4f> nearLines;
    std::vector<cv::Vec4f> starLines;

private:
    // Helpers, each in the file of its callers: ringRows and canSample in
    // RingSampling.cpp; stencilReach, noteRimFindings, noteCentreMarks,
    // noteCentreFit, ringsOffset, refineAgainAround, prepareHomography and
    // measureMaps in Measurement.cpp; clearMtfResults
    // and convertModulation in MtfEvaluation.cpp; the interpolation choice
    // and findCentreMarks in RingModulation.cpp; hasSampleableImage in
    // SiemensStarAnalyzer.cpp.
    // Sample buffers of one ring entry per signal list, null where not written.
    using RingRows = std::array<double *, 9>;
    RingRows ringRows(bool rectified, int ring, const std::array<bool, 9> &used);

    // How far past a ring's radius its samples read the image, pixels, for
    // the analysed interpolation.
    double stencilReach() const;
    // The notes of rimFindings.
    void noteRimFindings();
    // The notes of what the rings show of the chart and the file
    // (ChartTraces, ChartTraceNotes): unequal sectors, non-linear data, a
    // sine profile, lateral colour (MeasurementChecks.cpp). A channel whose
    // spokes are clearly centred off green's is measured again around its
    // own centre.
    void noteChartTraces(const MeasureOptions &options);
    // The note of centreMarks.
    void noteCentreMarks();
    // judgeStar's steps (MeasurementChecks.cpp). The rings show a star centred
    // on them: whether they can measure it, as far as their reading tells
    // and, for rings past a zero of the lens's MTF, the whole star.
    MeasureStatus judgeStarRings();
    // Says that rings 1 to rings show the star's contrast reversed, past a
    // zero of the lens's MTF, and keeps them from the chart's traces.
    void noteContrastReversed(int rings);
    // Where the first `judged` rings show no star at the base ring's
    // spectral peak (`peak`, rounded), the counts they cross or the base
    // ring (baseRing) holds besides it (StarCycles) are tried: the base wave
    // and the reading are taken at the first whose rings show a star (true),
    // else left at the peak.
    bool takeCountedCycles(int judged, int peak, const QList<double> &baseRing);
    // The rings' coverage of the star whose centre lies at starCentre, as
    // the whole star there shows it: of the measurement's own rings (own,
    // centred there) the base ring's share of its contrast; else of the rings
    // a measurement would take there, every question. Usable where no star
    // shows there.
    RingCoverage coverageAround(QPointF starCentre, const RingReading *own);
    // The whole star's questions of these rings, the rim and mark around
    // starCentre.
    RingCoverage coverageOf(const RingReading &rings, const StarPresence &presence, QPointF starCentre);
    // Nothing measured: the rest of the measurement runs as for a base ring
    // without star cycles.
    void dropBaseWave();
    // Where the MTF of the innermost ring outside a mark left out stays above
    // this, the MTF's 10 % level lies inside the mark: no ring reaches it,
    // and the Gaussian fitted outside reaches it by extrapolation alone. How
    // far it is off grows with the way left to the 10 % level, not from a
    // level on: 3 to 30 % high at innermost MTFs of 0.54 to 0.7 (15 % discs,
    // sigma 1.5 to 2), and 13 to 16 % at 0.38 to 0.42 under a defocus.
    static constexpr double HiddenMtf10Level = 0.1;
    // centreMarks of the analysed channels; read, the rings' reading where
    // it is current, tells a lens's zero from a mark's edge.
    void findCentreMarks(const RingReading *read);
    // Logs the note's details as a warning and keeps it in notes.
    void addNote(MeasurementNote note);
    // The outermost ring, with the reach of the analysed interpolation's
    // stencil, needs pixels beyond the image edge.
    bool outerRingsLeaveImage() const;
    // The rings, from the first, whose stencils stay on the image plane's
    // pixels (all of them on the rectified plane).
    int ringsInsideImage() const;
    // sampleRings, calling afterBaseRing (when set) on one thread as soon as
    // the base ring is sampled, while the others go on.
    void sampleRingsThen(const std::function<void()> &afterBaseRing);
    void prepareHomography();
    void measureMaps();
    // Whether prepareMeasurement clears the image-plane ring lists, or
    // leaves them to the sampler that writes every ring of them next.
    enum class ImagePlane {
        Cleared,
        SampledNext
    };
    void prepareMeasurement(const MeasureOptions &options, ImagePlane imagePlane);
    // What measureAt's steps from the reset to the Nyquist limit found.
    struct RingsMeasured
    {
        MeasureStatus star = MeasureStatus::NoStarCycles; // Measured where the rings measure a star
        bool leavesImage = false;
        bool referencesUsable = true;
    };
    // measureAt's steps from the reset to the Nyquist limit, with the rings
    // around point and foundCenter := refined.
    RingsMeasured measureRingsAt(QPointF point, QPointF refined, bool refinedHere, const MeasureOptions &options);
    // The rings' own reading of where the star's centre lies from theirs
    // (green, the sharp rings outside a printed mark), at the cycles their
    // crossings count where the base ring's spectral peak slipped off them
    // by at most MaxPeakSlip (a tilt moves it farther, and is read where it
    // lies).
    CentreOffset ringsOffset() const;
    static constexpr int MaxPeakSlip = 2;
    // The rim around centre, of a star whose rings show their spectral peak
    // at `peak` cycles and cross `crossed` sectors (0: none counted). It is
    // sought at the peak; where a tilt moved the peak farther than
    // MaxPeakSlip off the sectors crossed, but no farther than a tilt spreads
    // them (StarRim::MaxSpread), at the sectors crossed over the peak's ratio
    // to them, unless the rim found there is too round for that tilt
    // (TiltShownShare). Read at the peak alone, a tilted star's rim ends
    // where its sectors leave the peak's window, far inside the star on the
    // side the tilt squeezes.
    const StarRim &rimAround(QPointF centre, int peak, int crossed) const;
    // The share of a spread's least ellipticity its rim must show for the
    // spread to be a tilt's: half, room for the windows' smoothing of a
    // steep ellipse and for a rim cut by the image's edge.
    static constexpr double TiltShownShare = 0.5;
    // The centre's judgement for the point asked: centreFit and its note.
    void noteCentreFit(QPointF asked, bool keepPoint, bool offsetDisproved);
    // The refined centre, refined again around itself where the first region
    // lay well off it, until it stays; foundCenter and the refinement's
    // record follow.
    QPointF refineAgainAround(QPointF point, QPointF refined, int half);
    // Writes the samples of the ring with the given index (0-based) at the
    // given sample indices into a buffer of SamplesPerRing values, leaving
    // the others as they are.
    using RingSampler = std::function<void(int ringIndex, std::span<const int> indices, double *samples)>;
    // The modulation of every ring (getRingModulation), each ring also read
    // into alsoRead where given. With sampleWindows (a scan candidate's) the
    // rings are not read from the ring lists: each ring's samples in the
    // windows its modulation reads are taken from sampleWindows, the rings'
    // own extrema are not sought (their lists stay empty) and nothing is
    // read into alsoRead. In RingModulation.cpp, with the three below.
    void modulateRings(RingReading *alsoRead, const RingSampler *sampleWindows = nullptr);
    // The own extrema of the given rings of one channel (ringMinima,
    // ringMaxima, as the ring modulation finds them, whose entries exist),
    // each ring sampled whole by sample.
    void findRingExtrema(int channel, std::span<const int> ringIndices, const RingSampler &sample);
    // The analysed interpolation's ring lists of the analysed channels.
    std::array<const QList<QList<double>> *, 3> analysedRings() const;
    // The whole cycles a reading takes (0 without usable cycles).
    int readingCycles() const;
    // ringFrequency of every analysed channel, leaving out the rings of the
    // centre marks that can be left out and, outside a centre scan, those
    // past a zero of the lens's MTF.
    void fillRingFrequencies();
    // Where no spoke edges cross in the region around the point: the region
    // of twice its side, whose crossing counts only where it lies outside
    // the first region (a click too far off the centre for it to hold).
    // Otherwise the first refinement's record stands.
    CenterRefinement refineFromWiderRegion(QPointF point, int half);
    // Every MTF result getMTF and getMTFForScan produce set to "not measured"
    // (-1 values, empty lists); the polynomial ones too when withPolynomial.
    void clearMtfResults(bool withPolynomial);
    // The steps getMTF and getMTFForScan share: normModulation (ringModulation
    // / nFactor), the modulation Gaussians and Coltman's conversion into mtf.
    // Returns the channels measured; a channel with an unusable n-factor, or
    // without star cycles or a ring below the frequency limit, gets -1 values.
    // Channels that are not analysed are left out (empty lists).
    std::array<bool, 3> convertModulation();
    // The interpolations that are switched on, indexed by
    // SiemensStarData::Interpolation: the caller's choice, bicubic alone while
    // a scan runs. The sampler fills their lists; the analysis reads one.
    std::array<bool, 3> switchedOnInterpolations() const;
    // The channels sampled and analysed, indexed by SiemensStarData::Channel:
    // all three, green alone while a scan runs (its candidates yield the green
    // MTF10 and phase shift only). The lists of the others stay empty and
    // their results "not measured".
    std::array<bool, 3> analysedChannels() const;
    // The interpolation whose signals are analysed: of the switched-on ones the
    // last of nearest, bilinear, bicubic (bilinear when none is on).
    SiemensStarData::Interpolation analysedInterpolation() const;
    // The working image is a 16-bit RGB matrix the sampler can read.
    bool hasSampleableImage() const;
    // Sampling is possible: record, image, ring count and finite centre.
    bool canSample(const char *operation) const;

    MeasuredRings lastMeasuredRings;
    // The base wave from d.cycles and the base ring's spectrum.
    void buildBaseWave();
    // Kept between base waves so that its tables are built once, not once per
    // centre-scan candidate, and its spectrum's buffer with it.
    FFT baseWaveFft;
    QList<std::complex<double>> baseWaveSpectrum;
    // The last 2-D map's rows, reused by the next map of the same size.
    QList<QList<double>> spareMtf2D;
    // The rings and angles of the 2-D map's cells, built once per ring count.
    std::shared_ptr<const Mtf2DGeometry> mtf2DGeometry;
    // The rim of the last centre measured (findRim); a cache, so that
    // findRim stays a query. setImage empties it.
    mutable StarRimCache rimCache;
};
