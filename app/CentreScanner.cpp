/*
 * Runs a centre scan and the measurement that follows as one piece of work, so a cancel can fall
 * in either part. The inner method turns the scan's outcome into a code, grids or a failure text,
 * then measures at whatever centre that outcome left. The outer one lends it to the runner and,
 * once that reports a cancel, rewrites the result to match.
 */
#include "app/CentreScanner.h"

#include "app/CenterScanTask.h"
#include "app/PointMeasurer.h"
#include "app/SessionHold.h"
#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"

CentreScanner::CentreScanner(SiemensStarAnalyzer &analyzer, PointMeasurer &measurer, const SessionHold &hold)
    : m_analyzer(analyzer)
    , m_measurer(measurer)
    , m_hold(hold)
{}

CentreScanner::Result CentreScanner::scanBehindRunner(const MeasurementSettings &settings, int roiSize, bool automatic)
{
    Result result;
    const bool canceled = m_hold.runWork(
        [&](ProgressReporter &reporter) { result = scanThenMeasure(reporter, settings, roiSize, automatic); });
    if (!canceled)
        return result;
    MeasurementSession::Scan &scan = result.scan;
    // The cancel may have come during the measurement, after the scan had finished: the code is
    // then still Scanned and the grids are filled, so both are overwritten here.
    scan.code = MeasurementSession::ScanCanceled;
    result.grids.reset();
    if (scan.measurement && scan.measurement->wasSampled()) {
        const QPointF at = scan.measurement->point;
        scan.notice =
            tr("The centre scan was cancelled: measured at (%1, %2).").arg(at.x(), 0, 'f', 2).arg(at.y(), 0, 'f', 2);
    } else {
        scan.notice = tr("The centre scan was cancelled.");
    }
    LogStream(Log::Warning) << "Centre scan cancelled by the user";
    return result;
}

CentreScanner::Result CentreScanner::scanThenMeasure(ProgressReporter &reporter, const MeasurementSettings &settings,
                                                     int roiSize, bool automatic)
{
    Result result;
    MeasurementSession::Scan &scan = result.scan;
    settings.applyTo(m_analyzer);
    const QPointF start = m_analyzer.center;
    CenterScanTask task;
    // The half size is an integer division: a roiSize of 101 scans with 50.
    switch (task.scan(m_analyzer, reporter, roiSize / 2, automatic)) {
    case CenterScanTask::Outcome::Finished: {
        scan.code = MeasurementSession::Scanned;
        // The measurement after the scan resets the engine's grids.
        const SiemensStarData &record = *m_analyzer.data;
        // Points along one side, both ends counted: a gridSize of 5 with subpx 4 gives 4 * 4 + 1 =
        // 17.
        result.grids = MeasurementSession::ScanGrids{record.scanMTF10, record.scanPhase,
                                                     (m_analyzer.gridSize - 1) * m_analyzer.subpx + 1};
        break;
    }
    case CenterScanTask::Outcome::Canceled:
        scan.code = MeasurementSession::ScanCanceled;
        // The best of the candidates measured so far is the best of a part of
        // the grid only, wherever the cancel fell: back to where it started.
        m_analyzer.center = start;
        break;
    // No reset of the centre is needed here, as the task has already restored it along with the
    // earlier grids.
    case CenterScanTask::Outcome::Failed:
        scan.code = MeasurementSession::NotMeasured;
        scan.failure = task.failure();
        break;
    }
    // Also after a cancelled or failed scan: its candidates overwrote the results.
    reporter.setLabelText("Measuring");
    reporter.setProgress(0, -1);
    // Read only after the switch, which may have put the centre back.
    const QPointF center = m_analyzer.center;
    scan.measurement = m_measurer.measure(center, settings, roiSize, PointMeasurer::Point::Keep);
    if (automatic && scan.measurement->isRoiInvalid())
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
    return result;
}
