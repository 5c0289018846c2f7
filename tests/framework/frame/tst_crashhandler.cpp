/*
 * Tests the way from a crash to a report and a restart, first across processes, then piece by
 * piece. A child started from this same binary dies by a real signal and leaves a report in its
 * cache folder; the handler starts the binary once more in report mode, which puts a note beside
 * the report. The parent checks the exit state, the report and the note, so what it learns comes
 * through the exit status and files. The other tests work in this process: lambdas stand in for
 * opening the mail draft and starting the program, and timers queued before a modal box opens give
 * its answer.
 */
#include "support/TestMain.h"

#include "framework/frame/CrashHandler.h"
#include "framework/frame/CrashReport.h"
#include "framework/frame/CrashReportPrompt.h"
#include "framework/frame/CrashTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>

// This binary plays three parts: the test itself, a child that installs the
// handler and fails as told ("--crash-child <mode>"), and the report-mode
// process the handler starts, which here records what it would ask instead of
// showing the question.

namespace {

const QString childOption = QStringLiteral("--crash-child");
// Added after the report's full name, as in "x.txt.prompt", so the note does not match the "*.txt"
// filter that counts the reports.
const QString promptSuffix = QStringLiteral(".prompt");

// The name is part of the report folder's path. With one name per mode each child gets a folder of
// its own, and the test can insist on exactly one report in it.
QString applicationNameFor(const QString &mode)
{
    return QStringLiteral("CrashProbe-") + mode;
}

// A real bus error: a mapped page whose file has been cut away.
void readBeyondMappedFile()
{
    // The file needs its full 4096 bytes first, to back the page. If a step here fails, the
    // function returns and failAs ends the process normally, which the parent reports as a missing
    // crash.
    QTemporaryFile file;
    if (!file.open() || !file.resize(4096))
        return;
    // The value read is not used; volatile keeps the compiler from dropping the access that is
    // meant to fault.
    auto *page = static_cast<volatile char *>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, int(file.handle()), 0));
    // Cutting the file to nothing leaves the mapping in place, so the address stays valid but has
    // no file content behind it. Touching it then gives SIGBUS, where an unmapped address would
    // give SIGSEGV.
    if (page == MAP_FAILED || !file.resize(0))
        return;
    (void)page[0];
}

// Control does not come back from here: a branch ends the process, throws, or falls through to
// _Exit. The exception of "terminate" passes through runCrashChild and main, neither of which
// catches it, and so ends in std::terminate.
[[noreturn]] void failAs(const QString &mode)
{
    if (mode == QLatin1String("segv"))
        CrashTest::raise(CrashTest::NullPointerAccess);
    else if (mode == QLatin1String("badpointer"))
        CrashTest::raise(CrashTest::BadPointerAccess);
    else if (mode == QLatin1String("bus"))
        readBeyondMappedFile();
    else if (mode == QLatin1String("fpe"))
        CrashTest::raise(CrashTest::DivisionByZero);
    else if (mode == QLatin1String("ill"))
        std::raise(SIGILL);
    else if (mode == QLatin1String("abort"))
        CrashTest::raise(CrashTest::Abort);
    else if (mode == QLatin1String("stack"))
        CrashTest::raise(CrashTest::StackOverflow);
    else if (mode == QLatin1String("terminate"))
        throw std::runtime_error("probe failure");
    else if (mode == QLatin1String("hugeallocation"))
        CrashTest::raise(CrashTest::HugeAllocation);
    else if (mode == QLatin1String("thread"))
        std::thread([] { CrashTest::raise(CrashTest::NullPointerAccess); }).join();
    else if (mode == QLatin1String("pool")) {
        // The failure happens in the pool's threads, so this call can return while they are still
        // running. Without the wait, _Exit could end the process with status 0 before they fail.
        CrashTest::raise(CrashTest::MultiThreadedFail);
        // The pool's tasks end the process; should they not, it ends below.
        QThreadPool::globalInstance()->waitForDone();
    }
    // _Exit runs no destructors or exit handlers. Status 0 is a normal exit, so the parent's
    // comparison with CrashExit fails instead of passing by mistake.
    std::_Exit(0); // an unknown mode, or a failure that did not end the process
}

// The application name is set before the handler is made, since the report folder depends on it.
// The handler is a local that is still alive when failAs raises the fault, because failAs does not
// return.
int runCrashChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(2);
    QCoreApplication::setApplicationName(applicationNameFor(mode));
    CrashHandler handler;
    failAs(mode);
}

// The report mode, without its box: notes the question it would show.
int runReportMode(int argc, char *argv[])
{
    // A full QApplication, because createQuestion builds a widget even though the box is not shown
    // here.
    QApplication app(argc, argv);
    const std::optional<CrashReport> report = CrashReport::fromArguments(app.arguments());
    if (!report)
        return 2;
    const CrashReportPrompt prompt(*report, QCoreApplication::applicationFilePath());
    const std::unique_ptr<QMessageBox> question(prompt.createQuestion());
    // Whole or not at all: the test reads it as soon as it is there.
    QSaveFile note(report->reportPath + promptSuffix);
    if (!note.open(QIODevice::WriteOnly))
        return 3;
    // Three lines: title, error number, and the crashed run's arguments joined by '|'. For the
    // mode "segv" they are "Crash in CrashProbe-segv", "0" and "--crash-child|segv". The test
    // splits the note at the line breaks and compares all three.
    note.write((question->windowTitle() + u'\n' + QString::number(report->error) + u'\n' + report->arguments.join(u'|'))
                   .toUtf8());
    return note.commit() ? 0 : 3;
}

// Under the sanitizers the child's deliberate faults would end it before the
// crash handler under test sees them: the undefined-behaviour checks halt at
// the null or misaligned store and the division by zero, and the address
// sanitizer's own handlers take the signals. Both let the fault through here;
// the other sanitizer options stay (a later option overrides an earlier one).
QProcessEnvironment crashChildEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps what the caller's environment already sets: "a=1" becomes "a=1:handle_segv=0:..." and
    // an unset variable gets the new options without a leading colon.
    const auto append = [&environment](const QString &variable, const QString &options) {
        const QString before = environment.value(variable);
        environment.insert(variable, before.isEmpty() ? options : before + u':' + options);
    };
    append(QStringLiteral("ASAN_OPTIONS"),
           QStringLiteral("handle_segv=0:handle_sigfpe=0:handle_sigbus=0:handle_sigill=0"));
    append(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("halt_on_error=0"));
    return environment;
}

// A file that cannot be opened reads as an empty string, so the callers' checks on the content
// fail without a separate test for the file.
QString contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Goes on handling events while it waits, returns true as soon as the file exists and false when
// the time is up.
bool waitForFile(const QString &path, int timeoutMs)
{
    return QTest::qWaitFor([&path] { return QFileInfo::exists(path); }, timeoutMs);
}

// Clicks the button with the given text of the modal box shown next.
void answerNextBox(const QString &buttonText, QString *seenTitle = nullptr, QString *seenText = nullptr)
{
    // Has to be called before the box opens: exec() blocks the caller, and the timer then fires
    // inside the box's own event loop. The captures are copies because this function has returned
    // by then, so the strings behind seenTitle and seenText must outlive the box.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr) {
            // No message box is up yet, so the attempt is queued again for the next round of the
            // event loop.
            answerNextBox(buttonText, seenTitle, seenText);
            return;
        }
        if (seenTitle)
            *seenTitle = box->windowTitle();
        if (seenText)
            *seenText = box->text();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == buttonText) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        // No button has this text. Closing the box lets exec() return, so the test fails on its
        // result instead of hanging.
        box->reject();
    });
}

} // namespace

class TestCrashHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once per row.
    void childCrashLeavesReport_data();
    void childCrashLeavesReport();
    void reportModeArgumentsRoundTrip();
    void questionHasItsButtons();
    void sendReportDraftsMailThenAsksAgain();
    void restartStartsProgramWithArguments();
    void restartAfterRepeatedCrashDropsArguments_data();
    void restartAfterRepeatedCrashDropsArguments();
    void unwrittenReportGetsWarning();
    void crashTestItems();
    void crashTestChooser();
    void secondHandlerInstallsNothing();
};

void TestCrashHandler::childCrashLeavesReport_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("signalName");
    // An empty pattern means that the row expects no particular extra line.
    QTest::addColumn<QString>("extraLine"); // a pattern

    QTest::newRow("null pointer") << "segv" << SIGSEGV << "SIGSEGV"
                                  << "Fault address: 0x0";
    QTest::newRow("bad pointer") << "badpointer" << SIGSEGV << "SIGSEGV"
                                 << "Fault address: 0x1";
    QTest::newRow("bus error") << "bus" << SIGBUS << "SIGBUS"
                               << "Fault address: 0x[0-9a-f]+";
    QTest::newRow("division by zero") << "fpe" << SIGFPE << "SIGFPE" << QString();
    QTest::newRow("illegal instruction") << "ill" << SIGILL << "SIGILL" << QString();
    QTest::newRow("abort") << "abort" << SIGABRT << "SIGABRT" << QString();
    QTest::newRow("stack overflow") << "stack" << SIGSEGV << "SIGSEGV" << QString();
    QTest::newRow("uncaught exception") << "terminate" << SIGABRT << "SIGABRT"
                                        << "Uncaught exception: probe failure";
    // The failed allocation throws, nothing catches it, and std::terminate aborts. Hence SIGABRT
    // together with the exception's text.
    QTest::newRow("huge allocation") << "hugeallocation" << SIGABRT << "SIGABRT"
                                     << "Uncaught exception: std::bad_alloc";
    QTest::newRow("other thread") << "thread" << SIGSEGV << "SIGSEGV"
                                  << "Fault address: 0x0";
}

void TestCrashHandler::childCrashLeavesReport()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, signalName);
    QFETCH(QString, extraLine);
#ifdef __SANITIZE_ADDRESS__
    if (mode == QLatin1String("hugeallocation"))
        QSKIP("AddressSanitizer's allocator ends the process itself on a huge allocation");
#endif

    const QString folder =
        KalvorTest::sandboxRoot() + QStringLiteral("/cache/") + applicationNameFor(mode) + QStringLiteral("/crashes");
    // The report's name carries whole seconds. A child started at 12:00:00.700 may be stamped
    // 12:00:00, which lies before its start; the second taken off here allows for that, and the
    // one added after the run gives the same room at the other end.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QProcess child;
    child.setProcessEnvironment(crashChildEnvironment());
    child.start(QCoreApplication::applicationFilePath(), {childOption, mode});
    QVERIFY(child.waitForStarted());
    // Has to be read while the child is running, as QProcess gives 0 once it has finished.
    const qint64 childId = child.processId();
    QVERIFY(child.waitForFinished(30000));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // On Unix QProcess reports CrashExit for a process killed by a signal and gives the signal's
    // number as the exit code. The handler therefore has to let the original signal end the
    // process after writing the report; leaving with an exit status of its own would fail here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), signal);

    // The mask covers the read, write and execute bits of owner, user, group and others, so a
    // single group or other bit fails the comparison. Qt lists the owner's rights a second time as
    // those of the current user, which is why both sets are expected. In octal this is 0700.
    QCOMPARE(QFileInfo(folder).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);
    const QStringList reports = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QCOMPARE(reports.size(), 1);

    // <version>-<yyyyMMdd>-<hhmmss>-<pid>-<thread>.txt, in local time.
    static const QRegularExpression namePattern(QStringLiteral(R"(^0\.0-(\d{8}-\d{6})-(\d+)-(\d+)\.txt$)"));
    const QRegularExpressionMatch name = namePattern.match(reports.first());
    QVERIFY2(name.hasMatch(), qPrintable(reports.first()));
    const QDateTime stamped = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd-hhmmss"));
    QVERIFY2(stamped >= before && stamped <= after, qPrintable(name.captured(1)));
    QCOMPARE(name.captured(2).toLongLong(), childId);
    const bool otherThread = mode == QLatin1String("thread") || mode == QLatin1String("pool");
    // On Linux the main thread's id equals the process id. The third number thus matches the
    // second for a fault in the main thread and differs for one raised in another thread.
    QCOMPARE(name.captured(3).toLongLong() != childId, otherThread);

    const QString path = folder + u'/' + reports.first();
    const QString report = contentOf(path);
    QVERIFY2(report.contains(QStringLiteral("\nSignal: %1 (%2)\n").arg(signal).arg(signalName)), qPrintable(report));
    QVERIFY(report.contains(QStringLiteral("Version: 0.0\n")));
    QVERIFY(report.contains(QStringLiteral("Thread: ") + name.captured(3) + u'\n'));
    // The line breaks on both sides make the pattern cover a whole line: "Fault address: 0x1" does
    // not accept "Fault address: 0x10".
    if (!extraLine.isEmpty())
        QVERIFY2(report.contains(QRegularExpression(u'\n' + extraLine + u'\n')), qPrintable(report.left(600)));
    // A backtrace of real frames, and the memory map with this program in it.
    const QString backtrace =
        report.section(QStringLiteral("\nBacktrace:\n"), 1).section(QStringLiteral("\nMemory map:\n"), 0, 0);
    // Counts the addresses in the part between the two headings, so addresses in the memory map
    // cannot make up for missing frames.
    QVERIFY2(backtrace.count(QStringLiteral("[0x")) >= 3, qPrintable(backtrace));
    QVERIFY2(backtrace.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()), qPrintable(backtrace));
    const QString maps = report.section(QStringLiteral("\nMemory map:\n"), 1);
    QVERIFY(maps.contains(QCoreApplication::applicationFilePath()));
    // Octal 0600: the report can be read and written by its owner alone.
    QCOMPARE(QFileInfo(path).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The report mode started with the report and the crashed run's arguments.
    QVERIFY(waitForFile(path + promptSuffix, 20000));
    // Error 0 goes with a report that was written. The last line shows that the crashed run's own
    // arguments went through the handler and the report mode's command line unchanged.
    const QStringList prompt = contentOf(path + promptSuffix).split(u'\n');
    QCOMPARE(prompt,
             QStringList({QStringLiteral("Crash in ") + applicationNameFor(mode), QStringLiteral("0"),
                          childOption + u'|' + mode}));
}

void TestCrashHandler::reportModeArgumentsRoundTrip()
{
    // Values that a careless split would break: the path contains " -- " with spaces, the first
    // argument is itself "--" and the second has a space.
    CrashReport report;
    report.reportPath = QStringLiteral("/tmp/r -- x.txt");
    report.applicationName = QStringLiteral("Tool");
    report.error = 13;
    report.arguments = {QStringLiteral("--"), QStringLiteral("a b.tif")};
    const QStringList line = report.toArguments(QStringLiteral("/opt/tool"));
    QVERIFY(CrashReport::isRequested(line));
    const std::optional<CrashReport> back = CrashReport::fromArguments(line);
    QVERIFY(back.has_value());
    QCOMPARE(back->reportPath, report.reportPath);
    QCOMPARE(back->applicationName, report.applicationName);
    QCOMPARE(back->error, 13);
    QCOMPARE(back->arguments, report.arguments);

    QVERIFY(!CrashReport::isRequested({QStringLiteral("/opt/tool"), QStringLiteral("image.tif")}));
    // The first seven elements, indexes 0 to 6, end with the error number and are not enough for a
    // report.
    QVERIFY(!CrashReport::fromArguments(line.mid(0, 7)).has_value());
    QStringList badNumber = line;
    // Index 6 holds the error number; text that is no number has to reject the whole line, not
    // turn into 0.
    badNumber[6] = QStringLiteral("x");
    QVERIFY(!CrashReport::fromArguments(badNumber).has_value());
}

void TestCrashHandler::questionHasItsButtons()
{
    CrashReport report;
    report.reportPath = QStringLiteral("/nowhere/report.txt");
    report.applicationName = QStringLiteral("Tool");
    const CrashReportPrompt prompt(report, QStringLiteral("/opt/tool"));
    const std::unique_ptr<QMessageBox> box(prompt.createQuestion());
    QCOMPARE(box->windowTitle(), QStringLiteral("Crash in Tool"));
    QCOMPARE(box->text(),
             QStringLiteral("An unhandled exception occurred while executing Tool.\n"
                            "Do you want to create a crash report?"));
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text());
    QCOMPARE(texts.size(), 3);
    QVERIFY(texts.contains(QStringLiteral("Send report")) && texts.contains(QStringLiteral("Quit"))
            && texts.contains(QStringLiteral("Restart")));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Send report"));
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("Quit"));

    // Shown with show(), not exec(), so the test keeps control, sends Escape itself and then reads
    // the answer from the closed box.
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    box->grab().save(QStringLiteral("crash_question.png"));
    QTest::keyClick(box.get(), Qt::Key_Escape);
    QCOMPARE(CrashReportPrompt::answerOf(*box), CrashReportPrompt::Quit);
}

void TestCrashHandler::sendReportDraftsMailThenAsksAgain()
{
    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("0.0-20260101-120000-1-1.txt"));
    QFile file(reportPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Signal: 11 (SIGSEGV)\n");
    file.close();

    CrashReport report;
    report.reportPath = reportPath;
    report.applicationName = QStringLiteral("Tool");
    CrashReportPrompt prompt(report, QStringLiteral("/opt/tool"));
    QList<QUrl> opened;
    // Takes the place of opening the draft. The answer to the second question is queued in here
    // because the first box has been answered by now; queued earlier, "Quit" could have gone to
    // the first box.
    prompt.setUrlOpener([&](const QUrl &url) {
        opened.append(url);
        answerNextBox(QStringLiteral("Quit"));
        return true;
    });
    int starts = 0;
    // Counts the call and reports success. The count must stay 0, since neither "Send report" nor
    // "Quit" starts the program.
    prompt.setProcessStarter([&](const QString &, const QStringList &) { return ++starts > 0; });

    QString title;
    answerNextBox(QStringLiteral("Send report"), &title);
    QCOMPARE(prompt.exec(), 0);
    QCOMPARE(title, QStringLiteral("Crash in Tool"));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(starts, 0);
    QVERIFY(opened.first().isLocalFile());
    QVERIFY(opened.first().toLocalFile().endsWith(QStringLiteral(".eml")));
    const QString draft = contentOf(opened.first().toLocalFile());
    // The header lines are compared with their CRLF ends, which the mail format requires.
    QVERIFY(draft.contains(QStringLiteral("To: ") + CrashReportPrompt::supportAddress + QStringLiteral("\r\n")));
    QVERIFY(draft.contains(QStringLiteral("Subject: Error report: Tool\r\n")));
    QVERIFY(draft.contains(QStringLiteral("System Info")));
    QVERIFY(draft.contains(QStringLiteral("filename=\"0.0-20260101-120000-1-1.txt\"")));
    // The report is attached in Base64. Its 21 bytes become 28 characters, short enough for a
    // single line of the mail, so the encoded text can be searched for as a whole.
    QVERIFY(draft.contains(QString::fromLatin1(QByteArray("Signal: 11 (SIGSEGV)\n").toBase64())));
}

void TestCrashHandler::restartStartsProgramWithArguments()
{
    QTemporaryDir dir;
    CrashReport report;
    report.reportPath = dir.filePath(QStringLiteral("report.txt"));
    report.applicationName = QStringLiteral("Tool");
    report.arguments = {QStringLiteral("/data/star.tif")};
    QList<QStringList> starts;
    // Makes a new prompt per call, as each crashed run gets one in a process of its own. What the
    // second prompt knows of the first restart can therefore not come from a member of the first.
    const auto prompt = [&] {
        auto result = std::make_unique<CrashReportPrompt>(report, QStringLiteral("/opt/tool"));
        result->setProcessStarter([&](const QString &program, const QStringList &arguments) {
            starts.append(QStringList{program} + arguments);
            return true;
        });
        return result;
    };

    answerNextBox(QStringLiteral("Restart"));
    QCOMPARE(prompt()->exec(), 0);
    // The restarted run crashes again at once: it is restarted without the document.
    answerNextBox(QStringLiteral("Restart"));
    QCOMPARE(prompt()->exec(), 0);
    QCOMPARE(starts,
             QList<QStringList>(
                 {{QStringLiteral("/opt/tool"), QStringLiteral("/data/star.tif")}, {QStringLiteral("/opt/tool")}}));
}

void TestCrashHandler::restartAfterRepeatedCrashDropsArguments_data()
{
    QTest::addColumn<QStringList>("restartedWith");
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<QStringList>("crashedWith");
    QTest::addColumn<QStringList>("expected");

    // The window is 60 seconds with its end excluded: at 59 the repeated arguments are dropped, at
    // 60 they are kept. Other arguments are kept even after 5 seconds, and so are the same ones
    // when the crash appears to lie before the restart.
    const QStringList a = {QStringLiteral("a.tif")};
    const QStringList b = {QStringLiteral("b.tif")};
    QTest::newRow("same arguments, soon") << a << 5 << a << QStringList();
    QTest::newRow("same arguments, just inside") << a << 59 << a << QStringList();
    QTest::newRow("same arguments, later") << a << 60 << a << a;
    QTest::newRow("other arguments") << a << 5 << b << b;
    QTest::newRow("clock went back") << a << -5 << a << a;
}

void TestCrashHandler::restartAfterRepeatedCrashDropsArguments()
{
    QFETCH(QStringList, restartedWith);
    QFETCH(int, secondsLater);
    QFETCH(QStringList, crashedWith);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const RestartGuard guard(dir.filePath(QStringLiteral("marker.json")));
    // The guard is handed its times, so a fixed one will do and the test can step 59 or 60 seconds
    // ahead without waiting.
    const QDateTime restartTime(QDate(2026, 3, 1), QTime(10, 0));
    QCOMPARE(guard.argumentsFor(crashedWith, restartTime), crashedWith); // no restart yet
    // Recorded after the first query, which has to find no marker file and return the arguments
    // unchanged.
    QVERIFY(guard.record(restartedWith, restartTime));
    QCOMPARE(guard.argumentsFor(crashedWith, restartTime.addSecs(secondsLater)), expected);
}

void TestCrashHandler::unwrittenReportGetsWarning()
{
    CrashReport report;
    report.reportPath = QStringLiteral("/nowhere/0.0-x.txt");
    report.applicationName = QStringLiteral("Tool");
    report.error = 13;
    CrashReportPrompt prompt(report, QStringLiteral("/opt/tool"));
    // One counter for both replacements: with no report written, neither a mail draft nor a
    // restart may follow the warning.
    int uses = 0;
    prompt.setUrlOpener([&](const QUrl &) { return ++uses > 0; });
    prompt.setProcessStarter([&](const QString &, const QStringList &) { return ++uses > 0; });
    QString title;
    QString text;
    answerNextBox(QStringLiteral("OK"), &title, &text);
    // An error other than 0 leads to the warning in place of the question, and exec() returns 1
    // where the answered question gives 0.
    QCOMPARE(prompt.exec(), 1);
    QCOMPARE(title, QStringLiteral("Saving minidump failed"));
    QCOMPARE(text, QStringLiteral("Failed to save dump file to '/nowhere/0.0-x.txt' (error 13)"));
    QCOMPARE(uses, 0);
}

void TestCrashHandler::crashTestItems()
{
    QCOMPARE(
        CrashTest::items(),
        QStringList({"Don't crash.", "Division by zero", "Huge allocation", "Stack overflow", "Null pointer access",
                     "Bad pointer access", "Endless loop", "Multi-threades Fail", "abort()"}));
    // Not crashing, and a cancelled chooser, return.
    CrashTest::raise(CrashTest::DontCrash);
    // -1 is what choose() returns for a cancelled dialog, so its result can be passed on without a
    // check.
    CrashTest::raise(-1);
}

void TestCrashHandler::crashTestChooser()
{
    QWidget window;
    QString title;
    QString label;
    QString preselected;
    const auto answer = [&](const QString &item) {
        // The item is copied, because the caller's temporary string is gone when the timer fires
        // inside the dialog's event loop. The three result strings are captured by reference and
        // live until the test function ends.
        QTimer::singleShot(0, [&, item] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            title = dialog->windowTitle();
            label = dialog->labelText();
            preselected = dialog->textValue();
            // An empty item stands for cancelling the dialog.
            if (item.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setTextValue(item);
            dialog->accept();
        });
    };
    answer(QStringLiteral("Endless loop"));
    QCOMPARE(CrashTest::choose(&window), int(CrashTest::EndlessLoop));
    QCOMPARE(title, QStringLiteral("How do you want the application to crash?"));
    QCOMPARE(label, QStringLiteral("How do you want the application to crash? We mean it!"));
    QCOMPARE(preselected, QStringLiteral("Don't crash."));
    answer(QString());
    QCOMPARE(CrashTest::choose(&window), -1);
}

void TestCrashHandler::secondHandlerInstallsNothing()
{
    struct sigaction before;
    // With a null new action sigaction changes nothing and only reads the present one.
    sigaction(SIGSEGV, nullptr, &before);
    {
        CrashHandler first;
        QVERIFY(first.isActive());
        CrashHandler second;
        QVERIFY(!second.isActive());
        struct sigaction during;
        sigaction(SIGSEGV, nullptr, &during);
        QVERIFY(during.sa_flags & SA_SIGINFO);
        QVERIFY(QFileInfo(CrashHandler::reportFolder()).isDir());
    }
    // Both handlers are gone here, the second destroyed before the first. Finding the earlier
    // function again shows that the active one put it back and that the inactive one left nothing
    // behind.
    struct sigaction after;
    sigaction(SIGSEGV, nullptr, &after);
    QVERIFY(after.sa_handler == before.sa_handler);
}

int main(int argc, char *argv[])
{
    // The sandbox is entered before the part is chosen, so it applies to all three. The choice is
    // made from the raw argv, ahead of any application object: a process may have just one, and
    // the crash child makes a QCoreApplication where the others make a QApplication.
    KalvorTest::enterSandbox();
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == childOption)
        return runCrashChild(argc, argv);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == CrashReport::reportOption)
        return runReportMode(argc, argv);
    QApplication app(argc, argv);
    TestCrashHandler test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashhandler.moc"
