#include "framework/core/WorkThread.h"

#include "framework/core/WorkPriority.h"

#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Qt paints large pictures for the GUI thread on its global pool (image
// conversions, smooth scaling and wide fills are split over its threads),
// whose threads are started by whichever thread first needs more of them and
// end after idling. Started from the work thread, which converts pictures
// too, they would paint for the GUI thread at the work's lowered priority.
// So the pool is filled from the thread that makes the work thread, before
// that lowers itself, and keeps its threads.
void fillPaintingPool()
{
    QThreadPool *painting = QThreadPool::globalInstance();
    painting->setExpiryTimeout(-1);
    const int threads = painting->maxThreadCount();
    // Each task holds its thread until all have started, so that each is
    // given a thread of its own; the wait is bounded in case some thread of
    // the pool is busy and never frees.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable allStarted;
        int started = 0;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < threads; ++i) {
        painting->start([gate, threads] {
            std::unique_lock lock(gate->mutex);
            if (++gate->started == threads)
                gate->allStarted.notify_all();
            else
                gate->allStarted.wait_for(lock, std::chrono::seconds(2), [&] { return gate->started >= threads; });
        });
    }
}

class OneThreadPool : public QThreadPool
{
public:
    OneThreadPool()
    {
        setMaxThreadCount(1);
        // Never ended for idling: a new thread would lead a new team.
        setExpiryTimeout(-1);
        fillPaintingPool();
        // The first work, before the thread starts any thread of its own.
        start([] { WorkPriority::lowerCallingThread(); });
    }
};

// Destroyed at exit like Qt's own pool, after waiting for its work.
Q_GLOBAL_STATIC(OneThreadPool, workPool)

} // namespace

namespace WorkThread {

QThreadPool *pool()
{
    return workPool();
}

bool isCurrent()
{
    return workPool()->contains(QThread::currentThread());
}

} // namespace WorkThread
