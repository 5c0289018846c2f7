// The GUI thread's longest stall while the main window measures a large star
// at a point: a Ctrl+click with 1000 rings on a 6000 x 4000 star, then the
// measurement again after the ring box changed (to 100 rings fewer), each
// timed from the user's act until the session announced the result, and
// its stall taken until a second after that, so that the plots and surfaces
// the result fills count too. The stall is the longest gap between two ticks
// of a 5 ms timer on the GUI thread, less the 5 ms (StallWatch). Needs a
// display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_measurestall [RINGS]
// Runs in a private settings folder. Prints key=value lines (milliseconds),
// with the system's one-minute load at the start (the machine may be shared).

#include "BenchStarWindow.h"
#include "StallWatch.h"
#include "WindowBenchSandbox.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MeasurementSession.h"
#include "engine/SiemensStarAnalyzer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Generous: a measurement under heavy load.
constexpr int MeasurementTimeoutMs = 600000;
// After the announcement, the plots, overlays and surfaces it fills.
constexpr int SettleMs = 1000;

double oneMinuteLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    enterWindowBenchSandbox(home);
    QApplication application(argc, argv);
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
    // The histogram's delayed refresh and the graphs' first frames come first.
    QTest::qWait(SettleMs);

    // A box the measurement shows is answered.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::printf("box=%s\n", qPrintable(box->text()));
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        }
    });
    answer.start(100);

    bool measured = false;
    QObject::connect(&window.session(), &MeasurementSession::measured, [&measured] { measured = true; });
    QElapsedTimer clock;
    clock.start();
    StallWatch stalls([&clock] { return clock.nsecsElapsed() / 1e6; });
    const auto now = [&clock] { return clock.nsecsElapsed() / 1e6; };
    stalls.start();

    // The region of rings pixels of radius at a ring step of 1: the click
    // measures that many rings.
    auto *view = window.findChild<MTFView *>();
    view->roiSize = 2 * rings;
    const QPoint at = view->mapFromScene(center);
    const double clickFrom = now();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    if (!QTest::qWaitFor([&measured] { return measured; }, MeasurementTimeoutMs)) {
        std::fprintf(stderr, "the click measured nothing\n");
        return 1;
    }
    const double clickTo = now();
    QTest::qWait(SettleMs);
    const double clickSettled = now();
    const int clickRings = window.analyzer().ringCount;

    measured = false;
    auto *ringBox = window.findChild<QSpinBox *>(QStringLiteral("ringCountBox"));
    const double boxFrom = now();
    ringBox->setValue(rings - 100);
    if (!QTest::qWaitFor([&measured] { return measured; }, MeasurementTimeoutMs)) {
        std::fprintf(stderr, "the ring box measured nothing\n");
        return 1;
    }
    const double boxTo = now();
    QTest::qWait(SettleMs);
    const double boxSettled = now();
    stalls.stop();
    answer.stop();

    std::printf("click_rings=%d\nclick_ms=%.0f\nclick_longest_stall_ms=%.0f\n", clickRings, clickTo - clickFrom,
                stalls.longestIn(clickFrom, clickSettled));
    std::printf("ring_box_rings=%d\nring_box_ms=%.0f\nring_box_longest_stall_ms=%.0f\n", window.analyzer().ringCount,
                boxTo - boxFrom, stalls.longestIn(boxFrom, boxSettled));
    std::printf("load_at_end=%.2f\n", oneMinuteLoad());
    return 0;
}
