#include "engine/SiemensStarAnalyzer.h"

#include "engine/ChartTraces.h"
#include "engine/StarCycles.h"

#include "framework/core/Logger.h"

#include <QLineF>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// ringCount rings of zeros in every list. A ring buffer its list alone holds
// is cleared in place (no reallocation per measurement); any other entry
// becomes the shared block of zeros, which the sampler duplicates on its first
// write. The rings are cleared in parallel, each by one thread.
void zeroRings(const std::vector<QList<QList<double>> *> &lists, int ringCount, const QList<double> &zeros)
{
    std::vector<QList<double> *> rows;
    for (QList<QList<double>> *list : lists) {
        list->resize(ringCount);
        rows.push_back(list->data());
    }
    const int count = int(rows.size()) * ringCount;
#pragma omp parallel for schedule(dynamic, 16) if (count >= 1024)
    for (int k = 0; k < count; ++k) {
        QList<double> &ring = rows[std::size_t(k / ringCount)][k % ringCount];
        // Rows cleared before share the block already; taking it again
        // would only contend for its count.
        if (ring.isSharedWith(zeros))
            continue;
        if (ring.size() == zeros.size() && ring.isDetached())
            std::fill(ring.begin(), ring.end(), 0.0);
        else
            ring = zeros;
    }
}

// One block of zeros for every cleared ring of every measurement.
const QList<double> &sharedZeros()
{
    static const QList<double> zeros(SiemensStarData::SamplesPerRing, 0.0);
    return zeros;
}

} // namespace

MeasureStatus SiemensStarAnalyzer::measureAt(QPointF point, const MeasureOptions &options)
{
    if (!data || !hasSampleableImage()) {
        LogStream(Log::Warning) << "Nothing to measure: no 16-bit RGB image has been opened";
        return MeasureStatus::NoImage;
    }
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
        LogStream(Log::Warning) << "Measurement refused: the point is not finite";
        return MeasureStatus::InvalidRoi;
    }
    // A star centre outside the picture gives rings of replicated border pixels
    // that would still produce plausible-looking numbers.
    const cv::Mat &pixels = image.image();
    if (point.x() < 0 || point.y() < 0 || point.x() >= pixels.cols || point.y() >= pixels.rows) {
        LogStream(Log::Warning) << "Measurement refused: the point" << point.x() << point.y()
                                << "lies outside the image";
        return MeasureStatus::InvalidRoi;
    }
    if (!isValidRingCount(options.ringCount) || !isValidRingStep(ringStep)) {
        LogStream(Log::Warning) << "Measurement refused: ring count" << options.ringCount << "ring step" << ringStep;
        return MeasureStatus::InvalidSettings;
    }

    // The region is checked before anything is reset: a refused point leaves
    // the last measurement whole (results, ring count, centre), so that no
    // read-out pairs its numbers with the refused point or ring count.
    QPointF refined = point;
    bool refinedHere = false;
    if (!fixedRadius) {
        const QPointF lastFound = foundCenter;
        // A region without crossing spoke edges still measures, around the point.
        CenterRefinement refinement = refineStarCenter(point, options.roiHalf);
        if (refinement == CenterRefinement::NoCrossing && !options.keepPoint)
            refinement = refineFromWiderRegion(point, options.roiHalf);
        if (refinement == CenterRefinement::InvalidRegion || refinement == CenterRefinement::NoImage) {
            foundCenter = lastFound;
            return MeasureStatus::InvalidRoi;
        }
        refined = foundCenter;
        refinedHere = refinement == CenterRefinement::Refined;
        if (refinedHere && !options.keepPoint)
            refined = refineAgainAround(point, refined, options.roiHalf);
    }

    // A point that the refinement's lines place well off the star's centre
    // is measured at the centre first: most such points lie beyond the
    // tolerance, which the numbers there tell best. One within it is
    // measured again at itself, as every point was before, on a round star.
    const CentreJudgement::Refinement spokes = refinementOfCentre();
    const double offset = QLineF(point, refined).length();
    const bool toCentre = refinedHere && !options.keepPoint && spokes.pinsCentre()
        && offset > CentreJudgement::MoveMargin * spokes.error();
    RingsMeasured rings = measureRingsAt(toCentre ? refined : point, refined, refinedHere, options);
    // The tolerance holds for round stars only. On a chart seen at a tilt,
    // circular rings cross the sectors off their base wave, an offset within
    // the tolerance moves the numbers by more than it allows (0.54 pixel of
    // 0.65 moved MTF10 by 4 % on a star tilted 42 degrees), and the rings
    // read their offset up to a half short. There the rings stay at the
    // centre the lines pin (a few hundredths of a pixel off on such stars),
    // and go wherever they read the centre beyond their error. The rim's
    // ellipse does not depend on where the rings lie (StarRim::MaxEllipticity).
    const bool tilted = findRim().starNotRound();
    if (toCentre && !(offset > offCentreTolerance()) && !tilted) {
        LogStream(Log::Info) << QStringLiteral("The point lies %1 pixels from the star's centre, within the tolerance: "
                                               "measured at the point")
                                    .arg(offset, 0, 'f', 2);
        rings = measureRingsAt(point, refined, refinedHere, options);
    }
    // The rings read where the star's centre lies themselves; rings that
    // may move and lie beyond the tolerance go there (each move leaves a
    // fraction of the offset).
    const QPointF unmoved = center;
    bool offsetDisproved = false;
    // Rings sent by a misread offset (few blurred rings, a mark, a tilt),
    // as may have been the moves before, go back to the point where they
    // first showed a star centred on them, before any offset moved them.
    const auto backToUnmoved = [&](const QString &why) {
        LogStream(Log::Info) << QStringLiteral("The rings around (%1, %2) %3: measured at (%4, %5), whose rings "
                                               "showed one")
                                    .arg(center.x(), 0, 'f', 2)
                                    .arg(center.y(), 0, 'f', 2)
                                    .arg(why)
                                    .arg(unmoved.x(), 0, 'f', 2)
                                    .arg(unmoved.y(), 0, 'f', 2);
        rings = measureRingsAt(unmoved, refined, refinedHere, options);
        offsetDisproved = true;
    };
    double lastReach = 0;
    bool grew = false;
    // One reading more than moves: the one after the last move tells
    // whether the rings walk.
    for (int move = 0; move <= CentreJudgement::MaxRecentres && rings.star == MeasureStatus::Measured; ++move) {
        const double centreTolerance = offCentreTolerance();
        const std::optional<QPointF> better = CentreJudgement::recentre({point, center, options.keepPoint, fixedRadius},
                                                                        ringsOffset(), tilted ? 0 : centreTolerance);
        if (!better)
            break;
        // Readings of the centre within a pixel (or the tolerance) are the
        // rings' noise.
        const double readingNoise = std::max(centreTolerance, 1.0);
        // The rings of a tilted star move to refine the lines' pinned centre
        // by the fraction of a pixel they read short, not away from it: a
        // centre read farther off the lines' contradicts them, and is the
        // tilt's or a mark's misreading (16 pixels once, past the rim on the
        // short side).
        if (tilted && refinedHere && spokes.pinsCentre() && QLineF(*better, refined).length() > readingNoise)
            break;
        // A true reading leaves a fraction of the offset after the move.
        // One as large as the one before may be the rest of a reading the
        // side bands took short, past their reach: the move it makes lands
        // the rings at the centre. Rings that still read the centre pixels
        // away after it carry their misreading with them (a mark, a tilt)
        // and walk off the centre.
        const double reach = QLineF(center, *better).length();
        if (grew && reach > readingNoise) {
            backToUnmoved(QStringLiteral("read the star's centre at (%1, %2), %3 pixels away, after a move as "
                                         "large as the one before")
                              .arg(better->x(), 0, 'f', 2)
                              .arg(better->y(), 0, 'f', 2)
                              .arg(reach, 0, 'f', 1));
            break;
        }
        if (move == CentreJudgement::MaxRecentres)
            break;
        grew = move > 0 && reach > readingNoise && !(reach < lastReach);
        lastReach = reach;
        LogStream(Log::Info) << QStringLiteral("The rings around (%1, %2) show the star's centre at (%3, %4): "
                                               "measured there")
                                    .arg(center.x(), 0, 'f', 2)
                                    .arg(center.y(), 0, 'f', 2)
                                    .arg(better->x(), 0, 'f', 2)
                                    .arg(better->y(), 0, 'f', 2);
        rings = measureRingsAt(*better, refined, refinedHere, options);
        // Rings around a star's centre show the star.
        const bool noStarThere = rings.star == MeasureStatus::NoStarCycles || rings.star == MeasureStatus::OffCentre
            || rings.star == MeasureStatus::StarUnresolved;
        if (noStarThere) {
            backToUnmoved(QStringLiteral("show no star centred on them"));
            break;
        }
    }
    const MeasureStatus star = rings.star;
    const bool leavesImage = rings.leavesImage;
    const bool referencesUsable = rings.referencesUsable;
    // The judgements after the star's (judgeStar), in their order, each
    // knowing what those before found: the rim (rings past it, a tilt), the
    // printed mark, the chart's traces on the rings that remain, the centre.
    rimFindings = findRim();
    rimFindings.offStarReadsHigh = options.nFactorRule == NFactorRule::OutermostRing
        || (options.nFactorRule == NFactorRule::ReferenceLevels && !referencesUsable);
    noteRimFindings();
    noteCentreMarks();
    noteChartTraces(options);
    // Where nothing was measured, no centre qualifies any number.
    if (star == MeasureStatus::Measured)
        noteCentreFit(point, options.keepPoint, offsetDisproved);
    else
        centreFit = CentreFit::NotRefined;
    measureMaps();

    sleMaxIndex = 0;
    sleMinIndex = 0;
    const SiemensStarData &d = *data;
    // Without base-wave extrema the edge starts at the first minimum index.
    sleOnMax = !d.baseMaxima.isEmpty() && !d.baseMinima.isEmpty() && d.baseMaxima.first() > d.baseMinima.first();
    sleOnMin = !sleOnMax;
    if (star != MeasureStatus::Measured)
        return star;
    if (!hasUsableCycles())
        return MeasureStatus::NoStarCycles;
    if (!hasChannelResults()) {
        LogStream(Log::Warning) << "No channel gave a result at" << center.x() << center.y()
                                << "(see the warnings above): nothing measured";
        return MeasureStatus::NoChannelMeasured;
    }
    if (leavesImage)
        return MeasureStatus::RingsLeaveImage;
    return referencesUsable ? MeasureStatus::Measured : MeasureStatus::ReferenceRefused;
}

SiemensStarAnalyzer::RingsMeasured SiemensStarAnalyzer::measureRingsAt(QPointF point, QPointF refined, bool refinedHere,
                                                                       const MeasureOptions &options)
{
    RingsMeasured rings;
    // The sampler writes every image-plane ring right after: only the lists
    // it leaves are cleared.
    prepareMeasurement(options, ImagePlane::SampledNext);
    center = point;
    foundCenter = refined;
    centerRefined = refinedHere;

    data->gsd = options.gsd;
    prepareHomography();
    rings.leavesImage = outerRingsLeaveImage();
    if (rings.leavesImage) {
        LogStream(Log::Warning) << "The outer rings leave the image: up to radius" << ringCount * ringStep << "around"
                                << center.x() << center.y()
                                << "edge pixels stand in for the star; the results are not reliable";
    }
    sampleRingsAndBaseWave();
    getRingModulationAndReading();
    rings.star = judgeStar();

    rings.referencesUsable = setNFactors(options);
    getMTF();
    withholdBeyondNyquist();
    return rings;
}

void SiemensStarAnalyzer::releaseUnreadRings()
{
    if (!data)
        return;
    // The lists the shown measurement analysed, whatever is switched on now.
    const MeasuredRings &kept = lastMeasuredRings;
    std::array<bool, 9> read{};
    for (int c = 0; c < 3; ++c)
        read[SiemensStarData::signalList(kept.interpolation, c)] = !kept.rectified && kept.channels[c];
    const QList<double> &zeros = sharedZeros();
    for (size_t list = 0; list < read.size(); ++list) {
        if (read[list])
            continue;
        for (QList<double> &ring : data->ringSignals[list]) {
            if (!ring.isSharedWith(zeros))
                ring = zeros;
        }
    }
}

void SiemensStarAnalyzer::prepareMeasurement(const MeasureOptions &options)
{
    prepareMeasurement(options, ImagePlane::Cleared);
}

void SiemensStarAnalyzer::prepareMeasurement(const MeasureOptions &options, ImagePlane imagePlane)
{
    if (!data || !isValidRingCount(options.ringCount)) {
        LogStream(Log::Warning) << "No measurement prepared: record missing or ring count" << options.ringCount;
        return;
    }
    SiemensStarData &d = *data;
    canceled = false;
    refusedReference.fill(false);
    withoutPlateau.fill(false);
    rimFindings = RimFindings();
    ringsPastZero = 0;
    notes.clear();
    advisedRings = 0;
    centerRefined = false;
    centreFit = CentreFit::NotRefined;
    for (auto &list : phaseExtrema)
        list.clear();
    setRingCount(options.ringCount);
    lastMeasuredRings = {analysedInterpolation(), useHomography, analysedChannels()};
    foundCenter = QPointF(0, 0);
    d.fitStart = CurveFit::FitStartDefaults;
    d.scanMTF10.clear();
    // The map's rows are kept to be filled again by the next one.
    spareMtf2D = std::move(d.mtf2D);
    d.mtf2D.clear();
    lsf1.clear();
    lsfGauss.clear();
    gridSize = 2 * options.neighbourhood + 1;
    subpx = options.subpx;
    sleRings = options.sleRings;

    std::vector<QList<QList<double>> *> lists;
    for (int i = 0; i < 9; ++i) {
        if (imagePlane == ImagePlane::Cleared)
            lists.push_back(&d.ringSignals[i]);
        else
            d.ringSignals[i].resize(ringCount);
        lists.push_back(&d.ringSignalsHomography[i]);
    }
    zeroRings(lists, ringCount, sharedZeros());
    for (int c = 0; c < 3; ++c) {
        d.ringMeanMax[c] = QList<double>(ringCount, 0.0);
        d.ringMeanMin[c] = QList<double>(ringCount, 0.0);
    }
}

double SiemensStarAnalyzer::stencilReach() const
{
    using D = SiemensStarData;
    // From the sample point to the far side of the farthest pixel it reads.
    switch (analysedInterpolation()) {
    case D::Nearest:
        return 0.5;
    case D::Bilinear:
        return 1.0;
    case D::Bicubic:
        break;
    }
    return 2.0;
}

const StarRim &SiemensStarAnalyzer::rimAround(QPointF centre, int peak, int crossed) const
{
    const cv::Point2d at(centre.x(), centre.y());
    // A centre missed by a pixel or two slips the peak by at most
    // MaxPeakSlip; farther, it is a tilt's side band, and the rim sought
    // there finds no spokes where the star's lie. A tilt keeps the peak
    // within its spread of the sectors; a count farther off is the blurred
    // rings' aliasing, not the star's.
    if (crossed <= 0 || std::abs(crossed - peak) <= MaxPeakSlip)
        return rimCache.aroundCentre(image.image(), at, peak);
    const double spread = std::max(double(peak) / crossed, double(crossed) / std::max(peak, 1));
    if (spread > StarRim::MaxSpread)
        return rimCache.aroundCentre(image.image(), at, peak);
    // A tilt that spreads the sectors by s along a circle foreshortens the
    // chart by at least 1/s, and its rim is then an ellipse whose elliptic
    // part spans at least 2 (s - 1) / (s + 1) of its radius. A rim far
    // rounder than that says the crossings miscounted an upright star (a
    // cross or heavy blur among its rings), and its peak is its count.
    const StarRim &tilted = rimCache.aroundCentre(image.image(), at, crossed, spread);
    const double tiltEllipticity = 2 * (spread - 1) / (spread + 1);
    if (tilted.ellipticity() >= TiltShownShare * tiltEllipticity)
        return tilted;
    return rimCache.aroundCentre(image.image(), at, peak);
}

RimFindings SiemensStarAnalyzer::findRim() const
{
    RimFindings findings;
    if (!data || !hasUsableCycles() || useHomography || !isValidRingStep(ringStep) || ringCount < 1)
        return findings;
    // The whole star, whatever the ring count: its roundness does not depend
    // on how far the rings reach.
    const StarRim &rim =
        rimAround(center, int(std::lround(data->cycles)), StarCycles::crossed(reading, ringCount, ringStep));
    findings.ellipticity = rim.ellipticity();
    if (!rim.isFound())
        return findings;
    findings.smallestRadius = rim.smallest();
    findings.margin = rim.ringMargin(stencilReach());
    const double insideRings = std::floor((findings.smallestRadius - findings.margin) / ringStep);
    if (insideRings < ringCount)
        findings.firstRingOffStar = int(std::max(insideRings, 0.0)) + 1;
    return findings;
}

void SiemensStarAnalyzer::noteRimFindings()
{
    const RimFindings &f = rimFindings;
    if (f.ringsLeaveStar()) {
        const QString effect = f.offStarReadsHigh
            ? QStringLiteral("the outermost ring that normalises reads low and the MTF high")
            : QStringLiteral("their modulation falls and, with a fixed n-factor, the MTF reads low");
        MeasurementNote note;
        note.kind = MeasurementNote::Kind::RingsPastRim;
        note.effect = f.offStarReadsHigh ? MeasurementNote::Effect::ReadsHigh : MeasurementNote::Effect::ReadsLow;
        note.brief = QStringLiteral("Rings from %1 leave the star: MTF reads %2")
                         .arg(f.firstRingOffStar)
                         .arg(f.offStarReadsHigh ? QStringLiteral("high") : QStringLiteral("low"));
        note.details = QStringLiteral("Rings from %1 on reach past the star's rim, %2 pixels from the centre on its "
                                      "short side: part of them is flat background, %3. Measure with at most %4 rings, "
                                      "which stay inside the star.")
                           .arg(f.firstRingOffStar)
                           .arg(f.smallestRadius, 0, 'f', 1)
                           .arg(effect)
                           .arg(f.firstRingOffStar - 1);
        addNote(std::move(note));
    }
    if (f.starNotRound()) {
        MeasurementNote note;
        note.kind = MeasurementNote::Kind::StarNotRound;
        // Crowded sectors read low and spread ones high; the base wave, a
        // pure cosine, also weighs them by how far their spokes stray from
        // it. Which wins follows the lens's curve, the cycles and the rings:
        // over tilted stars of every blur, as many read high as low, so no
        // way is told.
        note.effect = MeasurementNote::Effect::Uncertain;
        note.brief = QStringLiteral("Star not round (%1 %): use the homography").arg(100 * f.ellipticity, 0, 'f', 1);
        note.details = QStringLiteral("The star is not round around its centre: its rim radius varies by %1 % with "
                                      "direction, as on a chart seen at a tilt. Circular rings cross its crowded "
                                      "sectors at higher frequencies and its spread ones at lower, away from the base "
                                      "wave: the MTF may read high or low, the more the less round the star is. The "
                                      "four external markers and Homography measure on the rectified star.")
                           .arg(100 * f.ellipticity, 0, 'f', 1);
        addNote(std::move(note));
    }
}

namespace {

// The Gaussian fitted outside a mark reads high where the curve it leaves
// out falls faster than it: ln MTF of the pixel's aperture and a bilinear
// stencil bends down by pi^4 f^4 / 80 beyond its Gaussian term. A blur that
// differs by direction (PSF variances a^2, b^2 along its axes) bends the
// ring's average up by pi^4 f^4 (a^2 - b^2)^2 / 4, and a motion's or an
// astigmatism's long tail further out: past this difference of the
// variances (pixels squared), where the two bends cancel, the way the
// Gaussian is off is not told.
constexpr double MaxMarkedAnisotropy = 0.2236; // sqrt(1 / 20)

} // namespace

void SiemensStarAnalyzer::noteCentreMarks()
{
    MeasurementNote note;
    note.kind = MeasurementNote::Kind::CentreMark;
    note.effect = MeasurementNote::Effect::Uncertain;
    const CentreMark *widest = nullptr;
    for (int c = 0; c < 3; ++c) {
        const CentreMark &mark = centreMarks[c];
        note.channels[c] = mark.isFound();
        if (mark.isFound() && (!widest || mark.ringsLeftOut() > widest->ringsLeftOut()))
            widest = &mark;
    }
    if (!widest)
        return;
    if (!widest->canBeLeftOut(ringCount)) {
        // The mark is printed in every channel: one whose own fall did not
        // show it (its MTF fell close to the floor before the edge) still
        // reads its MTF10 at the edge where that lies among the mark's rings.
        const std::array<bool, 3> analysed = analysedChannels();
        const double edgeFrequency = ringFrequencyOf(widest->ringsLeftOut() - 1);
        for (int c = 0; c < 3; ++c) {
            const double mtf10 = data->mtf10[std::size_t(c)];
            note.channels[c] = note.channels[c] || (analysed[c] && mtf10 > 0 && mtf10 >= edgeFrequency);
        }
        note.effect = MeasurementNote::Effect::ReadsLow;
        note.brief = QStringLiteral("Centre mark: MTF10 may be its edge");
        note.details = QStringLiteral("The modulation falls from %1 % of the star's contrast at ring %2 to nothing at "
                                      "ring %3, %4 times as steeply as a lens's blur can make it fall: a mark printed "
                                      "at the star's centre, not the lens. It takes rings 1 to %5 of %6, too many to "
                                      "leave out: an MTF10 at its edge reads low. Measure with more rings.")
                           .arg(100 * widest->highShare(), 0, 'f', 0)
                           .arg(widest->highRing())
                           .arg(widest->floorRing())
                           .arg(widest->steepness(), 0, 'f', 1)
                           .arg(widest->ringsLeftOut())
                           .arg(ringCount);
        addNote(std::move(note));
        return;
    }
    // The Gaussian is fitted to the rings outside the mark. Where their MTF
    // stays above a tenth, its 10 % level lies inside the mark, and the
    // fit, led by the top of the curve where pixel aperture and blur fall
    // more slowly than one Gaussian, reaches it too late: the Gaussian MTF10
    // reads high and the PSF sigma low (a 15 % disc over the MTF10 of a
    // sigma-1.5 star: +15 to +30 %). Where no Gaussian fits, nothing outside
    // the mark reaches the MTF10. A chart seen at a tilt moves every ring
    // besides: which way the Gaussian ends up is not told.
    std::array<bool, 3> hidden{};
    bool gaussianFitted = false;
    for (int c = 0; c < 3; ++c) {
        const QList<double> &mtf = data->mtf[c];
        hidden[c] = widest->canBeLeftOut(ringCount) && !mtf.isEmpty() && mtf.first() > HiddenMtf10Level;
        gaussianFitted = gaussianFitted || (hidden[c] && SiemensStarData::isMeasured(data->psfGauss[c].psfSigma));
    }
    QString gaussian = QStringLiteral("The Gaussian values are extrapolated from the rings outside, which may move "
                                      "them either way.");
    if (hidden[0] || hidden[1] || hidden[2]) {
        note.channels = hidden;
        const QString outside = QStringLiteral("The rings outside it keep more than %1 % of the MTF: ")
                                    .arg(100 * HiddenMtf10Level, 0, 'f', 0);
        const QString advice = QStringLiteral(" More of the star outside the mark (a chart without one, or seen "
                                              "larger) measures them.");
        if (!gaussianFitted) {
            note.brief = QStringLiteral("Centre mark hides the MTF10: not measured");
            gaussian = outside + QStringLiteral("its MTF10 lies inside the mark, and no Gaussian fits them.") + advice;
        } else if (const double anisotropy =
                       ChartTraces::blurAnisotropy(reading, SiemensStarData::Green, widest->ringsLeftOut(), ringStep);
                   anisotropy > MaxMarkedAnisotropy) {
            note.brief = QStringLiteral("Centre mark hides the MTF10: Gaussian MTF10 uncertain");
            gaussian = outside
                + QStringLiteral("the Gaussian fitted to them places its 10 % level inside the mark, and the blur "
                                 "differs by direction there (its variances %1 px^2 apart): the MTF it averages over "
                                 "the directions falls more slowly inside the mark than the Gaussian, or faster: "
                                 "which way the Gaussian MTF10 and PSF sigma are off is not told.")
                      .arg(anisotropy, 0, 'f', 2)
                + advice;
        } else if (rimFindings.starNotRound()) {
            note.brief = QStringLiteral("Centre mark hides the MTF10: Gaussian MTF10 uncertain");
            gaussian = outside
                + QStringLiteral("the Gaussian fitted to them places its 10 % level inside the mark, where it reads "
                                 "high, while the tilt reads every ring low: which way the Gaussian MTF10 and PSF "
                                 "sigma are off is not told.")
                + advice;
        } else {
            note.effect = MeasurementNote::Effect::ReadsHigh;
            note.brief = QStringLiteral("Centre mark hides the MTF10: Gaussian MTF10 reads high");
            gaussian = outside
                + QStringLiteral("the Gaussian fitted to them places its 10 % level inside the mark, and there its "
                                 "MTF10 reads high and the PSF sigma low.")
                + advice;
        }
    } else {
        note.brief = QStringLiteral("Centre mark: rings 1-%1 left out").arg(widest->ringsLeftOut());
    }
    note.details = QStringLiteral("The modulation falls from %1 % of the star's contrast at ring %2 to nothing at "
                                  "ring %3, %4 times as steeply as a lens's blur can make it fall: a mark printed at "
                                  "the star's centre, not the lens. Rings 1 to %5, the mark and its blurred edge, are "
                                  "left out of the MTF: an MTF10 inside them is not reached. %6")
                       .arg(100 * widest->highShare(), 0, 'f', 0)
                       .arg(widest->highRing())
                       .arg(widest->floorRing())
                       .arg(widest->steepness(), 0, 'f', 1)
                       .arg(widest->ringsLeftOut())
                       .arg(gaussian);
    addNote(std::move(note));
}

void SiemensStarAnalyzer::addNote(MeasurementNote note)
{
    LogStream(Log::Warning) << note.details;
    notes.add(std::move(note));
}

namespace {

// The margin a sample point keeps from the image edge so that its stencil
// stays on the pixels: samples at x need columns trunc(x) (nearest),
// floor(x - 0.5) and one more (bilinear), one further on each side (bicubic).
double stencilMargin(SiemensStarData::Interpolation chosen)
{
    using D = SiemensStarData;
    return chosen == D::Nearest ? 0.0 : chosen == D::Bilinear ? 0.5 : 1.5;
}

} // namespace

int SiemensStarAnalyzer::ringsInsideImage() const
{
    if (useHomography)
        return ringCount;
    const cv::Mat &pixels = image.image();
    const double margin = stencilMargin(analysedInterpolation());
    const auto fits = [&](int ring) {
        const double r = ring * ringStep;
        return center.x() - r >= margin && center.y() - r >= margin && center.x() + r < pixels.cols - margin
            && center.y() + r < pixels.rows - margin;
    };
    int inside = 0;
    while (inside < ringCount && fits(inside + 1))
        ++inside;
    return inside;
}

bool SiemensStarAnalyzer::outerRingsLeaveImage() const
{
    using D = SiemensStarData;
    const cv::Mat &pixels = image.image();
    const double radius = ringCount * ringStep;
    const double margin = stencilMargin(analysedInterpolation());
    const auto outside = [&](double x, double y) {
        return !(x >= margin && y >= margin && x < pixels.cols - margin && y < pixels.rows - margin);
    };
    if (!useHomography || homography.rows != 3 || homography.cols != 3 || homography.type() != CV_64F)
        return outside(center.x() - radius, center.y() - radius) || outside(center.x() + radius, center.y() + radius);
    // On the rectified plane the stencil spans two gsd steps each way; the
    // ring is mapped into the image point by point.
    const double planeRadius = radius + 3.0 * data->gsd;
    const QPointF c = data->homographyCenter;
    for (int k = 0; k < D::SamplesPerRing; ++k) {
        const double angle = k * 2 * M_PI / D::SamplesPerRing;
        const double u = c.x() + planeRadius * std::cos(angle);
        const double v = c.y() + planeRadius * std::sin(angle);
        const double w =
            homography.at<double>(2, 0) * u + homography.at<double>(2, 1) * v + homography.at<double>(2, 2);
        const double x =
            (homography.at<double>(0, 0) * u + homography.at<double>(0, 1) * v + homography.at<double>(0, 2)) / w;
        const double y =
            (homography.at<double>(1, 0) * u + homography.at<double>(1, 1) * v + homography.at<double>(1, 2)) / w;
        if (!std::isfinite(x) || !std::isfinite(y) || outside(x, y))
            return true;
    }
    return false;
}

// Failed markers are logged and leave no homography: the rectified plane is
// then not sampled.
void SiemensStarAnalyzer::prepareHomography()
{
    initHomography();
}

void SiemensStarAnalyzer::measureMaps()
{
    getMTF2D();
    getPhaseShift();
}

bool SiemensStarAnalyzer::isValidRingCount(double count)
{
    return count >= 1 && count <= MaxRingCount;
}

bool SiemensStarAnalyzer::isValidRingStep(double step)
{
    return std::isfinite(step) && step > 0;
}

void SiemensStarAnalyzer::setRingCount(int count)
{
    ringCount = count;
    baseRing = count;
    if (data)
        data->ringCount = count;
}

bool SiemensStarAnalyzer::setNFactors(const MeasureOptions &options)
{
    refusedReference.fill(false);
    withoutPlateau.fill(false);
    normalisedByOutermost = false;
    notes.remove(MeasurementNote::Kind::NoPlateau);
    if (options.nFactorRule == NFactorRule::ReferenceLevels) {
        std::array<double, 3> factors{};
        QStringList refused;
        for (int c = 0; c < 3; ++c) {
            const double max = options.referenceMax[c];
            const double min = options.referenceMin[c];
            // Equal or inverted levels would divide every modulation by zero
            // or by a negative contrast.
            refusedReference[c] = !(max > min) || !std::isfinite(max) || !std::isfinite(min);
            if (refusedReference[c])
                refused << QStringLiteral("%1 (max %2, min %3)").arg(QStringLiteral("RGB")[c]).arg(max).arg(min);
            factors[c] = (max - min) / (max + min);
        }
        if (refused.isEmpty()) {
            nFactor = factors;
            return true;
        }
        LogStream(Log::Warning) << QStringLiteral("Ext norm needs a maximum above the minimum in every channel; "
                                                  "refused for %1. The outermost ring normalises instead.")
                                       .arg(refused.join(QStringLiteral(", ")));
    } else if (options.nFactorRule != NFactorRule::OutermostRing) {
        setNFactors(options.nFactorRule);
        return true;
    }
    setNFactors(NFactorRule::OutermostRing);
    normalisedByOutermost = true;
    withoutPlateau = modulationWithoutPlateau();
    if (std::find(withoutPlateau.begin(), withoutPlateau.end(), true) != withoutPlateau.end()) {
        QStringList rising;
        for (int c = 0; c < 3; ++c) {
            if (withoutPlateau[c])
                rising << QString(QStringLiteral("RGB")[c]);
        }
        MeasurementNote note;
        note.kind = MeasurementNote::Kind::NoPlateau;
        note.effect = MeasurementNote::Effect::ReadsHigh;
        note.channels = withoutPlateau;
        note.brief = QStringLiteral("No plateau in %1: MTF reads high").arg(rising.join(QLatin1Char('|')));
        note.details = QStringLiteral("The modulation still grows toward the outermost ring in %1 (no plateau): "
                                      "normalised by that ring, the MTF values read high. More rings, nfactorEqualOne "
                                      "or Ext norm apply.")
                           .arg(rising.join(QLatin1Char('|')));
        addNote(std::move(note));
    }
    return std::find(refusedReference.begin(), refusedReference.end(), true) == refusedReference.end();
}

std::array<bool, 3> SiemensStarAnalyzer::modulationWithoutPlateau() const
{
    // Compared with the ring at 80 % of the radius, a rise of more than 5 %
    // counts as no plateau.
    constexpr double plateauRadiusShare = 0.8;
    constexpr double plateauTolerance = 1.05;
    std::array<bool, 3> rising{false, false, false};
    if (!data)
        return rising;
    const int outer = ringCount;
    const int inner = int(std::lround(plateauRadiusShare * outer));
    if (inner < 1 || inner >= outer)
        return rising;
    for (int c = 0; c < 3; ++c) {
        const QList<double> &modulation = data->ringModulation[c];
        if (modulation.size() < outer)
            continue;
        const double outerValue = modulation.at(outer - 1);
        const double innerValue = modulation.at(inner - 1);
        rising[c] = std::isfinite(outerValue) && std::isfinite(innerValue) && innerValue > 0
            && outerValue > plateauTolerance * innerValue;
    }
    return rising;
}

void SiemensStarAnalyzer::setNFactors(NFactorRule rule)
{
    const SiemensStarData &d = *data;
    for (int c = 0; c < 3; ++c) {
        switch (rule) {
        case NFactorRule::One:
            nFactor[c] = 1.0;
            break;
        case NFactorRule::ReferencePatches: {
            const double white = d.whiteRef[c];
            const double black = d.blackRef[c];
            if (white < 0 || black < 0) {
                LogStream(Log::Warning) << "Reference patches are not set: no n-factor";
                nFactor[c] = 0;
            } else {
                nFactor[c] = (std::max(white, black) - std::min(white, black)) / (white + black);
            }
            break;
        }
        case NFactorRule::OutermostRing:
        case NFactorRule::ReferenceLevels:
            nFactor[c] = d.ringModulation[c].size() >= ringCount ? d.ringModulation[c].at(ringCount - 1) : 0.0;
            break;
        }
    }
}

double SiemensStarAnalyzer::offCentreTolerance() const
{
    double highest = 0;
    if (data) {
        for (int c = 0; c < 3; ++c)
            highest = std::max({highest, data->mtf10[c], data->mtf10GaussOf(c)});
    }
    return CentreJudgement::tolerance(highest);
}

CentreJudgement::Refinement SiemensStarAnalyzer::refinementOfCentre() const
{
    CentreJudgement::Refinement spokes;
    spokes.refined = centerRefined;
    spokes.centre = foundCenter;
    spokes.longLines = refinementSupport.longLines;
    spokes.lineMiss = refinementSupport.lineMiss;
    spokes.confirmed = refinementSupport.confirmed;
    return spokes;
}

CentreOffset SiemensStarAnalyzer::ringsOffset() const
{
    int first = 0;
    for (const CentreMark &mark : centreMarks) {
        if (mark.canBeLeftOut(ringCount))
            first = std::max(first, mark.ringsLeftOut());
    }
    // The sharp rings read the side bands best; rings on the rectified plane
    // lie in its units, not the image's.
    if (useHomography || !data)
        return CentreOffset();
    first = std::max(first, (ringCount + 1) / 2 - 1);
    // Rings off the centre by more than a pixel or so swing the fundamental's
    // phase by radians: its power spreads into the side bands, and the base
    // ring's spectral peak may land on one of them, a cycle off the sectors
    // the rings cross. The side bands are read around the sectors' count.
    std::vector<int> counts;
    if (reading.hasCrossings()) {
        for (int k = first; k < ringCount; ++k) {
            if (reading.crossings(k).steady)
                counts.push_back(reading.crossings(k).cycles);
        }
    }
    if (!counts.empty()) {
        std::nth_element(counts.begin(), counts.begin() + std::ptrdiff_t(counts.size() / 2), counts.end());
        const int crossed = counts[counts.size() / 2];
        const int apart = std::abs(crossed - reading.cycles());
        if (apart >= 1 && apart <= MaxPeakSlip) {
            const auto &greens = data->ringSignals[SiemensStarData::signalList(analysedInterpolation(), 1)];
            return CentreOffset::read(RingReading::read({nullptr, &greens, nullptr}, ringCount, crossed, false),
                                      SiemensStarData::Green, ringStep, first, ringCount, 0.5);
        }
    }
    return CentreOffset::read(reading, SiemensStarData::Green, ringStep, first, ringCount, 0.5);
}

void SiemensStarAnalyzer::noteCentreFit(QPointF asked, bool keepPoint, bool offsetDisproved)
{
    const CentreJudgement judged =
        CentreJudgement::judge({asked, center, keepPoint, fixedRadius, offsetDisproved}, refinementOfCentre(),
                               hasUsableCycles() ? ringsOffset() : CentreOffset(), offCentreTolerance());
    centreFit = judged.verdict();
    if (judged.note())
        addNote(*judged.note());
}

SiemensStarAnalyzer::CenterRefinement SiemensStarAnalyzer::refineFromWiderRegion(QPointF point, int half)
{
    const QPointF found = foundCenter;
    const RefinementSupport support = refinementSupport;
    const QPoint origin = roiOrigin;
    std::vector<cv::Vec4f> lines = roiLines;
    std::vector<cv::Point2d> crossings = intersections;
    // Only a centre the first region could not hold: one inside it that
    // the wider region finds (a blurred centre, clicked) is not moved to.
    if (refineStarCenter(point, 2 * half) == CenterRefinement::Refined && QLineF(point, foundCenter).length() > half) {
        LogStream(Log::Info) << "The spokes around" << point.x() << point.y() << "cross at" << foundCenter.x()
                             << foundCenter.y() << ", outside the region around the point";
        return CenterRefinement::Refined;
    }
    foundCenter = found;
    refinementSupport = support;
    roiOrigin = origin;
    roiLines = std::move(lines);
    intersections = std::move(crossings);
    return CenterRefinement::NoCrossing;
}

QPointF SiemensStarAnalyzer::refineAgainAround(QPointF point, QPointF refined, int half)
{
    // A region far off the star's centre holds its spokes on one side: the
    // lines of that side place the centre a pixel or two off. The region
    // around the centre found holds them all round; refined there until the
    // centre stays.
    constexpr double OffRegionShare = 0.1; // of the region's half side
    constexpr double Settled = 0.05;       // pixels
    constexpr int MaxRefinements = 3;
    if (!(QLineF(point, refined).length() > OffRegionShare * half))
        return refined;
    for (int i = 0; i < MaxRefinements; ++i) {
        const QPointF found = foundCenter;
        const RefinementSupport support = refinementSupport;
        const QPoint origin = roiOrigin;
        std::vector<cv::Vec4f> lines = roiLines;
        std::vector<cv::Point2d> crossings = intersections;
        const CenterRefinement again = refineStarCenter(refined, half);
        if (again != CenterRefinement::Refined) {
            // The region around the centre leaves the image, or holds no
            // crossing: the first refinement stands.
            foundCenter = found;
            refinementSupport = support;
            roiOrigin = origin;
            roiLines = std::move(lines);
            intersections = std::move(crossings);
            return refined;
        }
        const double moved = QLineF(refined, foundCenter).length();
        refined = foundCenter;
        if (moved < Settled)
            break;
    }
    return refined;
}
