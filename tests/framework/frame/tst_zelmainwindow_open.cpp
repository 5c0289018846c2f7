/*
 * Checks how a main window comes to open files: by direct call, from the recent-file menus, by
 * drag and drop, through the open dialog and through registered file handlers. The window tests
 * build their own window from a numeric style value, feed it a path, and then read what arrived in
 * its opened list, its recent list or the calls noted by a recording handler. Real files in the
 * sandbox back most of the paths, and some results are read back from QSettings. Where a modal
 * dialog is expected, its answer is arranged before the call that shows it, since that call does
 * not return until the dialog closes.
 */
#include "FrameTestWindow.h"

#include "support/RecordingSink.h"
#include "support/TestMain.h"
#include "support/TestSandbox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QString sandboxFile(const QString &name)
{
    return FrameTest::touch(KalvorTest::sandboxRoot() + u"/files/"_s + name);
}

// The caller owns the returned object. Drag and drop events do not take it over, which is why
// dropOn() holds it in a unique_ptr.
QMimeData *urlData(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// QUrl::fromLocalFile() adds the file scheme. A URL made from the bare path would have no scheme
// and would not count as a local file.
QList<QUrl> fileUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// Drags and drops onto the window as the desktop would; true when the drag
// was accepted at enter.
bool dropOn(QWidget *window, const QList<QUrl> &urls)
{
    // Both events below keep only the raw pointer, so the data has to outlive the two of them.
    std::unique_ptr<QMimeData> data(urlData(urls));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers synchronously, so the window's answer is already stored in the event
    // when the call returns.
    QApplication::sendEvent(window, &enter);
    // The drop is sent whatever the answer to the enter was. A test that expects a refusal
    // therefore looks at the return value.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return enter.isAccepted();
}

// The handler's open function keeps the raw calls pointer, so the list must outlive the window the
// handler is registered with. The tests declare the list before the window, which makes it the
// last of the two to be destroyed. Returning true reports each call as successful.
FileHandler recordingHandler(QList<QStringList> *calls, const QStringList &extensions, bool folders = false)
{
    FileHandler handler;
    // With no extensions the type map stays empty, rather than holding a category without
    // suffixes.
    if (!extensions.isEmpty())
        handler.types.types.insert(u"Data"_s, extensions);
    handler.types.folders = folders;
    handler.open = [calls](const QStringList &paths) {
        calls->append(paths);
        return true;
    };
    return handler;
}

} // namespace

class TestZelMainWindowOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row. Tests that
    // compare the whole recent list count on starting without entries from an earlier one.
    void init() { FrameTest::startClean(); }

    // The file list pattern shows up twice when it is asked for: at the end of the combined first
    // entry, and as an entry of its own just before "All files".
    void filterText_data()
    {
        QTest::addColumn<bool>("withFileLists");
        QTest::addColumn<QString>("filter");
        QTest::newRow("window") << false << u"All Supported Files (*.tif *.png);;Images (*.tif *.png);;All files (*)"_s;
        QTest::newRow("handler") << true
                                 << u"All Supported Files (*.tif *.png *.flist);;Images (*.tif *.png);;"
                                    u"File Lists (*.flist);;All files (*)"_s;
    }

    void filterText()
    {
        QFETCH(bool, withFileLists);
        QFETCH(QString, filter);
        FileTypes types;
        types.types.insert(u"Images"_s, {u"tif"_s, u"png"_s});
        QCOMPARE(fileDialogFilter(types, withFileLists), filter);
    }

    // The rows pin down that the text after the last dot is compared as a whole and without regard
    // to case. "b.tif.bak" has the suffix "bak", "tiff" is not "tif", and a file simply called
    // "tif" has no suffix at all.
    void acceptsBySuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lower") << u"/a/b.tif"_s << true;
        QTest::newRow("upper") << u"/a/IMAGE.TIF"_s << true;
        QTest::newRow("other") << u"/a/b.tiff"_s << false;
        QTest::newRow("no suffix") << u"/a/tif"_s << false;
        QTest::newRow("last dot counts") << u"/a/b.tif.bak"_s << false;
    }

    void acceptsBySuffix()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        FileTypes types;
        types.types.insert(u"Images"_s, {u"tif"_s, u"png"_s});
        QCOMPARE(types.accepts(path), accepted);
    }

    // One list covers each parsing rule: spaces around a line are trimmed while the one inside "a
    // b.tif" stays, empty lines and lines starting with # are skipped, and a Windows line end
    // leaves no stray carriage return in the path.
    void fileListLines()
    {
        const QString list = FrameTest::touch(KalvorTest::sandboxRoot() + u"/lists/l.flist"_s,
                                              "  /data/a b.tif  \n\n# comment\n/data/c.png\r\n");
        QCOMPARE(readFileList(list), (QStringList{u"/data/a b.tif"_s, u"/data/c.png"_s}));
        // A list that cannot be read gives an empty result, the same as a list without entries.
        QCOMPARE(readFileList(u"/no/such.flist"_s), QStringList());
    }

    void recentListOrderAndLimit()
    {
        FrameTestWindow window(0x459);
        window.showMainWindow();
        QStringList expected;
        for (int i = 0; i < 12; ++i) {
            const QString path = sandboxFile(u"r%1.tif"_s.arg(i));
            QVERIFY(window.openSDI(path));
            // Prepending mirrors the newest-first order. After the loop expected runs from r11
            // down to r0, and the limit of ten keeps r11 to r2, so r1 and r0 have fallen out.
            expected.prepend(path);
        }
        QCOMPARE(window.recentFiles(), expected.mid(0, 10));
        // Reopening moves to the top, without a second entry.
        QVERIFY(window.openSDI(expected.at(5)));
        // Entry 5 is r6, so the order becomes r6, r11, r10, r9, r8, r7, r5 and on down to r2,
        // still ten entries.
        QStringList reordered = expected.mid(0, 10);
        reordered.move(5, 0);
        QCOMPARE(window.recentFiles(), reordered);

        QMenu *recent = window.recentMenu();
        QVERIFY(recent->isEnabled());
        const QList<QAction *> actions = recent->actions();
        // Indexes 0 to 9 are the files, 10 is the separator, 11 the start-up toggle and 12 the
        // clearing action. The index checks below depend on this layout.
        QCOMPARE(actions.size(), 10 + 3);
        QCOMPARE(actions.at(0)->toolTip(), reordered.first());
        QCOMPARE(actions.at(0)->shortcut(), QKeySequence(u"Ctrl+L"_s));
        QVERIFY(actions.at(10)->isSeparator());
        QCOMPARE(actions.at(11)->text(), u"Open Last File On Startup"_s);
        QCOMPARE(actions.at(12)->text(), u"Clear List"_s);
        QCOMPARE(FrameTest::actionTexts(window.dropDownMenu()).size(), 13);
        // While there are entries the drop-down menu hangs on its own menu action. Once the list
        // is cleared the action has no menu, as the last check of this test shows.
        QCOMPARE(window.dropDownMenu()->menuAction()->menu(), window.dropDownMenu());

        // The picture is only for looking at. The result of save() is ignored, so the test does
        // not depend on it.
        window.grab().save(QDir::currentPath() + u"/frame_recent.png"_s);
        // Clearing changes the menus, so the checks after this ask the window for them again
        // instead of using the actions collected above.
        actions.at(12)->trigger();
        QCOMPARE(window.recentFiles(), QStringList());
        QVERIFY(!window.recentMenu()->isEnabled());
        QVERIFY(window.recentMenu()->isEmpty());
        QVERIFY(!window.dropDownMenu()->menuAction()->menu());
    }

    // Both menus share one such action; every rebuild replaces it.
    void openLastFileActionExistsOnce()
    {
        FrameTestWindow window(0x19);
        window.addRecentFile(sandboxFile(u"a.tif"_s));
        window.addRecentFile(sandboxFile(u"b.tif"_s));
        // Two added files and two explicit updates give several chances for an old action to stay
        // behind. findChildren() searches the whole object tree of the window, so it would also
        // find one that is no longer in a menu.
        window.updateMenus();
        window.updateMenus();
        QList<QAction *> found;
        for (QAction *action : window.findChildren<QAction *>()) {
            if (action->text() == u"Open Last File On Startup"_s)
                found.append(action);
        }
        QCOMPARE(found.size(), 1);
        QVERIFY(window.recentMenu()->actions().contains(found.first()));
        QVERIFY(window.dropDownMenu()->actions().contains(found.first()));
        found.first()->toggle();
        QCOMPARE(QSettings().value(u"Startup/[bool]Open last file on startup"_s).toBool(), true);

        window.recentMenu()->actions().last()->trigger(); // "Clear List"
        // The test runs no event loop between the trigger and this search, so the action has to be
        // gone at once and not merely scheduled for deletion.
        for (QAction *action : window.findChildren<QAction *>())
            QVERIFY2(action->text() != u"Open Last File On Startup"_s, "left behind by an emptied list");
    }

    // Paths are compared with case, since both names can exist side by side on some file systems.
    // Neither file is created here, so adding an entry does not require that it exists.
    void caseDiffersMeansTwoEntries()
    {
        FrameTestWindow window(0x19);
        window.addRecentFile(u"/data/Star.tif"_s);
        window.addRecentFile(u"/data/star.tif"_s);
        QCOMPARE(window.recentFiles(), (QStringList{u"/data/star.tif"_s, u"/data/Star.tif"_s}));
    }

    void recentEntriesAreAbsolute()
    {
        FrameTest::touch(KalvorTest::sandboxRoot() + u"/here/rel.tif"_s);
        QDir::setCurrent(KalvorTest::sandboxRoot() + u"/here"_s);
        FrameTestWindow window(0x19);
        QVERIFY(window.openSDI(u"rel.tif"_s));
        // Leaving the directory after opening shows that the path was resolved when the file was
        // opened. A stored "rel.tif" would now point somewhere else.
        QDir::setCurrent(KalvorTest::sandboxRoot());
        const QString absolute = KalvorTest::sandboxRoot() + u"/here/rel.tif"_s;
        QCOMPARE(window.opened, QStringList{absolute});
        QCOMPARE(window.recentFiles(), QStringList{absolute});
        // Setting the list directly applies the same rules: both entries resolve against the
        // current directory to one absolute path, and the duplicate collapses into a single entry.
        window.setRecentFiles({u"x/y.tif"_s, u"x/y.tif"_s});
        QCOMPARE(window.recentFiles(), QStringList{KalvorTest::sandboxRoot() + u"/x/y.tif"_s});
    }

    void ampersandInPathReopensExactlyThatPath()
    {
        const QString path = sandboxFile(u"R&D && more.tif"_s);
        FrameTestWindow window(0x19);
        window.addRecentFile(path);
        QAction *entry = window.recentMenu()->actions().first();
        // A single ampersand in an action text marks a mnemonic, so each one is doubled for
        // display: "R&D && more.tif" becomes "R&&D &&&& more.tif". The tooltip and the opened path
        // must stay undoubled.
        QCOMPARE(entry->text(), QString(path).replace(u"&"_s, u"&&"_s));
        QCOMPARE(entry->toolTip(), path);
        entry->trigger();
        QCOMPARE(window.opened, QStringList{path});
    }

    void ctrlLOpensTheMostRecentFile()
    {
        const QString older = sandboxFile(u"older.tif"_s);
        const QString newer = sandboxFile(u"newer.tif"_s);
        FrameTestWindow window(0x459);
        window.addRecentFile(older);
        window.addRecentFile(newer);
        window.showMainWindow();
        // Qt delivers a window shortcut only while its window is active, so the key press has to
        // wait for that.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // From here on the list holds just what the shortcut opens.
        window.opened.clear();
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(window.opened, QStringList{newer});
    }

    void failedOpeningKeepsTheDocument()
    {
        const QString good = sandboxFile(u"good.tif"_s);
        FrameTestWindow window(0x19);
        QVERIFY(window.openSDI(good));
        // Makes the next opening fail. The failed path must replace neither the current file nor
        // any recent entry.
        window.openResult = false;
        QVERIFY(!window.openSDI(sandboxFile(u"bad.tif"_s)));
        QCOMPARE(window.currentFile, good);
        QCOMPARE(window.recentFiles(), QStringList{good});
    }

    void dropOneFileOpensIt()
    {
        const QString path = sandboxFile(u"DROP.TIF"_s);
        FrameTestWindow window(0x459);
        QVERIFY(dropOn(&window, fileUrls({path})));
        QCOMPARE(window.opened, QStringList{path});
    }

    // Two files are accepted at enter, yet without a handler there is no one to take them. The
    // window neither opens one of them nor leaves a message box up.
    void dropTwoFilesWithoutHandlersOpensNothing()
    {
        FrameTestWindow window(0x459);
        QVERIFY(dropOn(&window, fileUrls({sandboxFile(u"a.tif"_s), sandboxFile(u"b.tif"_s)})));
        QVERIFY(window.opened.isEmpty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void dropTwoFilesGoesToTheHandlers()
    {
        const QString a = sandboxFile(u"a.tif"_s);
        const QString b = sandboxFile(u"b.tif"_s);
        QList<QStringList> calls;
        FrameTestWindow window(0x459);
        window.registerFileHandler(u"Batch"_s, recordingHandler(&calls, {u"TIF"_s}));
        QVERIFY(dropOn(&window, fileUrls({a, b})));
        // Both paths arrive in one call and in drop order, although the handler was registered
        // with "TIF" in capitals. The inner parentheses keep the preprocessor from splitting the
        // macro argument at the comma.
        QCOMPARE(calls, QList<QStringList>{(QStringList{a, b})});
        QVERIFY(window.opened.isEmpty());
    }

    void dropFolderRefusedWithoutFolderSupport()
    {
        FrameTestWindow window(0x459);
        QDir().mkpath(KalvorTest::sandboxRoot() + u"/folder"_s);
        QVERIFY(!dropOn(&window, fileUrls({KalvorTest::sandboxRoot() + u"/folder"_s})));
    }

    void dropFolderSearchedRecursively()
    {
        const QString root = KalvorTest::sandboxRoot() + u"/tree"_s;
        const QString a = FrameTest::touch(root + u"/a.dat"_s);
        const QString b = FrameTest::touch(root + u"/sub/b.dat"_s);
        FrameTest::touch(root + u"/sub/c.tif"_s); // the window's own types are not searched
        QList<QStringList> calls;
        // This window has one more style bit than the one that refuses a folder above, and a
        // handler is registered as well.
        FrameTestWindow window(0x459 | 0x40000);
        window.registerFileHandler(u"Data"_s, recordingHandler(&calls, {u"dat"_s}));
        QVERIFY(dropOn(&window, fileUrls({root})));
        QCOMPARE(calls, QList<QStringList>{(QStringList{a, b})});
    }

    // A file list dropped by itself stands for its contents: the window opens the image named
    // inside, not the list.
    void dropFileListAloneIsExpanded()
    {
        const QString image = sandboxFile(u"listed.png"_s);
        const QString list = FrameTest::touch(KalvorTest::sandboxRoot() + u"/lists/drop.flist"_s, image.toUtf8());
        FrameTestWindow window(0x459);
        QVERIFY(dropOn(&window, fileUrls({list})));
        QCOMPARE(window.opened, QStringList{image});
    }

    // Next to another file the list is not expanded but treated as an ordinary file. The handler
    // takes only "flist", so it gets the list alone, and the image is not opened by the window
    // either.
    void dropFileListWithAnotherFileGoesToTheHandlers()
    {
        const QString image = sandboxFile(u"other.tif"_s);
        const QString list = FrameTest::touch(KalvorTest::sandboxRoot() + u"/lists/drop.flist"_s, image.toUtf8());
        QList<QStringList> calls;
        FrameTestWindow window(0x459);
        window.registerFileHandler(u"Lists"_s, recordingHandler(&calls, {u"flist"_s}));
        QVERIFY(dropOn(&window, fileUrls({list, image})));
        QCOMPARE(calls, QList<QStringList>{QStringList{list}});
        QVERIFY(window.opened.isEmpty());
    }

    void dropOfRemoteUrlIsRefused()
    {
        // The sink exists before the drop, so that the message about the skipped URL is recorded.
        RecordingSink sink;
        const QString local = sandboxFile(u"local.tif"_s);
        FrameTestWindow window(0x459);
        const QUrl remote(u"https://example.org/star.tif"_s);
        QVERIFY(dropOn(&window, {remote, QUrl::fromLocalFile(local)}));
        // The remote entry is dropped, so one local file remains and opens.
        QCOMPARE(window.opened, QStringList{local});
        QVERIFY2(sink.texts().join(u"|"_s).contains(remote.toString()), qPrintable(sink.texts().join(u"|"_s)));
    }

    void openDialogRemembersTheFilter()
    {
        const QString path = sandboxFile(u"dialog.png"_s);
        FrameTestWindow window(0x459);
        window.show();
        FrameTest::answerModal<QFileDialog>([path](QFileDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), u"Open File"_s);
            dialog->selectNameFilter(u"Images (*.tif *.png)"_s);
            // The whole path typed: selectFile() lets the dialog's directory
            // listing race the check that the file exists.
            dialog->findChild<QLineEdit *>()->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own checks still run.
            static_cast<QDialog *>(dialog)->accept();
        });
        QMetaObject::invokeMethod(&window, "openSDIDialog");
        QCOMPARE(window.opened, QStringList{path});
        QCOMPARE(QSettings().value(u".lastOpenFileFilter"_s).toString(), u"Images (*.tif *.png)"_s);

        // With opening made to fail, the filter picked in the second dialog must not replace the
        // remembered one. The settings still name the image filter afterwards.
        window.openResult = false;
        FrameTest::answerModal<QFileDialog>([path](QFileDialog *dialog) {
            QCOMPARE(dialog->selectedNameFilter(), u"Images (*.tif *.png)"_s);
            dialog->selectNameFilter(u"All files (*)"_s);
            // The whole path typed: selectFile() lets the dialog's directory
            // listing race the check that the file exists.
            dialog->findChild<QLineEdit *>()->setText(path);
            static_cast<QDialog *>(dialog)->accept();
        });
        QMetaObject::invokeMethod(&window, "openSDIDialog");
        QCOMPARE(QSettings().value(u".lastOpenFileFilter"_s).toString(), u"Images (*.tif *.png)"_s);
    }

    void handlerActionAndDialog()
    {
        const QString a = sandboxFile(u"h1.dat"_s);
        const QString b = sandboxFile(u"h2.dat"_s);
        QList<QStringList> calls;
        FrameTestWindow window(0x459);
        QAction *action = window.registerFileHandler(u"Import data"_s, recordingHandler(&calls, {u"DAT"_s}));
        const QStringList fileMenu = FrameTest::actionTexts(window.menu(u"&File"_s));
        QCOMPARE(fileMenu.mid(0, 5),
                 (QStringList{u"&Open File"_s, u"-"_s, u"Open recent"_s, u"Import data"_s, u"-"_s}));
        // The window's own suffixes come first, then the handler's, then the file list suffix. The
        // "DAT" given at registration comes back in lower case.
        QCOMPARE(window.supportedExtensions(7), (QStringList{u"tif"_s, u"png"_s, u"dat"_s, u"flist"_s}));
        FrameTest::answerModal<QFileDialog>([a, b](QFileDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), u"Import data"_s);
            // Several files are typed as quoted names separated by a space. They are bare names,
            // so the dialog's directory must be the one that holds them.
            dialog->findChild<QLineEdit *>()->setText(
                u"\"%1\" \"%2\""_s.arg(QFileInfo(a).fileName(), QFileInfo(b).fileName()));
            dialog->setDirectory(QFileInfo(a).absolutePath());
            static_cast<QDialog *>(dialog)->accept();
        });
        action->trigger();
        QCOMPARE(calls.size(), 1);
        // Compared as sets because the order in which the dialog returns several files does not
        // matter here.
        QCOMPARE(QSet<QString>(calls.first().cbegin(), calls.first().cend()), (QSet<QString>{a, b}));
        QVERIFY(!QSettings().value(u".lastFile_Import data"_s).toString().isEmpty());
    }
};

KALVOR_TEST_MAIN(TestZelMainWindowOpen)
#include "tst_zelmainwindow_open.moc"
