/*
 * Builds test windows with different feature bits and arguments, shows them and checks what
 * startup did to settings, log, title, opened files, window state and geometry. init() resets the
 * environment; a test then seeds QSettings or sandbox files where it needs them, constructs the
 * window and calls showMainWindow(). Files open through queued work, so tests that expect an
 * opening poll with QTRY_COMPARE, while those that expect none first let the queue run out with
 * waitForPostedWork().
 */
#include "FrameTestWindow.h"
#include "framework/core/Logger.h"
#include "framework/frame/LogWidget.h"

#include "support/PostedWork.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"
#include "support/TestSandbox.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// A handler that takes image files the window is given in numbers.
FileHandler recordingHandler(QList<QStringList> *calls)
{
    FileHandler handler;
    // TIF has to match the lower-case a.tif used below, so suffixes are compared without regard to
    // case.
    handler.types.types.insert(u"Images"_s, {u"TIF"_s, u"png"_s});
    // Only the pointer is captured, so the list must outlive the window; the tests declare calls
    // before the window, which is therefore destroyed first.
    handler.open = [calls](const QStringList &paths) {
        calls->append(paths);
        return true;
    };
    return handler;
}

QString userConfig()
{
    return KalvorTest::sandboxRoot() + u"/config/Vornak/FrameTest.conf"_s;
}

} // namespace

class TestZelMainWindowStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:

    // Qt Test runs this before each test function and again before each data row.
    void init() { FrameTest::startClean(); }

    void defaultsWrittenBeforeTheFirstShow()
    {
        // Makes sure the default is not stored yet; otherwise the checks below could pass without
        // the window writing anything.
        QVERIFY(!QFileInfo::exists(userConfig()) || !QSettings().contains(u"Startup/Startup Behavior"_s));
        FrameTestWindow window(0x459);
        window.showMainWindow();
        QVERIFY(window.isVisible());
        QSettings settings(userConfig(), QSettings::IniFormat);
        QVERIFY2(QFileInfo::exists(userConfig()), qPrintable(userConfig()));
        QCOMPARE(settings.value(u"Startup/Startup%20Behavior"_s).toInt(), 0);
        QCOMPARE(QSettings().value(u"Startup/Startup Behavior"_s).toInt(), 0);
        QCOMPARE(QSettings().value(u"Startup/[bool]Dark theme"_s).toBool(), false);
        // A missing key would read as false or 0, so this true and the 32 and true below prove
        // that the defaults were stored.
        QCOMPARE(QSettings().value(u".showLogWidgetOnError"_s).toBool(), true);
        QCOMPARE(QSettings().value(u".icon size"_s).toInt(), 32);
        QCOMPARE(QSettings().value(u"Advanced/[bool]Logging primes message pump"_s).toBool(), true);
        // Filling in missing defaults must not be reported as a change.
        QVERIFY(window.changedKeys.isEmpty());
        // Nothing of the real user's or machine's folders was touched: the
        // machine scope's defaults went to the sandbox as well.
        QVERIFY(userConfig().startsWith(KalvorTest::sandboxRoot()));
        const QString machineConfig = KalvorTest::sandboxRoot() + u"/xdg/Vornak.conf"_s;
        QVERIFY2(QSettings(machineConfig, QSettings::IniFormat).contains(u"[DIR]CacheDir"_s),
                 qPrintable(machineConfig));
    }

    void changedKeysReachTheHook()
    {
        // The default is 32, so 64 counts as changed; the key left at its default must not reach
        // the hook.
        QSettings().setValue(u".icon size"_s, 64);
        FrameTestWindow window(0x19);
        window.showMainWindow();
        QVERIFY(window.changedKeys.contains(u".icon size"_s));
        QVERIFY(!window.changedKeys.contains(u".showLogWidgetOnError"_s));
    }

    void newFileAtStartup()
    {
        FrameTestWindow window(0x200 | 0x1);
        window.showMainWindow();
        QCOMPARE(window.newFiles, 1);
        // With no file name the title is just Qt's modified marker; an opened file gives its path
        // followed by the same marker.
        QCOMPARE(window.windowTitle(), u"[*]"_s);
    }

    void commandLineIsLogged()
    {
        // Installed before the window exists, so that messages from its constructor are recorded
        // too.
        RecordingSink sink;
        FrameTestWindow window(0x19, {u"/opt/kalvor"_s, u"a b.tif"_s});
        window.showMainWindow();
        const QStringList texts = sink.texts();
        // The first argument is reported as the program; each later one gets an entry of its own.
        // contains() on a list compares whole entries, so the padding blanks count, and "a b.tif"
        // must stay in one piece.
        QVERIFY2(texts.contains(u"Calling /opt/kalvor with arguments: "_s), qPrintable(texts.join(u'|')));
        QVERIFY(texts.contains(u"     a b.tif "_s));
    }

    void oneOpenableArgumentOpens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("lower case") << u"star.tif"_s;
        QTest::newRow("upper case suffix") << u"IMAGE.TIF"_s;
        // The ampersand must reach the title and the recent files unchanged, neither dropped as a
        // mnemonic nor doubled.
        QTest::newRow("ampersand & blank") << u"R&D star.png"_s;
    }

    void oneOpenableArgumentOpens()
    {
        QFETCH(QString, name);
        const QString path = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/"_s + name);
        FrameTestWindow window(0x459, {u"kalvor"_s, path});
        window.showMainWindow();
        QVERIFY(window.opened.isEmpty()); // queued: runs once the window is shown
        QTRY_COMPARE(window.opened, QStringList{path});
        QCOMPARE(window.currentFile, path);
        QCOMPARE(window.windowTitle(), path + u"[*]"_s);
        QCOMPARE(window.recentFiles(), QStringList{path});
    }

    void relativeArgumentBecomesAbsolute()
    {
        FrameTest::touch(KalvorTest::sandboxRoot() + u"/work/rel.tif"_s);
        QDir::setCurrent(KalvorTest::sandboxRoot() + u"/work"_s);
        FrameTestWindow window(0x459, {u"kalvor"_s, u"rel.tif"_s});
        window.showMainWindow();
        // The path must already be absolute when showMainWindow() returns. Resolved only in the
        // queued opening, rel.tif would point into the sandbox root, where no such file was made.
        QDir::setCurrent(KalvorTest::sandboxRoot()); // the working folder changes before the queued opening
        const QString absolute = KalvorTest::sandboxRoot() + u"/work/rel.tif"_s;
        QTRY_COMPARE(window.opened, QStringList{absolute});
        QCOMPARE(window.recentFiles(), QStringList{absolute});
    }

    void severalArgumentsGoToTheHandlers()
    {
        const QString a = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/a.tif"_s);
        const QString b = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/b.tif"_s);
        QList<QStringList> calls;
        FrameTestWindow window(0x459, {u"kalvor"_s, a, b});
        window.registerFileHandler(u"Batch"_s, recordingHandler(&calls));
        window.showMainWindow();
        QTRY_COMPARE(calls.size(), 1);
        // Both files share the suffix tif, so they arrive in one call, in argument order, and the
        // window's own opening is not used.
        QCOMPARE(calls.first(), (QStringList{a, b}));
        QVERIFY(window.opened.isEmpty());
    }

    void severalArgumentsWithoutHandlersOpenNothing()
    {
        const QString a = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/a.tif"_s);
        const QString b = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/b.tif"_s);
        FrameTestWindow window(0x459, {u"kalvor"_s, a, b});
        window.showMainWindow();
        // Polling for an empty list would succeed at once and prove nothing, so the posted work
        // has to finish first.
        QVERIFY(KalvorTest::waitForPostedWork(&window));
        QVERIFY(window.opened.isEmpty());
        QCOMPARE(window.windowTitle(), QString());
    }

    void fileListArgumentOpensItsFiles()
    {
        const QString image = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/listed.tif"_s);
        // The list holds a comment line, a blank line and a path with two blanks on either side.
        // Just the trimmed path may remain, and a list of one file then opens like a single
        // argument.
        const QString list = FrameTest::touch(KalvorTest::sandboxRoot() + u"/lists/one.flist"_s,
                                              (u"# one image\n\n  "_s + image + u"  \n"_s).toUtf8());
        FrameTestWindow window(0x459, {u"kalvor"_s, list});
        window.showMainWindow();
        QTRY_COMPARE(window.opened, QStringList{image});
    }

    void fileListOfSeveralFilesGoesToTheHandlers()
    {
        const QString a = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/a.tif"_s);
        const QString b = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/b.png"_s);
        // The last entry has no line end and must still be read.
        const QString list =
            FrameTest::touch(KalvorTest::sandboxRoot() + u"/lists/two.flist"_s, (a + u"\n"_s + b).toUtf8());
        QList<QStringList> calls;
        FrameTestWindow window(0x459, {u"kalvor"_s, list});
        window.registerFileHandler(u"Batch"_s, recordingHandler(&calls));
        window.showMainWindow();
        QTRY_COMPARE(calls.size(), 2); // one call per suffix group
        // The png group comes first although a.tif leads the list, so the calls do not follow the
        // order of the entries.
        QCOMPARE(calls.at(0), QStringList{b});
        QCOMPARE(calls.at(1), QStringList{a});
    }

    void nonLocalArgumentsAreRefused_data()
    {
        QTest::addColumn<QString>("argument");
        // This looks like an absolute local path but makes GDAL fetch over the network, so a
        // leading slash is not enough to accept an argument.
        QTest::newRow("GDAL virtual path") << u"/vsicurl/http://example.org/star.tif"_s;
        QTest::newRow("URL") << u"https://example.org/star.tif"_s;
    }

    void nonLocalArgumentsAreRefused()
    {
        QFETCH(QString, argument);
        RecordingSink sink;
        FrameTestWindow window(0x459, {u"kalvor"_s, argument});
        window.showMainWindow();
        QVERIFY(KalvorTest::waitForPostedWork(&window));
        QVERIFY(window.opened.isEmpty());
        bool refused = false;
        // One warning that holds both the argument and the word "local" is enough; other messages
        // are ignored.
        for (const auto &[level, text] : sink.messages())
            refused = refused || (level == Log::Warning && text.contains(argument) && text.contains(u"local"_s));
        QVERIFY(refused);
    }

    void lastFileReopensWithoutArguments()
    {
        const QString path = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/last.tif"_s);
        QSettings().setValue(u".RecentFileList"_s, QStringList{path});
        QSettings().setValue(u"Startup/[bool]Open last file on startup"_s, true);
        // The option was written straight to QSettings, so its key is passed on here, after the
        // write and before the window is built.
        reloadSettings(QStringList{u"Startup/[bool]Open last file on startup"_s});
        FrameTestWindow window(0x459);
        window.showMainWindow();
        QVERIFY(window.opened.isEmpty());
        QTRY_COMPARE(window.opened, QStringList{path});
    }

    void anyArgumentSuppressesTheLastFile()
    {
        const QString path = FrameTest::touch(KalvorTest::sandboxRoot() + u"/images/last.tif"_s);
        QSettings().setValue(u".RecentFileList"_s, QStringList{path});
        QSettings().setValue(u"Startup/[bool]Open last file on startup"_s, true);
        reloadSettings(QStringList{u"Startup/[bool]Open last file on startup"_s});
        // The file does not exist, yet its mere presence as an argument must keep last.tif closed;
        // the rest of the setup equals the test above.
        FrameTestWindow window(0x459, {u"kalvor"_s, u"/no/such/file.xyz"_s});
        window.showMainWindow();
        QVERIFY(KalvorTest::waitForPostedWork(&window));
        QVERIFY(window.opened.isEmpty());
    }

    void startupBehaviour_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("features");
        QTest::addColumn<Qt::WindowStates>("state");
        QTest::newRow("normal") << 0 << 0x459 << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("minimised") << 1 << 0x459 << Qt::WindowStates(Qt::WindowMinimized);
        // Value 2 gives full screen only together with bit 0x8000; without it, as with the unknown
        // value 7, the window starts normally.
        QTest::newRow("full screen without the feature") << 2 << 0x459 << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("full screen window") << 2 << (0x459 | 0x8000) << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("unknown value") << 7 << 0x459 << Qt::WindowStates(Qt::WindowNoState);
        // No tray on this platform: a minimised start must still show the window.
        QTest::newRow("minimised with tray feature") << 1 << (0x459 | 0x1000) << Qt::WindowStates(Qt::WindowMinimized);
    }

    void startupBehaviour()
    {
        QFETCH(int, behaviour);
        QFETCH(int, features);
        QFETCH(Qt::WindowStates, state);
        QSettings().setValue(u"Startup/Startup Behavior"_s, behaviour);
        FrameTestWindow window(features);
        window.showMainWindow();
        // Qt also counts a minimised window as visible, so this holds for all rows.
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowState(), state);
    }

    void secondWindowSkipsThePass()
    {
        FrameTestWindow first(0x459);
        first.showMainWindow();
        // Removed after the first window's pass, so the key could only come back if the second
        // window ran the pass again.
        QSettings().remove(u".__KEEP__mainwindow_state"_s);
        FrameTestWindow second(0x459);
        second.showMainWindow();
        QVERIFY(!QSettings().contains(u".__KEEP__mainwindow_state"_s));
        QVERIFY(second.menu(u"&Window"_s)->isEmpty());
    }

    void geometryRestoredAtFirstShow()
    {
        QRect stored;
        {
            FrameTestWindow window(0x459);
            window.showMainWindow();
            window.setGeometry(120, 140, 640, 360);
            // Read back instead of reusing 640 x 360, because the platform may adjust the
            // requested geometry.
            stored = window.geometry();
            QVERIFY(window.close());
        }
        // A later window in the same process skips the startup pass, so the process state is reset
        // to imitate a new program start.
        FrameTest::resetProcessState();
        reloadSettings(AbstractZelSetting::UserAppScope);
        FrameTestWindow window(0x459);
        window.showMainWindow();
        // Only the size has to survive; the position is not compared.
        QCOMPARE(window.geometry().size(), stored.size());
    }
};

// Q_OBJECT classes defined in a source file need their generated .moc included after them.
KALVOR_TEST_MAIN(TestZelMainWindowStartup)
#include "tst_zelmainwindow_startup.moc"
