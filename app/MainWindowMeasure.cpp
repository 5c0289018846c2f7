/*
 * Turns mouse input into measurements and their outcome into labels, messages and log lines.
 * onMouseClick chooses the action by the modifier keys, and a measurement goes through
 * inspectSiemensStar to the session. onMeasured takes a Measurement and refreshes the labels and
 * overlays, while reportAskedMeasurement lets just those the user asked for open message boxes and
 * write the protocol. The Measurement's status, notes and flags decide how far each handler goes.
 * Reference patches and circular edges take their own way through the session.
 */
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OverlayPresenter.h"
#include "app/PlotPresenter.h"
#include "app/ProtocolExport.h"
#include "app/WorkInputGate.h"
#include "framework/core/Logger.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr double MarkerHalfLength = 1.5;

// Two decimals with a semicolon between them: the point (12.5, 7) reads "12.50;7.00".
QString pointText(const QPointF &point)
{
    return QStringLiteral("%1;%2").arg(point.x(), 0, 'f', 2).arg(point.y(), 0, 'f', 2);
}

} // namespace

int MainWindow::roiSize() const
{
    return d->mtfView->roiSize;
}

void MainWindow::inspectSiemensStar(const QPointF &point, bool silent)
{
    // Comes before the settings are read below, so that whatever it changes in the controls counts
    // for this measurement.
    applyFixedRadiusOption();
    using Request = MeasurementSession::Request;
    const MeasurementSession::Measurement measurement =
        d->session->measureAt(point, d->controls->settings(), roiSize(), silent ? Request::Program : Request::User);
    // A refusal is shown for silent requests too. An invalid ROI goes to the log for silent
    // requests, which keeps a run without a user free of message boxes.
    if (measurement.refusedWhileHeld())
        statusBar()->showMessage(measurement.refusal);
    else if (silent && measurement.isRoiInvalid())
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI. ";
}

void MainWindow::reportAskedMeasurement(const MeasurementSession::Measurement &measurement)
{
    if (measurement.askedByUser)
        reportMeasurement(measurement);
}

void MainWindow::onOpened()
{
    for (QLabel *label : {&d->positionLabel, &d->pixelValueLabel, &d->warningLabel, &d->clickLabel, &d->centerLabel})
        label->clear();
    // QLabel::clear() empties the text but leaves the tool tip, which would go on describing the
    // previous image.
    d->warningLabel.setToolTip(QString());
    // Star finding's failure, if one is shown, was about the previous image.
    statusBar()->clearMessage();
}

void MainWindow::showMeasurementWarning(const MeasurementSession::Measurement &measurement)
{
    // Without numbers both the text and the tool tip are emptied, so that notes of an earlier
    // measurement do not stay beside a failed one.
    const bool numbers = measurement.hasResults();
    // A note per line: joined on one line, several notes outgrow the bar of
    // a small window and the last is cut off mid-word.
    d->warningLabel.setText(numbers ? measurement.notes.briefs(QStringLiteral("\n")) : QString());
    d->warningLabel.setToolTip(numbers ? measurement.notes.details() : QString());
    // Rings sampled without numbers: a failure the user must not take for a
    // result. It stays until the next measurement, whose announcement clears
    // the bar (connectSession).
    if (measurement.wasSampled() && !numbers)
        statusBar()->showMessage(measureStatusSentence(measurement.status, measurement.advisedRings));
}

void MainWindow::onMeasured(const MeasurementSession::Measurement &measurement)
{
    if (measurement.status == MeasureStatus::NoImage)
        return;
    // Done before the return for an invalid ROI or invalid settings: such a failure also has to
    // replace the old notes, remove the old overlays and show where the click was.
    showMeasurementWarning(measurement);
    d->overlays->clearPlotFields();
    d->overlays->clearItems();
    showPixelValues(measurement.point);
    d->clickLabel.setText(pointText(measurement.point));
    d->clickLabel.setStyleSheet(QStringLiteral("QLabel { color : blue; }"));
    if (measurement.isRoiInvalid() || measurement.status == MeasureStatus::InvalidSettings)
        return;
    if (measurement.centerRefined) {
        d->centerLabel.setText(pointText(measurement.refinedCenter));
        // Green marks the star's centre whose numbers are shown: edges
        // crossing where the rings show no star are not its spokes, and rings
        // off the centre give other numbers.
        using Fit = SiemensStarAnalyzer::CentreFit;
        const bool numbersOfCentre =
            measurement.centreFit == Fit::AtCentre || measurement.centreFit == Fit::MovedToCentre;
        d->centerLabel.setStyleSheet(
            measurement.hasResults() && numbersOfCentre ? QStringLiteral("QLabel { color : green; }") : QString());
    } else {
        // The centre is shown here as well, but marked as not refined and in the default colour,
        // so that a green left by an earlier measurement goes away.
        d->centerLabel.setText(tr("%1 not refined").arg(pointText(measurement.refinedCenter)));
        d->centerLabel.setStyleSheet(QString());
    }
}

void MainWindow::reportMeasurement(const MeasurementSession::Measurement &measurement)
{
    // Tested first, so that the user hears of an invalid ROI before the test for sampled rings
    // ends the report without a word.
    if (measurement.isRoiInvalid()) {
        QMessageBox::information(nullptr, tr("Measurement"), tr("Measurement impossible. Invalid ROI"),
                                 QMessageBox::Ok);
        return;
    }
    if (!measurement.wasSampled())
        return;
    QStringList refused;
    // The channels run in the order red, green, blue. A green channel refused with maximum 40 and
    // minimum 60 reads "G (max 40, min 60)". The limits are taken from the controls as they stand
    // now.
    for (int c = 0; c < 3; ++c) {
        if (measurement.refusedReference[c]) {
            const MeasurementSettings settings = d->controls->settings();
            refused << QStringLiteral("%1 (max %2, min %3)")
                           .arg(QStringLiteral("RGB")[c])
                           .arg(settings.referenceMax[c])
                           .arg(settings.referenceMin[c]);
        }
    }
    if (!refused.isEmpty()) {
        QMessageBox::warning(nullptr, tr("Ext norm"),
                             tr("Ext norm needs a maximum above the minimum in every channel; refused for %1. "
                                "The outermost ring normalises instead.")
                                 .arg(refused.join(QStringLiteral(", "))),
                             QMessageBox::Ok);
    }
    // Without numbers the status bar says why; a block of -1 values in the
    // log would read as a result.
    if (measurement.hasResults())
        logProtocol();
}

void MainWindow::logProtocol() const
{
    // The data is dereferenced below, so it has to exist; reportMeasurement calls this after
    // hasResults() has held.
    const SiemensStarAnalyzer &analyzer = d->session->analyzer();
    // One message per line; the stream puts a blank after every piece.
    for (const QStringList &pieces : ProtocolExport::protocolBlock(*analyzer.data, analyzer.center)) {
        LogStream line(Log::Info);
        for (const QString &piece : pieces)
            line << piece;
    }
    // An empty message sets this block apart from the next one in the log.
    LogStream(Log::Info) << QString();
}

void MainWindow::showPixelValues(const QPointF &point)
{
    QString text;
    // One number per value returned, each followed by a blank. The cast to int cuts towards zero,
    // so a caller that may be left of or above the picture has to floor and check first, as
    // onMousePosChanged does.
    for (const quint16 value : d->session->workingImage().pixelValues(int(point.x()), int(point.y())))
        text += QString::number(value) + QLatin1Char(' ');
    d->pixelValueLabel.setText(text);
}

void MainWindow::onMouseClick(QPoint, QPointF scenePos, Qt::KeyboardModifiers modifiers)
{
    MeasurementSession &session = *d->session;
    if (!session.isImageLoaded())
        return;
    // The combinations the branches below act on; a new branch needs its entry here too, or it
    // would pass by the input gate. Modifiers are compared as a whole, so Ctrl+Shift+Alt matches
    // none of them.
    const Qt::KeyboardModifiers acting[] = {Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier,
                                            Qt::ControlModifier | Qt::AltModifier, Qt::AltModifier};
    // Taken up from the event loop after the view's press: work that began
    // since refuses it as it refuses a press during work.
    if (std::find(std::begin(acting), std::end(acting), modifiers) != std::end(acting)
        && d->inputGate->refusesImageClick(modifiers))
        return;
    if (modifiers == Qt::ControlModifier) {
        QSpinBox *ringBox = d->controls->intBox(MeasurementControls::RingCount);
        {
            // The count follows from the ROI size and the ring step and replaces a typed one at
            // each Ctrl click. Signals are blocked so that this change announces nothing itself;
            // the measurement right after reads the controls anyway. The braces end the blocking
            // before it starts.
            const QSignalBlocker blocker(ringBox);
            ringBox->setValue(MeasurementSettings::ringsInRegion(roiSize(), d->controls->settings().ringStep));
        }
        inspectSiemensStar(scenePos, false);
    } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Picked clockwise; the first one not yet set takes the click.
        if (session.addExternalMarker(scenePos))
            d->overlays->drawCross(scenePos, MarkerHalfLength, OverlayPalette::marker);
    } else if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        setReferencePatch(scenePos);
    } else if (modifiers == Qt::AltModifier) {
        startCircleSLE(scenePos);
    }
}

void MainWindow::setReferencePatch(const QPointF &point)
{
    // Without a patch the reference boxes keep their values.
    const std::optional<MeasurementSession::ReferencePatch> patch = d->session->takeReferencePatch(point);
    if (!patch)
        return;
    using C = MeasurementControls;
    // A white patch fills the maxima and any other the minima. The order red, green, blue has to
    // match that of patch->means.
    const std::array<C::Box, 3> boxes = patch->white ? std::array<C::Box, 3>{C::RMax, C::GMax, C::BMax}
                                                     : std::array<C::Box, 3>{C::RMin, C::GMin, C::BMin};
    // The cast drops the fraction: a mean of 200.7 enters the box as 200.
    for (int c = 0; c < 3; ++c)
        d->controls->intBox(boxes[c])->setValue(int(patch->means[c]));
}

void MainWindow::startCircleSLE(const QPointF &point)
{
    const bool antiAliased = d->controls->button(MeasurementControls::EsfAntiAliased)->isChecked();
    // The session knows whether a click sets the inner or the outer edge; this method keeps no
    // state of its own. Drawing happens for the inner one alone.
    switch (d->session->circularEdgeClick(point, d->controls->settings(), roiSize(), antiAliased)) {
    case MeasurementSession::EdgeClick::InnerSet: {
        // The ROI is halved in whole numbers before the ring step scales it: a size of 101 and a
        // step of 0.5 give 2 * 50 * 0.5 = 50.
        const double diameter = 2.0 * (roiSize() / 2) * d->session->analyzer().ringStep;
        d->overlays->drawCircle(point, diameter);
        d->overlays->drawCross(point, MarkerHalfLength, OverlayPalette::marker);
        break;
    }
    case MeasurementSession::EdgeClick::OuterSet:
    case MeasurementSession::EdgeClick::Ignored:
        break;
    }
}

void MainWindow::onMousePosChanged(QPointF scenePos)
{
    d->positionLabel.setText(pointText(scenePos));
    // Floored rather than cast: -0.4 becomes -1 and counts as outside, where a cast would make it
    // 0 and show the values of the edge pixel.
    const int x = int(std::floor(scenePos.x()));
    const int y = int(std::floor(scenePos.y()));
    const cv::Mat &pixels = d->session->workingImage().image();
    // An empty picture has no columns, so every position leaves here. Outside the picture the
    // position label still follows the mouse, while the pixel values stay at the last ones shown.
    if (x < 0 || y < 0 || x > pixels.cols - 1 || y > pixels.rows - 1)
        return;
    showPixelValues(QPointF(x, y));
}
