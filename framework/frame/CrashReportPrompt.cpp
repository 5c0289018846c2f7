/*
 * Runs the dialog that follows a crash and turns the user's choice into an e-mail draft, a new
 * process or an exit code. run() parses the command line and hands over to exec(), which either
 * shows the failure warning or repeats the question until an answer other than sending ends it.
 * Opening the draft and starting the program go through two replaceable functions, so both steps
 * can run without touching the desktop. restart() consults and updates the RestartGuard marker,
 * which is how successive runs learn of each other.
 */
#include "framework/frame/CrashReportPrompt.h"

#include "framework/core/BasicsMail.h"
#include "framework/core/BasicsSystem.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <memory>

const QString CrashReportPrompt::supportAddress = QStringLiteral("support@vornak.com");

namespace {
// Dynamic property that carries the Answer on each button, so that answerOf() depends neither on
// the button texts nor on the result of QMessageBox::exec().
const char *const answerProperty = "crashReportAnswer";
}

CrashReportPrompt::CrashReportPrompt(const CrashReport &report, const QString &program)
    : m_report(report)
    , m_program(program)
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , m_startProcess([](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments, QString());
    })
{}

int CrashReportPrompt::run(const QStringList &programArguments)
{
    const std::optional<CrashReport> report = CrashReport::fromArguments(programArguments);
    if (!report)
        return 2;
    if (!report->applicationName.isEmpty())
        QCoreApplication::setApplicationName(report->applicationName);
    // The path comes from the running executable, not from the first argument, which may be
    // relative or a bare name.
    CrashReportPrompt prompt(*report, QCoreApplication::applicationFilePath());
    return prompt.exec();
}

int CrashReportPrompt::exec()
{
    if (m_report.error != 0) {
        std::unique_ptr<QMessageBox> warning(createFailureWarning());
        warning->exec();
        return 1;
    }
    // A new box is built for each round. The question returns after sending whether or not
    // sendReport() succeeded, so the user can still retry, restart or quit.
    for (;;) {
        std::unique_ptr<QMessageBox> question(createQuestion());
        question->exec();
        switch (answerOf(*question)) {
        case SendReport:
            sendReport();
            // Continues the for loop, not the switch.
            continue;
        case Restart:
            return restart() ? 0 : 1;
        // Quit and NoAnswer both end here.
        default:
            return 0;
        }
    }
}

QMessageBox *CrashReportPrompt::createQuestion() const
{
    const QString name = m_report.applicationName;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Crash in ") + name,
                                QStringLiteral("An unhandled exception occurred while executing %1.\n"
                                               "Do you want to create a crash report?")
                                    .arg(name));
    const QString texts[] = {QStringLiteral("Send report"), QStringLiteral("Quit"), QStringLiteral("Restart")};
    QPushButton *buttons[3];
    // The Answer values index both arrays, so SendReport to Restart must stay 0 to 2 and in the
    // order of the texts.
    for (int answer = SendReport; answer <= Restart; ++answer) {
        // One role for all three keeps them in this order on every desktop style.
        buttons[answer] = box->addButton(texts[answer], QMessageBox::AcceptRole);
        buttons[answer]->setProperty(answerProperty, answer);
    }
    box->setDefaultButton(buttons[SendReport]);
    // With three buttons of the same accepting role Qt finds no escape button by itself; this
    // makes Escape and closing the window count as Quit.
    box->setEscapeButton(buttons[Quit]);
    return box;
}

CrashReportPrompt::Answer CrashReportPrompt::answerOf(const QMessageBox &question)
{
    const QAbstractButton *clicked = question.clickedButton();
    if (clicked == nullptr)
        return NoAnswer;
    bool known = false;
    // A button without the property leaves known false. Without that check its 0 would read as
    // SendReport.
    const int answer = clicked->property(answerProperty).toInt(&known);
    return known ? Answer(answer) : NoAnswer;
}

QMessageBox *CrashReportPrompt::createFailureWarning() const
{
    return new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Saving minidump failed"),
        QStringLiteral("Failed to save dump file to '%1' (error %2)").arg(m_report.reportPath).arg(m_report.error),
        QMessageBox::Ok);
}

bool CrashReportPrompt::sendReport()
{
    const QString body = QStringLiteral("Please enter a description of what you did before the crash here.\n\n")
        + QStringLiteral("System Info\n") + Basics::windowsVersion();
    // The draft's URL is stored before it is opened, so lastDraft() names it even when opening
    // fails; an empty URL means there is nothing to open.
    m_lastDraft = Basics::composeEmail(supportAddress, QStringLiteral("Error report: ") + m_report.applicationName,
                                       body, {m_report.reportPath}, false);
    // The draft is a local .eml file: the desktop hands it to the mail program.
    return !m_lastDraft.isEmpty() && m_openUrl(m_lastDraft);
}

bool CrashReportPrompt::restart()
{
    const QDateTime now = QDateTime::currentDateTime();
    const RestartGuard guard(markerPath());
    const QStringList arguments = guard.argumentsFor(m_report.arguments, now);
    // The marker is written only after a successful start, with the arguments really used. If a
    // run with "a.dat" was restarted and crashes again 10 seconds later, the list here is empty,
    // and the empty list is recorded. A failed record() does not undo the restart; the next crash
    // is then judged by the older marker.
    if (!m_startProcess(m_program, arguments))
        return false;
    guard.record(arguments, now);
    return true;
}

QString CrashReportPrompt::markerPath() const
{
    // The marker lies in the report's folder, so runs find each other's marker only while their
    // reports go to the same folder.
    return QFileInfo(m_report.reportPath).absolutePath() + QStringLiteral("/last-restart.json");
}
