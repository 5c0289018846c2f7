#include "framework/core/WorkPriority.h"

#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace WorkPriority {

int currentThreadId()
{
#ifdef Q_OS_LINUX
    return int(syscall(SYS_gettid));
#else
    return 0;
#endif
}

int niceOf(int threadId)
{
#ifdef Q_OS_LINUX
    // On Linux the "process" of PRIO_PROCESS is one thread: the nice value
    // is each thread's own.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(threadId));
    return errno == 0 ? nice : 0;
#else
    Q_UNUSED(threadId);
    return 0;
#endif
}

bool lowerCallingThread()
{
#ifdef Q_OS_LINUX
    const int thread = currentThreadId();
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(thread));
    if (errno != 0)
        return false;
    return setpriority(PRIO_PROCESS, id_t(thread), std::min(LowestNice, nice + NiceSteps)) == 0;
#else
    return false;
#endif
}

} // namespace WorkPriority
