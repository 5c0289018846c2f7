#include "app/StarFindingPasses.h"

#include "app/CentreScanner.h"
#include "app/PointMeasurer.h"
#include "app/SessionHold.h"
#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"

#include <cmath>

namespace {

// Above this the region's edge in pixels would not fit an int.
constexpr double MaxRadius = 1.0e6;

// Edge of the region of interest for a star radius: twice its whole pixels;
// 0 when the radius gives no region.
int regionOfRadius(double radius)
{
    if (!std::isfinite(radius) || radius < 1 || radius > MaxRadius)
        return 0;
    return int(std::trunc(radius)) * 2;
}

} // namespace

StarFindingPasses::StarFindingPasses(SiemensStarAnalyzer &analyzer, PointMeasurer &measurer, CentreScanner &scanner,
                                     const SessionHold &hold)
    : m_analyzer(analyzer)
    , m_measurer(measurer)
    , m_scanner(scanner)
    , m_hold(hold)
{}

StarFindingPasses::Result StarFindingPasses::find(const MeasurementSettings &settings)
{
    Result result;
    MeasurementSession::Finding &finding = result.finding;
    finding.code = MeasurementSession::NotMeasured;
    // Each pass runs behind its own scan dialog.
    bool secondPass = false;
    bool canceled =
        m_hold.runWork([&](ProgressReporter &reporter) { secondPass = firstPass(reporter, settings, result); });
    // A scan the user cancelled, even after its last candidate, leaves the
    // centre surfaces as they were.
    if (canceled)
        result.grids.reset();
    const std::optional<MeasurementSession::ScanGrids> firstScan = result.grids;
    if (secondPass && !canceled) {
        canceled = m_hold.runWork([&](ProgressReporter &reporter) {
            // The second pass measures where the first scan left the centre,
            // with what differs in the scan only: the measurement after the
            // first scan is that measurement already.
            MeasurementSettings passSettings = *finding.settings;
            passSettings.subpx = 5;
            finding.settings = passSettings;
            CentreScanner::Result second = m_scanner.scanThenMeasure(reporter, passSettings, finding.roiSize, true);
            finding.measurement = second.scan.measurement;
            if (second.grids)
                result.grids = second.grids;
            if (second.scan.code == MeasurementSession::Scanned
                || second.scan.code == MeasurementSession::ScanCanceled) {
                finding.code = second.scan.code;
                finding.foundCenter = m_analyzer.foundCenter;
            }
        });
    }
    if (!canceled)
        return result;
    result.grids = firstScan;
    finding.code = MeasurementSession::ScanCanceled;
    // The log says what the screen shows: the measurement that stands, which
    // no finished scan confirmed (its batch line stays empty).
    if (finding.measurement && finding.measurement->wasSampled()) {
        const QPointF at = finding.measurement->point;
        finding.notice = tr("Automatic star finding was cancelled before its centre scans ended: measured at "
                            "(%1, %2).")
                             .arg(at.x(), 0, 'f', 2)
                             .arg(at.y(), 0, 'f', 2);
        LogStream(Log::Warning) << QStringLiteral("Automatic star finding cancelled by the user before its centre "
                                                  "scans ended: measured at (%1, %2), not a final, scan-confirmed "
                                                  "result")
                                       .arg(at.x(), 0, 'f', 2)
                                       .arg(at.y(), 0, 'f', 2);
    } else {
        finding.notice = tr("Automatic star finding was cancelled: nothing was measured.");
        LogStream(Log::Warning)
            << "Automatic star finding cancelled by the user before its centre scans ended: nothing was measured";
    }
    return result;
}

bool StarFindingPasses::firstPass(ProgressReporter &reporter, const MeasurementSettings &settings, Result &result)
{
    MeasurementSession::Finding &finding = result.finding;
    SiemensStarAnalyzer &analyzer = m_analyzer;
    reporter.setLabelText("Finding the star");
    reporter.setProgress(0, -1);
    const bool found = analyzer.findStar();
    analyzer.releaseSearchPictures();
    if (reporter.isCanceled())
        return false;
    if (!found) {
        LogStream(Log::Info) << "found 0 lines. No further processing.";
        // The engine's own sentence for the cause, then what the user can do.
        finding.failure = SiemensStarAnalyzer::starSearchText(analyzer.starSearchStatus) + QLatin1Char(' ')
            + tr("Ctrl+click the star's centre to measure it.");
        return false;
    }
    LogStream(Log::Info) << "found " << QString::number(double(analyzer.lsdLines.size()), 'f', 0) << " lines."
                         << " filtered down to " << QString::number(double(analyzer.starLines.size()), 'f', 0)
                         << " lines.";

    QPointF start = analyzer.foundCenter;
    int roiSize = 0;
    const auto regionLeaves = [&](int size) {
        finding.failure = tr("A star was found around (%1, %2), but its region of interest of %3 pixels leaves the "
                             "image. Make the region smaller with Ctrl+wheel and Ctrl+click the star's centre.")
                              .arg(start.x(), 0, 'f', 1)
                              .arg(start.y(), 0, 'f', 1)
                              .arg(size);
    };
    if (m_measurer.hasFixedRadius()) {
        const double radius = m_measurer.fixedRadius();
        roiSize = regionOfRadius(radius);
        if (roiSize <= 0) {
            LogStream(Log::Error) << "Automatic star finding refused: \"set fixed radius\" is checked, but the radius"
                                  << radius << "gives no region of interest. Set a radius of at least 1 pixel.";
            finding.failure = tr("\"set fixed radius\" is checked with a radius of %1 pixels, which gives no region "
                                 "of interest. Set a radius of at least 1 pixel in the batch dialog.")
                                  .arg(radius);
            return false;
        }
        // A smaller region first, so that the second one is centred on the star.
        const int smaller = int(std::trunc(std::trunc(radius) * 0.7)) * 2;
        if (radius > 14 && !refineInFixedRegion(start, smaller)) {
            regionLeaves(smaller);
            return false;
        }
        if (!refineInFixedRegion(start, roiSize)) {
            regionLeaves(roiSize);
            return false;
        }
    } else {
        roiSize = regionOfRadius(analyzer.starRadius);
        if (roiSize <= 0) {
            LogStream(Log::Error) << "Automatic star finding: the star radius" << analyzer.starRadius
                                  << "gives no region of interest. No further processing.";
            finding.failure = tr("The star found is too small to measure. Ctrl+click the star's centre to measure it.");
            return false;
        }
        // The passes start at the centre refined in the region, so that an
        // error of the star finding costs at most a region that fits less well.
        using Refinement = SiemensStarAnalyzer::CenterRefinement;
        switch (analyzer.refineStarCenter(start, roiSize / 2)) {
        case Refinement::Refined:
            start = analyzer.foundCenter;
            break;
        case Refinement::NoCrossing:
            break;
        case Refinement::InvalidRegion:
        case Refinement::NoImage:
            LogStream(Log::Error) << "Measurement impossible. Invalid ROI. The region of" << roiSize
                                  << "pixels around (" << start.x() << "," << start.y() << ") leaves the image.";
            regionLeaves(roiSize);
            return false;
        }
    }

    MeasurementSettings passSettings = settings;
    passSettings.ringCount = MeasurementSettings::ringsInRegion(roiSize, settings.ringStep);
    passSettings.neighbourhood = 1;
    passSettings.subpx = 3;
    if (reporter.isCanceled())
        return false;
    reporter.setLabelText("Measuring");
    reporter.setProgress(0, -1);
    // Where the scans start: the refined centre, kept as it is.
    finding.measurement = m_measurer.measure(start, passSettings, roiSize, PointMeasurer::Point::Keep);
    if (finding.measurement->isRoiInvalid()) {
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
        regionLeaves(roiSize);
        return false;
    }
    finding.roiSize = roiSize;
    finding.settings = passSettings;
    if (reporter.isCanceled())
        return false;
    const CentreScanner::Result scan = m_scanner.scanThenMeasure(reporter, passSettings, roiSize, true);
    finding.measurement = scan.scan.measurement;
    result.grids = scan.grids;
    if (scan.scan.code == MeasurementSession::ScanCanceled)
        finding.code = MeasurementSession::ScanCanceled;
    return scan.scan.code == MeasurementSession::Scanned;
}

bool StarFindingPasses::refineInFixedRegion(QPointF &start, int roiSize)
{
    if (m_analyzer.getStarCenterInROI(start, roiSize / 2)) {
        // The measurement with a fixed radius does not refine again: it would
        // sample around the (0, 0) the engine leaves.
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. The fixed-radius region of" << roiSize
                              << "pixels around (" << start.x() << "," << start.y() << ") leaves the image.";
        return false;
    }
    start = m_analyzer.foundCenter;
    return true;
}
