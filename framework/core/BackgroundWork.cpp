#include "framework/core/BackgroundWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent>

#include <exception>

namespace {

void runAnswering(const std::function<void()> &work, QEventLoop::ProcessEventsFlags flags)
{
    std::exception_ptr failure;
    const auto guarded = [&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        QtConcurrent::run(guarded).waitForFinished();
    } else {
        QFutureWatcher<void> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        QFuture<void> future = QtConcurrent::run(guarded);
        watcher.setFuture(future);
        // The watcher reports the end through the event loop, so it cannot
        // be missed between here and exec().
        if (!watcher.isFinished())
            loop.exec(flags);
        // Only a loop ended from outside (the application quitting ends them
        // all) gets here before the work has ended, and the work still uses
        // this frame and whatever its caller lent it.
        future.waitForFinished();
    }
    if (failure)
        std::rethrow_exception(failure);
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
