#pragma once

#include "app/MeasurementSession.h"

#include <QCoreApplication>

#include <optional>

class PointMeasurer;
class ProgressReporter;
class SessionHold;

// The centre scan of the session: the engine's scan (CenterScanTask) around
// its centre with the settings' grid, then the measurement at the centre it
// leaves, moved to the best candidate when automatic. A cancelled scan goes
// back to where it started; the measurement follows in every case, as the
// candidates overwrote the engine's results.
//
// The caller holds the session (SessionHold): scanBehindRunner runs on the
// GUI thread and lends the engine to the work runner, scanThenMeasure runs
// on the thread that owns the engine.
class CentreScanner
{
    Q_DECLARE_TR_FUNCTIONS(CentreScanner)

public:
    CentreScanner(SiemensStarAnalyzer &analyzer, PointMeasurer &measurer, const SessionHold &hold);

    struct Result
    {
        MeasurementSession::Scan scan;
        // The grids of a scan that ran to its end (and was not cancelled).
        std::optional<MeasurementSession::ScanGrids> grids;
    };

    // A scan and its measurement through the work runner; a cancel is
    // logged and told in scan.notice. What the work throws is thrown here.
    Result scanBehindRunner(const MeasurementSettings &settings, int roiSize, bool automatic);
    Result scanThenMeasure(ProgressReporter &reporter, const MeasurementSettings &settings, int roiSize,
                           bool automatic);

private:
    SiemensStarAnalyzer &m_analyzer;
    PointMeasurer &m_measurer;
    const SessionHold &m_hold;
};
