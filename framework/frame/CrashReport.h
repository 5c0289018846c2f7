#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The command line by which a crashed process starts the program again in
// report mode (CrashHandler.h writes it, ZelMainWindow::showMainWindow reads it):
//
//   <program> --crash-report <report path> --crash-application <name>
//             --crash-error <errno, 0 when the report was written> -- <arguments of the crashed run>
//
// A window with the crash-handler feature checks isRequested() on its
// arguments when it is to be shown, and then runs CrashReportPrompt
// (CrashReportPrompt.h) instead.
struct CrashReport
{
    QString reportPath;
    QString applicationName;
    // errno of the failed report file, 0 when the report exists.
    int error = 0;
    // The crashed run's arguments, without the program path.
    QStringList arguments;

    static const QString reportOption;
    static const QString applicationOption;
    static const QString errorOption;

    static bool isRequested(const QStringList &programArguments);
    // The request of a report-mode command line (the program path first); none
    // when the arguments are no complete request.
    static std::optional<CrashReport> fromArguments(const QStringList &programArguments);
    // The command line that starts program in report mode for this report.
    QStringList toArguments(const QString &program) const;
};

// Keeps a crash and its restart from turning into a loop: it remembers, in a
// small file beside the reports, when the program was last restarted and with
// which arguments. A crash shortly after a restart with the same arguments gets
// a restart without them (most likely a document that crashes the program).
class RestartGuard
{
public:
    // A crash within this many seconds after a restart counts as a repeat.
    static constexpr qint64 repeatWindowSeconds = 60;

    explicit RestartGuard(const QString &markerPath);

    // The arguments to restart with after a crash of a run started with these.
    QStringList argumentsFor(const QStringList &crashedArguments, const QDateTime &now) const;
    // Notes a restart with these arguments; false when the note could not be written.
    bool record(const QStringList &restartArguments, const QDateTime &now) const;

private:
    QString m_markerPath;
};
