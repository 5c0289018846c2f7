#include "framework/core/BackgroundWork.h"
#include "framework/core/WorkPriority.h"
#include "framework/core/WorkThread.h"

#include "support/TestMain.h"

#include <QThreadPool>

#include <omp.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The threads a row looks at.
enum class Threads {
    WorkThread,
    WorkTeam,    // the OpenMP team the work thread leads
    GuiThread,   // the thread of the application object
    GuiTeam,     // the OpenMP team the GUI thread leads where it paints in parallel
    PaintingPool // Qt's global pool, whose threads paint large pictures for the GUI thread
};

// Thread id -> nice value, as each thread saw its own.
using Nices = std::map<int, int>;

void recordCallingThread(Nices &nices, std::mutex &mutex)
{
    const int thread = WorkPriority::currentThreadId();
    const int nice = WorkPriority::niceOf(thread);
    const std::lock_guard lock(mutex);
    nices[thread] = nice;
}

// The largest team the program opens: one thread more than the cores (the
// centre scan's workers and its own thread).
Nices teamOfCallingThread()
{
    Nices nices;
    std::mutex mutex;
#pragma omp parallel num_threads(omp_get_max_threads() + 1)
    recordCallingThread(nices, mutex);
    return nices;
}

// Runs a task on each thread Qt's global pool can have at once, as its
// image conversions split a large picture, each task holding its thread
// until all have started; the nice values of those threads. (Not waited for
// with waitForDone(), which ends the pool's threads.)
Nices acrossPaintingPool()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    struct Tasks
    {
        int count = 0;
        int started = 0;
        int ended = 0;
        Nices nices;
        std::mutex mutex;
        std::condition_variable changed;
    };
    const auto tasks = std::make_shared<Tasks>();
    tasks->count = pool->maxThreadCount();
    for (int i = 0; i < tasks->count; ++i) {
        pool->start([tasks] {
            recordCallingThread(tasks->nices, tasks->mutex);
            std::unique_lock lock(tasks->mutex);
            ++tasks->started;
            tasks->changed.notify_all();
            tasks->changed.wait_for(lock, std::chrono::seconds(10), [&] { return tasks->started >= tasks->count; });
            ++tasks->ended;
            tasks->changed.notify_all();
        });
    }
    std::unique_lock lock(tasks->mutex);
    tasks->changed.wait(lock, [&] { return tasks->ended == tasks->count; });
    return tasks->nices;
}

} // namespace

Q_DECLARE_METATYPE(Threads)

// The work runs below the GUI thread's priority, and what paints for the GUI
// thread does not.
class TestWorkPriority : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
#ifndef Q_OS_LINUX
        QSKIP("the work's priority is lowered on Linux only");
#endif
        m_guiNice = WorkPriority::niceOf(WorkPriority::currentThreadId());
        if (m_guiNice >= WorkPriority::LowestNice)
            QSKIP("the test runs at the lowest priority already: nothing can run below it");
    }

    void workRunsBelowTheGuiThread_data()
    {
        QTest::addColumn<Threads>("threads");
        QTest::addColumn<bool>("lowered");

        QTest::newRow("work thread") << Threads::WorkThread << true;
        QTest::newRow("work thread's OpenMP team") << Threads::WorkTeam << true;
        QTest::newRow("GUI thread") << Threads::GuiThread << false;
        QTest::newRow("GUI thread's OpenMP team") << Threads::GuiTeam << false;
        // Threads started at the work thread's request would inherit its
        // priority; the pool's threads paint for the GUI thread too.
        QTest::newRow("Qt's global pool after the work asked it for threads") << Threads::PaintingPool << false;
    }
    void workRunsBelowTheGuiThread()
    {
        QFETCH(Threads, threads);
        QFETCH(bool, lowered);

        Nices nices;
        switch (threads) {
        case Threads::WorkThread:
            BackgroundWork::runWhileAnswering([&] {
                std::mutex mutex;
                recordCallingThread(nices, mutex);
            });
            break;
        case Threads::WorkTeam:
            BackgroundWork::runWhileAnswering([&] { nices = teamOfCallingThread(); });
            QCOMPARE_GT(nices.size(), size_t(1));
            break;
        case Threads::GuiThread: {
            // After the work has run and started its team.
            BackgroundWork::runWhileAnswering([] { teamOfCallingThread(); });
            std::mutex mutex;
            recordCallingThread(nices, mutex);
            break;
        }
        case Threads::GuiTeam:
            BackgroundWork::runWhileAnswering([] { teamOfCallingThread(); });
            nices = teamOfCallingThread();
            QCOMPARE_GT(nices.size(), size_t(1));
            break;
        case Threads::PaintingPool:
            BackgroundWork::runWhileAnswering([] { acrossPaintingPool(); });
            nices = acrossPaintingPool();
            break;
        }
        QVERIFY(!nices.empty());
        for (const auto &[thread, nice] : nices) {
            if (lowered) {
                QVERIFY2(nice > m_guiNice,
                         qPrintable(QStringLiteral("thread %1 runs at nice %2, the GUI thread at %3")
                                        .arg(thread)
                                        .arg(nice)
                                        .arg(m_guiNice)));
            } else {
                QVERIFY2(nice == m_guiNice,
                         qPrintable(QStringLiteral("thread %1 runs at nice %2, not at the GUI thread's %3")
                                        .arg(thread)
                                        .arg(nice)
                                        .arg(m_guiNice)));
            }
        }
    }

private:
    int m_guiNice = 0;
};

KALVOR_TEST_GUILESS_MAIN(TestWorkPriority)
#include "tst_workpriority.moc"
