/*
 * Runs each operation on one analyzer in the same way: test the preconditions and the hold, pass
 * the job to a helper built around m_analyzer, then update the session's flags and emit signals.
 * Measurements, scans and star finding run inside a SessionHold::Scope, and their results go
 * through announce(), which sets the flags and grids before listeners hear of them. A successful
 * open() has to come first, because it sets m_imageLoaded; the operations that need numbers test
 * m_measurementPresent, which announce() sets and which open() and a failed scan clear.
 */
#include "app/MeasurementSession.h"

#include "app/CentreScanner.h"
#include "app/MarkersAndPatches.h"
#include "app/PointMeasurer.h"
#include "app/SlantedEdges.h"
#include "app/StarFindingPasses.h"
#include "framework/core/Logger.h"

#include <QFileInfo>

#include <utility>

bool MeasurementSession::Measurement::hasResults() const
{
    // Two statuses that carry a warning count beside Measured. A status added to MeasureStatus
    // gives false here until it is listed, and wasSampled() builds on this answer.
    return status == MeasureStatus::Measured || status == MeasureStatus::RingsLeaveImage
        || status == MeasureStatus::ReferenceRefused;
}

// Members are built in the order the class declares them, not in the order of this list.
// m_analyzer and m_hold must stay declared before the helpers, and m_measurer before m_scanner
// before m_finder, since each is dereferenced to build the next.
MeasurementSession::MeasurementSession(QObject *parent)
    : QObject(parent)
    , m_measurer(std::make_unique<PointMeasurer>(m_analyzer))
    , m_scanner(std::make_unique<CentreScanner>(m_analyzer, *m_measurer, m_hold))
    , m_finder(std::make_unique<StarFindingPasses>(m_analyzer, *m_measurer, *m_scanner, m_hold))
    , m_edges(std::make_unique<SlantedEdges>(m_analyzer))
    , m_marks(std::make_unique<MarkersAndPatches>(m_analyzer))
{
    // Qt calls slots in the order they were connected, so direct listeners of the session's
    // heldChanged(false) run before the unread rings are released below.
    connect(&m_hold, &SessionHold::heldChanged, this, &MeasurementSession::heldChanged);
    // What the work left that nothing will read goes once the session is free.
    connect(&m_hold, &SessionHold::heldChanged, this, [this](bool held) {
        if (!held)
            m_analyzer.releaseUnreadRings();
    });
}

// Defaulted here and not in the header, because the unique_ptr members need the helpers' complete
// types to delete them, and the header only declares those classes.
MeasurementSession::~MeasurementSession() = default;

MeasurementSession::Opening MeasurementSession::open(const QString &path, const MeasurementSettings &settings)
{
    // Everything that can fail comes first, so that a refused file leaves the
    // previous image and its measurement as they were.
    Opening opening;
    if (m_hold.refusedWhileHeld("opening an image", &opening.error))
        return opening;
    WorkingImageReader::Read read = m_reader.read(path);
    // Copied before the test, so that a refused file still returns its reason.
    opening.error = read.error;
    opening.notice = read.notice;
    if (!read.isRead())
        return opening;
    opening.picture = std::move(read.picture);

    m_edges->clear();
    m_roiInvalid = false;
    m_measurementPresent = false;
    m_lastScan = ScanGrids();
    // Assigned in place, not created anew elsewhere: the helpers were constructed on this very
    // object. The marker fill below dereferences data, so it has to stay after initData().
    m_analyzer = SiemensStarAnalyzer();
    m_analyzer.setImage(read.working);
    m_analyzer.initData();
    m_analyzer.imageFileInfo = QFileInfo(path);
    settings.applyTo(m_analyzer);
    m_analyzer.data->externalMarkers.fill(QPointF(-1, -1));
    m_workingImage = read.working;
    m_sampleFullScale = read.fullScale;
    m_imagePath = path;
    m_imageLoaded = true;
    opening.opened = true;
    // Emitted once image, path and flags agree, so a listener can query the session. The picture
    // is not kept here; it reaches only the caller, in the returned Opening.
    Q_EMIT opened();
    return opening;
}

void MeasurementSession::applySettings(const MeasurementSettings &settings)
{
    if (m_hold.refusedWhileHeld("applying the settings"))
        return;
    settings.applyTo(m_analyzer);
}

// The radius is kept by m_measurer, which open() does not touch, so it stays in force for the
// images opened afterwards until it is set again.
void MeasurementSession::setFixedRadius(bool fixed, double radius)
{
    if (m_hold.refusedWhileHeld("setting the fixed radius"))
        return;
    m_measurer->setFixedRadius(fixed, radius);
}

bool MeasurementSession::hasFixedRadius() const
{
    return m_measurer->hasFixedRadius();
}

MeasurementSession::Measurement MeasurementSession::measureAt(const QPointF &point, const MeasurementSettings &settings,
                                                              int roiSize, Request request)
{
    Measurement measurement;
    measurement.point = point;
    // The hold is tested last, so refusal is filled only when an image is loaded; without one the
    // caller gets status NoImage and an empty refusal.
    if (!m_imageLoaded || !m_analyzer.data || m_hold.refusedWhileHeld("a measurement", &measurement.refusal))
        return measurement;
    SessionHold::Scope hold(m_hold, SessionHold::Holder::Measurement);
    // Up to seconds with many rings on a large image: the runner keeps the
    // window painting meanwhile.
    m_hold.runMeasurement([&] { measurement = m_measurer->measure(point, settings, roiSize); });
    // Set after the run, because the runner's lambda assigns the whole Measurement and would
    // overwrite an earlier value.
    measurement.askedByUser = request == Request::User;
    hold.release([&] { announce({measurement, std::nullopt}); });
    return measurement;
}

// Both flags and the grids are stored before the signals that concern them, and scanned() goes out
// before measured(). With status InvalidRoi both m_measurementPresent and m_roiInvalid become
// true; with NoImage neither changes.
void MeasurementSession::announce(const Outcome &outcome)
{
    if (outcome.measurement && outcome.measurement->status != MeasureStatus::NoImage) {
        // Set also when the region was unusable: the results were reset.
        m_measurementPresent = true;
        m_roiInvalid = outcome.measurement->isRoiInvalid();
    }
    if (outcome.scan) {
        m_lastScan = *outcome.scan;
        Q_EMIT scanned();
    }
    if (outcome.measurement)
        Q_EMIT measured(*outcome.measurement);
}

bool MeasurementSession::addExternalMarker(const QPointF &point)
{
    if (!m_measurementPresent || !m_analyzer.data || m_hold.refusedWhileHeld("setting an external marker"))
        return false;
    return m_marks->addExternalMarker(point);
}

std::optional<MeasurementSession::ReferencePatch> MeasurementSession::takeReferencePatch(const QPointF &point)
{
    if (!m_measurementPresent || !m_analyzer.data || m_hold.refusedWhileHeld("taking a reference patch"))
        return std::nullopt;
    // The patch is read from the session's own copy of the image, not from the analyzer's.
    return m_marks->takeReferencePatch(point, m_workingImage.image());
}

MeasurementSession::Finding MeasurementSession::findStar(const MeasurementSettings &settings)
{
    Finding finding;
    if (!m_imageLoaded)
        return finding;
    // From here on an image exists, so a refusal or an exception returns NotMeasured, not the
    // default NoImage.
    finding.code = NotMeasured;
    if (m_hold.refusedWhileHeld("automatic star finding", &finding.failure))
        return finding;
    // Held over both passes, so that a control changed during the first scan
    // does not measure between them with the user's settings.
    SessionHold::Scope hold(m_hold, SessionHold::Holder::CentreScan);
    StarFindingPasses::Result passes;
    try {
        passes = m_finder->find(settings);
    } catch (...) {
        // Returning here skips announce(), so neither scanned() nor measured() is emitted for
        // failed work.
        finding.failure = discardFailedWork("Automatic star finding", std::current_exception());
        return finding;
    }
    // What the user sees of the passes' measurements is announced once,
    // after the last of them.
    hold.release([&] { announce({passes.finding.measurement, passes.grids}); });
    return passes.finding;
}

MeasurementSession::Scan MeasurementSession::scanCentre(const MeasurementSettings &settings, int roiSize,
                                                        bool automatic, Request request)
{
    // The default code is NoImage, which here also covers an image that is open but not yet
    // measured.
    if (!m_measurementPresent)
        return Scan();
    Scan scan;
    scan.code = NotMeasured;
    if (m_hold.refusedWhileHeld("a centre scan", &scan.failure))
        return scan;
    SessionHold::Scope hold(m_hold, SessionHold::Holder::CentreScan);
    CentreScanner::Result run;
    try {
        run = m_scanner->scanBehindRunner(settings, roiSize, automatic);
    } catch (...) {
        scan.failure = discardFailedWork("The centre scan", std::current_exception());
        return scan;
    }
    // Marked before the measurement is copied into the Outcome, so that listeners and the caller
    // see the same request.
    if (run.scan.measurement)
        run.scan.measurement->askedByUser = request == Request::User;
    // When the scan did not run to its end, grids is empty and m_lastScan keeps the grids of the
    // scan before.
    hold.release([&] { announce({run.scan.measurement, run.grids}); });
    return run.scan;
}

void MeasurementSession::setReadRunner(ReadRunner runner)
{
    m_reader.setRunner(std::move(runner));
}

void MeasurementSession::setMeasureRunner(MeasureRunner runner)
{
    m_hold.setMeasureRunner(std::move(runner));
}

void MeasurementSession::setWorkRunner(WorkRunner runner)
{
    m_hold.setWorkRunner(std::move(runner));
}

QString MeasurementSession::discardFailedWork(const char *work, std::exception_ptr error)
{
    // Stands when the exception is not derived from std::exception, since only those carry a text.
    // Rethrowing is the way to learn the type behind an exception_ptr.
    QString what = tr("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        what = QString::fromLocal8Bit(exception.what());
    } catch (...) {}
    LogStream(Log::Error) << work << "failed:" << what;
    // Stopped anywhere, the work leaves the engine's results part old, part
    // new: no command may read them as a measurement until the next one.
    m_measurementPresent = false;
    m_roiInvalid = false;
    // The two-argument arg() replaces both places in one pass, so a "%1" or "%2" inside the
    // exception's text is left as it is.
    return tr("%1 failed: %2. Nothing was measured; Ctrl+click the star's centre to measure it.")
        .arg(QString::fromUtf8(work), what);
}

// The first click returns InnerSet and measures nothing; the second returns OuterSet, with
// edgeMeasured already emitted if an edge came back; a third is Ignored, because the circle is
// complete, until open() clears the edges.
MeasurementSession::EdgeClick MeasurementSession::circularEdgeClick(const QPointF &point,
                                                                    const MeasurementSettings &settings, int roiSize,
                                                                    bool antiAliased)
{
    if (m_edges->isCircularComplete() || m_hold.refusedWhileHeld("the circular edge"))
        return EdgeClick::Ignored;
    const EdgeClick click = m_edges->setCircle(point, roiSize);
    if (click == EdgeClick::OuterSet)
        measureCircularEdge(settings, roiSize, antiAliased);
    return click;
}

bool MeasurementSession::isCircularEdgeStarted() const
{
    return m_edges->isCircularStarted();
}

bool MeasurementSession::isCircularEdgeShown() const
{
    return m_edges->isCircularShown();
}

int MeasurementSession::circleInnerRadius() const
{
    return m_edges->circleInnerRadius();
}

void MeasurementSession::measureCircularEdge(const MeasurementSettings &settings, int roiSize, bool antiAliased)
{
    // Unlike the edge along lines, this does not ask for m_measurementPresent: a shown circle is
    // enough, without a measured star.
    if (!m_edges->isCircularShown() || m_hold.refusedWhileHeld("the circular edge"))
        return;
    if (const std::optional<Edge> edge = m_edges->measureCircular(settings, roiSize, antiAliased))
        Q_EMIT edgeMeasured(*edge);
}

void MeasurementSession::measureEdgeAlongLines(PlotNavigation::Direction direction, bool antiAliased)
{
    if (m_hold.refusedWhileHeld("the slanted edge"))
        return;
    if (!m_measurementPresent || !m_analyzer.data)
        return;
    // Emitted whatever the outcome, so listeners must read Edge::evaluated before they use the
    // results.
    Q_EMIT edgeMeasured(m_edges->measureAlongLines(direction, antiAliased));
}

int MeasurementSession::movePlottedRing(PlotNavigation::Direction direction)
{
    // The result 0 also means that the session was held, so a caller must not take it for a ring
    // number.
    if (!m_measurementPresent || !m_analyzer.data || m_hold.refusedWhileHeld("moving the plotted ring"))
        return 0;
    return PlotNavigation::stepRingPlot(m_analyzer, direction);
}

QPointF MeasurementSession::markerCentre()
{
    return m_marks->markerCentre();
}

// The flags tested here describe the current image, so the entry has to be taken before the next
// successful open(), which clears m_measurementPresent.
BatchEntry MeasurementSession::batchEntry(const QByteArray &imageName, int findCode) const
{
    // Only a star whose scans ended has its numbers: an image without a star,
    // with an unusable region or whose scan was cancelled keeps every number
    // at -1, like a file that could not be opened, whatever the analyzer
    // holds (a cancel leaves a measurement at a centre no scan confirmed).
    const bool measured = findCode == Scanned && m_measurementPresent && !m_roiInvalid && m_analyzer.data;
    return measured ? BatchEntry::measured(imageName, m_analyzer) : BatchEntry{imageName};
}
