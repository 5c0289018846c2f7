// The MTF 2D surface update as the window feels it, after a measurement of the
// star of a 24-megapixel image with N rings (through the window's session,
// as automatic star finding measures, for the ring box stops at 1000 rings;
// at most 1000 as a Ctrl+click): from the surface's fill until the
// graph has drawn the new surface, the time the GUI thread spends working
// (gui_busy) and its longest single stretch (longest_stall: the longest the
// window cannot answer), besides the wall time. Needs a display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_surfaces [--size WxH]
//       [--rings 42,697,1500] [--repeat K] [--shots DIR]
// --shots keeps the MTF 2D graph at its dock size and the whole window as PNG
// files in DIR. Runs in a private settings folder. Prints key=value lines per
// ring count (milliseconds, medians of K fills).

#include "BenchStarWindow.h"
#include "WindowBenchSandbox.h"
#include "app/ApplicationSettings.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MeasurementControls.h"
#include "app/MeasurementSession.h"
#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Q3DSurface>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QScreen>
#include <QSurface3DSeries>
#include <QSurfaceDataProxy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

Q3DSurface *filledSurface()
{
    for (QWindow *window : QGuiApplication::allWindows()) {
        auto *graph = qobject_cast<Q3DSurface *>(window);
        if (graph && graph->isVisible() && !graph->seriesList().isEmpty())
            return graph;
    }
    return nullptr;
}

const QSurfaceDataArray *shownArray()
{
    const Q3DSurface *graph = filledSurface();
    return graph ? graph->seriesList().first()->dataProxy()->array() : nullptr;
}

// Times every event the GUI thread handles from its outermost delivery, and
// counts the frames the 3-D graphs draw.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || !m_recording)
            return deliver(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool result = deliver(receiver, event);
        addBusy(timer.nsecsElapsed() / 1e6);
        return result;
    }

    void record(bool on)
    {
        m_recording = on;
        if (on) {
            busyMs = 0;
            longestMs = 0;
        }
    }
    // Work called directly, outside the event loop, counts alike.
    void addBusy(double ms)
    {
        busyMs += ms;
        longestMs = std::max(longestMs, ms);
    }

    double busyMs = 0;
    double longestMs = 0;
    int graphFrames = 0;

private:
    bool deliver(QObject *receiver, QEvent *event)
    {
        ++m_depth;
        if (event->type() == QEvent::UpdateRequest && qobject_cast<Q3DSurface *>(receiver))
            ++graphFrames;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        return result;
    }

    int m_depth = 0;
    bool m_recording = false;
};

// Runs the event loop until the MTF 2D graph shows an array other than
// `previous` and has drawn a frame since; false after ten minutes.
bool waitForNewSurfaceDrawn(TimedApplication &application, const QSurfaceDataArray *previous)
{
    QElapsedTimer limit;
    limit.start();
    int framesAtNew = -1;
    while (limit.elapsed() < 600000) {
        if (framesAtNew < 0 && shownArray() && shownArray() != previous) {
            framesAtNew = application.graphFrames;
            filledSurface()->requestUpdate();
        }
        if (framesAtNew >= 0 && application.graphFrames > framesAtNew) {
            // The frame is drawn in the handler the count was taken in.
            QApplication::processEvents();
            return true;
        }
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    enterWindowBenchSandbox(home);
    qputenv("HOME", home.path().toLocal8Bit());
    QImageReader::setAllocationLimit(4096);
    TimedApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Vornak");
    QCoreApplication::setApplicationName("Kalvor");
    lastCheckForUpdatesTime.setValue(QDateTime::currentDateTime());

    int width = 6000;
    int height = 4000;
    int repeat = 3;
    QList<int> ringCounts{42, 697, 1500};
    QString shots;
    const QStringList args = application.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--size") {
            const QStringList parts = args[i + 1].split('x');
            width = parts.value(0).toInt();
            height = parts.value(1).toInt();
        } else if (args[i] == "--repeat") {
            repeat = std::max(1, args[i + 1].toInt());
        } else if (args[i] == "--rings") {
            ringCounts.clear();
            for (const QString &part : args[i + 1].split(','))
                ringCounts << part.toInt();
        } else if (args[i] == "--shots") {
            shots = args[i + 1];
        }
    }
    for (const int rings : ringCounts) {
        if (rings < 1 || 2 * rings + 4 > std::min(width, height)) {
            std::fprintf(stderr, "bad --rings or --size: %d rings do not fit into %dx%d\n", rings, width, height);
            return 2;
        }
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
    QApplication::processEvents();
    auto *view = dynamic_cast<MTFView *>(window.centralWidget());
    auto *session = window.findChild<MeasurementSession *>();
    auto *controls = window.findChild<MeasurementControls *>();
    if (!view || !session || !controls)
        return 1;
    view->centerOn(center);
    QApplication::processEvents();
    const QPoint clickAt = view->mapFromScene(center);

    std::printf("image=%dx%d\nrepeat=%d\n", width, height, repeat);
    for (const int rings : ringCounts) {
        view->roiSize = 2 * rings; // rings of one pixel
        QElapsedTimer clickTimer;
        clickTimer.start();
        const QSurfaceDataArray *before = shownArray();
        if (rings <= 1000) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, clickAt);
        } else {
            MeasurementSettings settings = controls->settings();
            settings.ringCount = rings;
            session->measureAt(center, settings, view->roiSize);
        }
        const bool drawn = waitForNewSurfaceDrawn(application, before);
        const SiemensStarAnalyzer &analyzer = window.analyzer();
        const qsizetype side = analyzer.data ? analyzer.data->mtf2D.size() : 0;
        if (!drawn || analyzer.ringCount != rings || side != 2 * rings + 1) {
            std::fprintf(stderr, "%d rings: measured %d rings, a map of %lld cells a side, %s\n", rings,
                         analyzer.ringCount, (long long)side, drawn ? "drawn" : "no surface drawn");
            return 1;
        }
        const double clickMs = clickTimer.nsecsElapsed() / 1e6;

        std::vector<double> wall, busy, stall;
        for (int i = 0; i < repeat; ++i) {
            before = shownArray();
            application.record(true);
            QElapsedTimer timer;
            timer.start();
            window.plotMTF2D();
            application.addBusy(timer.nsecsElapsed() / 1e6);
            const bool drawn = waitForNewSurfaceDrawn(application, before);
            wall.push_back(timer.nsecsElapsed() / 1e6);
            application.record(false);
            if (!drawn) {
                std::fprintf(stderr, "the surface of %d rings was not drawn again\n", rings);
                return 1;
            }
            busy.push_back(application.busyMs);
            stall.push_back(application.longestMs);
        }
        Q3DSurface *graph = filledSurface();
        const QSurfaceDataProxy *proxy = graph->seriesList().first()->dataProxy();
        std::printf("rings=%d\nmap_side=%d\nsurface_rows=%d\nsurface_columns=%d\n", rings, 2 * rings + 1,
                    proxy->rowCount(), proxy->columnCount());
        std::printf("measurement_to_surface_drawn_ms=%.2f\n", clickMs);
        std::printf("surface_update_wall_ms=%.2f\n", median(wall));
        std::printf("surface_update_gui_busy_ms=%.2f\n", median(busy));
        std::printf("surface_update_longest_stall_ms=%.2f\n", median(stall));
        std::fflush(stdout);
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            graph->renderToImage(0, graph->size() * graph->devicePixelRatio())
                .save(QDir(shots).filePath(QString("mtf2d_%1_rings.png").arg(rings)));
            window.screen()
                ->grabWindow(window.winId())
                .save(QDir(shots).filePath(QString("window_%1_rings.png").arg(rings)));
        }
    }
    return 0;
}
