#pragma once

#include "app/MeasurementSession.h"

#include <optional>

// What the user picks on the image for the engine's record: the four
// external markers of the homography (Ctrl+Shift click, clockwise) and the
// white and black reference patches of the n-factor (Ctrl+Alt click). They
// stay in the record until the next image. GUI thread only, while the
// session is free and has a measurement.
class MarkersAndPatches
{
public:
    // Side of a reference patch, pixels; the click is its centre pixel.
    static constexpr int ReferencePatchSide = 11;

    explicit MarkersAndPatches(SiemensStarAnalyzer &analyzer);

    // The first unset marker := point; false when all four are set.
    bool addExternalMarker(const QPointF &point);
    // The mean of the ReferencePatchSide square around point in pixels (the
    // working image): the white reference first, then the black one; none
    // when both are set or the patch lies outside the image.
    std::optional<MeasurementSession::ReferencePatch> takeReferencePatch(const QPointF &point, const cv::Mat &pixels);
    // Crossing of the markers' diagonals, (-1, -1) when they do not cross or
    // are not all set.
    QPointF markerCentre();

private:
    SiemensStarAnalyzer &m_analyzer;
};
