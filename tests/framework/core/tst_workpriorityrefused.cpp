#include "framework/core/BackgroundWork.h"
#include "framework/core/WorkPriority.h"

#include "support/TestMain.h"

#include <omp.h>

#include <cerrno>
#include <mutex>
#include <set>

#ifdef Q_OS_LINUX
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Makes the system refuse every change of priority, to the calling thread
// and every thread it starts from now on: Linux lets any user lower the
// priority of their own threads, so a refusal (a container's or a sandbox's
// rule) is made here with a system call filter. False where the system
// offers no such filter.
bool refuseEveryPriorityChange()
{
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_setpriority, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

} // namespace

// Where the system refuses to lower the work's priority, the work runs as
// before, at the GUI thread's priority: it neither fails nor waits for a
// priority it cannot have.
class TestWorkPriorityRefused : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
#ifndef Q_OS_LINUX
        QSKIP("the work's priority is lowered on Linux only");
#else
        // Before the work thread exists, so that it is refused too.
        if (!refuseEveryPriorityChange())
            QSKIP("the system offers no system call filter");
        const int gui = WorkPriority::currentThreadId();
        errno = 0;
        QCOMPARE(setpriority(PRIO_PROCESS, id_t(gui), WorkPriority::niceOf(gui) + 1), -1);
        QCOMPARE(errno, EPERM);
        m_guiNice = WorkPriority::niceOf(gui);
#endif
    }

    void workRunsAtTheGuiThreadsPriority()
    {
        std::set<int> nices;
        int threadsRun = 0;
        int teamSize = 0;
        const auto work = [&] {
            std::mutex mutex;
#pragma omp parallel num_threads(omp_get_max_threads() + 1)
            {
                const int nice = WorkPriority::niceOf(WorkPriority::currentThreadId());
                const std::lock_guard lock(mutex);
                nices.insert(nice);
                ++threadsRun;
                teamSize = omp_get_num_threads();
            }
        };
        // Twice: the work thread's first work and work after it.
        for (int run = 0; run < 2; ++run) {
            threadsRun = 0;
            BackgroundWork::runWhileAnswering(work);
            QCOMPARE_GT(teamSize, 1);
            QCOMPARE(threadsRun, teamSize);
        }
        QCOMPARE(nices, std::set<int>{m_guiNice});
    }

private:
    int m_guiNice = 0;
};

KALVOR_TEST_GUILESS_MAIN(TestWorkPriorityRefused)
#include "tst_workpriorityrefused.moc"
