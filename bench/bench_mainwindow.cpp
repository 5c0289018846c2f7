// Program start with an image on the command line, as scripts/run starts it:
// the times from the start of main to the application object, the OpenGL
// probe, the constructed main window, the window's first exposure, the view
// starting to paint the picture and the three 3-D graphs rendered once; and
// the GUI thread's longest stall (the longest gap between ticks of a 5 ms
// timer on it, less the 5 ms) from the window's show to the picture painted
// (the opening) and from there to the graphs rendered (their first render).
//
// Most of a start is OpenGL shader compilation, which Mesa caches on disk
// (XDG_CACHE_HOME). So the program is started in fresh processes sharing one
// new cache folder: once with the cache cold, as after an installation or a
// driver update, then RUNS times with the cache the first start left warm,
// as on every later start (medians). Needs a display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_mainwindow [IMAGE [RUNS]]
// Without IMAGE it opens the demo star of bench/demo_star. Runs in private
// settings folders. Prints key=value lines (milliseconds), cold_... and warm_....

#include "StallWatch.h"
#include "WindowBenchSandbox.h"
#include "app/MainWindow.h"
#include "framework/frame/ZelMainWindow.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Q3DSurface>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

namespace {

// Set in the started processes: the shared shader cache folder.
constexpr char cacheVariable[] = "KALVOR_BENCH_SHADER_CACHE";

const char *const stepNames[] = {"application_ms", "probe_ms",  "construct_ms",  "exposed_ms",
                                 "picture_ms",     "graphs_ms", "open_stall_ms", "graphs_stall_ms"};
constexpr int StepCount = int(std::size(stepNames));

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? -1 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The demo star of bench/demo_star.
bool writeDemoStar(const QString &path)
{
    cv::Mat bgr;
    cv::cvtColor(KalvorTest::demoStar().render(), bgr, cv::COLOR_RGB2BGR);
    return cv::imwrite(path.toStdString(), bgr);
}

// Records when watched objects first get an event of a type, when a condition holds.
class FirstEvent : public QObject
{
public:
    FirstEvent(const QElapsedTimer &clock, QEvent::Type type, std::function<bool()> condition)
        : m_clock(clock)
        , m_type(type)
        , m_condition(std::move(condition))
    {}
    double at = -1; // milliseconds since the start of main

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (at < 0 && event->type() == m_type && m_condition())
            at = m_clock.nsecsElapsed() / 1e6;
        return false;
    }

private:
    const QElapsedTimer &m_clock;
    QEvent::Type m_type;
    std::function<bool()> m_condition;
};

// One start of the program, timed; prints its key=value lines.
int startOnce(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    const auto now = [&clock] { return clock.nsecsElapsed() / 1e6; };
    QTemporaryDir home;
    enterWindowBenchSandbox(home);
    qputenv("XDG_CACHE_HOME", qgetenv(cacheVariable));

    QApplication application(argc, argv);
    const double applicationMs = now();
    Q3DSurface probe;
    if (!probe.hasContext()) {
        std::fprintf(stderr, "no OpenGL context: run under xvfb-run\n");
        return 1;
    }
    const double probeMs = now();
    MainWindow window;
    const double constructedMs = now();

    auto *view = qobject_cast<QGraphicsView *>(window.centralWidget());
    const auto hasPicture = [view] {
        for (QGraphicsItem *item : view->scene()->items()) {
            const auto *picture = dynamic_cast<QGraphicsPixmapItem *>(item);
            if (picture && !picture->pixmap().isNull())
                return true;
        }
        return false;
    };
    // The view begins to paint with the picture in its scene.
    FirstEvent picture(clock, QEvent::Paint, hasPicture);
    view->viewport()->installEventFilter(&picture);
    FirstEvent exposed(clock, QEvent::Expose, [] { return true; });
    const auto graphs = [&probe] {
        QList<Q3DSurface *> found;
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *graph = qobject_cast<Q3DSurface *>(w);
            if (graph && graph != &probe)
                found << graph;
        }
        return found;
    };

    // The start-up pass queues the opening of the file named on the command line.
    window.showMainWindow();
    window.windowHandle()->installEventFilter(&exposed);
    double graphsMs = -1;
    StallWatch stalls(now);
    stalls.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // A graph renders within the handling of its exposure.
        const QList<Q3DSurface *> shown = graphs();
        if (graphsMs < 0 && !shown.isEmpty()
            && std::all_of(shown.cbegin(), shown.cend(), [](Q3DSurface *g) { return g->isExposed(); }))
            graphsMs = now();
        if ((picture.at >= 0 && graphsMs >= 0) || now() > 120000)
            loop.quit();
    });
    check.start();
    loop.exec();
    if (picture.at < 0 || graphsMs < 0) {
        std::fprintf(stderr, "the picture or the graphs were not shown\n");
        return 1;
    }
    const double shownMs = constructedMs;
    const double values[StepCount] = {applicationMs,
                                      probeMs - applicationMs,
                                      constructedMs - probeMs,
                                      exposed.at,
                                      picture.at,
                                      graphsMs,
                                      stalls.longestIn(shownMs, picture.at),
                                      stalls.longestIn(picture.at, graphsMs)};
    for (int i = 0; i < StepCount; ++i)
        std::printf("%s=%.1f\n", stepNames[i], values[i]);
    return 0;
}

// The key=value lines of one start in a process of its own; empty on failure.
QMap<QString, double> timedStart(const QString &image, const QString &cache)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(cacheVariable), cache);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {image});
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QMap<QString, double> values;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> pair = line.trimmed().split('=');
        if (pair.size() == 2)
            values.insert(QString::fromLatin1(pair[0]), pair[1].toDouble());
    }
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(cacheVariable))
        return startOnce(argc, argv);

    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    QString image = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (image.isEmpty()) {
        image = folder.filePath("demo-star.tif");
        if (!writeDemoStar(image)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(image));
            return 1;
        }
    }
    const int runs = std::max(1, argc > 2 ? atoi(argv[2]) : 3);
    const QString cache = folder.filePath("cache");

    const QMap<QString, double> cold = timedStart(image, cache);
    std::vector<QMap<QString, double>> warm;
    for (int i = 0; i < runs; ++i)
        warm.push_back(timedStart(image, cache));
    if (cold.isEmpty() || std::any_of(warm.cbegin(), warm.cend(), [](const auto &run) { return run.isEmpty(); }))
        return 1;
    for (const char *name : stepNames)
        std::printf("cold_%s=%.1f\n", name, cold.value(QString::fromLatin1(name)));
    for (const char *name : stepNames) {
        std::vector<double> values;
        for (const auto &run : warm)
            values.push_back(run.value(QString::fromLatin1(name)));
        std::printf("warm_%s=%.1f\n", name, median(values));
    }
    return 0;
}
