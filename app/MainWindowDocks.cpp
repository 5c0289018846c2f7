#include "app/GraphWidget.h"
#include "app/HistogramPresenter.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/PlotPresenter.h"
#include "app/ScanSignalWidget.h"
#include "app/SurfacePresenter.h"
#include "framework/widgets/ExtendedHistogramWidget.h"

#include <QDockWidget>

namespace {

// A share of a length, truncated to whole pixels.
int percentOf(int length, int percent)
{
    return length * percent / 100;
}

// The docks are named by their titles, so that a stored window state finds
// them again.
QDockWidget *addNamedDock(QMainWindow *window, const QString &title, QWidget *content, Qt::DockWidgetArea area)
{
    auto *dock = new QDockWidget(title, window);
    dock->setObjectName(title);
    dock->setWidget(content);
    window->addDockWidget(area, dock);
    return dock;
}

} // namespace

void MainWindow::createDocks()
{
    const QSize windowSize = size();

    ExtendedHistogramWidget *histogramWidget = d->histogram->histogramWidget();
    histogramWidget->setBaseSize(windowSize.width(), percentOf(windowSize.height(), 10));
    connect(histogramWidget, &ExtendedHistogramWidget::userIsInteracting, this,
            &MainWindow::setUserIsChangingHistogram);
    connect(histogramWidget, &ExtendedHistogramWidget::settingsChanged, this, &MainWindow::setHistogramStretch);
    d->histogramDock = addNamedDock(this, tr("Histogram"), histogramWidget, Qt::RightDockWidgetArea);

    d->signalPlotDock = addNamedDock(this, tr("Signal Plot"), d->plots->scanSignalWidget(), Qt::RightDockWidgetArea);
    d->signalPlotDock->setMinimumSize(percentOf(windowSize.width(), 20), percentOf(windowSize.height(), 20));
    d->mtfPlotDock = addNamedDock(this, tr("MTF Plot / FFT Plot"), d->plots->graphWidget(), Qt::RightDockWidgetArea);
    d->mtfPlotDock->setMinimumSize(percentOf(windowSize.width(), 20), percentOf(windowSize.height(), 30));

    const std::array<QDockWidget **, SurfacePresenter::SurfaceCount> surfaceDocks{&d->mtf2DDock, &d->centerPhaseDock,
                                                                                  &d->centerMTFDock};
    for (int i = 0; i < SurfacePresenter::SurfaceCount; ++i) {
        const auto surface = SurfacePresenter::Surface(i);
        QDockWidget *dock = addNamedDock(this, SurfacePresenter::title(surface), d->surfaces->container(surface),
                                         Qt::BottomDockWidgetArea);
        dock->setMinimumSize(percentOf(windowSize.width(), 20), percentOf(windowSize.height(), 30));
        *surfaceDocks[i] = dock;
    }
    // The log reads in lines: under the 3-D graphs and as wide as they are
    // together. Beside them, at 1280 pixels, its message column kept about
    // two characters beside the time and the level.
    if (logDock) {
        const bool shown = logDock->isVisibleTo(this);
        removeDockWidget(logDock);
        addDockWidget(Qt::BottomDockWidgetArea, logDock, Qt::Vertical);
        logDock->setVisible(shown);
    }
}
