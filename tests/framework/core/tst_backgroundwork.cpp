#include "framework/core/BackgroundWork.h"

#include "support/TestMain.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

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

    // Work from several callers at once, from the GUI thread and others, runs
    // its parallel regions in one OpenMP team: a team for every thread that
    // runs work would start as many threads again for each.
    void workRunsInOneParallelTeam()
    {
        std::mutex mutex;
        std::set<long> teamThreads;
        const auto work = [&] {
            // Several regions, apart: long enough that the callers' work
            // overlaps wherever it can run side by side.
            for (int region = 0; region < 10; ++region) {
#pragma omp parallel
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    teamThreads.insert(syscall(SYS_gettid));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        std::vector<std::thread> callers;
        for (int i = 0; i < 3; ++i)
            callers.emplace_back([&work] { BackgroundWork::runWhileAnswering(work); });
        BackgroundWork::runWhileAnswering(work);
        for (std::thread &caller : callers)
            caller.join();
        QCOMPARE_LE(int(teamThreads.size()), omp_get_max_threads());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBackgroundWork)
#include "tst_backgroundwork.moc"
