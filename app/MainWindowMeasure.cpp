#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/PlotHandOver.h"
#include "app/ProtocolExport.h"
#include "framework/core/Logger.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QPen>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// Side of the reference patch, pixels; the click is its centre pixel.
constexpr int referencePatchSide = 11;
constexpr double markerHalfLength = 1.5;
const QColor markerColor(255, 0, 255);

// Without a plateau the outermost ring's modulation, which normalises, still
// carries blur: the MTF values then read high. Compared with the ring at 80 %
// of its radius, a rise of more than 5 % counts as no plateau.
constexpr double plateauRadiusShare = 0.8;
constexpr double plateauTolerance = 1.05;

// Rings the region of interest holds at the analyzer's ring step.
int ringsInRoi(int roiSize, double ringStep)
{
    return int(std::floor((roiSize / 2) / ringStep));
}

QPen circlePen()
{
    QPen pen(QColor(0, 230, 230, 175), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

void MainWindow::inspectSiemensStar(const QPointF &point, bool silent)
{
    if (!d->imageLoaded || !d->analyzer.data)
        return;
    SiemensStarAnalyzer &analyzer = d->analyzer;
    SiemensStarData &data = *analyzer.data;
    const MeasurementControls &controls = *d->controls;

    d->roiInvalid = false;
    MeasureOptions options;
    options.ringCount = controls.intBox(MeasurementControls::RingCount)->value();
    options.neighbourhood = controls.intBox(MeasurementControls::Nbh)->value();
    options.subpx = controls.intBox(MeasurementControls::Subpx)->value();
    options.sleRings = controls.intBox(MeasurementControls::SleRings)->value();
    // Results reset, ring count, fit start values, ring lists of zeros.
    analyzer.prepareMeasurement(options);
    d->measurementPresent = true;

    for (QPixmap &field : d->plotFieldPixmaps)
        field.fill(Qt::transparent);
    showPlotFields();
    analyzer.center = point;
    clearOverlayItems();
    showPixelValues(point);
    d->clickLabel.setText(QStringLiteral("%1;%2").arg(point.x(), 0, 'f', 2).arg(point.y(), 0, 'f', 2));
    d->clickLabel.setStyleSheet(QStringLiteral("QLabel { color : blue; }"));
    composeImage();

    if (applyFixedRadiusOption()) {
        analyzer.foundCenter = point;
    } else {
        using Refinement = SiemensStarAnalyzer::CenterRefinement;
        const Refinement refinement = analyzer.refineStarCenter(point, d->mtfView->roiSize / 2);
        d->roiInvalid = refinement == Refinement::InvalidRegion || refinement == Refinement::NoImage;
    }
    if (d->roiInvalid) {
        if (silent)
            LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
        else
            QMessageBox::information(nullptr, tr("Measurement"), tr("Measurement impossible. Invalid ROI"),
                                     QMessageBox::Ok);
        return;
    }
    d->centerLabel.setText(
        QStringLiteral("%1;%2").arg(analyzer.foundCenter.x(), 0, 'f', 2).arg(analyzer.foundCenter.y(), 0, 'f', 2));
    d->centerLabel.setStyleSheet(QStringLiteral("QLabel { color : green; }"));

    data.gsd = float(controls.doubleBox(MeasurementControls::Gsd)->value());
    analyzer.initHomography();
    // The ring box holds at least 8 rings, which may reach past a small image:
    // the sampler then reads replicated edge pixels.
    const double reach = analyzer.ringCount * analyzer.ringStep;
    const cv::Mat &pixels = analyzer.image.image();
    if (!analyzer.useHomography
        && (point.x() - reach < 0 || point.y() - reach < 0 || point.x() + reach > pixels.cols
            || point.y() + reach > pixels.rows)) {
        LogStream(Log::Warning) << "The outer rings leave the image: up to radius" << reach
                                << "edge pixels stand in for the star; the results are not reliable";
    }
    analyzer.sampleRings();
    analyzer.getBaseWave();
    analyzer.getRingModulation();
    setNFactors(silent);
    analyzer.getMTF();
    analyzer.getMTF2D();
    analyzer.getPhaseShift();
    if (!analyzer.hasUsableCycles())
        LogStream(Log::Warning) << "No star cycles found around" << point.x() << point.y() << ": nothing measured";

    // The slanted edge starts at the first base-wave maximum or minimum.
    analyzer.sleMaxIndex = 0;
    analyzer.sleMinIndex = 0;
    if (data.baseMaxima.isEmpty() || data.baseMinima.isEmpty()) {
        LogStream(Log::Warning) << "The base wave has no extrema: no slanted edge selected";
    } else {
        analyzer.sleOnMax = data.baseMaxima.first() > data.baseMinima.first();
        analyzer.sleOnMin = !analyzer.sleOnMax;
    }

    plotMTF(Same);
    plotMTF2D();
    if (!silent)
        logProtocol();

    PlotHandOver::spectrum(*d->graphWidget, analyzer);
}

void MainWindow::setNFactors(bool silent)
{
    SiemensStarAnalyzer &analyzer = d->analyzer;
    const MeasurementControls &controls = *d->controls;
    if (controls.button(MeasurementControls::NFactorEqualOne)->isChecked()) {
        analyzer.setNFactors(NFactorRule::One);
        return;
    }
    if (controls.button(MeasurementControls::ExtNorm)->isChecked()) {
        using C = MeasurementControls;
        const std::array<std::pair<C::Box, C::Box>, 3> references{
            {{C::RMax, C::RMin}, {C::GMax, C::GMin}, {C::BMax, C::BMin}}};
        std::array<double, 3> factors{};
        QStringList refused;
        for (int c = 0; c < 3; ++c) {
            const double max = controls.intBox(references[c].first)->value();
            const double min = controls.intBox(references[c].second)->value();
            // Equal or inverted levels would divide every modulation by zero
            // or by a negative contrast.
            if (max <= min)
                refused << QStringLiteral("%1 (max %2, min %3)").arg(QStringLiteral("RGB")[c]).arg(max).arg(min);
            factors[c] = (max - min) / (max + min);
        }
        if (refused.isEmpty()) {
            analyzer.nFactor = factors;
            return;
        }
        const QString text = tr("Ext norm needs a maximum above the minimum in every channel; refused for %1. "
                                "The outermost ring normalises instead.")
                                 .arg(refused.join(QStringLiteral(", ")));
        LogStream(Log::Warning) << text;
        if (!silent)
            QMessageBox::warning(nullptr, tr("Ext norm"), text, QMessageBox::Ok);
    }
    analyzer.setNFactors(NFactorRule::OutermostRing);
    warnWithoutPlateau();
}

void MainWindow::warnWithoutPlateau() const
{
    const SiemensStarAnalyzer &analyzer = d->analyzer;
    const int outer = analyzer.ringCount;
    const int inner = int(std::lround(plateauRadiusShare * outer));
    if (inner < 1 || inner >= outer)
        return;
    QStringList rising;
    for (int c = 0; c < 3; ++c) {
        const QList<double> &modulation = analyzer.data->ringModulation[c];
        if (modulation.size() < outer)
            continue;
        const double outerValue = modulation.at(outer - 1);
        const double innerValue = modulation.at(inner - 1);
        if (std::isfinite(outerValue) && std::isfinite(innerValue) && innerValue > 0
            && outerValue > plateauTolerance * innerValue)
            rising << QString(QStringLiteral("RGB")[c]);
    }
    if (rising.isEmpty())
        return;
    LogStream(Log::Warning) << "The modulation still grows toward the outermost ring in" << rising.join('|')
                            << "(no plateau): normalised by that ring, the MTF values read high. More rings, "
                               "nfactorEqualOne or Ext norm apply.";
}

void MainWindow::logProtocol() const
{
    // One message per line; the stream puts a blank after every piece.
    for (const QStringList &pieces : ProtocolExport::protocolBlock(*d->analyzer.data, d->analyzer.center)) {
        LogStream line(Log::Info);
        for (const QString &piece : pieces)
            line << piece;
    }
    LogStream(Log::Info) << QString();
}

void MainWindow::showPixelValues(const QPointF &point)
{
    QString text;
    for (const quint16 value : d->displayImage.pixelValues(int(point.x()), int(point.y())))
        text += QString::number(value) + QLatin1Char(' ');
    d->pixelValueLabel.setText(text);
}

void MainWindow::onMouseClick(QPoint, QPointF scenePos, Qt::KeyboardModifiers modifiers)
{
    if (!d->imageLoaded)
        return;
    if (modifiers == Qt::ControlModifier) {
        QSpinBox *ringBox = d->controls->intBox(MeasurementControls::RingCount);
        {
            const QSignalBlocker blocker(ringBox);
            ringBox->setValue(ringsInRoi(d->mtfView->roiSize, d->analyzer.ringStep));
        }
        inspectSiemensStar(scenePos, false);
    } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (!d->measurementPresent)
            return;
        // Picked clockwise; the first one not yet set takes the click.
        for (QPointF &marker : d->analyzer.data->externalMarkers) {
            if (marker.x() < 0) {
                marker = scenePos;
                drawCrossMarker(scenePos.x(), scenePos.y(), markerHalfLength, markerColor);
                break;
            }
        }
    } else if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        if (d->measurementPresent)
            setReferencePatch(scenePos);
    } else if (modifiers == Qt::AltModifier) {
        if (!(d->circleInnerSet && d->circleOuterSet))
            startCircleSLE(scenePos);
    }
}

void MainWindow::setReferencePatch(const QPointF &point)
{
    SiemensStarData &data = *d->analyzer.data;
    using C = MeasurementControls;
    std::array<double, 3> *target = nullptr;
    std::array<C::Box, 3> boxes{};
    if (data.whiteRef[0] < 0) {
        target = &data.whiteRef;
        boxes = {C::RMax, C::GMax, C::BMax};
    } else if (data.blackRef[0] < 0) {
        target = &data.blackRef;
        boxes = {C::RMin, C::GMin, C::BMin};
    } else {
        return;
    }
    // Only the patch's pixels inside the image count.
    const cv::Mat &pixels = d->displayImage.image();
    const int left = int(point.x() - referencePatchSide / 2);
    const int top = int(point.y() - referencePatchSide / 2);
    const cv::Rect patch =
        cv::Rect(left, top, referencePatchSide, referencePatchSide) & cv::Rect(0, 0, pixels.cols, pixels.rows);
    if (patch.empty()) {
        LogStream(Log::Warning) << "Reference patch at" << point.x() << point.y()
                                << "lies outside the image: no reference value taken";
        return;
    }
    const cv::Scalar means = cv::mean(pixels(patch));
    for (int c = 0; c < 3; ++c) {
        (*target)[c] = means[c];
        d->controls->intBox(boxes[c])->setValue(int(means[c]));
    }
}

void MainWindow::startCircleSLE(const QPointF &point)
{
    SiemensStarAnalyzer &analyzer = d->analyzer;
    const int half = d->mtfView->roiSize / 2;
    const auto addCircle = [this, half, &analyzer](const QPointF &centre) {
        const double diameter = 2.0 * half * analyzer.ringStep;
        const double side = std::trunc(diameter);
        auto *circle = new QGraphicsEllipseItem(centre.x() - diameter / 2, centre.y() - diameter / 2, side, side);
        circle->setPen(circlePen());
        d->mtfView->scene()->addItem(circle);
        d->overlayItems.append(circle);
    };
    if (!d->circleInnerSet) {
        analyzer.center = point;
        analyzer.ringCount = ringsInRoi(d->mtfView->roiSize, analyzer.ringStep);
        d->circleInnerRadius = half;
        addCircle(point);
        d->circleInnerSet = true;
        drawCrossMarker(point.x(), point.y(), markerHalfLength, markerColor);
        return;
    }
    // The second click only confirms the outer radius the user set with
    // Ctrl+wheel; the circle is centred on the first click.
    d->circleOuterRings = ringsInRoi(d->mtfView->roiSize, analyzer.ringStep);
    addCircle(analyzer.center);
    d->circleOuterSet = true;
    getCircleSLE();
}

void MainWindow::onMousePosChanged(QPointF scenePos)
{
    d->positionLabel.setText(QStringLiteral("%1;%2").arg(scenePos.x(), 0, 'f', 2).arg(scenePos.y(), 0, 'f', 2));
    const int x = int(std::floor(scenePos.x()));
    const int y = int(std::floor(scenePos.y()));
    const cv::Mat &pixels = d->displayImage.image();
    if (x < 0 || y < 0 || x > pixels.cols - 1 || y > pixels.rows - 1)
        return;
    showPixelValues(QPointF(x, y));
}
