// The GUI thread's longest stall while the main window measures a large star
// at a point: a Ctrl+click with 1000 rings on a 6000 x 4000 star, then the
// measurement again after the ring box changed (to 100 rings fewer), then key
// A (the star found, scanned and measured as the key does it). A click
// with 42 rings comes first, so that the 3-D graphs' first render (a
// start-up cost) is not counted as the measurement's. Each case is timed
// from the user's act until the session announced the result (*_ms), and
// its longest stall (the longest gap between two ticks of a 5 ms timer on
// the GUI thread, less the 5 ms; StallWatch) is printed for three spans:
//   *_during_work   the act until the engine's work ended (the measure
//                   runner's seam, timed around the work)
//   *_after_work    from there until a second after the announcement, when
//                   the plots, overlays and surfaces it fills have drawn
//   *_longest_stall_ms   the whole
// and the longest render of a 3-D graph within the whole (one event that
// cannot be split) and the whole's longest stall less the renders in it:
//   *_graph_render_longest_ms, *_longest_stall_less_renders_ms
// Needs a display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_measurestall [RINGS]
// Runs in a private settings folder. Prints key=value lines (milliseconds),
// with the system's one-minute load at the start and the end (the machine
// may be shared).

#include "BenchStarWindow.h"
#include "BoxAnswer.h"
#include "GraphRenderTiming.h"
#include "StallWatch.h"
#include "SystemLoad.h"
#include "WindowBenchSandbox.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MeasurementSession.h"
#include "engine/SiemensStarAnalyzer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Generous: a measurement under heavy load.
constexpr int MeasurementTimeoutMs = 600000;
// After the announcement, the plots, overlays and surfaces it fills.
constexpr int SettleMs = 1000;

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    enterWindowBenchSandbox(home);
    QElapsedTimer clock;
    clock.start();
    const auto now = [&clock] { return clock.nsecsElapsed() / 1e6; };
    RenderTimingApplication application(argc, argv, now);
    const int rings = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (rings < 108 || rings > 1000) {
        std::fprintf(stderr, "RINGS must lie between 108 and 1000\n");
        return 1;
    }
    std::printf("load_at_start=%.2f\n", oneMinuteLoad());

    QPointF center;
    const QString path = writeBenchStar(home, 6000, 4000, &center);
    if (path.isEmpty())
        return 1;
    MainWindow window;
    if (!showWithImage(window, path))
        return 1;
    // The histogram's delayed refresh comes first.
    QTest::qWait(SettleMs);

    // A box the measurement shows is answered.
    QTimer answer;
    answerMessageBoxes(answer);

    StallWatch stalls(now);
    stalls.start();

    // Where the engine's work ends, on its pool thread.
    MeasurementSession &session = window.session();
    double workEnded = -1;
    const MeasurementSession::MeasureRunner windowRunner = session.measureRunner();
    session.setMeasureRunner([&](const std::function<void()> &work) {
        windowRunner([&] {
            work();
            workEnded = now();
        });
    });
    bool measured = false;
    QObject::connect(&session, &MeasurementSession::measured, [&measured] { measured = true; });

    // Acts, waits for the announcement and a second more, and prints the case.
    const auto timeCase = [&](const char *name, const std::function<void()> &act) {
        measured = false;
        workEnded = -1;
        const double from = now();
        act();
        if (!QTest::qWaitFor([&measured] { return measured; }, MeasurementTimeoutMs)) {
            std::fprintf(stderr, "%s measured nothing\n", name);
            return false;
        }
        const double announced = now();
        QTest::qWait(SettleMs);
        // A stall that began meanwhile ends with the next tick.
        const double settled = now();
        if (!QTest::qWaitFor([&] { return stalls.lastTick() > settled; }, MeasurementTimeoutMs)) {
            std::fprintf(stderr, "%s: the GUI thread stopped ticking\n", name);
            return false;
        }
        std::printf("%s_rings=%d\n%s_ms=%.0f\n%s_longest_stall_ms=%.0f\n%s_longest_stall_during_work_ms=%.0f\n"
                    "%s_longest_stall_after_work_ms=%.0f\n",
                    name, window.analyzer().ringCount, name, announced - from, name, stalls.longestIn(from, settled),
                    name, stalls.longestIn(from, workEnded), name, stalls.longestIn(workEnded, settled));
        std::printf("%s_graph_render_longest_ms=%.0f\n%s_longest_stall_less_renders_ms=%.0f\n", name,
                    application.longestRenderIn(from, settled), name,
                    stalls.longestIn(from, settled, application.renders));
        std::fflush(stdout);
        return true;
    };

    // The region of that many pixels of radius at a ring step of 1: the
    // click measures that many rings.
    auto *view = window.findChild<MTFView *>();
    const QPoint at = view->mapFromScene(center);
    const auto clickWith = [&](int clickRings) {
        return [&, clickRings] {
            view->roiSize = 2 * clickRings;
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        };
    };
    auto *ringBox = window.findChild<QSpinBox *>(QStringLiteral("ringCountBox"));
    if (!timeCase("warmup_click", clickWith(42)) || !timeCase("click", clickWith(rings))
        || !timeCase("ring_box", [&] { ringBox->setValue(rings - 100); }) || !timeCase("key_a", [&] {
               // The key's own action, as the key press triggers it.
               for (QAction *action : window.actions()) {
                   if (action->shortcut() == QKeySequence(Qt::Key_A))
                       action->trigger();
               }
               // The key returns once the engine's work of its passes has ended;
               // its passes announce no user measurement.
               workEnded = now();
               measured = true;
           }))
        return 1;
    stalls.stop();
    answer.stop();
    std::printf("load_at_end=%.2f\n", oneMinuteLoad());
    return 0;
}
