#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"

#include <algorithm>
#include <cmath>

namespace {

// ringCount rings of zeros. A ring buffer this list alone holds is cleared in
// place (no reallocation per measurement); any other entry becomes the shared
// block of zeros, which the sampler duplicates on its first write.
void zeroRings(QList<QList<double>> &list, int ringCount, const QList<double> &zeros)
{
    list.resize(ringCount);
    for (QList<double> &ring : list) {
        if (ring.size() == zeros.size() && ring.isDetached() && !ring.isSharedWith(zeros))
            std::fill(ring.begin(), ring.end(), 0.0);
        else
            ring = zeros;
    }
}

} // namespace

MeasureStatus SiemensStarAnalyzer::measureAt(const QPointF &point, const MeasureOptions &options)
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

    prepareMeasurement(options);

    center = point;
    if (fixedRadius) {
        foundCenter = point;
    } else if (!refineCenter(point, options.roiHalf)) {
        return MeasureStatus::InvalidRoi;
    }

    data->gsd = options.gsd;
    prepareHomography();
    sampleRings();
    getBaseWave();
    getRingModulation();

    setNFactors(options.nFactorRule);
    getMTF();
    measureMaps();

    sleMaxIndex = 0;
    sleMinIndex = 0;
    const SiemensStarData &d = *data;
    sleOnMax = !d.baseMaxima.isEmpty() && !d.baseMinima.isEmpty() && d.baseMaxima.first() > d.baseMinima.first();
    sleOnMin = !sleOnMax;
    return MeasureStatus::Measured;
}

void SiemensStarAnalyzer::prepareMeasurement(const MeasureOptions &options)
{
    if (!data || !isValidRingCount(options.ringCount)) {
        LogStream(Log::Warning) << "No measurement prepared: record missing or ring count" << options.ringCount;
        return;
    }
    SiemensStarData &d = *data;
    canceled = false;
    for (auto &list : phaseExtrema)
        list.clear();
    setRingCount(options.ringCount);
    foundCenter = QPointF(0, 0);
    d.fitStart = CurveFit::FitStartDefaults;
    d.scanMTF10.clear();
    d.mtf2D.clear();
    lsf1.clear();
    lsfGauss.clear();
    gridSize = 2 * options.neighbourhood + 1;
    subpx = options.subpx;
    sleRings = options.sleRings;

    const QList<double> zeros(SiemensStarData::SamplesPerRing, 0.0);
    for (int i = 0; i < 9; ++i) {
        zeroRings(d.ringSignals[i], ringCount, zeros);
        zeroRings(d.ringSignalsHomography[i], ringCount, zeros);
    }
    for (int c = 0; c < 3; ++c) {
        d.ringMeanMax[c] = QList<double>(ringCount, 0.0);
        d.ringMeanMin[c] = QList<double>(ringCount, 0.0);
    }
}

// A region without crossing spoke edges still measures, around the point.
bool SiemensStarAnalyzer::refineCenter(const QPointF &point, int roiHalf)
{
    switch (refineStarCenter(point, roiHalf)) {
    case CenterRefinement::Refined:
    case CenterRefinement::NoCrossing:
        return true;
    case CenterRefinement::InvalidRegion:
    case CenterRefinement::NoImage:
        break;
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
            nFactor[c] = d.ringModulation[c].size() >= ringCount ? d.ringModulation[c].at(ringCount - 1) : 0.0;
            break;
        }
    }
}
