/*
 * Writes the user's picks straight into the analyzer's record, keeping no copy here. Markers and
 * reference patches fill the first free place, in a fixed order, and are refused once all are
 * taken.
 */
#include "app/MarkersAndPatches.h"

#include "framework/core/Logger.h"

#include <opencv2/core.hpp>

MarkersAndPatches::MarkersAndPatches(SiemensStarAnalyzer &analyzer)
    : m_analyzer(analyzer)
{}

bool MarkersAndPatches::addExternalMarker(const QPointF &point)
{
    // A negative x marks a free place, so a stored point needs an x of at least 0 to count as set.
    for (QPointF &marker : m_analyzer.data->externalMarkers) {
        if (marker.x() < 0) {
            marker = point;
            return true;
        }
    }
    return false;
}

std::optional<MeasurementSession::ReferencePatch> MarkersAndPatches::takeReferencePatch(const QPointF &point,
                                                                                        const cv::Mat &pixels)
{
    SiemensStarData &data = *m_analyzer.data;
    MeasurementSession::ReferencePatch patch;
    std::array<double, 3> *target = nullptr;
    // The first channel stands for all three, which are written together below.
    if (!SiemensStarData::isMeasured(data.whiteRef[0])) {
        target = &data.whiteRef;
    } else if (!SiemensStarData::isMeasured(data.blackRef[0])) {
        target = &data.blackRef;
        patch.white = false;
    } else {
        return std::nullopt;
    }
    // Only the patch's pixels inside the image count.
    const int left = int(point.x() - ReferencePatchSide / 2);
    // The half side is the integer 5: a y of 100.7 gives top 95, hence rows 95 to 105 around row
    // 100.
    const int top = int(point.y() - ReferencePatchSide / 2);
    const cv::Rect area =
        cv::Rect(left, top, ReferencePatchSide, ReferencePatchSide) & cv::Rect(0, 0, pixels.cols, pixels.rows);
    // Nothing has been written to the record yet, so the next patch is still taken for the same
    // reference.
    if (area.empty()) {
        LogStream(Log::Warning) << "Reference patch at" << point.x() << point.y()
                                << "lies outside the image: no reference value taken";
        return std::nullopt;
    }
    const cv::Scalar means = cv::mean(pixels(area));
    for (int c = 0; c < 3; ++c) {
        (*target)[c] = means[c];
        patch.means[c] = means[c];
    }
    return patch;
}

QPointF MarkersAndPatches::markerCentre()
{
    return m_analyzer.getStarCenterFromMarkers();
}
