#pragma once

#include <QString>
#include <QStringList>

// Leaves a crash report behind when the process dies of a fault nothing else
// handles: the signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, and
// std::terminate (an uncaught exception, which then aborts). Afterwards a fresh
// process of the program starts in report mode (CrashReport.h), which asks the
// user whether to send the report, quit or restart; the crashed process itself
// shows nothing and ends with the signal it received.
//
// The report is a text file with the signal, the faulting address, the text of
// an uncaught exception, a backtrace, the memory map (/proc/self/maps) and the
// program version. It goes to reportFolder(), created with mode 0700, as
// "<version>-<yyyyMMdd>-<hhmmss>-<pid>-<thread id>.txt" in local time.
//
// Inside the crashing process only async-signal-safe calls run: no allocation,
// no lock, no Qt. Everything that needs more (folder, names, the program's path
// and arguments) is prepared by the constructor, so create the handler after
// the application's name is set. Only the first fault of a run is reported; a
// fault inside the handler, or in another thread while the report is written,
// ends the process by the system's default action.
//
// The handler runs on an alternate signal stack, so that a stack overflow of
// the thread that created it is reported as well; other threads have no
// alternate stack, and their stack overflows end the process without a report.
//
// One handler per process: construct and destroy it on the GUI thread; while one
// exists, a second one installs nothing. Destruction restores the handlers that
// were installed before.
class CrashHandler
{
public:
    CrashHandler();
    ~CrashHandler();
    Q_DISABLE_COPY_MOVE(CrashHandler)

    // Whether this object installed the handlers (false for a second one).
    bool isActive() const { return m_active; }

    // $XDG_CACHE_HOME/<application name>/crashes, from the names at hand now.
    static QString reportFolder();

private:
    bool m_active = false;
};
