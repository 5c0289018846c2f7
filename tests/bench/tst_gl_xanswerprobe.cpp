#include "bench/XAnswerProbe.h"

#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

double clockMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs the calling thread's event loop, with flags, until done says so; false
// when that takes a minute.
bool loopUntil(QEventLoop::ProcessEventsFlags flags, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
    return loop.exec(flags) == 0;
}

} // namespace

// The X server probe of the window benchmarks: what it times is the GUI
// thread's event loop, as another client of the X server sees it.
class TestXAnswerProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWaitForTheGuiThreadsEventLoop()
    {
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        XAnswerProbe probe(std::uint32_t(window.winId()), clockMs);
        QVERIFY(probe.start());

        // Not held: every ping is answered, also by the loops that hold user
        // input back during work.
        QVERIFY(loopUntil(QEventLoop::ExcludeUserInputEvents, [&] {
            const int answered = probe.answeredCount();
            return answered >= 3 && answered == probe.sentCount();
        }));

        // Held: pings are sent and wait.
        const int sentBefore = probe.sentCount();
        const double heldFrom = clockMs();
        while (probe.sentCount() < sentBefore + 3)
            QThread::yieldCurrentThread();
        const double heldTo = clockMs();
        const int sentHeld = probe.sentCount();
        QVERIFY(loopUntil(QEventLoop::AllEvents, [&] { return probe.answeredCount() >= sentHeld; }));
        probe.stop();

        int heldPings = 0;
        for (const XAnswerProbe::Ping &ping : probe.pings()) {
            if (ping.sent < heldFrom || ping.sent >= heldTo)
                continue;
            ++heldPings;
            QVERIFY2(ping.answered >= heldTo,
                     qPrintable(QStringLiteral("a ping sent at %1 ms was answered at %2 ms, while the GUI thread was "
                                               "held until %3 ms")
                                    .arg(ping.sent)
                                    .arg(ping.answered)
                                    .arg(heldTo)));
        }
        QCOMPARE_GE(heldPings, 2);
    }
};

KALVOR_TEST_MAIN(TestXAnswerProbe)
#include "tst_gl_xanswerprobe.moc"
