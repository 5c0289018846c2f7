#include "app/MeasurementSession.h"

#include "app/CenterScanTask.h"
#include "app/PlotNavigation.h"
#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"
#include "modules/geoImage/DisplayConversion.h"

#include <QFileInfo>
#include <QLineF>
#include <QScopeGuard>

#include <opencv2/core.hpp>

#include <cmath>
#include <utility>

namespace {

// Above this the region's edge in pixels would not fit an int.
constexpr double MaxRadius = 1.0e6;
// Side of the reference patch, pixels; the click is its centre pixel.
constexpr int ReferencePatchSide = 11;

// Edge of the region of interest for a star radius: twice its whole pixels;
// 0 when the radius gives no region.
int regionOfRadius(double radius)
{
    if (!std::isfinite(radius) || radius < 1 || radius > MaxRadius)
        return 0;
    return int(std::trunc(radius)) * 2;
}

// The suffix exactly as written: a name ending in "ORVA" takes the general
// path, where the image loader still recognises the raw format.
bool isRawCameraPath(const QString &path)
{
    return path.endsWith(QLatin1String("orva"));
}

// The program's one working-image conversion (DCB for mosaics).
QuorImage workingRgbOf(const QuorImage &loaded, QString *error)
{
    QuorImage working = loaded.toWorkingRgb();
    if (working.isNull())
        *error = working.errorString();
    return working;
}

// One-, two- and four-channel rasters as 16-bit RGB; *fullScale follows the
// 8-bit stretch.
QuorImage convertToRgb16(const QuorImage &loaded, const QuorImage::SourceLayout &layout, QString *error,
                         double *fullScale)
{
    const cv::Mat &samples = loaded.image();
    if (samples.empty() || samples.depth() != CV_16U) {
        *error = MeasurementSession::tr("the file holds no image");
        return {};
    }
    // Grey and two-channel images repeat their first channel; four-channel
    // images drop the fourth.
    const std::array<int, 6> fromTo = layout.channels == 4 && samples.channels() >= 3
        ? std::array<int, 6>{0, 0, 1, 1, 2, 2}
        : std::array<int, 6>{0, 0, 0, 1, 0, 2};
    cv::Mat rgb(samples.size(), CV_16UC3);
    cv::mixChannels(&samples, 1, &rgb, 1, fromTo.data(), 3);
    // 8-bit samples, which the loader scales by 256, are stretched by 255 so
    // that full white stays 65025, not 65280: the window's conversion, unlike
    // the loader's (exact: 256 v x 255 / 256).
    if (layout.sampleBits == 8) {
        rgb.convertTo(rgb, CV_16U, 255.0 / 256.0);
        *fullScale = std::round(*fullScale * 255.0 / 256.0);
    }
    return QuorImage(rgb, QuorImage::RGB);
}

// *fullScale: where the file's full white lies in the working image.
QuorImage readWorkingImage(const QString &path, QString *notice, QString *error, double *fullScale)
{
    QuorImage::SourceLayout layout;
    // The mosaic of a raw camera file becomes 16-bit RGB through DCB.
    if (isRawCameraPath(path)) {
        const QuorImage loaded = QuorImage::load(path, error, &layout);
        *fullScale = layout.fullScale();
        return loaded.isNull() ? QuorImage() : workingRgbOf(loaded, error);
    }
    // Every file goes through the image library's loader, whose checks (size
    // before decoding, damaged data) hold whatever the channel count; the
    // channel count it tells then chooses the conversion.
    const QuorImage loaded = QuorImage::load(path, error, &layout);
    if (loaded.isNull())
        return {};
    *fullScale = layout.fullScale();
    const int channels = layout.channels;
    if (channels == 1 || channels == 2 || channels == 4) {
        const QuorImage working = convertToRgb16(loaded, layout, error, fullScale);
        if (!working.isNull() && channels != 1) {
            *notice = channels == 2 ? MeasurementSession::tr("Found a 2 channel image, 2nd channel ignored")
                                    : MeasurementSession::tr("Found a 4 channel image, 4th channel ignored");
        }
        return working;
    }
    // Colour images, and whatever GDAL cannot open, take the program's one
    // working-image conversion.
    return workingRgbOf(loaded, error);
}

// The reporter of work that runs where it is called, without a window.
class SilentReporter : public ProgressReporter
{
public:
    void setLabelText(const char *) override {}
    void setProgress(qint64, qint64) override {}
    bool isCanceled() override { return false; }
};

void workHere(const std::function<void()> &work)
{
    work();
}

bool runHere(const std::function<void(ProgressReporter &)> &work)
{
    SilentReporter reporter;
    work(reporter);
    return false;
}

} // namespace

bool MeasurementSession::Measurement::hasResults() const
{
    return status == MeasureStatus::Measured || status == MeasureStatus::RingsLeaveImage
        || status == MeasureStatus::ReferenceRefused;
}

MeasurementSession::MeasurementSession(QObject *parent)
    : QObject(parent)
    , m_workRunner(runHere)
    , m_readRunner(workHere)
    , m_measureRunner(workHere)
{}

MeasurementSession::~MeasurementSession() = default;

// Holds the session from its construction until release(), or for its scope
// when the work ends otherwise (it threw): then nothing is announced.
class MeasurementSession::Hold
{
public:
    Hold(MeasurementSession &session, Holder holder)
        : m_session(session)
    {
        m_session.hold(holder);
    }
    ~Hold()
    {
        if (m_held)
            m_session.release(nullptr);
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    // The work's outcome, announced once the session is free.
    void release(const Outcome &outcome)
    {
        if (std::exchange(m_held, false))
            m_session.release(&outcome);
    }

private:
    MeasurementSession &m_session;
    bool m_held = true;
};

MeasurementSession::Opening MeasurementSession::open(const QString &path, const MeasurementSettings &settings)
{
    // Everything that can fail comes first, so that a refused file leaves the
    // previous image and its measurement as they were.
    Opening opening;
    if (refusedWhileHeld("Opening an image", &opening.error))
        return opening;
    if (m_reading) {
        // The window answers timers while a file is read; nothing they start
        // may open another.
        opening.error = tr("another image is being opened");
        return opening;
    }
    double fullScale = 65535;
    QuorImage working;
    {
        m_reading = true;
        const auto done = qScopeGuard([this] { m_reading = false; });
        m_readRunner([&] {
            working = readWorkingImage(path, &opening.notice, &opening.error, &fullScale);
            if (!working.isNull() && working.image().type() == CV_16UC3) {
                opening.picture = toScreenPicture(
                    working.toQImage(HistogramSettings::forFullScale(fullScale), NamedEnum::DebayerBilinear));
            }
        });
    }
    if (working.isNull() || working.image().type() != CV_16UC3) {
        if (opening.error.isEmpty())
            opening.error = tr("unreadable file");
        opening.notice.clear();
        return opening;
    }
    if (opening.picture.isNull()) {
        opening.error = tr("the picture cannot be displayed");
        opening.notice.clear();
        return opening;
    }

    m_circleInnerSet = false;
    m_circleOuterSet = false;
    m_circleOuterRings = 0;
    m_roiInvalid = false;
    m_measurementPresent = false;
    m_lastScan = ScanGrids();
    m_analyzer = SiemensStarAnalyzer();
    m_analyzer.setImage(working);
    m_analyzer.initData();
    m_analyzer.imageFileInfo = QFileInfo(path);
    settings.applyTo(m_analyzer);
    m_analyzer.data->externalMarkers.fill(QPointF(-1, -1));
    m_workingImage = working;
    m_sampleFullScale = fullScale;
    m_imagePath = path;
    m_imageLoaded = true;
    opening.opened = true;
    Q_EMIT opened();
    return opening;
}

void MeasurementSession::applySettings(const MeasurementSettings &settings)
{
    if (refusedWhileHeld("Applying the settings"))
        return;
    settings.applyTo(m_analyzer);
}

void MeasurementSession::setFixedRadius(bool fixed, double radius)
{
    if (refusedWhileHeld("Setting the fixed radius"))
        return;
    m_fixedRadius = fixed;
    if (fixed)
        m_fixedRadiusValue = radius;
}

MeasurementSession::Measurement MeasurementSession::measureAt(const QPointF &point, const MeasurementSettings &settings,
                                                              int roiSize)
{
    Measurement measurement;
    measurement.point = point;
    if (!m_imageLoaded || !m_analyzer.data || refusedWhileHeld("A measurement", &measurement.refusal))
        return measurement;
    Hold hold(*this, Holder::Measurement);
    // Up to seconds with many rings on a large image: the runner keeps the
    // window painting meanwhile.
    m_measureRunner([&] { measurement = measureEngine(point, settings, roiSize); });
    hold.release({measurement, std::nullopt});
    return measurement;
}

MeasurementSession::Measurement MeasurementSession::measureEngine(const QPointF &point,
                                                                  const MeasurementSettings &settings, int roiSize)
{
    Measurement measurement;
    settings.applyTo(m_analyzer);
    m_analyzer.fixedRadius = m_fixedRadius;
    m_analyzer.fixedRadiusValue = m_fixedRadius ? m_fixedRadiusValue : -1;
    measurement.status = m_analyzer.measureAt(point, settings.measureOptions(roiSize));
    // A refused point leaves the engine's centre where it was.
    measurement.point =
        measurement.status == MeasureStatus::InvalidRoi && m_analyzer.center != point ? point : m_analyzer.center;
    measurement.refinedCenter = m_analyzer.foundCenter;
    measurement.centerRefined = m_analyzer.centerRefined;
    measurement.refusedReference = m_analyzer.refusedReference;
    measurement.withoutPlateau = m_analyzer.withoutPlateau;
    measurement.rim = m_analyzer.rimFindings;
    return measurement;
}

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
    if (!m_measurementPresent || !m_analyzer.data || refusedWhileHeld("Setting an external marker"))
        return false;
    for (QPointF &marker : m_analyzer.data->externalMarkers) {
        if (marker.x() < 0) {
            marker = point;
            return true;
        }
    }
    return false;
}

std::optional<MeasurementSession::ReferencePatch> MeasurementSession::takeReferencePatch(const QPointF &point)
{
    if (!m_measurementPresent || !m_analyzer.data || refusedWhileHeld("Taking a reference patch"))
        return std::nullopt;
    SiemensStarData &data = *m_analyzer.data;
    ReferencePatch patch;
    std::array<double, 3> *target = nullptr;
    if (data.whiteRef[0] < 0) {
        target = &data.whiteRef;
    } else if (data.blackRef[0] < 0) {
        target = &data.blackRef;
        patch.white = false;
    } else {
        return std::nullopt;
    }
    // Only the patch's pixels inside the image count.
    const cv::Mat &pixels = m_workingImage.image();
    const int left = int(point.x() - ReferencePatchSide / 2);
    const int top = int(point.y() - ReferencePatchSide / 2);
    const cv::Rect area =
        cv::Rect(left, top, ReferencePatchSide, ReferencePatchSide) & cv::Rect(0, 0, pixels.cols, pixels.rows);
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

MeasurementSession::Finding MeasurementSession::findStar(const MeasurementSettings &settings)
{
    Finding finding;
    if (!m_imageLoaded)
        return finding;
    finding.code = NotMeasured;
    if (refusedWhileHeld("Automatic star finding", &finding.failure))
        return finding;
    // Held over both passes, so that a control changed during the first scan
    // does not measure between them with the user's settings.
    Hold hold(*this, Holder::CentreScan);

    // Each pass runs behind its own scan dialog; what the user sees of the
    // measurements is announced once, after the last of them.
    Outcome outcome;
    bool canceled = false;
    try {
        bool secondPass = false;
        canceled = m_workRunner(
            [&](ProgressReporter &reporter) { secondPass = firstPass(reporter, settings, finding, outcome); });
        // A scan the user cancelled, even after its last candidate, leaves the
        // centre surfaces as they were.
        if (canceled)
            outcome.scan.reset();
        const std::optional<ScanGrids> firstScan = outcome.scan;
        if (secondPass && !canceled) {
            canceled = m_workRunner([&](ProgressReporter &reporter) {
                // The second pass measures where the first scan left the centre,
                // with what differs in the scan only: the measurement after the
                // first scan is that measurement already.
                MeasurementSettings passSettings = *finding.settings;
                passSettings.subpx = 5;
                finding.settings = passSettings;
                Scan second = scanThenMeasure(reporter, passSettings, finding.roiSize, true, outcome);
                finding.measurement = second.measurement;
                if (second.code == Scanned || second.code == ScanCanceled) {
                    finding.code = second.code;
                    finding.foundCenter = m_analyzer.foundCenter;
                }
            });
        }
        if (canceled)
            outcome.scan = firstScan;
    } catch (...) {
        finding = Finding();
        finding.code = NotMeasured;
        finding.failure = discardFailedWork("Automatic star finding", std::current_exception());
        return finding;
    }
    if (canceled) {
        finding.code = ScanCanceled;
        // The log says what the screen shows: the measurement that stands,
        // which no finished scan confirmed (its batch line stays empty).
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
    }
    hold.release(outcome);
    return finding;
}

bool MeasurementSession::firstPass(ProgressReporter &reporter, const MeasurementSettings &settings, Finding &finding,
                                   Outcome &outcome)
{
    SiemensStarAnalyzer &analyzer = m_analyzer;
    reporter.setLabelText("Finding the star");
    reporter.setProgress(0, -1);
    const bool found = analyzer.findStar();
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
    if (m_fixedRadius) {
        const double radius = m_fixedRadiusValue;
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
    Measurement first = measureEngine(start, passSettings, roiSize);
    outcome.measurement = first;
    finding.measurement = first;
    if (first.isRoiInvalid()) {
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
        regionLeaves(roiSize);
        return false;
    }
    finding.roiSize = roiSize;
    finding.settings = passSettings;
    if (reporter.isCanceled())
        return false;
    const Scan scan = scanThenMeasure(reporter, passSettings, roiSize, true, outcome);
    finding.measurement = scan.measurement;
    if (scan.code == ScanCanceled)
        finding.code = ScanCanceled;
    return scan.code == Scanned;
}

bool MeasurementSession::refineInFixedRegion(QPointF &start, int roiSize)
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

MeasurementSession::Scan MeasurementSession::scanCentre(const MeasurementSettings &settings, int roiSize,
                                                        bool automatic)
{
    if (!m_measurementPresent)
        return Scan();
    Scan scan;
    if (refusedWhileHeld("A centre scan", &scan.failure)) {
        scan.code = NotMeasured;
        return scan;
    }
    Hold hold(*this, Holder::CentreScan);
    Outcome outcome;
    bool canceled = false;
    try {
        canceled = m_workRunner([&](ProgressReporter &reporter) {
            scan = scanThenMeasure(reporter, settings, roiSize, automatic, outcome);
        });
    } catch (...) {
        scan = Scan();
        scan.code = NotMeasured;
        scan.failure = discardFailedWork("The centre scan", std::current_exception());
        return scan;
    }
    if (canceled) {
        scan.code = ScanCanceled;
        outcome.scan.reset();
        if (scan.measurement && scan.measurement->wasSampled()) {
            const QPointF at = scan.measurement->point;
            scan.notice = tr("The centre scan was cancelled: measured at (%1, %2).")
                              .arg(at.x(), 0, 'f', 2)
                              .arg(at.y(), 0, 'f', 2);
        } else {
            scan.notice = tr("The centre scan was cancelled.");
        }
        LogStream(Log::Warning) << "Centre scan cancelled by the user";
    }
    hold.release(outcome);
    return scan;
}

MeasurementSession::Scan MeasurementSession::scanThenMeasure(ProgressReporter &reporter,
                                                             const MeasurementSettings &settings, int roiSize,
                                                             bool automatic, Outcome &outcome)
{
    Scan scan;
    settings.applyTo(m_analyzer);
    const QPointF start = m_analyzer.center;
    CenterScanTask task;
    switch (task.scan(m_analyzer, reporter, roiSize / 2, automatic)) {
    case CenterScanTask::Outcome::Finished: {
        scan.code = Scanned;
        // The measurement after the scan resets the engine's grids.
        const SiemensStarData &record = *m_analyzer.data;
        outcome.scan = ScanGrids{record.scanMTF10, record.scanPhase, (m_analyzer.gridSize - 1) * m_analyzer.subpx + 1};
        break;
    }
    case CenterScanTask::Outcome::Canceled:
        scan.code = ScanCanceled;
        // The best of the candidates measured so far is the best of a part of
        // the grid only, wherever the cancel fell: back to where it started.
        m_analyzer.center = start;
        break;
    case CenterScanTask::Outcome::Failed:
        scan.code = NotMeasured;
        scan.failure = task.failure();
        break;
    }
    // Also after a cancelled or failed scan: its candidates overwrote the results.
    reporter.setLabelText("Measuring");
    reporter.setProgress(0, -1);
    const QPointF center = m_analyzer.center;
    scan.measurement = measureEngine(center, settings, roiSize);
    outcome.measurement = scan.measurement;
    if (automatic && scan.measurement->isRoiInvalid())
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
    return scan;
}

void MeasurementSession::setReadRunner(ReadRunner runner)
{
    m_readRunner = runner ? std::move(runner) : ReadRunner(workHere);
}

void MeasurementSession::setMeasureRunner(MeasureRunner runner)
{
    if (refusedWhileHeld("Replacing the measure runner"))
        return;
    m_measureRunner = runner ? std::move(runner) : MeasureRunner(workHere);
}

void MeasurementSession::setWorkRunner(WorkRunner runner)
{
    if (refusedWhileHeld("Replacing the work runner"))
        return;
    m_workRunner = runner ? std::move(runner) : WorkRunner(runHere);
}

bool MeasurementSession::refusedWhileHeld(const char *operation, QString *why) const
{
    if (!isHeld())
        return false;
    if (m_holder == Holder::Measurement) {
        LogStream(Log::Warning) << operation << "refused: a measurement is running";
        if (why)
            *why = tr("A measurement is still running; try again once it has ended.");
    } else {
        LogStream(Log::Warning) << operation << "refused: a centre scan holds the measurement";
        if (why)
            *why = tr("A centre scan is still running; try again once it has ended.");
    }
    return true;
}

QString MeasurementSession::discardFailedWork(const char *work, std::exception_ptr error)
{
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
    return tr("%1 failed: %2. Nothing was measured; Ctrl+click the star's centre to measure it.")
        .arg(QString::fromUtf8(work), what);
}

void MeasurementSession::hold(Holder holder)
{
    if (m_holds++ > 0)
        return;
    m_holder = holder;
    Q_EMIT heldChanged(true);
}

void MeasurementSession::release(const Outcome *outcome)
{
    --m_holds;
    if (outcome)
        announce(*outcome);
    if (m_holds == 0)
        Q_EMIT heldChanged(false);
}

MeasurementSession::EdgeClick MeasurementSession::circularEdgeClick(const QPointF &point,
                                                                    const MeasurementSettings &settings, int roiSize,
                                                                    bool antiAliased)
{
    if ((m_circleInnerSet && m_circleOuterSet) || refusedWhileHeld("The circular edge"))
        return EdgeClick::Ignored;
    const int rings = MeasurementSettings::ringsInRegion(roiSize, m_analyzer.ringStep);
    if (!m_circleInnerSet) {
        m_analyzer.center = point;
        m_analyzer.ringCount = rings;
        m_circleInnerRadius = roiSize / 2;
        m_circleInnerSet = true;
        return EdgeClick::InnerSet;
    }
    // The second click only confirms the outer radius the user set with
    // Ctrl+wheel; the circle is centred on the first click.
    m_circleOuterRings = rings;
    m_circleOuterSet = true;
    measureCircularEdge(settings, roiSize, antiAliased);
    return EdgeClick::OuterSet;
}

void MeasurementSession::measureCircularEdge(const MeasurementSettings &settings, int roiSize, bool antiAliased)
{
    if (!m_circleOuterSet || refusedWhileHeld("The circular edge"))
        return;
    SiemensStarAnalyzer &analyzer = m_analyzer;
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.lsfGauss.clear();
    analyzer.sleCircleProfiles.clear();
    analyzer.sleLines.clear();
    settings.applyTo(analyzer);
    const int outerRings =
        m_circleOuterRings > 0 ? m_circleOuterRings : MeasurementSettings::ringsInRegion(roiSize, analyzer.ringStep);
    analyzer.sampleSLECircle(analyzer.ringCount, outerRings);
    analyzer.getLSF();
    analyzer.getSLEMTF(antiAliased ? analyzer.lsf2 : analyzer.lsf1);

    // The edge point exists only when a Gaussian fitted the line spread.
    const QPointF edgePoint = analyzer.sleCirclePoint;
    if (edgePoint.x() >= 0 && edgePoint.y() >= 0) {
        const double radius = std::round(QLineF(analyzer.center, edgePoint).length());
        LogStream(Log::Info) << QStringLiteral("cSLE max ROI radius: %1 pixel").arg(radius, 0, 'g');
    } else {
        LogStream(Log::Warning) << "cSLE: no edge found between the circles";
    }
    Q_EMIT edgeMeasured(Edge{Edge::Circular, 0, true, antiAliased});
}

void MeasurementSession::measureEdgeAlongLines(PlotNavigation::Direction direction, bool antiAliased)
{
    if (refusedWhileHeld("The slanted edge"))
        return;
    if (!m_measurementPresent || !m_analyzer.data)
        return;
    SiemensStarAnalyzer &analyzer = m_analyzer;
    Edge edge{Edge::AlongLines, PlotNavigation::stepEdgePlot(analyzer, direction), false, antiAliased};
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.sleCircleProfiles.clear();
    if (PlotNavigation::selectEdgeAngles(analyzer)) {
        analyzer.sampleSLELines(edge.ring);
        analyzer.getLSF();
        analyzer.getSLEMTF(antiAliased ? analyzer.lsf2 : analyzer.lsf1);
        edge.evaluated = true;
    }
    Q_EMIT edgeMeasured(edge);
}

int MeasurementSession::movePlottedRing(PlotNavigation::Direction direction)
{
    if (!m_measurementPresent || !m_analyzer.data || refusedWhileHeld("Moving the plotted ring"))
        return 0;
    return PlotNavigation::stepRingPlot(m_analyzer, direction);
}

QPointF MeasurementSession::markerCentre()
{
    return m_analyzer.getStarCenterFromMarkers();
}

BatchEntry MeasurementSession::batchEntry(const QByteArray &imageName, int findCode) const
{
    BatchEntry entry;
    entry.imageName = imageName;
    // Only a star whose scans ended has its numbers: an image without a star,
    // with an unusable region or whose scan was cancelled keeps every number
    // at -1, like a file that could not be opened, whatever the analyzer
    // holds (a cancel leaves a measurement at a centre no scan confirmed).
    const bool measured = findCode == Scanned && m_measurementPresent && !m_roiInvalid && m_analyzer.data;
    if (measured) {
        entry.radius = m_analyzer.starRadius;
        entry.center = m_analyzer.center;
        for (int channel = 0; channel < SiemensStarData::ChannelCount; ++channel)
            entry.mtf10[channel] = m_analyzer.data->mtf10[channel];
    }
    return entry;
}
