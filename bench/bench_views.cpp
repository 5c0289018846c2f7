// A measurement as the user starts it: the time from a Ctrl+click on the star
// of a 24-megapixel image (42 rings) until the protocol is logged and the plot
// docks, the overlays and the MTF 2D surface are drawn, and the share of each
// step, each timed again on its own. Needs a display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_views [--size WxH] [--repeat K]
// Runs in a private settings folder. Prints key=value lines (milliseconds,
// medians of K runs).

#include "BenchStarWindow.h"
#include "app/ApplicationSettings.h"
#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/ScanSignalWidget.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/frame/ZelMainWindow.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Q3DSurface>
#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QSurface3DSeries>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double timeMs(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

// Lets the posted repaints and the surface's frame happen.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

Q3DSurface *filledSurface()
{
    for (QWindow *window : QGuiApplication::allWindows()) {
        auto *graph = qobject_cast<Q3DSurface *>(window);
        if (graph && !graph->seriesList().isEmpty())
            return graph;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv(noShellRegistrationVariable, "1");
    QImageReader::setAllocationLimit(4096);
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Vornak");
    QCoreApplication::setApplicationName("Kalvor");
    lastCheckForUpdatesTime.setValue(QDateTime::currentDateTime());

    int width = 6000;
    int height = 4000;
    int repeat = 7;
    const QStringList args = application.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--size") {
            const QStringList parts = args[i + 1].split('x');
            width = parts.value(0).toInt();
            height = parts.value(1).toInt();
        } else if (args[i] == "--repeat") {
            repeat = std::max(1, args[i + 1].toInt());
        }
    }
    if (width < 200 || height < 200) {
        std::fprintf(stderr, "bad --size\n");
        return 2;
    }

    Q3DSurface probe;
    if (!probe.hasContext()) {
        std::fprintf(stderr, "no OpenGL context: run under xvfb-run\n");
        return 1;
    }

    QPointF center;
    const QString path = writeBenchStar(home, width, height, &center);
    MainWindow window;
    if (path.isEmpty() || !showWithImage(window, path))
        return 1;
    settle();
    auto *view = dynamic_cast<MTFView *>(window.centralWidget());
    auto *graph = window.findChild<GraphWidget *>();
    auto *signal = window.findChild<ScanSignalWidget *>();
    if (!view || !graph || !signal)
        return 1;
    view->centerOn(center);
    settle();
    view->roiSize = 84; // 42 rings of one pixel
    const QPoint clickAt = view->mapFromScene(center);

    // Pixmaps of the image's size, as the window keeps them.
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    const QPixmap picture = QPixmap::fromImage(frame);
    QPixmap layer(picture.size());
    layer.fill(Qt::transparent);

    std::vector<double> total, engine, plot, surface, compose, viewPaint, plotPaint, signalPaint, surfaceRender;
    for (int i = 0; i < repeat; ++i) {
        total.push_back(timeMs([&] {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, clickAt);
            settle();
        }));
        if (window.analyzer().ringCount != 42 || !window.analyzer().data || window.analyzer().data->mtf2D.isEmpty()) {
            std::fprintf(stderr, "the click measured no 42 rings\n");
            return 1;
        }

        // The engine's share: the same measurement on the same image and point.
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(window.analyzer().getImage());
        analyzer.fixedRadius = false;
        MeasureOptions options;
        options.ringCount = 42;
        options.roiHalf = 42;
        const QPointF clicked = window.analyzer().center;
        engine.push_back(timeMs([&] { analyzer.measureAt(clicked, options); }));

        plot.push_back(timeMs([&] { window.plotMTF(MainWindow::Same); }));
        surface.push_back(timeMs([&] { window.plotMTF2D(); }));
        // What the measurement does to the picture: the image and the
        // transparent overlay layer composed into a new pixmap, then the view
        // repainted with it.
        window.clearOverlay();
        compose.push_back(timeMs([&] {
            QPixmap composed(picture.size());
            composed.fill(Qt::transparent);
            QPainter painter(&composed);
            painter.drawPixmap(0, 0, picture);
            painter.drawPixmap(0, 0, layer);
        }));
        viewPaint.push_back(timeMs([&] { view->viewport()->repaint(); }));
        window.plotMTF(MainWindow::Same);
        plotPaint.push_back(timeMs([&] { graph->repaint(); }));
        signalPaint.push_back(timeMs([&] { signal->repaint(); }));
        Q3DSurface *shown = filledSurface();
        if (shown) {
            surfaceRender.push_back(timeMs([&] { shown->renderToImage(0, shown->size()); }));
        }
        settle();
    }

    const double whole = median(total);
    const auto share = [whole](const char *key, double ms) {
        std::printf("%s_ms=%.2f\n%s_share=%.1f%%\n", key, ms, key, 100.0 * ms / whole);
    };
    std::printf("image=%dx%d\nrings=42\nrepeat=%d\n", width, height, repeat);
    std::printf("click_to_drawn_ms=%.2f\n", whole);
    const double engineMs = median(engine);
    const double plotMs = median(plot);
    const double surfaceMs = median(surface);
    const double composeMs = median(compose);
    const double viewMs = median(viewPaint);
    const double paintMs = median(plotPaint);
    const double signalMs = median(signalPaint);
    const double renderMs = surfaceRender.empty() ? 0.0 : median(surfaceRender);
    share("engine_measurement", engineMs);
    share("plot_dispatch", plotMs);
    share("surface_fill", surfaceMs);
    share("image_composition", composeMs);
    share("view_paint", viewMs);
    share("graph_paint", paintMs);
    share("signal_paint", signalMs);
    share("surface_render", renderMs);
    // Each step timed alone, cold caches and all; their sum need not match
    // the whole, in which paints may be merged or deferred.
    share("steps_sum", engineMs + plotMs + surfaceMs + composeMs + viewMs + paintMs + signalMs + renderMs);
    return 0;
}
