#include "framework/core/WorkThread.h"

#include <QThread>
#include <QThreadPool>

namespace {

class OneThreadPool : public QThreadPool
{
public:
    OneThreadPool()
    {
        setMaxThreadCount(1);
        // Never ended for idling: a new thread would lead a new team.
        setExpiryTimeout(-1);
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
