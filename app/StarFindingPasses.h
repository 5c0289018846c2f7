#pragma once

#include "app/MeasurementSession.h"

#include <QCoreApplication>

#include <optional>

class CentreScanner;
class PointMeasurer;
class ProgressReporter;
class SessionHold;

// Automatic star finding: the star found in the whole image (the engine's
// findStar), its region of interest from the star's radius (or the batch
// dialog's fixed radius), the centre refined in it and measured there, then
// two passes of a centre scan that moves to the best candidate, each
// followed by the measurement there: the first with candidates a third of a
// pixel apart, the second, from where the first left the centre, a fifth.
// Each pass runs behind its own run of the work runner; what the user should
// know (no star, a region that leaves the image, a cancel) is told in a
// sentence with what to do.
//
// The caller holds the session (SessionHold) over both passes: find runs on
// the GUI thread and lends the engine to the work runner.
class StarFindingPasses
{
    Q_DECLARE_TR_FUNCTIONS(StarFindingPasses)

public:
    StarFindingPasses(SiemensStarAnalyzer &analyzer, PointMeasurer &measurer, CentreScanner &scanner,
                      const SessionHold &hold);

    struct Result
    {
        MeasurementSession::Finding finding;
        // The grids of the last centre scan that ran to its end, unless the
        // user cancelled one.
        std::optional<MeasurementSession::ScanGrids> grids;
    };

    // Both passes with settings for everything but the ring count and the
    // scan grid, which the passes choose. What the work throws is thrown
    // here.
    Result find(const MeasurementSettings &settings);

private:
    // Star finding, its region and the first pass; false when it ends there.
    bool firstPass(ProgressReporter &reporter, const MeasurementSettings &settings, Result &result);
    // Region of the given edge around start, refined; false (logged) when it
    // leaves the image. start becomes the centre found.
    bool refineInFixedRegion(QPointF &start, int roiSize);

    SiemensStarAnalyzer &m_analyzer;
    PointMeasurer &m_measurer;
    CentreScanner &m_scanner;
    const SessionHold &m_hold;
};
