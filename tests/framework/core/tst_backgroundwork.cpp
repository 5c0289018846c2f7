#include "framework/core/BackgroundWork.h"

#include "support/TestMain.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>

class TestBackgroundWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The calling thread's timers run while the work does: the work waits
    // until a timer has fired, which only an answering event loop allows.
    void timersRunDuringTheWork()
    {
        QSemaphore fired;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [&] { fired.release(); });
        timer.start();
        std::atomic<bool> onOtherThread{false};
        bool sawTimer = false;
        BackgroundWork::runWhileAnswering([&] {
            onOtherThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            sawTimer = fired.tryAcquire(1, 60000);
        });
        QVERIFY(onOtherThread);
        QVERIFY(sawTimer);
    }

    void failuresReachTheCaller()
    {
        bool caught = false;
        try {
            BackgroundWork::runWhileAnswering([] { throw std::runtime_error("unreadable"); });
        } catch (const std::runtime_error &error) {
            caught = QByteArray(error.what()) == "unreadable";
        }
        QVERIFY(caught);
    }

    // The application quitting ends every event loop, the one that answers
    // during the work too; the call still returns only once the work has
    // ended, as the work uses the caller's frame. The work holds on after the
    // quit until the caller has returned, or for half a second: long enough
    // for a caller that does not wait to return first.
    void quittingWaitsForTheWork()
    {
        std::atomic<bool> quitting{false};
        QSemaphore returned;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        bool endedBeforeReturning = false;
        QTimer::singleShot(0, this, [&] {
            QTimer::singleShot(0, this, [&] {
                QCoreApplication::quit();
                quitting = true;
                quitting.notify_all();
            });
            BackgroundWork::runWhileAnswering([&quitting, &returned, ended] {
                quitting.wait(false);
                returned.tryAcquire(1, 500);
                *ended = true;
            });
            endedBeforeReturning = *ended;
            returned.release();
        });
        // The application's own loop, which quit() ends.
        QCoreApplication::exec();
        QVERIFY(endedBeforeReturning);
    }

    // Off the GUI thread there is no loop to keep: it simply waits.
    void fromAnotherThread()
    {
        int result = 0;
        QThread *thread = QThread::create([&] { BackgroundWork::runWhileAnswering([&] { result = 42; }); });
        thread->start();
        QVERIFY(thread->wait(60000));
        delete thread;
        QCOMPARE(result, 42);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBackgroundWork)
#include "tst_backgroundwork.moc"
