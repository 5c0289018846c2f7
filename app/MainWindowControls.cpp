#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/PlotPresenter.h"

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

void MainWindow::measureAgain()
{
    inspectSiemensStar(d->session->analyzer().center, false);
}

void MainWindow::onRingsTimeout()
{
    if (!d->session->hasMeasurement())
        return;
    SiemensStarAnalyzer &analyzer = d->session->analyzer();
    const int count = d->controls->intBox(MeasurementControls::RingCount)->value();
    analyzer.ringCount = count;
    if (count < analyzer.data->ringCount)
        analyzer.data->ringCount = count;
    d->mtfView->roiSize = 2 * count;
    d->mtfView->viewport()->update();
    measureAgain();
}

void MainWindow::onStepTimeout()
{
    if (!d->session->hasMeasurement())
        return;
    QSpinBox *ringBox = d->controls->intBox(MeasurementControls::RingCount);
    QDoubleSpinBox *stepBox = d->controls->doubleBox(MeasurementControls::RingStep);
    const QSignalBlocker ringBlocker(ringBox);
    const QSignalBlocker stepBlocker(stepBox);
    SiemensStarAnalyzer &analyzer = d->session->analyzer();
    analyzer.ringStep = stepBox->value();
    // The rings that fit into the region of interest at the new step. The box
    // clamps to its range (at least 8 rings), and the measurement takes what
    // the box shows, so that the count shown is the count measured.
    ringBox->setValue(MeasurementSettings::ringsInRegion(roiSize(), analyzer.ringStep));
    analyzer.ringCount = ringBox->value();
    measureAgain();
}

void MainWindow::onXMaxTimeout()
{
    if (!d->session->hasMeasurement())
        return;
    const double value = d->controls->doubleBox(MeasurementControls::XMax)->value();
    d->session->analyzer().data->plotXMax = value;
    d->plots->setAxisMaxima(value, d->plots->graphWidget()->yMax);
}

void MainWindow::onYMaxTimeout()
{
    if (!d->session->hasMeasurement())
        return;
    const double value = d->controls->doubleBox(MeasurementControls::YMax)->value();
    d->session->analyzer().data->plotYMax = value;
    d->plots->setAxisMaxima(d->plots->graphWidget()->xMax, value);
}

void MainWindow::onGridTimeout()
{
    const MeasurementSettings settings = d->controls->settings();
    SiemensStarAnalyzer &analyzer = d->session->analyzer();
    analyzer.gridSize = settings.gridSize();
    analyzer.subpx = settings.subpx;
}

void MainWindow::onSubpxTimeout()
{
    onGridTimeout();
    QSpinBox *box = d->controls->intBox(MeasurementControls::Subpx);
    if (!d->session->hasMeasurement() || box->value() % 2 != 0)
        return;
    QMessageBox message;
    message.setText(tr("Only odd values allowed!"));
    message.exec();
    // The box's own change restarts its timer: the odd value arrives then.
    box->setValue(box->value() + 1);
}

void MainWindow::onSleRingsTimeout()
{
    d->session->analyzer().sleRings = d->controls->intBox(MeasurementControls::SleRings)->value();
    d->plots->plotSLE(PlotPresenter::Same);
}

void MainWindow::onCircleSLEStepTimeout()
{
    d->session->analyzer().cSLEStep = d->controls->doubleBox(MeasurementControls::CircleSleStep)->value();
    getCircleSLE();
}

void MainWindow::onCircleSLEMaxTimeout()
{
    d->session->analyzer().cSLEMax = d->controls->intBox(MeasurementControls::CircleSleMax)->value();
    getCircleSLE();
}

void MainWindow::onCircleSLEOffsetTimeout()
{
    d->session->analyzer().cSLEOffset = d->controls->intBox(MeasurementControls::CircleSleOffset)->value();
    getCircleSLE();
}

// The boxes of gsd, blur sigma and the reference values are read where
// they are used.
void MainWindow::onValueIdle() {}

void MainWindow::onBaseWaveClicked()
{
    d->plots->plotMTF(PlotPresenter::Same);
}

void MainWindow::onEsfClicked()
{
    d->plots->plotSLE(PlotPresenter::Same);
}

void MainWindow::onNormalisationClicked()
{
    if (d->session->hasMeasurement())
        measureAgain();
}

void MainWindow::onInterpolationClicked(MeasurementControls::Button kind)
{
    d->controls->selectInterpolation(kind);
    d->session->applySettings(d->controls->settings());
    if (d->session->hasMeasurement())
        measureAgain();
}

void MainWindow::onHomographyClicked()
{
    QPushButton *button = d->controls->button(MeasurementControls::Homography);
    MeasurementSession &session = *d->session;
    if (button->isChecked() && (!session.isImageLoaded() || !session.hasMeasurement()))
        button->setChecked(false);
    if (!session.hasMeasurement()) {
        session.analyzer().useHomography = false;
        return;
    }
    if (button->isChecked() && session.analyzer().data->externalMarkers[3].x() < 0) {
        QMessageBox::information(this, tr("Homography"),
                                 tr("No points given. At least 4 known points are neccesarry to calculate H"),
                                 QMessageBox::Ok);
        button->setChecked(false);
        session.analyzer().useHomography = false;
        return;
    }
    session.analyzer().useHomography = button->isChecked();
    measureAgain();
}
