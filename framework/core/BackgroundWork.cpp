#include "framework/core/BackgroundWork.h"

#include "framework/core/WorkThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <future>
#include <memory>

namespace {

void runAnswering(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags)
{
    // Work on the work thread that waited for the work thread would wait for
    // itself.
    if (WorkThread::isCurrent()) {
        work();
        return;
    }
    QCoreApplication *application = QCoreApplication::instance();
    const bool answering = application && QThread::currentThread() == application->thread();
    QEventLoop loop;
    bool told = false;
    // Waited for with std::future, whose wait, unlike QFuture's, never runs
    // work not yet begun on the waiting thread: the work thread's OpenMP
    // team is to run all work.
    auto task = std::make_shared<std::packaged_task<void()>>([&work, &loop, &told, answering] {
        // Queued to the loop, so that it cannot be missed before exec(); and
        // before the end is told, after which the loop may be gone.
        const auto quitLoop = qScopeGuard([&loop, &told, answering] {
            if (answering) {
                QMetaObject::invokeMethod(
                    &loop,
                    [&loop, &told] {
                        told = true;
                        loop.quit();
                    },
                    Qt::QueuedConnection);
            }
        });
        work();
    });
    std::future<void> ended = task->get_future();
    WorkThread::pool()->start([task] { (*task)(); });
    if (answering) {
        loop.exec(flags);
        // The work has ended, but the work thread, at its lower priority,
        // has yet to tell it: beside busy processes it may wait for a CPU
        // for a tenth of a second, which the window spends answering.
        while (told && ended.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QCoreApplication::processEvents(flags);
    }
    // Only a loop ended from outside (the application quitting ends them
    // all) gets here before the work has ended, and the work still uses this
    // frame and whatever its caller lent it.
    ended.get();
}

} // namespace

namespace BackgroundWork {

void runWhileAnswering(const std::function<void()> &work)
{
    runAnswering(work, QEventLoop::ExcludeUserInputEvents);
}

void runWhileAnsweringInput(const std::function<void()> &work)
{
    runAnswering(work, QEventLoop::AllEvents);
}

} // namespace BackgroundWork
