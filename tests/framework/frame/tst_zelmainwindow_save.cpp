/*
 * Checks how a main window protects and writes its document: the prompt before changes are lost,
 * saving in place, saving under another name, closing, and the warning when the file changes on
 * disk. Tests usually open a sandbox file, mark the window modified, and arrange answers for the
 * expected boxes or dialogs before the call that shows them, because such a call blocks until they
 * close. The outcome is read from the window's list of saved paths, its current file, its modified
 * flag and QSettings. Setting the window's saveResult to false stands in for a write that fails.
 */
#include "FrameTestWindow.h"

#include "support/TestMain.h"
#include "support/TestSandbox.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString sandboxFile(const QString &name)
{
    return FrameTest::touch(KalvorTest::sandboxRoot() + u"/docs/"_s + name);
}

// Presses the button of the next message box and remembers its title and text.
void answerMessageBox(QMessageBox::StandardButton button, QString *title = nullptr, QString *text = nullptr)
{
    // The lambda runs later, so it copies the pointers, and the strings behind them must still
    // exist when the box appears. The button has to be one the box really shows, because
    // QMessageBox::button() returns null for others.
    FrameTest::answerModal<QMessageBox>([=](QMessageBox *box) {
        if (title)
            *title = box->windowTitle();
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

void answerSaveDialog(const QString &path, QString *proposal = nullptr)
{
    FrameTest::answerModal<QFileDialog>([=](QFileDialog *dialog) {
        // Read before the lines below overwrite it. The proposal is made of the dialog's directory
        // and the name already in its edit field.
        if (proposal)
            *proposal = QDir(dialog->directory()).filePath(dialog->findChild<QLineEdit *>()->text());
        dialog->setDirectory(QFileInfo(path).absolutePath());
        dialog->findChild<QLineEdit *>()->setText(QFileInfo(path).fileName());
        static_cast<QDialog *>(dialog)->accept();
    });
}

// A shown window whose document is path, modified.
void openModified(FrameTestWindow &window, const QString &path)
{
    // The order matters: opening another file over a modified document brings up the prompt, and a
    // successful opening clears the modified flag, so the flag is set last. A failing QVERIFY
    // leaves only this helper, and the calling test carries on.
    window.show();
    QVERIFY(window.openSDI(path));
    window.setWindowModified(true);
}

} // namespace

class TestZelMainWindowSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { FrameTest::startClean(); }

    // No answer is arranged, since no box may appear. Discard is the result that lets the caller
    // go on without saving.
    void noPromptWhenNotModified()
    {
        FrameTestWindow window(0x3);
        QCOMPARE(window.savePrompt(), QMessageBox::Discard);
    }

    // Save and Discard both let the second file open, but only Save writes the first one. Cancel
    // stops the opening and writes nothing.
    void promptAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("saves");
        QTest::newRow("save") << int(QMessageBox::Save) << true << 1;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << 0;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << 0;
    }

    void promptAnswers()
    {
        QFETCH(int, answer);
        QFETCH(bool, opened);
        QFETCH(int, saves);
        const QString first = sandboxFile(u"first.tif"_s);
        const QString second = sandboxFile(u"second.tif"_s);
        FrameTestWindow window(0x3);
        window.show();
        QVERIFY(window.openSDI(first));
        window.setWindowModified(true);
        QString title;
        QString text;
        answerMessageBox(QMessageBox::StandardButton(answer), &title, &text);
        QCOMPARE(window.openSDI(second), opened);
        QCOMPARE(title, u"Save file?"_s);
        QCOMPARE(text, u"This file has been modified.\nDo you want to save your changes?"_s);
        QCOMPARE(window.saved.size(), saves);
        QCOMPARE(window.currentFile, opened ? second : first);
        // The flag belongs to the document: the newly opened file starts unmodified, while after
        // Cancel the first one keeps its changes.
        QCOMPARE(window.isWindowModified(), !opened);
    }

    // No file has been opened yet when the flag is set. With these style bits the changes are
    // given up without a question, both when asked directly and on opening a file.
    void untitledWithoutPrompt()
    {
        FrameTestWindow window(0x3 | 0x200 | 0x20000);
        window.setWindowModified(true);
        QCOMPARE(window.savePrompt(), QMessageBox::Discard);
        QVERIFY(window.openSDI(sandboxFile(u"x.tif"_s)));
    }

    void failedSaveWarnsAndKeepsTheDocument()
    {
        const QString path = sandboxFile(u"doc.tif"_s);
        FrameTestWindow window(0x3);
        openModified(window, path);
        window.saveResult = false;
        QString title;
        QString text;
        answerMessageBox(QMessageBox::Ok, &title, &text);
        QVERIFY(!window.save());
        QCOMPARE(title, u"Error Saving"_s);
        QCOMPARE(text, u"Couldn't save "_s + path);
        // The flag stays set after the failure, so the unsaved changes would still be asked about
        // later.
        QVERIFY(window.isWindowModified());
    }

    void saveUnderNewName()
    {
        const QString path = sandboxFile(u"doc.tif"_s);
        const QString target = KalvorTest::sandboxRoot() + u"/docs/renamed.png"_s;
        FrameTestWindow window(0x3);
        openModified(window, path);
        answerSaveDialog(target);
        QVERIFY(window.saveAs());
        QCOMPARE(window.saved, QStringList{target});
        // windowTitle() returns the placeholder as it was set. Qt replaces "[*]" only in the
        // displayed title, with an asterisk while the window is modified.
        QCOMPARE(window.windowTitle(), target + u"[*]"_s);
        QVERIFY(!window.isWindowModified());
        QCOMPARE(window.recentFiles().first(), target);
        QCOMPARE(QSettings().value(u".lastSaveFile"_s).toString(), target);
    }

    // In export mode the target is written as a copy. The current file, the modified flag and the
    // recent list stay with the original, unlike in saveUnderNewName().
    void saveAsExportKeepsTheDocument()
    {
        const QString path = sandboxFile(u"doc.tif"_s);
        const QString target = KalvorTest::sandboxRoot() + u"/docs/export.png"_s;
        FrameTestWindow window(0x3);
        window.setSaveAsExport(true);
        openModified(window, path);
        answerSaveDialog(target);
        QVERIFY(window.saveAs());
        QCOMPARE(window.saved, QStringList{target});
        QCOMPARE(window.currentFile, path);
        QVERIFY(window.isWindowModified());
        QCOMPARE(window.recentFiles(), QStringList{path});
    }

    // The window can open "notes.txt" here but does not save under that suffix, so a plain save()
    // has to ask for a name.
    void unknownSuffixShowsTheDialog()
    {
        const QString path = sandboxFile(u"notes.txt"_s);
        const QString target = KalvorTest::sandboxRoot() + u"/docs/notes.tif"_s;
        FrameTestWindow window(0x3);
        openModified(window, path);
        QString proposal;
        answerSaveDialog(target, &proposal);
        QVERIFY(window.save());
        QCOMPARE(window.saved, QStringList{target});
        // The proposal is the current file without its suffix.
        QCOMPARE(proposal, KalvorTest::sandboxRoot() + u"/docs/notes"_s);
    }

    void failedWriteKeepsTheChosenName()
    {
        const QString target = KalvorTest::sandboxRoot() + u"/docs/kept.tif"_s;
        FrameTestWindow window(0x3);
        window.show();
        window.saveResult = false;
        // Two modal windows follow each other: first the dialog that picks the name, then the
        // warning about the failed write. The chosen name is remembered even so.
        answerSaveDialog(target);
        answerMessageBox(QMessageBox::Ok);
        QVERIFY(!window.saveAs());
        QCOMPARE(QSettings().value(u".lastSaveFile"_s).toString(), target);
    }

    void saveOnlyWhenModified()
    {
        const QString path = sandboxFile(u"doc.tif"_s);
        FrameTestWindow window(0x3 | 0x100);
        QVERIFY(window.openSDI(path));
        QVERIFY(!window.saveFileAction()->isEnabled());
        // With nothing to save, save() reports success without writing, so a caller can go on as
        // after a real save.
        QVERIFY(window.save());
        QVERIFY(window.saved.isEmpty());
        window.setWindowModified(true);
        QVERIFY(window.saveFileAction()->isEnabled());
        window.saveFileAction()->trigger();
        QCOMPARE(window.saved, QStringList{path});
        // A successful save clears the modified flag, which disables the action again.
        QVERIFY(!window.saveFileAction()->isEnabled());
    }

    void cancelOnCloseKeepsTheWindowOpen()
    {
        FrameTestWindow window(0x3 | 0x40);
        window.show();
        QVERIFY(window.openSDI(sandboxFile(u"doc.tif"_s)));
        window.setWindowModified(true);
        answerMessageBox(QMessageBox::Cancel);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        // A cancelled close must not store the geometry yet. A missing key and an empty value both
        // count as not stored.
        QVERIFY(!QSettings().contains(u".__KEEP__mainwindow_geometry"_s)
                || QSettings().value(u".__KEEP__mainwindow_geometry"_s).toByteArray().isEmpty());
        // The document is still modified, so the second close asks again and needs its own answer.
        // Once it goes through, the geometry is written.
        answerMessageBox(QMessageBox::Discard);
        QVERIFY(window.close());
        QVERIFY(!QSettings().value(u".__KEEP__mainwindow_geometry"_s).toByteArray().isEmpty());
    }

    void externalChangeWarns()
    {
        const QString path = sandboxFile(u"watched.tif"_s);
        FrameTestWindow window(0x3 | 0x80000);
        window.show();
        QVERIFY(window.openSDI(path));
        QString title;
        answerMessageBox(QMessageBox::Ok, &title);
        FrameTest::touch(path, "changed by another program");
        // The change notice and the box arrive through the event loop, which this macro keeps
        // running while it retries until the title matches or time runs out.
        QTRY_COMPARE(title, u"File changed"_s);
    }
};

KALVOR_TEST_MAIN(TestZelMainWindowSave)
#include "tst_zelmainwindow_save.moc"
