#include "app/CenterScanTask.h"
#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/PlotHandOver.h"
#include "app/ScanSignalWidget.h"
#include "framework/core/Logger.h"

#include <QDoubleSpinBox>
#include <QLineF>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// Results of findStarautomatically and getPSFandPhaseAroundCenter.
enum AutoFindResult {
    NoImage = -1,     // no image (the scan: no measurement)
    NotMeasured = 0,  // no star, no usable region, or a failed scan
    Scanned = 1,      // the centre scan(s) ran to their end
    ScanCanceled = 2, // the user cancelled a centre scan
};

// Above this the region's edge in pixels would not fit the view's int.
constexpr double MaxRadius = 1.0e6;
constexpr double CrossHalfLength = 1.5;

using Box = MeasurementControls::Box;

// Sets the box without starting its debounce timer, so that nothing measures.
void setQuietly(QSpinBox *box, int value)
{
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

// Edge of the region of interest for a star radius: twice its whole pixels;
// 0 when the radius gives no region.
int regionOfRadius(double radius)
{
    if (!std::isfinite(radius) || radius < 1 || radius > MaxRadius)
        return 0;
    return int(std::trunc(radius)) * 2;
}

QPen overlayPen(const QColor &color, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(QBrush(color), 3, style, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

const QColor circleColor(0, 230, 230, 175);
const QColor sampleLineColor(255, 0, 255, 225);
const QColor edgeCircleColor(230, 230, 0, 175);

// The square of side d, truncated to whole pixels, whose corner lies d / 2
// up and left of c: the circle of diameter d around c.
QRectF circleAround(const QPointF &c, double d)
{
    const double side = std::trunc(d);
    return QRectF(c.x() - d / 2, c.y() - d / 2, side, side);
}

} // namespace

int MainWindow::findStarautomatically()
{
    if (!d->imageLoaded)
        return NoImage;
    // Held over both passes, so that a control changed during the first scan
    // does not measure between them with the user's settings.
    holdForScan();
    const auto release = qScopeGuard([this] { releaseScanHold(); });

    SiemensStarAnalyzer &analyzer = d->analyzer;
    if (!analyzer.findStar()) {
        LogStream(Log::Info) << "found 0 lines. No further processing.";
        return NotMeasured;
    }
    LogStream(Log::Info) << "found " << QString::number(double(analyzer.lsdLines.size()), 'f', 0) << " lines."
                         << " filtered down to " << QString::number(double(analyzer.starLines.size()), 'f', 0)
                         << " lines.";

    QPointF start = analyzer.foundCenter;
    int roiSize = 0;
    if (applyFixedRadiusOption()) {
        const double radius = analyzer.fixedRadiusValue;
        roiSize = regionOfRadius(radius);
        if (roiSize <= 0) {
            LogStream(Log::Error) << "Automatic star finding refused: \"set fixed radius\" is checked, but the radius"
                                  << radius << "gives no region of interest. Set a radius of at least 1 pixel.";
            return NotMeasured;
        }
        // A smaller region first, so that the second one is centred on the star.
        if (radius > 14 && !refineInFixedRegion(start, int(std::trunc(std::trunc(radius) * 0.7)) * 2))
            return NotMeasured;
        if (!refineInFixedRegion(start, roiSize))
            return NotMeasured;
    } else {
        roiSize = regionOfRadius(analyzer.starRadius);
        if (roiSize <= 0) {
            LogStream(Log::Error) << "Automatic star finding: the star radius" << analyzer.starRadius
                                  << "gives no region of interest. No further processing.";
            return NotMeasured;
        }
        d->mtfView->roiSize = roiSize;
    }
    d->mtfView->viewport()->update();

    const MeasurementControls &controls = *d->controls;
    setQuietly(controls.intBox(Box::RingCount), int(std::floor((roiSize / 2) / analyzer.ringStep)));

    setQuietly(controls.intBox(Box::Nbh), 1);
    setQuietly(controls.intBox(Box::Subpx), 3);
    inspectSiemensStar(start, true);
    if (d->roiInvalid)
        return NotMeasured;
    const int first = getPSFandPhaseAroundCenter(true);
    if (first != Scanned)
        return first == ScanCanceled ? ScanCanceled : NotMeasured;

    setQuietly(controls.intBox(Box::Nbh), 1);
    setQuietly(controls.intBox(Box::Subpx), 5);
    // A copy: the measurement resets the analyzer's points it is given.
    const QPointF scanned = analyzer.center;
    inspectSiemensStar(scanned, true);
    if (d->roiInvalid)
        return NotMeasured;
    const int second = getPSFandPhaseAroundCenter(true);
    if (second != Scanned && second != ScanCanceled)
        return NotMeasured;
    drawCrossMarker(analyzer.foundCenter.x(), analyzer.foundCenter.y(), CrossHalfLength, QColor(255, 255, 0));
    return second;
}

bool MainWindow::refineInFixedRegion(QPointF &start, int roiSize)
{
    d->mtfView->roiSize = roiSize;
    SiemensStarAnalyzer &analyzer = d->analyzer;
    if (analyzer.getStarCenterInROI(start, roiSize / 2)) {
        // The measurement with a fixed radius does not refine again: it would
        // sample around the (0, 0) the engine leaves.
        d->roiInvalid = true;
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. The fixed-radius region of" << roiSize
                              << "pixels around (" << start.x() << "," << start.y() << ") leaves the image.";
        return false;
    }
    start = analyzer.foundCenter;
    return true;
}

int MainWindow::getPSFandPhaseAroundCenter(bool automatic)
{
    SiemensStarAnalyzer &analyzer = d->analyzer;
    const MeasurementControls &controls = *d->controls;
    analyzer.gridSize = 2 * controls.intBox(Box::Nbh)->value() + 1;
    analyzer.subpx = controls.intBox(Box::Subpx)->value();
    if (!d->measurementPresent)
        return NoImage;

    holdForScan();
    const auto release = qScopeGuard([this] { releaseScanHold(); });

    CenterScanTask task;
    const CenterScanTask::Outcome outcome = task.run(analyzer, d->mtfView->roiSize / 2, automatic);
    int result = NotMeasured;
    switch (outcome) {
    case CenterScanTask::Outcome::Finished:
        plotPhaseCenter2D();
        plotMTFCenter2D();
        result = Scanned;
        break;
    case CenterScanTask::Outcome::Canceled:
        result = ScanCanceled;
        break;
    case CenterScanTask::Outcome::Failed:
        break;
    }
    // Also after a cancelled or failed scan: its candidates overwrote the results.
    const QPointF center = analyzer.center;
    inspectSiemensStar(center, automatic);
    if (outcome == CenterScanTask::Outcome::Failed && !automatic) {
        QMessageBox::warning(nullptr, tr("Center Scan"),
                             tr("The centre scan failed: %1.\nThe centre and the 3-D surfaces were left unchanged.")
                                 .arg(task.failure()));
    }
    return result;
}

void MainWindow::holdForScan()
{
    if (d->scanHolds++ > 0)
        return;
    d->scanRunning = true;
    d->controls->setHeld(true);
}

void MainWindow::releaseScanHold()
{
    if (--d->scanHolds > 0)
        return;
    d->scanRunning = false;
    d->controls->setHeld(false);
    if (std::exchange(d->resizePendingAfterScan, false))
        onResizeTimeout();
    if (std::exchange(d->imageUpdatePendingAfterScan, false))
        updateImage();
}

void MainWindow::getCircleSLE()
{
    SiemensStarAnalyzer &analyzer = d->analyzer;
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.lsfGauss.clear();
    analyzer.sleCircleProfiles.clear();
    analyzer.sleLines.clear();

    clearOverlayItems();
    const QPointF center = analyzer.center;
    const double step = analyzer.ringStep;
    const int outerHalf = d->mtfView->roiSize / 2;
    addOverlayEllipse(circleAround(center, d->circleInnerRadius * 2 * step), overlayPen(circleColor));
    addOverlayEllipse(circleAround(center, outerHalf * 2 * step), overlayPen(circleColor));

    const MeasurementControls &controls = *d->controls;
    analyzer.cSLEStep = controls.doubleBox(Box::CircleSleStep)->value();
    analyzer.cSLEMax = controls.intBox(Box::CircleSleMax)->value();
    analyzer.cSLEOffset = controls.intBox(Box::CircleSleOffset)->value();
    const int outerRings = d->circleOuterRings > 0 ? d->circleOuterRings : int(std::floor(outerHalf / step));
    analyzer.sampleSLECircle(analyzer.ringCount, outerRings);
    for (const cv::Vec4f &line : std::as_const(analyzer.sleLines))
        addOverlayLine(QLineF(line[0], line[1], line[2], line[3]), overlayPen(sampleLineColor, Qt::DashLine));

    analyzer.getLSF();
    const bool antiAliased = controls.button(MeasurementControls::EsfAntiAliased)->isChecked();
    analyzer.getSLEMTF(antiAliased ? analyzer.lsf2 : analyzer.lsf1);

    PlotHandOver::edgeData(*d->scanSignalWidget, analyzer);
    d->scanSignalWidget->hasData = true;
    d->scanSignalWidget->sleMode = true;
    d->scanSignalWidget->update();

    // The edge point exists only when a Gaussian fitted the line spread.
    const QPointF edgePoint = analyzer.sleCirclePoint;
    if (edgePoint.x() >= 0 && edgePoint.y() >= 0) {
        const double radius = std::round(QLineF(center, edgePoint).length());
        addOverlayEllipse(circleAround(center, radius * 2 * step), overlayPen(edgeCircleColor));
        LogStream(Log::Info) << QStringLiteral("cSLE max ROI radius: %1 pixel").arg(radius, 0, 'g');
    } else {
        LogStream(Log::Warning) << "cSLE: no edge found between the circles";
    }

    PlotHandOver::edgeSpectrum(*d->graphWidget, analyzer);
    d->graphWidget->hasData = true;
    d->graphWidget->sleMode = true;
    d->graphWidget->update();
}
