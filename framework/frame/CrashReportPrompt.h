#pragma once

#include "framework/frame/CrashReport.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QMessageBox;

// The report mode of a program whose previous run crashed (CrashHandler.h):
// asks "Send report", "Quit" or "Restart" about the report the crashed run
// left. "Send report" prepares an unsent e-mail with the report attached and
// hands it to the desktop's mail program, then asks again; "Restart" starts the
// program with the crashed run's arguments (without them when the run was
// itself a restart that crashed again at once, see RestartGuard). A report that
// could not be written gets a warning instead of the question.
//
// GUI thread; needs a QApplication.
class CrashReportPrompt
{
public:
    enum Answer {
        NoAnswer = -1,
        SendReport = 0,
        Quit = 1,
        Restart = 2,
    };

    // The address the report drafts go to.
    static const QString supportAddress;

    CrashReportPrompt(const CrashReport &report, const QString &program);

    // The report mode of a program started with a report-mode command line
    // (CrashReport::isRequested): runs the prompt for it and returns the exit
    // code; 2 for an incomplete command line.
    static int run(const QStringList &programArguments);

    // The whole report mode: warning or question loop. Returns the process's
    // exit code.
    int exec();

    // The question box, built but not shown (the caller owns it), and its answer.
    QMessageBox *createQuestion() const;
    static Answer answerOf(const QMessageBox &question);
    // The warning about a report that could not be written (the caller owns it).
    QMessageBox *createFailureWarning() const;

    // Writes the e-mail draft and opens it; false when either failed.
    bool sendReport();
    // Starts the program again; false when it could not be started.
    bool restart();

    // Seams of the desktop: how a draft is opened and how a program is started
    // detached (defaults: QDesktopServices::openUrl, QProcess::startDetached).
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }
    void setProcessStarter(std::function<bool(const QString &, const QStringList &)> starter)
    {
        m_startProcess = std::move(starter);
    }

    // The draft of the last sendReport().
    QUrl lastDraft() const { return m_lastDraft; }

private:
    QString markerPath() const;

    CrashReport m_report;
    QString m_program;
    QUrl m_lastDraft;
    std::function<bool(const QUrl &)> m_openUrl;
    std::function<bool(const QString &, const QStringList &)> m_startProcess;
};
