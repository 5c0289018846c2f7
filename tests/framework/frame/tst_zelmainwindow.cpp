/*
 * Checks a main window whose menus, tool bar, docks and actions depend on a set of feature bits
 * passed to its constructor. A typical test builds a FrameTestWindow with some bits, triggers
 * actions found by menu position, and compares the window, the stored settings or the
 * application's palette. Style, palette and settings are shared by the whole process, so init()
 * resets state before each test and the theme tests switch back at their end. Where a modal dialog
 * is expected, its handler is registered before the call that opens it, because that call blocks.
 */
#include "FrameTestWindow.h"
#include "framework/core/Logger.h"
#include "framework/frame/CrashReport.h"
#include "framework/frame/LogWidget.h"

#include "support/PostedWork.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUndoCommand>
#include <QUndoStack>

using namespace Qt::StringLiterals;

namespace {

// Calls that reach a derived window's slot after its destructor ran.
int lateSlotCalls = 0;
// Kept outside the window so that it can still be read once the derived part of the object has
// been destroyed.
bool recordingWindowGone = false;

// Wires a child of the frame to a slot of its own, as derived windows do.
class UndoRecordingWindow : public FrameTestWindow
{
public:
    // The 0x800 bit is what creates the undo stack; without it findChild() would have nothing to
    // connect.
    UndoRecordingWindow()
        : FrameTestWindow(0x800)
    {
        recordingWindowGone = false;
        connect(findChild<QUndoStack *>(), &QUndoStack::indexChanged, this, &UndoRecordingWindow::noteIndex);
    }
    // This body runs before the base class destructors, and so before the child objects are
    // destroyed. A signal sent by the stack during that later stage therefore finds the flag set.
    ~UndoRecordingWindow() override { recordingWindowGone = true; }

    // Calls during the window's normal life are ignored; only those arriving after the destructor
    // body count.
    void noteIndex(int)
    {
        if (recordingWindowGone)
            ++lateSlotCalls;
    }
};

// Ampersands that mark keyboard shortcuts are removed before comparing, so "&Quit" matches "Quit".
// Returns null when no button fits, which the caller has to handle.
QAbstractButton *buttonWithText(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text().remove(u'&') == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestZelMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { FrameTest::resetProcessState(); }

    // A "-" in the expected lists stands for a separator. Separators stay even when the group
    // between them is empty, which is why two can follow each other, as in the row without
    // features.
    void fileMenu_data()
    {
        QTest::addColumn<int>("features");
        QTest::addColumn<QStringList>("fileMenu");
        QTest::addColumn<QStringList>("toolBar");
        QTest::newRow("none") << 0 << QStringList{u"-"_s, u"-"_s, u"&Exit"_s} << QStringList();
        QTest::newRow("default 0x19") << 0x19 << QStringList{u"&Open File"_s, u"-"_s, u"Open recent"_s, u"-"_s,
                                                             u"&Settings"_s,  u"-"_s, u"-"_s,           u"&Exit"_s}
                                      << QStringList{u"Open"_s};
        // 0x459 is 0x19 with 0x440 added, and those extra bits must leave both the File menu and
        // the tool bar unchanged.
        QTest::newRow("application 0x459")
            << 0x459 << QStringList{u"&Open File"_s, u"-"_s, u"Open recent"_s, u"-"_s,
                                    u"&Settings"_s,  u"-"_s, u"-"_s,           u"&Exit"_s}
            << QStringList{u"Open"_s};
        // Save As and the recent files appear in the menu only; the tool bar gets New, Open and
        // Save.
        QTest::newRow("new, open, save") << (0x200 | 0x1 | 0x2) << QStringList{u"&New"_s,       u"&Open File"_s,
                                                                               u"&Save File"_s, u"&Save File As"_s,
                                                                               u"-"_s,          u"Open recent"_s,
                                                                               u"-"_s,          u"-"_s,
                                                                               u"&Exit"_s}
                                         << QStringList{u"&New"_s, u"Open"_s, u"&Save File"_s};
        // Adding 0x4 to the open and save bits changes the wording, for example from "&Open File"
        // to "&Open", while the order stays.
        QTest::newRow("folder mode") << (0x4 | 0x1 | 0x2)
                                     << QStringList{u"&Open"_s,       u"&Save"_s, u"&Save as"_s, u"-"_s,
                                                    u"Open recent"_s, u"-"_s,     u"-"_s,        u"&Exit"_s}
                                     << QStringList{u"Open"_s, u"&Save"_s};
    }

    void fileMenu()
    {
        QFETCH(int, features);
        QFETCH(QStringList, fileMenu);
        QFETCH(QStringList, toolBar);
        FrameTestWindow window(features);
        QCOMPARE(FrameTest::actionTexts(window.menu(u"&File"_s)), fileMenu);
        // Without actions there must be no tool bar at all, not just an empty one, so the accessor
        // and the child search are both checked.
        if (toolBar.isEmpty()) {
            QVERIFY(!window.toolBar());
            QVERIFY(window.findChildren<QToolBar *>().isEmpty());
        } else {
            QCOMPARE(FrameTest::actionTexts(window.toolBar()), toolBar);
        }
        QStringList bar;
        for (QAction *action : window.menuBar()->actions())
            bar.append(action->text());
        // The five top-level menus exist in this order for each feature set tested here, even
        // where a menu has no content.
        QCOMPARE(bar, (QStringList{u"&File"_s, u"&Edit"_s, u"&View"_s, u"&Window"_s, u"?"_s}));
    }

    void featureSetNoneHasOnlyExit()
    {
        FrameTestWindow window(0);
        QCOMPARE(window.windowTitle(), QString());
        // The menus themselves exist, so a derived window could still fill them; they just have no
        // entries.
        QVERIFY(window.menu(u"&Edit"_s)->isEmpty());
        QVERIFY(window.menu(u"?"_s)->isEmpty());
        QVERIFY(!window.log());
        QVERIFY(window.findChildren<QDockWidget *>().isEmpty());
        QCOMPARE(window.actions().size(), 0);
    }

    void applicationFeatureSet()
    {
        FrameTestWindow window(0x459);
        QVERIFY(window.log());
        auto *dock = window.findChild<QDockWidget *>(u"Logs"_s);
        QVERIFY(dock);
        // The dock is created hidden. errorOpensTheLogDock() covers what makes it appear.
        QVERIFY(dock->isHidden());
        QCOMPARE(dock->widget(), window.log());
        QCOMPARE(window.actions().size(), 1); // the dock's toggle action
        QCOMPARE(window.actions().first()->toolTip(), u"Logs"_s);
        QVERIFY(window.acceptDrops());
        QVERIFY(window.menu(u"?"_s)->isEmpty());
        QVERIFY(window.menu(u"&Edit"_s)->isEmpty());
        QCOMPARE(QCoreApplication::organizationName(), u"Vornak"_s);
        QCOMPARE(QCoreApplication::applicationName(), u"FrameTest"_s);
        // The limit is counted in megabytes and holds for the whole process, not just for this
        // window.
        QCOMPARE(QImageReader::allocationLimit(), 1024);
    }

    void saveFeatures_data()
    {
        QTest::addColumn<int>("features");
        QTest::addColumn<bool>("saveEnabled");
        QTest::addColumn<QString>("title");
        // "[*]" is Qt's placeholder for the modified mark: it shows as an asterisk while the
        // window is modified and is otherwise left out of the displayed title.
        QTest::newRow("save") << 0x2 << true << u"[*]"_s;
        // With 0x100 added, Save starts disabled and becomes available once the window is marked
        // as modified.
        QTest::newRow("save only when modified") << (0x2 | 0x100) << false << u"[*]"_s;
        QTest::newRow("save with new file") << (0x2 | 0x200) << true << QString();
    }

    void saveFeatures()
    {
        QFETCH(int, features);
        QFETCH(bool, saveEnabled);
        QFETCH(QString, title);
        {
            // Plants a path as if left by an earlier run. The block ends the QSettings object
            // before the window is built, and the constructor is expected to remove the key.
            QSettings settings;
            settings.setValue(u".lastSaveFile"_s, u"/tmp/old.dat"_s);
        }
        FrameTestWindow window(features);
        QCOMPARE(window.saveFileAction()->isEnabled(), saveEnabled);
        QCOMPARE(window.windowTitle(), title);
        QVERIFY(!QSettings().contains(u".lastSaveFile"_s));
        // For 0x102 this is the step that enables the action; in the other two rows it must simply
        // stay enabled.
        window.setWindowModified(true);
        QVERIFY(window.saveFileAction()->isEnabled());
    }

    void editMenu_data()
    {
        QTest::addColumn<int>("features");
        QTest::addColumn<QStringList>("editMenu");
        QTest::newRow("edit actions") << 0x20 << QStringList{u"Copy"_s, u"Cut"_s, u"Paste"_s};
        QTest::newRow("undo stack") << 0x800 << QStringList{u"Undo"_s, u"Redo"_s};
        // The separator appears only when both groups are present, and the undo group comes first.
        QTest::newRow("both") << (0x20 | 0x800)
                              << QStringList{u"Undo"_s, u"Redo"_s, u"-"_s, u"Copy"_s, u"Cut"_s, u"Paste"_s};
    }

    void editMenu()
    {
        QFETCH(int, features);
        QFETCH(QStringList, editMenu);
        FrameTestWindow window(features);
        QCOMPARE(FrameTest::actionTexts(window.menu(u"&Edit"_s)), editMenu);
    }

    void undoTexts()
    {
        FrameTestWindow window(0x800);
        auto *stack = window.findChild<QUndoStack *>();
        QVERIFY(stack);
        // Position 0 is Undo and position 1 is Redo, as the "undo stack" row of editMenu_data()
        // shows.
        QAction *undo = window.menu(u"&Edit"_s)->actions().at(0);
        QVERIFY(!undo->isEnabled());
        auto *command = new QUndoCommand(u"Move"_s);
        // The stack takes ownership of the command, so nothing is deleted here.
        stack->push(command);
        QVERIFY(undo->isEnabled());
        // The action's text follows the command on top of the stack; after undo() the same name
        // moves over to the Redo action.
        QCOMPARE(undo->text(), u"Undo Move"_s);
        stack->undo();
        QCOMPARE(window.menu(u"&Edit"_s)->actions().at(1)->text(), u"Redo Move"_s);
        QVERIFY(window.findChild<QDockWidget *>(u"Protocol"_s));
    }

    void childSignalsStopWithTheWindow()
    {
        lateSlotCalls = 0;
        {
            UndoRecordingWindow window;
            // A stack with a command clears itself, signalling, when it is destroyed.
            window.findChild<QUndoStack *>()->push(new QUndoCommand(u"Move"_s));
        }
        // The push above also reached noteIndex(), but while the window was alive, so it was not
        // counted. Anything above 0 would come from the window's destruction.
        QCOMPARE(lateSlotCalls, 0);
    }

    void fullScreenCentralWidgetGoesWithTheWindow()
    {
        // QPointer turns null when the label is deleted, so it can be tested after the block
        // without touching freed memory.
        QPointer<QLabel> central = new QLabel(u"central"_s);
        {
            FrameTestWindow window(0x459 | 0x4000);
            window.setCentralWidget(central);
            window.showMainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.fullScreen()->trigger();
            // The block ends while the label is still a window of its own, so destruction is
            // tested without returning from full screen first.
            QVERIFY(central->isWindow());
        }
        QVERIFY2(!central, "the central widget outlived its window");
    }

    // The crash handler restarts the program with a report-mode command line:
    // the frame asks about the report instead of showing the window, and the
    // program's event loop ends with the answer's exit code.
    void crashReportModeAsksInsteadOfShowing_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("exitCode");
        // An error of 0 means the report exists, so the user is asked a question, and choosing
        // Quit ends with code 0.
        QTest::newRow("report written, quit")
            << 0 << u"Quit"_s << u"Crash in FrameTest"_s
            << u"An unhandled exception occurred while executing FrameTest.\nDo you want to create a crash report?"_s
            << 0;
        // A non-zero error leaves nothing to ask about, so there is only a message, and the
        // program ends with code 1. The test fills in %1 with the report path, which is known only
        // at run time.
        QTest::newRow("report not written")
            << 13 << u"OK"_s << u"Saving minidump failed"_s << u"Failed to save dump file to '%1' (error 13)"_s << 1;
    }

    void crashReportModeAsksInsteadOfShowing()
    {
        QFETCH(int, error);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, exitCode);
        CrashReport report;
        report.reportPath = FrameTest::touch(KalvorTest::sandboxRoot() + u"/crashes/0.0-report.txt"_s);
        report.applicationName = u"FrameTest"_s;
        report.error = error;
        // This file is passed along with the report, yet the window must not open it; the check on
        // window.opened further down relies on it being here.
        report.arguments = {FrameTest::touch(KalvorTest::sandboxRoot() + u"/files/crashing.tif"_s)};
        FrameTestWindow window(0x459 | 0x10000, report.toArguments(u"kalvor"_s));

        QString seenTitle;
        QString seenText;
        // Starts as true so that the check below fails if the handler never runs.
        bool windowShownDuringPrompt = true;
        FrameTest::answerModal<QMessageBox>([&](QMessageBox *box) {
            seenTitle = box->windowTitle();
            seenText = box->text();
            windowShownDuringPrompt = window.isVisible();
            // If the expected button is missing, the box is rejected instead, so the modal loop
            // still ends and the test can go on to its comparisons.
            QAbstractButton *answer = buttonWithText(box, button);
            if (answer)
                QTest::mouseClick(answer, Qt::LeftButton);
            else
                box->reject();
        });
        window.showMainWindow();
        QCOMPARE(seenTitle, title);
        // seenText was copied inside the handler, as the box need not exist any longer at this
        // point.
        QCOMPARE(seenText, text.arg(report.reportPath));
        QVERIFY(!windowShownDuringPrompt);
        QVERIFY(!window.isVisible());
        QVERIFY2(window.opened.isEmpty(), qPrintable(window.opened.join(u", "_s)));

        // What main() does next: its event loop ends at once, with the prompt's code.
        QTimer failSafe;
        failSafe.setSingleShot(true);
        // -100 differs from both expected codes, so a loop that does not end by itself gives a
        // failed comparison after 20 seconds instead of a hanging test.
        connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(-100); });
        failSafe.start(20000);
        // An exit requested before exec() starts would have no effect. The window therefore has to
        // deliver the code once the loop is running.
        QCOMPARE(QCoreApplication::exec(), exitCode);
        QVERIFY(!window.isVisible());
    }

    void helpMenu()
    {
        FrameTestWindow window(0x80);
        // Third-party licences must stay first, because licencePage() opens the page through the
        // first action of this menu.
        QCOMPARE(FrameTest::actionTexts(window.menu(u"?"_s)),
                 (QStringList{u"&Third Party Licenses"_s, u"-"_s, u"About &Qt"_s, u"&About FrameTest"_s}));
    }

    void menuVisibilityFollowsContent()
    {
        FrameTestWindow window(0x20);
        window.showMainWindow();
        QVERIFY(window.menu(u"&Edit"_s)->menuAction()->isVisible());
        // Nothing was added to View, so its entry in the menu bar is hidden once the window is
        // shown through showMainWindow().
        QVERIFY(!window.menu(u"&View"_s)->menuAction()->isVisible());
        QVERIFY(window.menu(u"&File"_s)->menuAction()->isVisible());
        // The ? menu stays visible although this window lacks the 0x80 bit that fills it in
        // helpMenu().
        QVERIFY(window.menu(u"?"_s)->menuAction()->isVisible());
    }

    void windowMenuAtFirstShow()
    {
        FrameTestWindow window(0x459 | 0x8000);
        // The contents are read only after showMainWindow(), since the dock and tool bar entries
        // are expected at the first show.
        window.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(FrameTest::actionTexts(window.menu(u"&Window"_s)),
                 (QStringList{u"Dock Windows"_s, u"Logs"_s, u"Show Log on Error"_s, u"-"_s, u"Toolbars"_s, u"File"_s,
                              u"&Toggle Fullscreen"_s}));
        QVERIFY(window.menu(u"&Window"_s)->menuAction()->isVisible());
        QVERIFY(window.fullScreen());
        QCOMPARE(window.fullScreen()->shortcut(), QKeySequence(Qt::Key_F11));
        window.grab().save(QDir::currentPath() + u"/frame_window_0x8459.png"_s);
    }

    void iconsComeFromTheFrameResources_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *name : {"Vornak", "File", "Save", "SaveAs", "Settings", "Undo", "Redo", "Copy", "Cut", "Paste",
                                 "WindowShowNormal", "License", "Qt", "DockWindows", "Toolbar"})
            QTest::newRow(name) << u":/%1.ico"_s.arg(QLatin1StringView(name));
    }

    void iconsComeFromTheFrameResources()
    {
        QFETCH(QString, path);
        FrameTestWindow window(0);
        // A QIcon made from a missing path need not be null itself. Asking for a pixmap forces the
        // image to load, so a wrong resource name shows up here.
        QVERIFY(!QIcon(path).pixmap(32, 32).isNull());
    }

    void iconSizeFromThePopupMenu_data()
    {
        QTest::addColumn<int>("property");
        QTest::addColumn<int>("expected");
        // Sizes are held between 16 and 64: 8 becomes 16 and 128 becomes 64, while both limits
        // themselves pass unchanged.
        QTest::newRow("16") << 16 << 16;
        QTest::newRow("64") << 64 << 64;
        QTest::newRow("below range") << 8 << 16;
        QTest::newRow("above range") << 128 << 64;
    }

    void iconSizeFromThePopupMenu()
    {
        QFETCH(int, property);
        QFETCH(int, expected);
        QSettings().setValue(u".icon size"_s, 32);
        FrameTestWindow window(0x19);
        // createPopupMenu() hands the menu over to the caller, so the test has to delete it.
        std::unique_ptr<QMenu> menu(window.createPopupMenu());
        const QStringList texts = FrameTest::actionTexts(menu.get());
        QCOMPARE(texts.mid(0, 5),
                 (QStringList{u"Icon size: 16x16"_s, u"Icon size: 32x32"_s, u"Icon size: 64x64"_s, u"Show icon text"_s,
                              u"-"_s}));
        QCOMPARE(texts.last(), u"Status bar"_s);
        QAction *size = menu->actions().at(0);
        QVERIFY(!size->isChecked());
        QVERIFY(menu->actions().at(1)->isChecked()); // 32 by default
        // Replacing the size stored on the action lets the test send values the menu does not
        // offer. With 128, for example, both the window and the setting must end at 64.
        size->setProperty("size", property);
        size->trigger();
        QCOMPARE(window.iconSize(), QSize(expected, expected));
        QCOMPARE(QSettings().value(u".icon size"_s).toInt(), expected);
    }

    void iconText()
    {
        FrameTestWindow window(0x19);
        QCOMPARE(window.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        std::unique_ptr<QMenu> menu(window.createPopupMenu());
        // Position 3 follows the three icon sizes. The entry starts checked, so triggering it
        // switches the text off.
        QAction *showText = menu->actions().at(3);
        QVERIFY(showText->isChecked());
        showText->trigger();
        QCOMPARE(window.toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(QSettings().value(u".icon text visible"_s).toBool(), false);
    }

    void themes()
    {
        // The starting style differs between platforms, so it is remembered here and compared
        // after the dark theme is switched off again.
        const QString startStyle = QApplication::style()->name();
        FrameTestWindow window(0x19);
        applyTheme(&window, true);
        QCOMPARE(QApplication::style()->name().toLower(), u"fusion"_s);
        const QPalette dark = QApplication::palette();
        QCOMPARE(dark.color(QPalette::Active, QPalette::Window), QColor(53, 53, 53));
        QCOMPARE(dark.color(QPalette::Active, QPalette::WindowText), QColor(200, 200, 200));
        QCOMPARE(dark.color(QPalette::Disabled, QPalette::WindowText), QColor(150, 150, 150));
        // darker(200) halves the brightness, so disabled highlighted text is a dimmed version of
        // the same green.
        QCOMPARE(dark.color(QPalette::Disabled, QPalette::HighlightedText), QColor(0, 255, 127).darker(200));
        QCOMPARE(dark.color(QPalette::Active, QPalette::Highlight), QColor(105, 158, 207));
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab().save(QDir::currentPath() + u"/frame_dark_theme.png"_s);

        applyTheme(&window, false);
        QCOMPARE(QApplication::style()->name(), startStyle);
        // Going back must restore the palette as well as the style; a leftover dark palette would
        // show here.
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 QApplication::style()->standardPalette().color(QPalette::Window));
    }

    void darkThemeSettingAtConstruction()
    {
        QSettings().setValue(u"Startup/[bool]Dark theme"_s, true);
        // The key is reloaded before the window is built, because the constructor is where the
        // theme is expected to be applied.
        reloadSettings(QStringList{u"Startup/[bool]Dark theme"_s});
        FrameTestWindow window(0);
        QCOMPARE(QApplication::palette().color(QPalette::Base), QColor(53, 53, 53));
        // The setting is turned off before the palette is put back, so neither the stored value
        // nor the application's colours stay dark after this test.
        QSettings().setValue(u"Startup/[bool]Dark theme"_s, false);
        reloadSettings(QStringList{u"Startup/[bool]Dark theme"_s});
        applyTheme(&window, false);
    }

    void centralWidgetFullScreenAndBack()
    {
        FrameTestWindow window(0x459 | 0x4000);
        auto *central = new QLabel(u"central"_s);
        window.setCentralWidget(central);
        window.showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.fullScreen()->trigger();
        // During full screen the label is taken out of the window, so code that asks for the
        // central widget gets null until it returns.
        QVERIFY(!window.centralWidget());
        QVERIFY(central->isWindow());
        QVERIFY(central->isFullScreen());
        // The key goes to the label, not to the main window, because the label is the window that
        // has the screen.
        QTest::keyClick(central, Qt::Key_Escape);
        QCOMPARE(window.centralWidget(), central);
        QVERIFY(!central->isWindow());
        // Back in the window, Esc is the widgets' own again.
        QTest::keyClick(central, Qt::Key_Escape);
        QCOMPARE(window.centralWidget(), central);
    }

    void windowFullScreenReturnsToMaximised()
    {
        FrameTestWindow window(0x459 | 0x8000);
        window.showMainWindow();
        window.showMaximized();
        // Window state changes can arrive through the event loop, so the test retries until each
        // one has taken effect before triggering the next.
        QTRY_VERIFY(window.isMaximized());
        window.fullScreen()->trigger();
        QTRY_VERIFY(window.isFullScreen());
        window.fullScreen()->trigger();
        // The second trigger must lead back to the maximised state, not to the normal size.
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(!window.isFullScreen());
    }

    void trayFeatureWithoutTrayClosesNormally()
    {
        // The offscreen platform has no system tray: the window must not hide out of reach.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        FrameTestWindow window(0x1000);
        // The application must still quit with its last window, or closing this one would leave a
        // program running without any way to reach it.
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        window.show();
        // close() returns true only if the close event was accepted.
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
    }

    void closingStoresWindowState()
    {
        FrameTestWindow window(0x459);
        window.showMainWindow();
        // Set to a definite level before closing, so that the stored number below can be traced to
        // this call.
        window.log()->setMinVisibleLogLevel(Log::Warning);
        QVERIFY(window.close());
        QSettings settings;
        // The two byte arrays are in Qt's own format, so only their presence is checked.
        QVERIFY(!settings.value(u".__KEEP__mainwindow_geometry"_s).toByteArray().isEmpty());
        QVERIFY(!settings.value(u".__KEEP__mainwindow_state"_s).toByteArray().isEmpty());
        QCOMPARE(settings.value(u".minLogLevel"_s).toInt(), int(Log::Warning));
    }

    void hiddenPeripheryActions()
    {
        FrameTestWindow window(0x10000 | 0x200000);
        QStringList texts;
        for (QAction *action : window.actions())
            texts.append(action->text() + u" "_s + action->shortcut().toString());
        QCOMPARE(texts, (QStringList{u"Crash App Ctrl+Alt+Backspace"_s, u"Geometry Dialog Ctrl+Alt+R"_s}));
        // These actions belong to the window alone and must not show up in any of its menus, which
        // leaves the keyboard shortcuts to reach them.
        for (QMenu *menu : window.findChildren<QMenu *>()) {
            for (QAction *action : window.actions())
                QVERIFY(!menu->actions().contains(action));
        }
        // A cancelled crash test does nothing.
        FrameTest::answerModal<QInputDialog>([](QInputDialog *dialog) {
            // The harmless choice has to come first in the list.
            QCOMPARE(dialog->comboBoxItems().first(), u"Don't crash."_s);
            dialog->reject();
        });
        window.actions().at(0)->trigger();
        QString title;
        // The title is captured by reference, since the dialog may be gone by the time it is
        // compared.
        FrameTest::answerModal<QDialog>([&title](QDialog *dialog) {
            title = dialog->windowTitle();
            dialog->reject();
        });
        window.actions().at(1)->trigger();
        QCOMPARE(title, u"MainWindow Geometry"_s);
    }

    void settingsDialogSwitchesTheTheme()
    {
        FrameTestWindow window(0x459);
        window.show();
        FrameTest::answerModal<QDialog>([](QDialog *editor) {
            editor->grab().save(QDir::currentPath() + u"/frame_settings_editor.png"_s);
            QCheckBox *darkTheme = nullptr;
            for (QLabel *label : editor->findChildren<QLabel *>()) {
                // The setting has no fixed widget name to search for, so the test starts from its
                // visible label and works towards the editor beside it.
                if (label->text() != u"Dark theme"_s)
                    continue;
                auto *grid = qobject_cast<QGridLayout *>(label->parentWidget()->layout());
                int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
                // Looks up the label's cell in the grid; the matching editor sits in the same row,
                // one column to the right.
                grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
                QWidget *editorWidget = grid->itemAtPosition(row, column + 1)->widget();
                darkTheme = qobject_cast<QCheckBox *>(editorWidget);
                // The cell holds either the check box itself or a container with the check box
                // inside, and both are accepted.
                if (!darkTheme)
                    darkTheme = editorWidget->findChild<QCheckBox *>();
            }
            QVERIFY(darkTheme);
            darkTheme->click();
            for (QPushButton *button : editor->findChildren<QPushButton *>()) {
                if (button->text() == u"&Ok"_s)
                    button->click();
            }
        });
        // Position 4 is "&Settings" in the File menu for 0x459, after Open File, a separator, Open
        // recent and another separator.
        window.menu(u"&File"_s)->actions().at(4)->trigger();
        // The list must hold this key and nothing else, so settings that were not touched in the
        // editor must not be reported.
        QCOMPARE(window.changedKeys, QStringList{u"Startup/[bool]Dark theme"_s});
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
        // The palette belongs to the application, so the dark theme would otherwise outlast this
        // window.
        applyTheme(&window, false);
    }

    void errorOpensTheLogDock()
    {
        FrameTestWindow window(0x459);
        window.showMainWindow();
        window.resize(700, 400);
        auto *dock = window.findChild<QDockWidget *>(u"Logs"_s);
        QVERIFY(!dock->isVisible());
        // Neither an info nor a warning message may open the dock; only the error further down
        // does.
        LogStream(Log::Info) << "Begin Protocol";
        LogStream(Log::Warning) << "Ignored alpha channel";
        // The log takes its entries in a deferred batch: once that has run,
        // the dock stays as the warning left it.
        QVERIFY(KalvorTest::waitForPostedWork(&window));
        QVERIFY(!dock->isVisible());
        LogStream(Log::Error) << "Measurement impossible. Invalid ROI";
        QTRY_VERIFY(dock->isVisible());
        QVERIFY(KalvorTest::waitForPostedWork(&window));
        window.grab().save(QDir::currentPath() + u"/frame_log_dock.png"_s);
    }

    void licencePage()
    {
        FrameTestWindow window(0x80);
        window.addLicense(u"Zeta Lib"_s, u"Free as in <beer>."_s);
        // Opens the page through the menu, as a user would, after the extra licence has been
        // added.
        window.menu(u"?"_s)->actions().first()->trigger();
        QTextBrowser *page = nullptr;
        // The page is a window of its own, so it is looked up by object name among the
        // application's top-level widgets.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"licensePage"_s)
                page = qobject_cast<QTextBrowser *>(widget);
        }
        QVERIFY(page);
        QCOMPARE(page->windowTitle(), u"Third Party Licenses"_s);
        const QString html = page->toHtml();
        QVERIFY(html.contains(u"Third party licenses"_s));
        QVERIFY(html.contains(u"Zeta Lib"_s));
        // The licence text has to be escaped when it goes into the HTML; otherwise "<beer>" would
        // be read as a tag and vanish. Plain text is compared because the HTML holds the escaped
        // form.
        QVERIFY(page->toPlainText().contains(u"Free as in <beer>."_s));
        page->grab().save(QDir::currentPath() + u"/frame_licences.png"_s);
        page->close();
    }
};

KALVOR_TEST_MAIN(TestZelMainWindow)
#include "tst_zelmainwindow.moc"
