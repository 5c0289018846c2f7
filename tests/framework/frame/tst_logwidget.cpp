/*
 * Exercises the log view from the arrival of an entry to what the user reads. Entries come in
 * through addEntry() or through LogStream and the root logger, and the view takes them in deferred
 * batches, so the tests wait with the QTRY macros before they read the model. Changes of filter,
 * level or limit act on the rows at once and are compared without waiting. Menus and dialogs run
 * while the test's own call is still on the stack, so the code that operates them is scheduled
 * before they are opened.
 */
#include "framework/core/Logger.h"
#include "framework/frame/LogWidget.h"
#include "framework/frame/RichTextDelegate.h"
#include "framework/frame/TextEditAction.h"

#include "support/PostedWork.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"
#include "support/TestSandbox.h"
#include "support/Whenever.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QThread>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A view registered with the root logger for the lifetime of the fixture.
struct RegisteredView
{
    RegisteredView()
    {
        // A fixed size gives the tests that click, scroll or wrap a known area to work in.
        view.resize(800, 300);
        Logger::addDelegate(&view);
    }
    // The destructor's body runs before the member view is destroyed, so the logger lets go of the
    // view while it still exists.
    ~RegisteredView() { Logger::removeDelegate(&view); }

    // Rows of this test, without the offscreen platform's notices about what it
    // cannot do (raise windows, grab the keyboard), which Qt reports as warnings.
    int rows() const { return messages().size(); }
    // Takes the model's own row number, whereas rows() and messages() leave platform notices out.
    // The two agree as long as no notice stands above the row asked for.
    QString text(int row, int column = 4) const { return view.model()->index(row, column).data().toString(); }
    QStringList messages() const
    {
        QStringList texts;
        for (int row = 0; row < view.model()->rowCount(); ++row) {
            if (!isPlatformNotice(text(row)))
                texts.append(text(row));
        }
        return texts;
    }
    static bool isPlatformNotice(const QString &text) { return text.contains(u"This plugin does not support"_s); }

    LogWidget view;
};

// Runs action on the log view's context menu once it is open, then closes it.
void withContextMenu(LogWidget *view, std::function<void(QMenu *)> action)
{
    // Scheduled before the menu is opened, because the invocation below returns only once the menu
    // has closed. Callers rely on that: they pass locals by reference and read the results on the
    // next line.
    KalvorTest::whenever(
        view, [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
        [action] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            action(menu);
            // The action may have closed the menu already, as pressing Return in the filter field
            // can.
            if (menu->isVisible())
                menu->close();
        });
    QMetaObject::invokeMethod(view, "showContextMenu", Q_ARG(QPoint, QPoint(5, 5)));
}

// Looks for an exact text among the menu's own actions, without descending into submenus, and
// returns null when there is none.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Sets the filter the way a user does: through the field in the context menu, confirmed with
// Return.
void typeFilter(LogWidget *view, const QString &text)
{
    withContextMenu(view, [text](QMenu *menu) {
        auto *edit = menu->findChild<QLineEdit *>();
        QVERIFY(edit);
        // The menu opens with the current filter in the field. Selecting it makes the typed text
        // replace the old one instead of extending it.
        edit->selectAll();
        // Typing an empty string would send no key at all and leave the old filter, so clearing
        // takes a Backspace on the selection.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// Returns an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison of its lines.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Every test creates a fresh view, but the logger is shared by the whole process. A view must
// therefore be registered only for the time of its test.
class TestLogWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A default-constructed QSettings finds its storage by these two names. logToFile() reads the
    // remembered path back that way.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"Vornak"_s);
        QCoreApplication::setApplicationName(u"LogTest"_s);
    }

    void columnsAndLevelColours_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("background");
        // An invalid QColor stands for "no background": the model's empty value converts to the
        // same invalid colour, so one comparison serves all levels.
        QTest::newRow("trace") << int(Log::Trace) << u"TRACE"_s << QColor();
        QTest::newRow("info") << int(Log::Info) << u"INFO"_s << QColor();
        // An alpha of 128 is about half opaque, so the row's colour tints what lies beneath.
        QTest::newRow("warning") << int(Log::Warning) << u"WARNING"_s << QColor(255, 255, 0, 128);
        QTest::newRow("error") << int(Log::Error) << u"ERROR"_s << QColor(255, 0, 0, 128);
    }

    void columnsAndLevelColours()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        QFETCH(QColor, background);
        RegisteredView log;
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
        log.view.addEntry(time, Log::LogLevel(level), u"message"_s);
        QTRY_COMPARE(log.rows(), 1);
        QAbstractItemModel *model = log.view.model();
        QCOMPARE(model->columnCount(), 5);
        QCOMPARE(log.text(0, 0), u"05:06:07"_s);
        QCOMPARE(log.text(0, 1), QString());
        QCOMPARE(log.text(0, 2), name);
        QCOMPARE(log.text(0, 4), u"message"_s);
        // The colour belongs to the entry, so all five columns have to return it, including the
        // empty one.
        for (int column = 0; column < 5; ++column)
            QCOMPARE(model->index(0, column).data(Qt::BackgroundRole).value<QColor>(), background);
        // Row 1 lies past the only entry, and asking for it must give an invalid value.
        QVERIFY(!model->index(1, 0).data().isValid());
        QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
    }

    void workerMessagesArriveInOneBatch()
    {
        RegisteredView log;
        QThread *worker = QThread::create([] {
            LogStream(Log::Info) << "first";
            LogStream(Log::Info) << "second";
        });
        worker->start();
        // Blocks the main thread until both messages are logged. No events are handled meanwhile,
        // which is why the view still has no rows just after.
        worker->wait();
        delete worker;
        QCOMPARE(log.rows(), 0);
        QTRY_COMPARE(log.rows(), 2);
        // LogStream puts a blank behind each item, hence the trailing space in the expected texts.
        QCOMPARE(log.messages(), (QStringList{u"first "_s, u"second "_s}));
    }

    void clustering()
    {
        RegisteredView log;
        // Entries closer together than this many milliseconds leave out the time. "b" comes 500 ms
        // after "a" and is blank; "c" comes 1000 ms after "b" and 1500 ms after "a", neither of
        // which is below the limit, so it shows 12:00:01.
        log.view.setClusterThreshold(1000);
        const QDateTime start(QDate(2026, 1, 1), QTime(12, 0, 0));
        log.view.addEntry(start, Log::Info, u"a"_s);
        log.view.addEntry(start.addMSecs(500), Log::Info, u"b"_s);
        log.view.addEntry(start.addMSecs(1500), Log::Info, u"c"_s);
        log.view.addEntry(start.addMSecs(1400), Log::Info, u"earlier"_s);
        QTRY_COMPARE(log.rows(), 4);
        QCOMPARE(log.text(0, 0), u"12:00:00"_s);
        QCOMPARE(log.text(1, 0), QString());
        QCOMPARE(log.text(2, 0), u"12:00:01"_s);
        QCOMPARE(log.text(3, 0), QString()); // a negative gap counts as close
        // With a threshold of 0 the 500 ms gap no longer counts as close, and the existing row
        // shows its time without a new entry arriving.
        log.view.setClusterThreshold(0);
        QCOMPARE(log.text(1, 0), u"12:00:00"_s);
    }

    // Entries below the minimum are hidden, not dropped. Lowering the level brings "i1" back
    // between its neighbours, not at the end.
    void minimumLevelKeepsOrder()
    {
        RegisteredView log;
        log.view.setMinVisibleLogLevel(Log::Warning);
        LogStream(Log::Warning) << "w1";
        LogStream(Log::Info) << "i1";
        LogStream(Log::Error) << "e1";
        QTRY_COMPARE(log.rows(), 2);
        QCOMPARE(log.messages(), (QStringList{u"w1 "_s, u"e1 "_s}));
        log.view.setMinVisibleLogLevel(Log::Trace);
        QCOMPARE(log.messages(), (QStringList{u"w1 "_s, u"i1 "_s, u"e1 "_s}));
    }

    void levelActionsInTheContextMenu()
    {
        RegisteredView log;
        log.view.show();
        LogStream(Log::Info) << "info";
        LogStream(Log::Error) << "error";
        QTRY_COMPARE(log.rows(), 2);
        QStringList levelTexts;
        // Starts as true so that the check after the menu fails if the lambda never ran.
        bool anyChecked = true;
        withContextMenu(&log.view, [&](QMenu *menu) {
            anyChecked = false;
            for (const QString &name : {u"TRACE"_s, u"INFO"_s, u"WARNING"_s, u"ERROR"_s, u"FATAL"_s}) {
                QAction *action = menuAction(menu, name);
                QVERIFY(action);
                levelTexts.append(name);
                anyChecked = anyChecked || action->isChecked();
            }
            QVERIFY(menuAction(menu, u"Clear"_s));
            QVERIFY(menuAction(menu, u"Auto Scroll"_s)->isChecked());
            QVERIFY(menuAction(menu, u"Log to file"_s));
            menu->grab().save(QDir::currentPath() + u"/log_context_menu.png"_s);
            menuAction(menu, u"ERROR"_s)->trigger();
        });
        // A failed QVERIFY inside the lambda leaves only the lambda. Five collected names show
        // that it got through the whole loop.
        QCOMPARE(levelTexts.size(), 5);
        QVERIFY(!anyChecked); // minimum level 0 checks nothing
        QCOMPARE(log.view.minVisibleLogLevel(), Log::Error);
        QCOMPARE(log.messages(), QStringList{u"error "_s});
    }

    void patternFilterIgnoresCase()
    {
        RegisteredView log;
        log.view.show();
        LogStream(Log::Info) << "Measuring STAR one";
        LogStream(Log::Info) << "other";
        LogStream(Log::Info) << "star two";
        QTRY_COMPARE(log.rows(), 3);
        typeFilter(&log.view, u"star"_s);
        QCOMPARE(log.messages(), (QStringList{u"Measuring STAR one "_s, u"star two "_s}));
        // New messages pass the same filter.
        LogStream(Log::Info) << "no match";
        LogStream(Log::Info) << "a Star again";
        // Three rows, not four: "no match" is kept out by the filter, while "a Star again" passes
        // despite its capital.
        QTRY_COMPARE(log.rows(), 3);
        QString shownFilter;
        withContextMenu(&log.view, [&](QMenu *menu) { shownFilter = menu->findChild<QLineEdit *>()->text(); });
        QCOMPARE(shownFilter, u"star"_s);
        typeFilter(&log.view, QString());
        // All five messages are back, including the one that arrived while the filter hid it.
        QCOMPARE(log.rows(), 5);
    }

    // A lone "(" is an unfinished group and so no valid regular expression. The message contains
    // that very character, which shows that the pattern is not tried as literal text instead.
    void invalidPatternMatchesNothing()
    {
        RegisteredView log;
        LogStream(Log::Info) << "one (";
        QTRY_COMPARE(log.rows(), 1);
        typeFilter(&log.view, u"("_s);
        QCOMPARE(log.rows(), 0);
    }

    void maxEntriesKeepsTheNewest()
    {
        RegisteredView log;
        // The numbers make each message different; equal texts would fold into one row and spoil
        // the count.
        for (int i = 0; i < 150; ++i)
            log.view.addEntry(QDateTime(), Log::Info, QString::number(i));
        QTRY_COMPARE(log.rows(), 150);
        // Of the entries 0 to 149 the oldest fifty go at once, so the rows run from 50 to 149.
        log.view.setMaxEntries(100);
        QCOMPARE(log.rows(), 100);
        QCOMPARE(log.text(0), u"50"_s);
        QCOMPARE(log.text(99), u"149"_s);
        // A negative limit removes nothing further, and it does not bring back the entries already
        // discarded.
        log.view.setMaxEntries(-1);
        QCOMPARE(log.rows(), 100);
    }

    // A full log has to drop old rows by removal. A model reset would make the view lose its
    // selection and scroll position with each new line.
    void fullLogTrimsInsteadOfResetting()
    {
        RegisteredView log;
        log.view.setMaxEntries(10);
        for (int i = 0; i < 10; ++i)
            log.view.addEntry(QDateTime(), Log::Info, QString::number(i));
        QTRY_COMPARE(log.rows(), 10);
        int resets = 0;
        int removed = 0;
        // Connected after the log is full, so that the counters see only the trimming.
        connect(log.view.model(), &QAbstractItemModel::modelReset, this, [&resets] { ++resets; });
        connect(log.view.model(), &QAbstractItemModel::rowsRemoved, this,
                [&removed](const QModelIndex &, int first, int last) { removed += last - first + 1; });
        for (int i = 10; i < 13; ++i)
            log.view.addEntry(QDateTime(), Log::Info, QString::number(i));
        // The row count stays at 10 before and after, so the test waits for the newest text to
        // appear in the last row.
        QTRY_COMPARE(log.text(9), u"12"_s);
        QCOMPARE(resets, 0);
        QCOMPARE(removed, 3);
        QCOMPARE(log.rows(), 10);
        QCOMPARE(log.text(0), u"3"_s);
        // A batch larger than the limit keeps its newest entries.
        for (int i = 0; i < 25; ++i)
            log.view.addEntry(QDateTime(), Log::Info, u"b%1"_s.arg(i));
        QTRY_COMPARE(log.text(9), u"b24"_s);
        // 25 entries against a limit of 10 leave the last ten, b15 to b24.
        QCOMPARE(log.text(0), u"b15"_s);
        QCOMPARE(resets, 0);
    }

    void hiddenDockOpensOnError_data()
    {
        QTest::addColumn<bool>("showOnError");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("minimumHidesIt");
        QTest::addColumn<bool>("shown");
        QTest::newRow("error") << true << int(Log::Error) << false << true;
        QTest::newRow("warning") << true << int(Log::Warning) << false << false;
        QTest::newRow("switched off") << false << int(Log::Fatal) << false << false;
        // The minimum level filters what is listed, not what raises the dock: an error opens it
        // even though the view then shows no row.
        QTest::newRow("hidden by the minimum level") << true << int(Log::Error) << true << true;
    }

    void hiddenDockOpensOnError()
    {
        QFETCH(bool, showOnError);
        QFETCH(int, level);
        QFETCH(bool, minimumHidesIt);
        QFETCH(bool, shown);
        QMainWindow window;
        auto *view = new LogWidget;
        Logger::addDelegate(view);
        // Window, dock and view form a chain of parents, so the view goes away together with the
        // window.
        auto *dock = new QDockWidget(u"Logs"_s, &window);
        dock->setWidget(view);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.show();
        // Hidden after the window is shown: isVisible() is also false in a hidden window, so only
        // now does it tell the dock's own state.
        dock->hide();
        view->showDockOnError(showOnError);
        if (minimumHidesIt)
            view->setMinVisibleLogLevel(Log::Fatal);
        view->addEntry(QDateTime(), Log::LogLevel(level), u"problem"_s);
        // The entry is taken in a deferred batch; the dock is settled once it ran.
        QVERIFY(KalvorTest::waitForPostedWork(view));
        QCOMPARE(dock->isVisible(), shown);
        if (minimumHidesIt)
            QCOMPARE(view->model()->rowCount(), 0);
    }

    // The geometry notice is dropped. Were it kept, it would be row 0 and the count would be 2.
    // Other debug output is listed as a warning, with Qt's message type at the front of the text.
    void qtMessagesAreRouted()
    {
        RegisteredView log;
        qDebug("QWindowsWindow::setGeometry: Unable to set geometry 10x10");
        qDebug("plain debug text");
        QTRY_COMPARE(log.rows(), 1);
        QCOMPARE(log.text(0, 2), u"WARNING"_s);
        QVERIFY(log.text(0).startsWith(u"QtDebugMsg"_s));
        QVERIFY(log.text(0).contains(u"plain debug text"_s));
    }

    void logToFile()
    {
        const QString path = KalvorTest::sandboxRoot() + u"/logs/session.txt"_s;
        // Opening a file for writing does not create its directory, so the directory is made
        // beforehand.
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            // The scope closes the file before logging starts. Its old line must be gone later,
            // which shows that the log replaces the file rather than adding to it.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content\n");
        }
        RegisteredView log;
        log.view.show();
        QObject *context = &log.view;
        // Three handlers are nested, one each for the menu, the file dialog and the question about
        // replacing. Each is set up just before the step that opens its window, because that step
        // does not return until the window is closed.
        KalvorTest::whenever(
            context, [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
            [path, context] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                KalvorTest::whenever(
                    context, [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
                    [path, context] {
                        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                        QVERIFY(dialog);
                        QCOMPARE(dialog->windowTitle(), u"Select log file"_s);
                        dialog->setDirectory(QFileInfo(path).absolutePath());
                        dialog->findChild<QLineEdit *>()->setText(QFileInfo(path).fileName());
                        // The existing file is to be replaced: confirm the dialog's question.
                        KalvorTest::whenever(
                            context,
                            [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
                            [] {
                                if (auto *confirm = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                                    confirm->button(QMessageBox::Yes)->click();
                            });
                        // accept() is protected in QFileDialog but public in QDialog. The call is
                        // virtual, so the file dialog's own version still runs.
                        static_cast<QDialog *>(dialog)->accept();
                    });
                menuAction(menu, u"Log to file"_s)->trigger();
            });
        QMetaObject::invokeMethod(&log.view, "showContextMenu", Q_ARG(QPoint, QPoint(5, 5)));
        QTRY_VERIFY(log.view.isLoggingToFile());
        LogStream(Log::Warning) << "written";
        // The sigma lies outside ASCII and reads back correctly only if the file is written as
        // UTF-8.
        LogStream(Log::Info) << u"PSF \u03c3 R: 1.25 px"_s;
        // Already in the file while the sink lives: a crash or kill keeps it.
        QStringList lines = readAll(path).split(u'\n', Qt::SkipEmptyParts);
        lines.removeIf(RegisteredView::isPlatformNotice);
        // The level is padded to eight characters: "INFO" gets four blanks and "WARNING" one, so
        // that the messages line up.
        QCOMPARE(lines,
                 (QStringList{u"INFO    Logging to "_s + path + u" "_s, u"WARNING written "_s,
                              u"INFO    PSF \u03c3 R: 1.25 px "_s}));
        withContextMenu(&log.view, [](QMenu *menu) { menuAction(menu, u"Stop logging to file"_s)->trigger(); });
        QVERIFY(!log.view.isLoggingToFile());
        LogStream(Log::Info) << "not written";
        lines = readAll(path).split(u'\n', Qt::SkipEmptyParts);
        lines.removeIf(RegisteredView::isPlatformNotice);
        // The notice about stopping is the last line to reach the file; what is logged afterwards
        // is not.
        QCOMPARE(lines,
                 (QStringList{u"INFO    Logging to "_s + path + u" "_s, u"WARNING written "_s,
                              u"INFO    PSF \u03c3 R: 1.25 px "_s, u"INFO    Stopped logging to file "_s}));
        QCOMPARE(QSettings().value(u".LogWidget/.lastLogPath"_s).toString(), path);
    }

    // A row clicked stays under the pointer for a double click's time while
    // lines arrive, so that the second click opens that row; the view
    // follows the newest row afterwards.
    void doubleClickWhileLinesArrive()
    {
        RegisteredView log;
        log.view.show();
        // Sixty lines are more than a view 300 pixels high can hold, so there is something to
        // scroll.
        for (int line = 0; line < 60; ++line)
            LogStream(Log::Info) << "Line" << line;
        QTRY_COMPARE(log.rows(), 60);
        QScrollBar *bar = log.view.verticalScrollBar();
        // The view must be following the newest row before the click; otherwise a row that stays
        // in place would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // Long enough for a loaded machine to deliver the line between the
        // clicks; the clicks' own times are QTest's.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(3000);
        // The interval applies to the whole application. The guard also restores it when a failed
        // comparison returns early.
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });

        const QPoint point = log.view.viewport()->rect().center();
        const QModelIndex clicked = log.view.indexAt(point);
        // The text is remembered before more lines arrive, to be compared with what the dialog
        // shows.
        const QString message = log.view.model()->index(clicked.row(), 4).data().toString();
        QTest::mouseClick(log.view.viewport(), Qt::LeftButton, {}, point);
        LogStream(Log::Info) << "A line between the clicks";
        QTRY_COMPARE(log.rows(), 61);
        // The view would normally scroll to the new line and move another row under the pointer.
        QCOMPARE(log.view.indexAt(point).row(), clicked.row());

        QString details;
        KalvorTest::whenever(
            &log.view,
            [&log] {
                for (QDialog *dialog : log.view.window()->findChildren<QDialog *>()) {
                    // The dialog is found by its named text browser, so other dialogs of the
                    // window are not mistaken for it.
                    if (dialog->isVisible() && dialog->findChild<QTextBrowser *>(u"logDetails"_s))
                        return true;
                }
                return false;
            },
            [&log, &details] {
                for (QDialog *dialog : log.view.window()->findChildren<QDialog *>()) {
                    if (auto *browser = dialog->findChild<QTextBrowser *>(u"logDetails"_s)) {
                        details = browser->toPlainText();
                        dialog->close();
                    }
                }
            });
        QTest::mouseDClick(log.view.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(log.view.viewport(), Qt::LeftButton, {}, point);
        QTRY_COMPARE(details, message);
        // Following resumes only after the double-click time, which was raised to 3 seconds above,
        // so the wait gets more than the macro's usual five.
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 15000);
        const QModelIndex newest = log.view.model()->index(log.view.model()->rowCount() - 1, 4);
        QVERIFY(log.view.viewport()->rect().contains(log.view.visualRect(newest)));
    }

    // A message longer than the view is wide is shown whole: wrapped at the
    // view's edge into a row as tall as its lines, plain or rich, and
    // wrapped again when the view narrows. Checked by the font's metrics,
    // not by pixels.
    void longMessageWrapsWhole_data()
    {
        QTest::addColumn<bool>("rich");
        QTest::newRow("plain") << false;
        QTest::newRow("rich") << true;
    }

    void longMessageWrapsWhole()
    {
        QFETCH(bool, rich);
        RegisteredView log;
        log.view.resize(420, 300);
        log.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log.view));
        const QString advice = u"Take at most 31 rings."_s;
        const QString words = u"A star lies around (120.30, 99.60), but these rings cannot measure it: the base "
                              u"ring lies past the star's rim at 60 pixels on its short side. Nothing measured. "_s
            + advice;
        if (rich) {
            // While this object lives, messages from LogStream are marked as rich text. Its scope
            // ends with the branch.
            RichLogText marked;
            LogStream(Log::Warning) << QString(words).replace(advice, u"<b>"_s + advice + u"</b>"_s);
        } else {
            LogStream(Log::Warning) << words;
        }
        QTRY_COMPARE(log.rows(), 1);
        const QModelIndex message = log.view.model()->index(0, 4);
        const QFontMetrics metrics(log.view.font());
        // Item views draw their text inside the style's focus margin plus one pixel on either
        // side, so the text has twice this less than the column's width.
        const int margin = log.view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &log.view) + 1;
        QString seen;
        // Holds when the column ends inside the view, the longest line fits the column, the row is
        // as tall as the wrapped text, and that text takes at least two lines. Without the last
        // condition a message that never wrapped would pass too.
        const auto whole = [&] {
            const int width = log.view.columnWidth(4);
            const int right = log.view.header()->sectionViewportPosition(4) + width;
            // The great height leaves the rectangle open below, so only the width decides where
            // lines break.
            const QRect wrapped =
                metrics.boundingRect(QRect(0, 0, width - 2 * margin, 100000), Qt::TextWordWrap, words);
            const QRect row = log.view.visualRect(message);
            // Rewritten at each attempt, so a failure reports the sizes last measured.
            seen =
                u"a row %1 px high for %2 px of text %3 px wide, its column ending at %4 of %5 px"_s.arg(row.height())
                    .arg(wrapped.height())
                    .arg(wrapped.width())
                    .arg(right)
                    .arg(log.view.viewport()->width());
            return right <= log.view.viewport()->width() && wrapped.width() <= width - 2 * margin
                && row.height() >= wrapped.height() && wrapped.height() >= 2 * metrics.height();
        };
        QTRY_VERIFY2(whole(), qPrintable(seen));
        const int wide = log.view.visualRect(message).height();
        log.view.grab().save(QDir::currentPath() + u"/log_wrapped_%1.png"_s.arg(rich ? u"rich"_s : u"plain"_s));
        log.view.resize(340, 300);
        // The same words need more lines in 340 pixels than in 420, so waiting for a taller row
        // makes sure that the new layout is in place before it is checked.
        QTRY_VERIFY(log.view.visualRect(message).height() > wide);
        QTRY_VERIFY2(whole(), qPrintable(seen));
        log.view.grab().save(QDir::currentPath() + u"/log_wrapped_%1_narrow.png"_s.arg(rich ? u"rich"_s : u"plain"_s));
    }

    // A message that repeats one of the last rows folds into it, which says
    // how often it came, also when messages alternate (the warnings of a
    // scan's candidates); the same text at another level, or farther back
    // than a few rows, keeps a row of its own. A filter folds the rows it
    // brings together.
    void repeatsFoldIntoOneRow()
    {
        RegisteredView log;
        for (int candidate = 0; candidate < 3; ++candidate) {
            log.view.addEntry(QDateTime(), Log::Warning, u"The Gaussian fit failed"_s);
            log.view.addEntry(QDateTime(), Log::Warning, u"PSF sigma not measured"_s);
        }
        log.view.addEntry(QDateTime(), Log::Info, u"The Gaussian fit failed"_s);
        log.view.addEntry(QDateTime(), Log::Warning, u"Take at most 31 rings"_s);
        // Seven warnings and one info entry make four rows: the alternating pairs fold three times
        // each, the info line stays apart for its level, and the last warning is new.
        QTRY_COMPARE(log.rows(), 4);
        QCOMPARE(log.messages(),
                 (QStringList{u"The Gaussian fit failed (3 times)"_s, u"PSF sigma not measured (3 times)"_s,
                              u"The Gaussian fit failed"_s, u"Take at most 31 rings"_s}));
        // Later batches count on.
        log.view.addEntry(QDateTime(), Log::Warning, u"PSF sigma not measured"_s);
        // The repeated text is found in the third row from the end, so folding reaches past the
        // newest row.
        QTRY_COMPARE(log.messages().at(1), u"PSF sigma not measured (4 times)"_s);
        for (int line = 0; line < 10; ++line)
            log.view.addEntry(QDateTime(), Log::Info, u"line %1"_s.arg(line));
        log.view.addEntry(QDateTime(), Log::Warning, u"Take at most 31 rings"_s);
        // Four rows and ten lines make 14. The earlier "Take at most" lies ten rows back, too far
        // to fold into, so its repeat becomes the fifteenth.
        QTRY_COMPARE(log.rows(), 15);
        QCOMPARE(log.messages().last(), u"Take at most 31 rings"_s);
        log.view.show();
        typeFilter(&log.view, u"sigma"_s);
        QCOMPARE(log.messages(), QStringList{u"PSF sigma not measured (4 times)"_s});
        log.view.addEntry(QDateTime(), Log::Warning, u"PSF sigma not measured"_s);
        QTRY_COMPARE(log.messages(), QStringList{u"PSF sigma not measured (5 times)"_s});
        typeFilter(&log.view, QString());
        // Without the filter the last repeat is again far from the first ones and has a row of its
        // own: 15 + 1 = 16, with counts of 4 and 1.
        QCOMPARE(log.rows(), 16);
        QCOMPARE(log.messages().at(1), u"PSF sigma not measured (4 times)"_s);
        QCOMPARE(log.messages().last(), u"PSF sigma not measured"_s);
        typeFilter(&log.view, u"sigma"_s);
        // Filtering puts the two rows next to each other, and their counts add up: 4 + 1 = 5.
        QCOMPARE(log.messages(), QStringList{u"PSF sigma not measured (5 times)"_s});
    }

    void hostileFileNameShowsAsText()
    {
        RegisteredView log;
        log.view.show();
        // A file name that is itself valid markup. Treated as rich text it would shrink to "x.png"
        // with a link, so each place that shows it is checked for the full characters.
        const QString name = u"<a href=\"execute:///bin/sh\">x</a>.png"_s;
        LogStream(Log::Info) << "Processing" << name;
        {
            RichLogText rich;
            LogStream(Log::Info) << "Help -> <b>F1</b>";
        }
        QTRY_COMPARE(log.rows(), 2);
        const QModelIndex hostile = log.view.model()->index(0, 4);
        QCOMPARE(hostile.data().toString(), u"Processing "_s + name + u" "_s);
        QCOMPARE(hostile.data(RichTextDelegate::RichTextRole).toBool(), false);
        QCOMPARE(log.view.model()->index(1, 4).data(RichTextDelegate::RichTextRole).toBool(), true);

        // Measured as plain text: the markup counts, as it is shown.
        QAbstractItemDelegate *delegate = log.view.itemDelegateForColumn(4);
        QStyledItemDelegate plain;
        QStyleOptionViewItem option;
        option.initFrom(&log.view);
        // The stock delegate knows nothing of rich text, so an equal size means that the tags were
        // measured as ordinary letters.
        QCOMPARE(delegate->sizeHint(option, hostile), plain.sizeHint(option, hostile));

        // The row's tool tip escapes it.
        const QRect rect = log.view.visualRect(hostile);
        QTest::mouseMove(log.view.viewport(), rect.center());
        QMouseEvent move(QEvent::MouseMove, rect.center(), log.view.viewport()->mapToGlobal(rect.center()),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Sent directly, the event is handled before the call returns, and the tool tip can be
        // read on the next line.
        QApplication::sendEvent(log.view.viewport(), &move);
        QVERIFY(log.view.toolTip().contains(u"&lt;a href="_s));
        QVERIFY(!log.view.toolTip().contains(u"<a href"_s));

        // The details dialog shows it as text as well.
        QString details;
        KalvorTest::whenever(
            &log.view, [] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()) != nullptr; },
            [&details] {
                auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                // toPlainText() drops tags that were parsed as HTML. Only text inserted as plain
                // gives back the whole name.
                details = dialog->findChild<QTextBrowser *>()->toPlainText();
                dialog->grab().save(QDir::currentPath() + u"/log_details_hostile.png"_s);
                dialog->reject();
            });
        QMetaObject::invokeMethod(&log.view, "onItemDoubleClicked", Q_ARG(QModelIndex, hostile));
        QTRY_COMPARE(details, hostile.data().toString());
        log.view.grab().save(QDir::currentPath() + u"/log_hostile_name.png"_s);
    }

    // The counterpart for marked messages: the tags and the address must not count, so the link
    // measures the same as the bare words "see docs".
    void richTextSizeIsThatOfItsText()
    {
        RegisteredView log;
        {
            RichLogText rich;
            LogStream(Log::Info) << "see <a href=\"https://example.org\">docs</a>";
        }
        LogStream(Log::Info) << "see docs";
        QTRY_COMPARE(log.rows(), 2);
        QAbstractItemDelegate *delegate = log.view.itemDelegateForColumn(4);
        QStyleOptionViewItem option;
        option.initFrom(&log.view);
        const QSize rich = delegate->sizeHint(option, log.view.model()->index(0, 4));
        const QSize plain = delegate->sizeHint(option, log.view.model()->index(1, 4));
        QCOMPARE(rich, plain);
    }

    // Links in a log message may come from outside text. The three rows name schemes that could
    // start a program or run a script, and openLogLink() must return false for them.
    void linkSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("execute") << u"execute:///bin/sh"_s << false;
        QTest::newRow("file") << u"file:///bin/sh"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    }

    void linkSchemes()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(openLogLink(QUrl(url)), allowed);
    }

    // Logging in a long step lets the view refresh itself from inside the logging call. It must
    // not run other timers or queued calls there, as these could change state in the middle of the
    // step.
    void pumpRunsNoOtherCode()
    {
        RegisteredView log;
        QMainWindow window;
        window.setCentralWidget(&log.view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool timerFired = false;
        bool queuedCallRan = false;
        // Both are due at once, so any general handling of events during the loop below would run
        // them.
        QTimer::singleShot(0, this, [&timerFired] { timerFired = true; });
        QMetaObject::invokeMethod(
            this, [&queuedCallRan] { queuedCallRan = true; }, Qt::QueuedConnection);
        int rowsSeenInside = 0;
        for (int i = 0; i < 20; ++i) {
            LogStream(Log::Info) << "step" << i;
            // Twenty pauses of 12 ms make a step of about 240 ms during which the event loop never
            // gets control. Rows seen here can only come from the logging calls.
            QThread::msleep(12);
            rowsSeenInside = log.rows();
        }
        // The view showed its own entries while the step ran ...
        QVERIFY2(rowsSeenInside > 0, "the log view did not update during the step");
        // ... but nothing else ran inside the logging calls.
        QVERIFY(!timerFired);
        QVERIFY(!queuedCallRan);
        // Now the event loop runs, which proves that the timer was merely held back and not lost.
        QTRY_VERIFY(timerFired);
        QVERIFY(queuedCallRan);
        QTRY_COMPARE(log.rows(), 20);
        // The window is destroyed before the fixture and would delete its central widget, but the
        // view is a member of the fixture. Taking it out returns the ownership.
        window.takeCentralWidget();
    }

    void textEditAction()
    {
        QMenu menu;
        TextEditAction action(u"Filter:"_s, u"abc"_s, &menu);
        menu.addAction(&action);
        QSignalSpy changed(&action, &TextEditAction::filterChanged);
        QSignalSpy enter(&action, &TextEditAction::enterPressed);
        // popup() returns at once, so the test can go on using the open menu.
        menu.popup(QPoint(0, 0));
        auto *edit = menu.findChild<QLineEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->text(), u"abc"_s);
        QCOMPARE(edit->placeholderText(), u"<filter>"_s);
        edit->setFocus();
        // Gaining focus selects the preset text, so the first key typed replaces "abc" and the
        // field ends as "xy".
        QTRY_COMPARE(edit->selectedText(), u"abc"_s);
        QTest::keyClicks(edit, u"xy"_s);
        // One signal per key, for "x" and then "xy"; replacing the selection does not send an
        // extra one for an empty field.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().first().toString(), u"xy"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(enter.size(), 2); // press and release
        QCOMPARE(edit->text(), u"xy"_s);
        menu.close();
    }
};

KALVOR_TEST_MAIN(TestLogWidget)
#include "tst_logwidget.moc"
