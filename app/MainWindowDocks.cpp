#include "app/GraphWidget.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/ScanSignalWidget.h"
#include "framework/widgets/ExtendedHistogramWidget.h"

#include <Q3DSurface>
#include <QDockWidget>

namespace {

// Red, green and blue clipping bars.
constexpr int histogramBarMode = 2;

// A share of a length, truncated to whole pixels.
int percentOf(int length, int percent)
{
    return length * percent / 100;
}

} // namespace

// The docks are named by their titles, so that a stored window state finds
// them again.
static QDockWidget *addNamedDock(QMainWindow *window, const QString &title, QWidget *content, Qt::DockWidgetArea area)
{
    auto *dock = new QDockWidget(title, window);
    dock->setObjectName(title);
    dock->setWidget(content);
    window->addDockWidget(area, dock);
    return dock;
}

void MainWindow::createHistogramDock()
{
    const QSize windowSize = size();
    d->histogramWidget = new ExtendedHistogramWidget(histogramBarMode);
    d->histogramWidget->setInteractive(true);
    d->histogramWidget->setTracking(true);
    d->histogramWidget->setAutoAdjustEnabled(true);
    d->histogramWidget->setBaseSize(windowSize.width(), percentOf(windowSize.height(), 10));
    connect(d->histogramWidget, &ExtendedHistogramWidget::userIsInteracting, this,
            &MainWindow::setUserIsChangingHistogram);
    connect(d->histogramWidget, &ExtendedHistogramWidget::settingsChanged, this, &MainWindow::setHistogramStretch);
    d->histogramDock = addNamedDock(this, tr("Histogram"), d->histogramWidget, Qt::RightDockWidgetArea);
}

void MainWindow::createPlotDocks()
{
    const QSize windowSize = size();
    d->scanSignalWidget = new ScanSignalWidget;
    d->signalPlotDock = addNamedDock(this, tr("Signal Plot"), d->scanSignalWidget, Qt::RightDockWidgetArea);
    d->signalPlotDock->setMinimumSize(percentOf(windowSize.width(), 20), percentOf(windowSize.height(), 20));
    d->graphWidget = new GraphWidget;
    d->mtfPlotDock = addNamedDock(this, tr("MTF Plot / FFT Plot"), d->graphWidget, Qt::RightDockWidgetArea);
    d->mtfPlotDock->setMinimumSize(percentOf(windowSize.width(), 20), percentOf(windowSize.height(), 30));
}

void MainWindow::createSurfaceDocks()
{
    const QSize windowSize = size();
    // The graphs get no series yet: a series may only be attached once the
    // graph has its graphics context, which the first fill ensures.
    const auto addSurface = [this, windowSize](const QString &title, std::unique_ptr<QSurface3DSeries> &series,
                                               Q3DSurface *&graph, QWidget *&container) {
        series = std::make_unique<QSurface3DSeries>();
        graph = new Q3DSurface;
        container = QWidget::createWindowContainer(graph);
        QDockWidget *dock = addNamedDock(this, title, container, Qt::BottomDockWidgetArea);
        dock->setMinimumSize(percentOf(windowSize.width(), 20), percentOf(windowSize.height(), 30));
        return dock;
    };
    d->mtf2DDock = addSurface(tr("MTF 2D"), d->mtf2DSeries, d->mtf2DGraph, d->mtf2DContainer);
    d->centerPhaseDock =
        addSurface(tr("CenterPhase 2D"), d->centerPhaseSeries, d->centerPhaseGraph, d->centerPhaseContainer);
    d->centerMTFDock = addSurface(tr("CenterMTF 2D"), d->centerMTFSeries, d->centerMTFGraph, d->centerMTFContainer);
}
