#pragma once

// The GUI thread's waits on locks, sampled, so that a window benchmark can
// show on what the GUI thread waited and for how long: a thread of its own
// reads the GUI thread's current system call every SampleUs; while the GUI
// thread sits in futex (a mutex, a condition or a semaphore) with one
// address, that is one wait. Once per wait the GUI thread is sent a signal
// whose handler records its call stack, so that each wait is told by what
// waited: the memory allocator (the malloc family or an allocator library),
// or anything else. Under a load the sampler sees waits later and shorter
// than they were, never longer. Linux only; elsewhere it records nothing.

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

class GuiWaitSampler
{
public:
    static constexpr int SampleUs = 500;
    static constexpr int StackDepth = 40;
    static constexpr int ThreadCountEvery = 20;

    struct Wait
    {
        double begin = 0; // ms on the benchmark's clock: first and last sample that saw it
        double end = 0;
        std::vector<void *> stack; // return addresses, innermost first; empty where the signal came too late
        bool allocator = false;
    };

    // On the GUI thread. clock: the benchmark's time in milliseconds.
    explicit GuiWaitSampler(std::function<double()> clock)
        : m_clock(std::move(clock))
        , m_tid(pid_t(syscall(SYS_gettid)))
    {
        // Loads the unwinder now: its first use from a signal handler would.
        void *warm[2];
        backtrace(warm, 2);
        struct sigaction action
        {};
        action.sa_handler = &GuiWaitSampler::recordStack;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber(), &action, nullptr);
    }
    ~GuiWaitSampler() { stop(); }
    GuiWaitSampler(const GuiWaitSampler &) = delete;
    GuiWaitSampler &operator=(const GuiWaitSampler &) = delete;

    void start()
    {
        stop();
        m_running = true;
        m_sampler = std::thread([this] { sample(); });
    }
    void stop()
    {
        m_running = false;
        if (m_sampler.joinable())
            m_sampler.join();
    }

    const std::vector<Wait> &waits() const { return m_waits; }
    // The most threads the process had at once while sampling (read every
    // ThreadCountEvery samples).
    int peakThreadCount() const { return m_peakThreads; }

    // The longest wait that overlaps [from, to), ms, of the allocator's alone
    // or of all; with spans, the time of those within each wait does not
    // count. 0 without one.
    double longestIn(double from, double to, bool allocatorOnly,
                     const std::vector<std::pair<double, double>> &spans = {}) const
    {
        double longest = 0;
        for (const Wait &wait : m_waits) {
            if (wait.end < from || wait.begin >= to || (allocatorOnly && !wait.allocator))
                continue;
            longest = std::max(longest, length(wait) - within(wait, spans));
        }
        return longest;
    }
    // The time of all allocator waits that overlap [from, to), ms.
    double allocatorTotalIn(double from, double to) const
    {
        double total = 0;
        for (const Wait &wait : m_waits) {
            if (wait.allocator && wait.end >= from && wait.begin < to)
                total += length(wait);
        }
        return total;
    }
    // The longest wait of [from, to) outside the spans, for a report.
    const Wait *longestWaitIn(double from, double to, const std::vector<std::pair<double, double>> &spans) const
    {
        const Wait *longest = nullptr;
        for (const Wait &wait : m_waits) {
            if (wait.end >= from && wait.begin < to
                && (!longest || length(wait) - within(wait, spans) > length(*longest) - within(*longest, spans)))
                longest = &wait;
        }
        return longest;
    }

    // Where the wait was, innermost frames first: object and symbol.
    static std::string describe(const Wait &wait, int frames = 12)
    {
        std::string text;
        for (int i = 0; i < int(wait.stack.size()) && i < frames; ++i)
            text += "    " + frameName(wait.stack[size_t(i)]) + "\n";
        return text;
    }

private:
    // A wait lasts at least one sample.
    static double length(const Wait &wait) { return wait.end - wait.begin + SampleUs / 1000.0; }
    static double within(const Wait &wait, const std::vector<std::pair<double, double>> &spans)
    {
        double covered = 0;
        for (const auto &[begin, end] : spans)
            covered += std::max(0.0, std::min(wait.end, end) - std::max(wait.begin, begin));
        return covered;
    }

    static int signalNumber() { return SIGRTMIN + 7; }

    static std::string frameName(void *address)
    {
        Dl_info info{};
        if (!dladdr(address, &info) || !info.dli_fname)
            return "?";
        const char *object = std::strrchr(info.dli_fname, '/');
        std::string name = object ? object + 1 : info.dli_fname;
        if (info.dli_sname)
            name += std::string(" ") + info.dli_sname;
        return name;
    }

    // A frame of the allocator: a function of the malloc family, or any in
    // an allocator's own library.
    static bool isAllocatorFrame(void *address)
    {
        Dl_info info{};
        if (!dladdr(address, &info))
            return false;
        if (info.dli_fname && (std::strstr(info.dli_fname, "jemalloc") || std::strstr(info.dli_fname, "mimalloc")))
            return true;
        if (!info.dli_sname)
            return false;
        static const char *const family[] = {
            "malloc",  "free",          "calloc",         "realloc",       "cfree",         "memalign", "valloc",
            "pvalloc", "aligned_alloc", "posix_memalign", "malloc_trim",   "malloc_info",   "mallinfo", "mallinfo2",
            "mallopt", "__libc_malloc", "__libc_free",    "__libc_calloc", "__libc_realloc"};
        return std::any_of(std::begin(family), std::end(family),
                           [&info](const char *name) { return std::strcmp(info.dli_sname, name) == 0; });
    }

    // The system call the GUI thread sits in: futex's number and address, or
    // -1 when it runs or sits elsewhere.
    std::pair<long, unsigned long long> currentCall() const
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(m_tid));
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            return {-1, 0};
        const QList<QByteArray> fields = file.readAll().split(' ');
        bool ok = false;
        const long call = fields.value(0).toLong(&ok);
        if (!ok || call != SYS_futex)
            return {-1, 0};
        return {call, fields.value(1).toULongLong(&ok, 16)};
    }

    void sample()
    {
        long lastCall = -1;
        unsigned long long lastAddress = 0;
        for (int n = 0; m_running; ++n) {
            if (n % ThreadCountEvery == 0)
                m_peakThreads = std::max(m_peakThreads, threadCount());
            const auto [call, address] = currentCall();
            const double at = m_clock();
            if (call >= 0 && lastCall >= 0 && address == lastAddress) {
                m_waits.back().end = at;
            } else if (call >= 0) {
                Wait wait;
                wait.begin = wait.end = at;
                wait.stack = stackOfGuiThread();
                wait.allocator = std::any_of(wait.stack.begin(), wait.stack.end(), isAllocatorFrame);
                m_waits.push_back(std::move(wait));
            }
            lastCall = call;
            lastAddress = address;
            std::this_thread::sleep_for(std::chrono::microseconds(SampleUs));
        }
    }

    static int threadCount()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:"))
                return line.mid(8).trimmed().toInt();
        }
        return 0;
    }

    // The GUI thread's call stack, taken by its own signal handler; empty
    // when it does not answer within a few milliseconds.
    std::vector<void *> stackOfGuiThread()
    {
        s_depth.store(-1);
        syscall(SYS_tgkill, getpid(), m_tid, signalNumber());
        for (int i = 0; i < 100 && s_depth.load() < 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const int depth = s_depth.load();
        if (depth <= 0)
            return {};
        // The handler's own frame and the signal trampoline go.
        const int skip = std::min(depth, 2);
        return std::vector<void *>(s_stack + skip, s_stack + depth);
    }

    static void recordStack(int) { s_depth.store(backtrace(s_stack, StackDepth)); }

    std::function<double()> m_clock;
    const pid_t m_tid;
    std::atomic<bool> m_running{false};
    std::thread m_sampler;
    std::vector<Wait> m_waits; // the sampler's until stop()
    int m_peakThreads = 0;

    static inline void *s_stack[StackDepth];
    static inline std::atomic<int> s_depth{0};
};
