#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>

void MainWindow::connectControls()
{
    connect(d->controls, &MeasurementControls::boxSettled, this, &MainWindow::onBoxSettled);
    connect(d->controls, &MeasurementControls::buttonClicked, this, &MainWindow::onButtonClicked);
}

void MainWindow::onBoxSettled(MeasurementControls::Box box)
{
    using C = MeasurementControls;
    switch (box) {
    case C::RingCount:
        onRingsTimeout();
        break;
    case C::RingStep:
        onStepTimeout();
        break;
    case C::XMax:
        onXMaxTimeout();
        break;
    case C::YMax:
        onYMaxTimeout();
        break;
    case C::Nbh:
        onGridTimeout();
        break;
    case C::Subpx:
        onSubpxTimeout();
        break;
    case C::SleRings:
        onSleRingsTimeout();
        break;
    case C::CircleSleStep:
        onCircleSLEStepTimeout();
        break;
    case C::CircleSleMax:
        onCircleSLEMaxTimeout();
        break;
    case C::CircleSleOffset:
        onCircleSLEOffsetTimeout();
        break;
    case C::Gsd:
    case C::Sigma:
    case C::RMin:
    case C::RMax:
    case C::GMin:
    case C::GMax:
    case C::BMin:
    case C::BMax:
    case C::BoxCount:
        onValueIdle();
        break;
    }
}

void MainWindow::onButtonClicked(MeasurementControls::Button button)
{
    using C = MeasurementControls;
    switch (button) {
    case C::BaseWave:
    case C::BasePeaks:
    case C::PhaseShift:
        onBaseWaveClicked();
        break;
    case C::EsfAntiAliased:
        onEsfClicked();
        break;
    case C::NFactorEqualOne:
    case C::ExtNorm:
        onNormalisationClicked();
        break;
    case C::Homography:
        onHomographyClicked();
        break;
    case C::Nearest:
    case C::Bilinear:
    case C::Bicubic:
        onInterpolationClicked(button);
        break;
    case C::ButtonCount:
        break;
    }
}

void MainWindow::applyControlsToAnalyzer()
{
    const MeasurementControls &c = *d->controls;
    SiemensStarAnalyzer &a = d->analyzer;
    a.ringStep = c.doubleBox(MeasurementControls::RingStep)->value();
    a.gridSize = 2 * c.intBox(MeasurementControls::Nbh)->value() + 1;
    a.subpx = c.intBox(MeasurementControls::Subpx)->value();
    a.sleRings = c.intBox(MeasurementControls::SleRings)->value();
    a.cSLEStep = c.doubleBox(MeasurementControls::CircleSleStep)->value();
    a.cSLEMax = c.intBox(MeasurementControls::CircleSleMax)->value();
    a.cSLEOffset = c.intBox(MeasurementControls::CircleSleOffset)->value();
    a.useNearest = c.button(MeasurementControls::Nearest)->isChecked();
    a.useBilinear = c.button(MeasurementControls::Bilinear)->isChecked();
    a.useBicubic = c.button(MeasurementControls::Bicubic)->isChecked();
    a.useHomography = c.button(MeasurementControls::Homography)->isChecked();
    if (a.data) {
        a.data->plotXMax = c.doubleBox(MeasurementControls::XMax)->value();
        a.data->plotYMax = c.doubleBox(MeasurementControls::YMax)->value();
    }
}

void MainWindow::measureAgain()
{
    inspectSiemensStar(d->analyzer.center, false);
}

void MainWindow::onRingsTimeout()
{
    if (!d->measurementPresent)
        return;
    const int count = d->controls->intBox(MeasurementControls::RingCount)->value();
    d->analyzer.ringCount = count;
    if (count < d->analyzer.data->ringCount)
        d->analyzer.data->ringCount = count;
    d->mtfView->roiSize = 2 * count;
    d->mtfView->viewport()->update();
    measureAgain();
}

void MainWindow::onStepTimeout()
{
    if (!d->measurementPresent)
        return;
    QSpinBox *ringBox = d->controls->intBox(MeasurementControls::RingCount);
    QDoubleSpinBox *stepBox = d->controls->doubleBox(MeasurementControls::RingStep);
    const QSignalBlocker ringBlocker(ringBox);
    const QSignalBlocker stepBlocker(stepBox);
    d->analyzer.ringStep = stepBox->value();
    // The rings that fit into the region of interest at the new step. The box
    // clamps to its range (at least 8 rings), and the analyzer takes what the
    // box shows, so that the count shown is the count measured.
    ringBox->setValue(int(std::trunc((d->mtfView->roiSize / 2) / d->analyzer.ringStep)));
    d->analyzer.ringCount = ringBox->value();
    measureAgain();
}

void MainWindow::onXMaxTimeout()
{
    if (!d->measurementPresent)
        return;
    const double value = d->controls->doubleBox(MeasurementControls::XMax)->value();
    d->analyzer.data->plotXMax = value;
    d->graphWidget->xMax = value;
    d->graphWidget->update();
}

void MainWindow::onYMaxTimeout()
{
    if (!d->measurementPresent)
        return;
    const double value = d->controls->doubleBox(MeasurementControls::YMax)->value();
    d->analyzer.data->plotYMax = value;
    d->graphWidget->yMax = value;
    d->graphWidget->update();
}

void MainWindow::onGridTimeout()
{
    d->analyzer.gridSize = 2 * d->controls->intBox(MeasurementControls::Nbh)->value() + 1;
    d->analyzer.subpx = d->controls->intBox(MeasurementControls::Subpx)->value();
}

void MainWindow::onSubpxTimeout()
{
    onGridTimeout();
    QSpinBox *box = d->controls->intBox(MeasurementControls::Subpx);
    if (!d->measurementPresent || box->value() % 2 != 0)
        return;
    QMessageBox message;
    message.setText(tr("Only odd values allowed!"));
    message.exec();
    // The box's own change restarts its timer: the odd value arrives then.
    box->setValue(box->value() + 1);
}

void MainWindow::onSleRingsTimeout()
{
    d->analyzer.sleRings = d->controls->intBox(MeasurementControls::SleRings)->value();
    plotSLE(Same);
}

void MainWindow::onCircleSLEStepTimeout()
{
    d->analyzer.cSLEStep = d->controls->doubleBox(MeasurementControls::CircleSleStep)->value();
    if (d->circleOuterSet)
        getCircleSLE();
}

void MainWindow::onCircleSLEMaxTimeout()
{
    d->analyzer.cSLEMax = d->controls->intBox(MeasurementControls::CircleSleMax)->value();
    if (d->circleOuterSet)
        getCircleSLE();
}

void MainWindow::onCircleSLEOffsetTimeout()
{
    d->analyzer.cSLEOffset = d->controls->intBox(MeasurementControls::CircleSleOffset)->value();
    if (d->circleOuterSet)
        getCircleSLE();
}

// The boxes of gsd, blur sigma and the reference values are read where
// they are used.
void MainWindow::onValueIdle() {}

void MainWindow::onBaseWaveClicked()
{
    if (d->measurementPresent)
        plotMTF(Same);
}

void MainWindow::onEsfClicked()
{
    if (d->measurementPresent)
        plotSLE(Same);
}

void MainWindow::onNormalisationClicked()
{
    if (d->measurementPresent)
        measureAgain();
}

void MainWindow::onInterpolationClicked(MeasurementControls::Button kind)
{
    d->controls->selectInterpolation(kind);
    d->analyzer.useNearest = kind == MeasurementControls::Nearest;
    d->analyzer.useBilinear = kind == MeasurementControls::Bilinear;
    d->analyzer.useBicubic = kind == MeasurementControls::Bicubic;
    if (d->measurementPresent)
        measureAgain();
}

void MainWindow::onHomographyClicked()
{
    QPushButton *button = d->controls->button(MeasurementControls::Homography);
    if (button->isChecked() && (!d->imageLoaded || !d->measurementPresent))
        button->setChecked(false);
    if (!d->measurementPresent) {
        d->analyzer.useHomography = false;
        return;
    }
    if (button->isChecked() && d->analyzer.data->externalMarkers[3].x() < 0) {
        QMessageBox::information(this, tr("Homography"),
                                 tr("No points given. At least 4 known points are neccesarry to calculate H"),
                                 QMessageBox::Ok);
        button->setChecked(false);
        d->analyzer.useHomography = false;
        return;
    }
    d->analyzer.useHomography = button->isChecked();
    measureAgain();
}
