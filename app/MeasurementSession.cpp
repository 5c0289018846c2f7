#include "app/MeasurementSession.h"

#include "app/CenterScanTask.h"
#include "app/PlotNavigation.h"
#include "framework/core/Logger.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include <QLineF>
#include <QScopeGuard>

#include <opencv2/core.hpp>

#include <cmath>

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

// The working-image loader and the program's one working-image conversion
// (DCB for mosaics).
QuorImage loadWorkingImage(const QString &path, QString *error)
{
    const QuorImage loaded(path, error);
    if (loaded.isNull())
        return {};
    QuorImage working = loaded.toWorkingRgb();
    if (working.isNull())
        *error = working.errorString();
    return working;
}

// One-, two- and four-channel rasters; 8-bit samples times 255, 16-bit as
// they are, other sample types refused.
QuorImage convertToRgb16(const cv::Mat &image, int channels, QString *error)
{
    if (image.empty() || image.dims != 2) {
        *error = MeasurementSession::tr("the file holds no image");
        return {};
    }
    // 8-bit samples are stretched by 255 so that full white stays 65025, not
    // 65280: the window's conversion, unlike the loader's.
    const int depth = image.depth();
    if (depth != CV_8U && depth != CV_16U) {
        *error = MeasurementSession::tr(
            "its samples are neither 8- nor 16-bit unsigned integers, which cannot be measured");
        return {};
    }
    // Grey and two-channel images repeat their first channel; four-channel
    // images drop the fourth.
    const std::array<int, 6> fromTo =
        channels == 4 ? std::array<int, 6>{0, 0, 1, 1, 2, 2} : std::array<int, 6>{0, 0, 0, 1, 0, 2};
    cv::Mat rgb(image.size(), CV_MAKETYPE(depth, 3));
    cv::mixChannels(&image, 1, &rgb, 1, fromTo.data(), 3);
    if (depth == CV_8U)
        rgb.convertTo(rgb, CV_16U, 255.0, 0.0);
    return QuorImage(rgb, QuorImage::RGB);
}

QuorImage readWorkingImage(const QString &path, QString *notice, QString *error)
{
    if (isRawCameraPath(path))
        return loadWorkingImage(path, error);

    // The band count alone decides the path; the pixels are read only where
    // the conversion above applies.
    const HugeImage file(path, OpenModeFlag::Read);
    const int channels = file.rasterBandCount();
    if (channels == 1 || channels == 2 || channels == 4) {
        const QuorImage working = convertToRgb16(file.read(0, 0, -1, -1), channels, error);
        if (!working.isNull() && channels != 1) {
            *notice = channels == 2 ? MeasurementSession::tr("Found a 2 channel image, 2nd channel ignored")
                                    : MeasurementSession::tr("Found a 4 channel image, 4th channel ignored");
        }
        return working;
    }
    // Colour images, and whatever the raster library cannot open, go through
    // the working-image loader.
    return loadWorkingImage(path, error);
}

MeasurementSession::ScanOutcome runScanHere(SiemensStarAnalyzer &analyzer, int roiHalf, bool moveToBest,
                                            QString *failure)
{
    CenterScanTask task;
    const CenterScanTask::Outcome outcome = task.runWithoutDialog(analyzer, roiHalf, moveToBest);
    *failure = task.failure();
    switch (outcome) {
    case CenterScanTask::Outcome::Finished:
        return MeasurementSession::ScanOutcome::Finished;
    case CenterScanTask::Outcome::Canceled:
        return MeasurementSession::ScanOutcome::Canceled;
    case CenterScanTask::Outcome::Failed:
        break;
    }
    return MeasurementSession::ScanOutcome::Failed;
}

} // namespace

bool MeasurementSession::Measurement::hasResults() const
{
    return status == MeasureStatus::Measured || status == MeasureStatus::RingsLeaveImage
        || status == MeasureStatus::ReferenceRefused;
}

MeasurementSession::MeasurementSession(QObject *parent)
    : QObject(parent)
    , m_scanRunner(runScanHere)
{}

MeasurementSession::~MeasurementSession() = default;

MeasurementSession::Opening MeasurementSession::open(const QString &path, const MeasurementSettings &settings)
{
    // Everything that can fail comes first, so that a refused file leaves the
    // previous image and its measurement as they were.
    Opening opening;
    const QuorImage working = readWorkingImage(path, &opening.notice, &opening.error);
    if (working.isNull() || working.image().type() != CV_16UC3) {
        if (opening.error.isEmpty())
            opening.error = tr("unreadable file");
        opening.notice.clear();
        return opening;
    }
    opening.picture = working.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerBilinear);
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
    m_analyzer = SiemensStarAnalyzer();
    m_analyzer.setImage(working);
    m_analyzer.initData();
    settings.applyTo(m_analyzer);
    m_analyzer.data->externalMarkers.fill(QPointF(-1, -1));
    m_workingImage = working;
    m_imagePath = path;
    m_imageLoaded = true;
    opening.opened = true;
    Q_EMIT opened();
    return opening;
}

void MeasurementSession::applySettings(const MeasurementSettings &settings)
{
    settings.applyTo(m_analyzer);
}

void MeasurementSession::setFixedRadius(bool fixed, double radius)
{
    m_fixedRadius = fixed;
    if (fixed)
        m_fixedRadiusValue = radius;
}

MeasurementSession::Measurement MeasurementSession::measureAt(const QPointF &point,
                                                              const MeasurementSettings &settings, int roiSize)
{
    Measurement measurement;
    measurement.point = point;
    if (!m_imageLoaded || !m_analyzer.data)
        return measurement;
    settings.applyTo(m_analyzer);
    m_analyzer.fixedRadius = m_fixedRadius;
    m_analyzer.fixedRadiusValue = m_fixedRadius ? m_fixedRadiusValue : -1;
    m_measurementPresent = true;
    measurement.status = m_analyzer.measureAt(point, settings.measureOptions(roiSize));
    m_roiInvalid = measurement.status == MeasureStatus::InvalidRoi;
    measurement.point = m_analyzer.center;
    measurement.refinedCenter = m_analyzer.foundCenter;
    measurement.refusedReference = m_analyzer.refusedReference;
    measurement.withoutPlateau = m_analyzer.withoutPlateau;
    Q_EMIT measured(measurement);
    return measurement;
}

bool MeasurementSession::addExternalMarker(const QPointF &point)
{
    if (!m_measurementPresent || !m_analyzer.data)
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
    if (!m_measurementPresent || !m_analyzer.data)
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
    // Held over both passes, so that a control changed during the first scan
    // does not measure between them with the user's settings.
    hold();
    const auto release = qScopeGuard([this] { this->release(); });

    SiemensStarAnalyzer &analyzer = m_analyzer;
    if (!analyzer.findStar()) {
        LogStream(Log::Info) << "found 0 lines. No further processing.";
        return finding;
    }
    LogStream(Log::Info) << "found " << QString::number(double(analyzer.lsdLines.size()), 'f', 0) << " lines."
                         << " filtered down to " << QString::number(double(analyzer.starLines.size()), 'f', 0)
                         << " lines.";
    QPointF start = analyzer.foundCenter;
    int roiSize = 0;
    if (m_fixedRadius) {
        const double radius = m_fixedRadiusValue;
        roiSize = regionOfRadius(radius);
        if (roiSize <= 0) {
            LogStream(Log::Error) << "Automatic star finding refused: \"set fixed radius\" is checked, but the radius"
                                  << radius << "gives no region of interest. Set a radius of at least 1 pixel.";
            return finding;
        }
        // A smaller region first, so that the second one is centred on the star.
        finding.roiSize = int(std::trunc(std::trunc(radius) * 0.7)) * 2;
        if (radius > 14 && !refineInFixedRegion(start, finding.roiSize))
            return finding;
        finding.roiSize = roiSize;
        if (!refineInFixedRegion(start, roiSize))
            return finding;
    } else {
        roiSize = regionOfRadius(analyzer.starRadius);
        if (roiSize <= 0) {
            LogStream(Log::Error) << "Automatic star finding: the star radius" << analyzer.starRadius
                                  << "gives no region of interest. No further processing.";
            return finding;
        }
    }
    finding.roiSize = roiSize;

    MeasurementSettings passSettings = settings;
    passSettings.ringCount = MeasurementSettings::ringsInRegion(roiSize, settings.ringStep);
    passSettings.neighbourhood = 1;
    passSettings.subpx = 3;
    finding.settings = passSettings;
    finding.measurement = measureAt(start, passSettings, roiSize);
    if (finding.measurement->isRoiInvalid()) {
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
        return finding;
    }
    Scan first = runScan(passSettings, roiSize, true);
    if (first.measurement)
        finding.measurement = first.measurement;
    if (first.code != Scanned) {
        finding.code = first.code == ScanCanceled ? ScanCanceled : NotMeasured;
        return finding;
    }

    passSettings.subpx = 5;
    finding.settings = passSettings;
    // A copy: the measurement resets the engine's points it is given.
    const QPointF scanned = analyzer.center;
    finding.measurement = measureAt(scanned, passSettings, roiSize);
    if (finding.measurement->isRoiInvalid()) {
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
        return finding;
    }
    Scan second = runScan(passSettings, roiSize, true);
    if (second.measurement)
        finding.measurement = second.measurement;
    if (second.code != Scanned && second.code != ScanCanceled)
        return finding;
    finding.foundCenter = analyzer.foundCenter;
    finding.code = second.code;
    return finding;
}

bool MeasurementSession::refineInFixedRegion(QPointF &start, int roiSize)
{
    if (m_analyzer.getStarCenterInROI(start, roiSize / 2)) {
        // The measurement with a fixed radius does not refine again: it would
        // sample around the (0, 0) the engine leaves.
        m_roiInvalid = true;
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
    return runScan(settings, roiSize, automatic);
}

MeasurementSession::Scan MeasurementSession::runScan(const MeasurementSettings &settings, int roiSize, bool automatic)
{
    Scan scan;
    m_analyzer.gridSize = settings.gridSize();
    m_analyzer.subpx = settings.subpx;
    if (!m_measurementPresent)
        return scan;

    hold();
    const auto release = qScopeGuard([this] { this->release(); });

    const ScanOutcome outcome = m_scanRunner(m_analyzer, roiSize / 2, automatic, &scan.failure);
    switch (outcome) {
    case ScanOutcome::Finished:
        scan.code = Scanned;
        Q_EMIT scanned();
        break;
    case ScanOutcome::Canceled:
        scan.code = ScanCanceled;
        break;
    case ScanOutcome::Failed:
        scan.code = NotMeasured;
        break;
    }
    // Also after a cancelled or failed scan: its candidates overwrote the results.
    const QPointF center = m_analyzer.center;
    scan.measurement = measureAt(center, settings, roiSize);
    if (automatic && scan.measurement->isRoiInvalid())
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
    return scan;
}

void MeasurementSession::setScanRunner(ScanRunner runner)
{
    m_scanRunner = runner ? std::move(runner) : ScanRunner(runScanHere);
}

void MeasurementSession::hold()
{
    if (m_holds++ == 0)
        Q_EMIT heldChanged(true);
}

void MeasurementSession::release()
{
    if (--m_holds == 0)
        Q_EMIT heldChanged(false);
}

MeasurementSession::EdgeClick MeasurementSession::circularEdgeClick(const QPointF &point,
                                                                    const MeasurementSettings &settings, int roiSize,
                                                                    bool antiAliased)
{
    if (m_circleInnerSet && m_circleOuterSet)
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
    if (!m_circleOuterSet)
        return;
    SiemensStarAnalyzer &analyzer = m_analyzer;
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.lsfGauss.clear();
    analyzer.sleCircleProfiles.clear();
    analyzer.sleLines.clear();

    analyzer.cSLEStep = settings.circleSleStep;
    analyzer.cSLEMax = settings.circleSleMax;
    analyzer.cSLEOffset = settings.circleSleOffset;
    const int outerRings = m_circleOuterRings > 0
        ? m_circleOuterRings
        : MeasurementSettings::ringsInRegion(roiSize, analyzer.ringStep);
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
    Q_EMIT edgeMeasured();
}

bool MeasurementSession::measureEdgeAlongLines(int ring, bool antiAliased)
{
    SiemensStarAnalyzer &analyzer = m_analyzer;
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.sleCircleProfiles.clear();
    if (!PlotNavigation::selectEdgeAngles(analyzer))
        return false;
    analyzer.sampleSLELines(ring);
    analyzer.getLSF();
    analyzer.getSLEMTF(antiAliased ? analyzer.lsf2 : analyzer.lsf1);
    return true;
}

BatchEntry MeasurementSession::batchEntry(const QString &imageName, int findCode) const
{
    BatchEntry entry;
    entry.imageName = imageName;
    entry.radius = m_analyzer.starRadius;
    entry.center = m_analyzer.center;
    // A cancelled scan still leaves the measurement that follows it; an image
    // without a star or with an unusable region keeps the -1 values.
    const bool measured = (findCode == Scanned || findCode == ScanCanceled) && m_measurementPresent && !m_roiInvalid
        && m_analyzer.data;
    if (measured) {
        for (int channel = 0; channel < SiemensStarData::ChannelCount; ++channel)
            entry.mtf10[channel] = m_analyzer.data->mtf10GaussOf(channel);
    }
    return entry;
}
