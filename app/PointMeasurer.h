#pragma once

#include "app/MeasurementSession.h"

// The session's one road from a MeasurementSettings value to the engine's
// measurement at a point: the settings applied (MeasurementSettings::applyTo),
// the fixed radius of the batch dialog, the engine's measureAt, and what the
// window, the batch and the tests read of it. Automatic star finding and the
// centre scan measure through it as a click does, so that each gives the
// same numbers for the same file and centre.
//
// Works on the thread that owns the engine (the pool thread while the
// session is held); the fixed radius is set on the GUI thread while the
// session is free.
class PointMeasurer
{
public:
    explicit PointMeasurer(SiemensStarAnalyzer &analyzer);

    // Where the rings go: around the point as given (a centre a scan or
    // the star finding chose), or where the engine finds the star's centre
    // for a point off it (MeasureOptions::keepPoint).
    enum class Point {
        Keep,
        MayMove
    };
    MeasurementSession::Measurement measure(const QPointF &point, const MeasurementSettings &settings, int roiSize,
                                            Point kept = Point::MayMove);

    // The batch dialog's "set fixed radius": the point is the centre, and
    // automatic star finding sizes its region from the radius. A radius
    // given with fixed false is ignored; the last one stands.
    void setFixedRadius(bool fixed, double radius);
    bool hasFixedRadius() const { return m_fixedRadius; }
    double fixedRadius() const { return m_fixedRadiusValue; }

private:
    SiemensStarAnalyzer &m_analyzer;
    bool m_fixedRadius = false;
    double m_fixedRadiusValue = -1;
};
