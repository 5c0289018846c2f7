/*
 * Turns a fatal signal or an uncaught exception into a report file and a freshly started reporter
 * process. The constructor gathers paths, arguments and the time offset in Prepared, calls
 * backtrace() once, and then installs the alternate stack, the signal actions and the terminate
 * handler. On a fault onSignal() runs writeReport(), startReporter() and dieBy() in turn;
 * onTerminate() saves the exception's text and joins the same path through abort(). The handler
 * composes its text in fixed buffers and takes the rest from Prepared.
 */
#include "framework/frame/CrashHandler.h"

#include "framework/core/Version.h"
#include "framework/frame/CrashReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int signalCount = sizeof(handledSignals) / sizeof(handledSignals[0]);
// Room for backtrace() and backtrace_symbols_fd(), which walk the stack.
constexpr size_t alternateStackSize = 128 * 1024;
constexpr int maxFrames = 128;
// Also the size of a Text, so a composed path with its final NUL fits into reportPath.
constexpr size_t pathCapacity = 4096;

// Everything the handler reads, prepared outside of it. Written only while no
// handler is installed, so the handler never sees it half-made.
struct Prepared
{
    std::string folder;
    std::string program;
    std::string application;
    std::string version;
    std::string commandLine;
    long utcOffsetSeconds = 0;
    // The report-mode command line; two slots are filled in at the crash.
    std::vector<std::string> arguments;
    // Points into the strings of arguments, which must not change once this is filled.
    std::vector<char *> argv;
    size_t reportSlot = 0;
    size_t errorSlot = 0;
};

Prepared *prepared = nullptr;
std::unique_ptr<char[]> alternateStack;
stack_t previousStack;
struct sigaction previousActions[signalCount];
std::terminate_handler previousTerminate = nullptr;
bool installed = false;

// Never reset: the one entry that finds 0 writes the report, even when two threads fault at once,
// and later ones do not, not even under a CrashHandler created anew.
std::atomic<int> entryCount{0};
std::atomic<pid_t> handlingThread{0};
char reportPath[pathCapacity];
char errorText[16];
// The text of an uncaught exception, set by the terminate handler before abort().
char exceptionText[512];

struct CivilTime
{
    long year, month, day, hour, minute, second;
};

// A fixed buffer for composing text without allocating.
class Text
{
public:
    void append(const char *text)
    {
        // Keeps one byte for the NUL; text that does not fit is cut without notice.
        while (*text && m_length + 1 < sizeof(m_data))
            m_data[m_length++] = *text++;
        m_data[m_length] = '\0';
    }
    void append(const std::string &text) { append(text.c_str()); }
    void appendNumber(unsigned long value, int width = 0)
    {
        char digits[24];
        int count = 0;
        // Digits come out lowest first and are copied in reverse, with zeros added up to width: 7
        // with width 2 gives "07". The loop runs once for 0, and 24 bytes hold the 20 digits of
        // the largest 64-bit value.
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count < width && count < int(sizeof(digits)))
            digits[count++] = '0';
        while (count > 0 && m_length + 1 < sizeof(m_data))
            m_data[m_length++] = digits[--count];
        m_data[m_length] = '\0';
    }
    void appendHex(uintptr_t value)
    {
        append("0x");
        char digits[2 * sizeof(uintptr_t)];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count > 0 && m_length + 1 < sizeof(m_data))
            m_data[m_length++] = digits[--count];
        m_data[m_length] = '\0';
    }
    // year, month and day joined by dateSeparator, then middle, then hours,
    // minutes and seconds joined by timeSeparator; all zero-padded.
    void appendTime(const CivilTime &time, const char *dateSeparator, const char *middle, const char *timeSeparator)
    {
        appendNumber(time.year, 4);
        append(dateSeparator);
        appendNumber(time.month, 2);
        append(dateSeparator);
        appendNumber(time.day, 2);
        append(middle);
        appendNumber(time.hour, 2);
        append(timeSeparator);
        appendNumber(time.minute, 2);
        append(timeSeparator);
        appendNumber(time.second, 2);
    }
    const char *data() const { return m_data; }
    size_t length() const { return m_length; }
    void clear()
    {
        m_length = 0;
        m_data[0] = '\0';
    }

private:
    char m_data[pathCapacity] = {};
    size_t m_length = 0;
};

void writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        // An interrupted write is repeated and a short one continued. After any other failure the
        // rest is dropped, so a full disk shortens the report but does not stall the handler.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const Text &text)
{
    writeAll(fd, text.data(), text.length());
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    }
    return "unknown";
}

// Local time by arithmetic alone (localtime_r may take a lock): the offset to
// UTC is the one in force when the handler was installed.
CivilTime civilTime(long secondsSinceEpoch)
{
    // Rounds down for times before 1970 as well: second -1 gives day -1 and second 86399 of that
    // day.
    const long days = secondsSinceEpoch >= 0 ? secondsSinceEpoch / 86400 : (secondsSinceEpoch - 86399) / 86400;
    const long secondOfDay = secondsSinceEpoch - days * 86400;
    // Days to a proleptic Gregorian date, counting eras of 400 years from 0000-03-01.
    const long shifted = days + 719468;
    // An era has 146097 days. 2000-02-29 is day 11016 since 1970, which gives shifted 730484, era
    // 4 and dayOfEra 146096, the last day of its era.
    const long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long dayOfEra = shifted - era * 146097;
    // Takes out the leap days before dividing by 365. For dayOfEra 146096 that is (146096 - 100 +
    // 4 - 1) / 365 = 399, and dayOfYear becomes 365, the leap day that ends a year counted from
    // March.
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counted from March, five months in a row have 153 days. dayOfYear 31 gives monthIndex 1 and
    // day 31 - 31 + 1 = 1, so April 1. January and February are indexes 10 and 11 and belong to
    // the next calendar year.
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60};
}

void copyFile(const char *path, int target)
{
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    char buffer[4096];
    for (;;) {
        // Reads to the end instead of asking for the size, as files under /proc report a size of
        // 0.
        const ssize_t count = ::read(source, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        writeAll(target, buffer, size_t(count));
    }
    ::close(source);
}

// Writes the report into reportPath; returns 0 or the errno of the failure.
int writeReport(int signal, const siginfo_t *info, pid_t thread)
{
    const Prepared &p = *prepared;
    const CivilTime now = civilTime(long(::time(nullptr)) + p.utcOffsetSeconds);
    const pid_t process = ::getpid();

    ::mkdir(p.folder.c_str(), 0700); // prepared already; an existing folder is fine
    Text path;
    path.append(p.folder);
    path.append("/");
    path.append(p.version);
    path.append("-");
    path.appendTime(now, "", "-", "");
    path.append("-");
    path.appendNumber(process);
    path.append("-");
    path.appendNumber(thread);
    path.append(".txt");
    // Filled before the open, so the reporter gets the intended path along with the error code if
    // that fails.
    std::memcpy(reportPath, path.data(), path.length() + 1);

    // O_EXCL: a file or link planted under this name is never written through.
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno != 0 ? errno : EIO;

    Text head;
    head.append("Crash report of ");
    head.append(p.application);
    head.append("\nVersion: ");
    head.append(p.version);
    head.append("\nSignal: ");
    head.appendNumber(unsigned(signal));
    head.append(" (");
    head.append(signalName(signal));
    head.append(")\n");
    // SIGABRT comes from a call, not from a faulting access, so si_addr would mean nothing.
    if (info != nullptr && signal != SIGABRT) {
        head.append("Fault address: ");
        head.appendHex(reinterpret_cast<uintptr_t>(info->si_addr));
        head.append("\n");
    }
    if (exceptionText[0] != '\0') {
        head.append("Uncaught exception: ");
        head.append(exceptionText);
        head.append("\n");
    }
    head.append("Process: ");
    head.appendNumber(process);
    head.append("\nThread: ");
    head.appendNumber(thread);
    head.append("\nTime: ");
    head.appendTime(now, "-", " ", ":");
    head.append(" (local)\nCommand line: ");
    // Written before the backtrace, so the head is in the file even if unwinding a damaged stack
    // faults. The command line bypasses Text, which would cut it at 4095 characters.
    writeText(fd, head);
    writeAll(fd, p.commandLine.data(), p.commandLine.size());

    static const char backtraceTitle[] = "\n\nBacktrace:\n";
    writeAll(fd, backtraceTitle, sizeof(backtraceTitle) - 1);
    void *frames[maxFrames];
    const int frameCount = ::backtrace(frames, maxFrames);
    ::backtrace_symbols_fd(frames, frameCount, fd);

    static const char mapsTitle[] = "\nMemory map:\n";
    writeAll(fd, mapsTitle, sizeof(mapsTitle) - 1);
    // Shows where each module was loaded, which is needed to relate the raw backtrace addresses to
    // symbols.
    copyFile("/proc/self/maps", fd);
    ::close(fd);
    return 0;
}

// Starts the program in report mode; the new process outlives this one.
void startReporter(int error)
{
    Prepared &p = *prepared;
    Text number;
    number.appendNumber(unsigned(error));
    std::memcpy(errorText, number.data(), number.length() + 1);
    p.argv[p.reportSlot] = reportPath;
    p.argv[p.errorSlot] = errorText;

    // Unlike fork(), _Fork() runs no pthread_atfork handlers and may be called from a signal
    // handler. The parent and a failed fork (-1) both return; in the child, execve() returns only
    // on failure, and _exit() then skips exit handlers and static destructors.
    const pid_t child = ::_Fork();
    if (child != 0)
        return;
    // The handler runs with signals blocked, and exec keeps the mask.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(p.program.c_str(), p.argv.data(), environ);
    ::_exit(127);
}

// Ends the process by the signal's default action, as if no handler existed.
void dieBy(int signal)
{
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof(fallback));
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Pending until the handler returns: a raised signal then ends the process,
    // and a fault repeats its instruction and ends it the same way.
    ::raise(signal);
}

void onSignal(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    const pid_t thread = ::gettid();
    if (entryCount.fetch_add(1) != 0) {
        // Another thread may be writing the report: give it time to finish,
        // since the default action ends the whole process.
        if (handlingThread.load() != thread) {
            // At most 100 pauses of 100 ms, 10 seconds in all; the wait ends sooner when the first
            // thread's dieBy() ends the process. The reporting thread itself skips it, as it would
            // wait for its own work.
            const timespec pause = {0, 100 * 1000 * 1000};
            for (int i = 0; i < 100; ++i)
                ::nanosleep(&pause, nullptr);
        }
        dieBy(signal);
        return;
    }
    handlingThread.store(thread);
    const int error = writeReport(signal, info, thread);
    // Started only after writeReport() has closed the file, so the new process finds the report
    // complete.
    startReporter(error);
    dieBy(signal);
    errno = savedErrno;
}

void onTerminate()
{
    const char *text = "an exception of unknown type";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &exception) {
            text = exception.what();
        } catch (...) {}
    } else {
        text = "std::terminate without an exception";
    }
    // At most 511 characters are copied; the last byte stays zero from static initialisation and
    // ends the text.
    std::strncpy(exceptionText, text, sizeof(exceptionText) - 1);
    std::abort();
}

Prepared *prepare()
{
    auto *p = new Prepared;
    const QString folder = CrashHandler::reportFolder();
    QDir().mkpath(folder);
    // mkpath() leaves the mode to the umask, and an existing folder as it is, so the mode is
    // narrowed here for both.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    p->folder = QFile::encodeName(folder).toStdString();
    p->program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    p->application = QCoreApplication::applicationName().toStdString();
    p->version = versionString().toStdString();

    const time_t now = ::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local) != nullptr)
        p->utcOffsetSeconds = local.tm_gmtoff;

    QStringList arguments = QCoreApplication::arguments();
    p->commandLine = arguments.join(u' ').toStdString();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    CrashReport placeholder;
    placeholder.reportPath = QStringLiteral("<report>");
    placeholder.applicationName = QCoreApplication::applicationName();
    placeholder.arguments = arguments;
    const QStringList reporterArguments = placeholder.toArguments(QCoreApplication::applicationFilePath());
    for (const QString &argument : reporterArguments)
        p->arguments.push_back(argument.toStdString());
    // A separate loop, run once arguments is complete: push_back() may move the strings, and a
    // short string keeps its characters inside itself, so data() pointers taken earlier would
    // dangle.
    for (std::string &argument : p->arguments)
        p->argv.push_back(argument.data());
    p->argv.push_back(nullptr);
    // The value follows its option as the next argument: an option at index 2 gives slot 3. This
    // relies on toArguments() emitting both options, each as an argument of its own.
    p->reportSlot = size_t(reporterArguments.indexOf(CrashReport::reportOption) + 1);
    p->errorSlot = size_t(reporterArguments.indexOf(CrashReport::errorOption) + 1);
    return p;
}

} // namespace

CrashHandler::CrashHandler()
{
    if (installed)
        return;
    installed = true;
    m_active = true;

    delete prepared;
    prepared = prepare();
    // The first backtrace() loads the unwinder, which allocates: not in the handler.
    void *frames[2];
    ::backtrace(frames, 2);

    if (!alternateStack)
        alternateStack.reset(new char[alternateStackSize]);
    stack_t stack;
    stack.ss_sp = alternateStack.get();
    stack.ss_size = alternateStackSize;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, &previousStack);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks every handled signal while the handler runs; a fault it causes itself then ends the
    // process at once instead of entering it again.
    for (int signal : handledSignals)
        sigaddset(&action.sa_mask, signal);
    // From the first call on a fault runs onSignal(), so prepared, the unwinder and the alternate
    // stack have to be ready by now.
    for (int i = 0; i < signalCount; ++i)
        ::sigaction(handledSignals[i], &action, &previousActions[i]);
    previousTerminate = std::set_terminate(onTerminate);
}

CrashHandler::~CrashHandler()
{
    if (!m_active)
        return;
    std::set_terminate(previousTerminate);
    for (int i = 0; i < signalCount; ++i)
        ::sigaction(handledSignals[i], &previousActions[i], nullptr);
    stack_t restored = previousStack;
    // Keeps SS_DISABLE, so that an earlier state without an alternate stack comes back, and drops
    // SS_ONSTACK, which only reports a status. The alternateStack buffer stays allocated for the
    // next handler.
    restored.ss_flags &= SS_DISABLE;
    ::sigaltstack(&restored, nullptr);
    installed = false;
}

QString CrashHandler::reportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/'
        + QCoreApplication::applicationName() + QStringLiteral("/crashes");
}
