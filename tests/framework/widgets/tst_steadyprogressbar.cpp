#include "framework/widgets/SteadyProgressBar.h"

#include "support/TestMain.h"

#include <QImage>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Occupies every thread of Qt's global pool while the GUI thread paints, so
// that a paint handing work to the pool would wait; a watchdog frees the pool
// after a minute and says so, instead of letting the test hang.
class PoolHeld
{
public:
    PoolHeld()
        : m_pool(QThreadPool::globalInstance())
        , m_threads(m_pool->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            m_pool->start([this] {
                ++m_started;
                m_release.acquire();
            });
    }
    ~PoolHeld() { m_pool->waitForDone(); }

    bool allHeld() const { return m_started.load() == m_threads; }

    // Runs paint on this thread; true when it finished without the pool.
    template<typename Paint>
    bool paintsWithoutThePool(Paint paint)
    {
        std::atomic<bool> done{false};
        std::atomic<bool> rescued{false};
        std::thread watchdog([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!done.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rescued = !done.load();
            m_release.release(m_threads);
        });
        paint();
        done = true;
        watchdog.join();
        return !rescued.load();
    }

private:
    QThreadPool *m_pool;
    int m_threads;
    std::atomic<int> m_started{0};
    QSemaphore m_release;
};

} // namespace

class TestSteadyProgressBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void busyBarMovesWithoutThePool()
    {
        SteadyProgressBar bar;
        bar.setRange(0, 0);
        bar.setTextVisible(false);
        bar.resize(420, 24);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        const int firstStep = bar.busyStep();
        QTRY_VERIFY(bar.busyStep() != firstStep);

        PoolHeld pool;
        QTRY_VERIFY(pool.allHeld());
        QImage before;
        QImage after;
        QVERIFY2(pool.paintsWithoutThePool([&] {
            before = bar.grab().toImage();
            const int step = bar.busyStep();
            QTRY_VERIFY(bar.busyStep() != step);
            after = bar.grab().toImage();
        }),
                 "painting the busy bar waited for Qt's thread pool");
        QVERIFY2(before != after, "the busy bar shows no motion");
    }
};

KALVOR_TEST_MAIN(TestSteadyProgressBar)
#include "tst_steadyprogressbar.moc"
