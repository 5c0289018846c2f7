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

void MainWindow::connectControls()
{
    connect(d->controls, &MeasurementControls::boxSettled, this, &MainWindow::onBoxSettled);
    connect(d->controls, &MeasurementControls::buttonClicked, this, &MainWindow::onButtonClicked);
}

void MainWindow::onBoxSettled(MeasurementControls::Box box)
{
    using C = MeasurementControls;
    d->session->applySettings(d->controls->settings());
    switch (box) {
    case C::RingCount:
        onRingsTimeout();
        break;
    case C::RingStep:
        onStepTimeout();
        break;
    case C::XMax:
    case C::YMax:
        onPlotMaximaTimeout();
        break;
    case C::Subpx:
        onSubpxTimeout();
        break;
    case C::SleRings:
        onSleRingsTimeout();
        break;
    case C::CircleSleStep:
    case C::CircleSleMax:
    case C::CircleSleOffset:
        getCircleSLE();
        break;
    default:
        // The other values (scan grid, gsd, blur sigma, reference levels)
        // are read where they are used.
        break;
    }
}

void MainWindow::onButtonClicked(MeasurementControls::Button button)
{
    using C = MeasurementControls;
    // The buttons first show what can apply, then the engine takes it.
    if (button == C::Nearest || button == C::Bilinear || button == C::Bicubic)
        d->controls->selectInterpolation(button);
    const bool homographyMeasures = button == C::Homography && acceptHomographyClick();
    d->session->applySettings(d->controls->settings());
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
        if (homographyMeasures)
            measureAgain();
        break;
    case C::Nearest:
    case C::Bilinear:
    case C::Bicubic:
        onInterpolationClicked();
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
    // The ring count is the measurement's: a region that leaves the image
    // keeps the last measurement whole, its ring count too.
    d->mtfView->roiSize = 2 * d->controls->intBox(MeasurementControls::RingCount)->value();
    d->mtfView->viewport()->update();
    measureAgain();
}

void MainWindow::onStepTimeout()
{
    if (!d->session->hasMeasurement())
        return;
    QSpinBox *ringBox = d->controls->intBox(MeasurementControls::RingCount);
    const QSignalBlocker ringBlocker(ringBox);
    // The rings that fit into the region of interest at the new step. The box
    // clamps to its range (at least 8 rings), and the measurement takes what
    // the box shows, so that the count shown is the count measured.
    ringBox->setValue(MeasurementSettings::ringsInRegion(roiSize(), d->controls->settings().ringStep));
    measureAgain();
}

void MainWindow::onPlotMaximaTimeout()
{
    if (!d->session->hasMeasurement())
        return;
    const MeasurementSettings settings = d->controls->settings();
    d->plots->setAxisMaxima(settings.plotXMax, settings.plotYMax);
}

void MainWindow::onSubpxTimeout()
{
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
    plotSLE(Same);
}

void MainWindow::onBaseWaveClicked()
{
    d->plots->plotMTF(Same);
}

void MainWindow::onEsfClicked()
{
    plotSLE(Same);
}

void MainWindow::onNormalisationClicked()
{
    if (d->session->hasMeasurement())
        measureAgain();
}

void MainWindow::onInterpolationClicked()
{
    if (d->session->hasMeasurement())
        measureAgain();
}

bool MainWindow::acceptHomographyClick()
{
    QPushButton *button = d->controls->button(MeasurementControls::Homography);
    const MeasurementSession &session = *d->session;
    if (!session.hasMeasurement()) {
        button->setChecked(false);
        return false;
    }
    if (button->isChecked() && session.analyzer().data->externalMarkers[3].x() < 0) {
        QMessageBox::information(this, tr("Homography"),
                                 tr("No points given. At least 4 known points are neccesarry to calculate H"),
                                 QMessageBox::Ok);
        button->setChecked(false);
        return false;
    }
    return true;
}
