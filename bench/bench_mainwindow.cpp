// Program start without an image: the times from the start of main to the
// application object, the OpenGL probe, the constructed main window and the
// window shown and exposed. Needs a display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_mainwindow
// Runs in a private settings folder. Prints key=value lines (milliseconds).

#include "WindowBenchSandbox.h"
#include "app/MainWindow.h"
#include "framework/core/MemoryTuning.h"
#include "framework/frame/ZelMainWindow.h"

#include <Q3DSurface>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    MemoryTuning::keepLargeBuffersInHeap();
    QElapsedTimer clock;
    clock.start();
    QTemporaryDir home;
    enterWindowBenchSandbox(home);

    QApplication application(argc, argv);
    const double applicationMs = clock.nsecsElapsed() / 1e6;
    Q3DSurface probe;
    if (!probe.hasContext()) {
        std::fprintf(stderr, "no OpenGL context: run under xvfb-run\n");
        return 1;
    }
    const double probeMs = clock.nsecsElapsed() / 1e6;
    MainWindow window;
    const double constructedMs = clock.nsecsElapsed() / 1e6;
    window.showMainWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QApplication::processEvents();
    const double shownMs = clock.nsecsElapsed() / 1e6;
    std::printf("application_ms=%.1f\nprobe_ms=%.1f\nconstruct_ms=%.1f\nshown_ms=%.1f\n", applicationMs,
                probeMs - applicationMs, constructedMs - probeMs, shownMs);
    return 0;
}
