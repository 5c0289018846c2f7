/*
 * Drives the batch dialog through real mouse and key events and checks three things after them:
 * its public fields, its child widgets and the stored settings. Tests find widgets by object name,
 * so those names are part of what is pinned here. File choosers go to a stub replaced around each
 * test, and warnings raised by Run are collected as text. Two of the tests are data driven, one
 * for the look of the widgets and one for the checks behind Run. The chooser tests write settings
 * that outlive the dialog, so they set their own start value before building one.
 */
#include "app/ApplicationSettings.h"
#include "app/StackDialogWidget.h"

#include "support/BoxAnswerer.h"
#include "support/FileChooserStub.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

class TestStackDialogWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<KalvorTest::FileChooserStub> chooser;

    // Looks a widget up by type and object name together, so a renamed widget and one of another
    // class both end in qFatal. That aborts the whole run, which is why callers use the result
    // without a null check. QVERIFY would not compile here, because on failure it returns without
    // a value.
    template<typename T>
    static T *child(StackDialogWidget &dialog, const char *name)
    {
        auto *widget = dialog.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }

    // Clicks Run and returns the warning it raised ("" when none showed).
    static QString pressRun(StackDialogWidget &dialog)
    {
        // Has to exist before the click, since the warning is raised while the click is being
        // handled. Joining with a newline means two warnings would give two lines and fail a
        // comparison with a single sentence.
        KalvorTest::BoxAnswerer boxes;
        QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
        return boxes.summaries().join('\n');
    }

private Q_SLOTS:
    // Qt Test runs this once, before the first test. A QSettings built without arguments takes its
    // location from these two names, so they must be set before such an object is created.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Vornak");
        QCoreApplication::setApplicationName("Kalvor");
    }

    // Runs before each test function and each data row. A fresh stub starts with no requests, so a
    // test that expects one request counts its own and none left from an earlier test.
    void init() { chooser = std::make_unique<KalvorTest::FileChooserStub>(); }
    void cleanup() { chooser.reset(); }

    void form()
    {
        StackDialogWidget dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Batch processing"));
        QCOMPARE(dialog.size(), QSize(571, 147));
        QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // Without a layout nothing moves the children, so the fixed pixel rectangles in
        // widgets_data can be compared exactly.
        QVERIFY(!dialog.layout());
        QVERIFY(!dialog.parent());
        QVERIFY(dialog.debugFolder.isEmpty() && dialog.imageFolder.isEmpty() && dialog.protocolFile.isEmpty());
        QVERIFY(!dialog.debugOutput && !dialog.fixedRadius);
        // The field starts at the spin box minimum, so field and display agree before the user
        // touches either.
        QCOMPARE(dialog.fixedRadiusValue, 10);

        auto *radius = child<QSpinBox>(dialog, "spinBox_fixrad");
        QCOMPARE(radius->minimum(), 10);
        QCOMPARE(radius->maximum(), 999);
        QCOMPARE(radius->value(), 10);
        QCOMPARE(radius->suffix(), QStringLiteral(" px"));
        QCOMPARE(radius->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QVERIFY(!child<QCheckBox>(dialog, "debugbox")->isChecked());
        QVERIFY(!child<QCheckBox>(dialog, "checkBox_fixradius")->isChecked());

        // A window must be on screen before its picture is worth taking. The image lands beside
        // the test executable and replaces the one from the last run, so that directory has to be
        // writable.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("stackdialog.png");
        QVERIFY(dialog.grab().save(path));
    }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("sunken");
        // The name serves twice, as the row's tag in the test output and as the object name to
        // look up. Rectangles are relative to the dialog. For example, label_imgfolder starts at
        // 260 and is 245 wide, so it ends at 505, 6 pixels before its button at 511.
        const auto row = [](const char *name, const char *className, QRect geometry, const char *text, bool enabled,
                            bool sunken) {
            QTest::newRow(name) << name << className << geometry << text << enabled << sunken;
        };
        row("label_2", "QLabel", {8, 10, 246, 19}, "Image folder:", true, false);
        row("label_imgfolder", "QLabel", {260, 10, 245, 19}, "", true, true);
        row("toolButton_imgfolder", "QToolButton", {511, 10, 25, 19}, "...", true, false);
        row("label_3", "QLabel", {8, 35, 246, 19}, "Protocol file", true, false);
        row("label_protocol", "QLabel", {260, 35, 245, 19}, "", true, true);
        row("toolButton_protocol", "QToolButton", {511, 35, 25, 19}, "...", true, false);
        // The three debug widgets start disabled because debugbox starts unchecked.
        row("label_debug_info", "QLabel", {8, 60, 246, 19}, "Debug folder", false, false);
        row("label_debug", "QLabel", {260, 60, 245, 19}, "", false, true);
        row("toolButton_debugout", "QToolButton", {511, 60, 25, 19}, "...", false, false);
        row("debugbox", "QCheckBox", {10, 100, 137, 17}, "include debug output", true, false);
        row("checkBox_fixradius", "QCheckBox", {160, 100, 101, 20}, "set fixed radius", true, false);
        // The spin box is neither a label nor a button, so widgets() compares its geometry and
        // enabled state but not its text or sunken columns.
        row("spinBox_fixrad", "QSpinBox", {270, 100, 61, 22}, "", false, false);
        row("pushButton_run", "QPushButton", {360, 100, 75, 23}, "Run", true, false);
        row("pushButton_cancel", "QPushButton", {460, 100, 75, 23}, "Cancel", true, false);
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, sunken);
        StackDialogWidget dialog;
        auto *widget = dialog.findChild<QWidget *>(name);
        QVERIFY(widget);
        // findChild searches the whole tree, so this line is what proves the widget sits directly
        // in the dialog. The class name is compared exactly, and a subclass with its own Q_OBJECT
        // would fail.
        QCOMPARE(widget->parentWidget(), &dialog);
        QCOMPARE(QString(widget->metaObject()->className()), className);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->isEnabled(), enabled);
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->frameShape() == QFrame::Panel && label->frameShadow() == QFrame::Sunken, sunken);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            QCOMPARE(button->text(), text);
        }
    }

    // Run with entries missing: the warning names what is missing and the
    // dialog stays open; complete entries close it accepted.
    void validation_data()
    {
        // An empty warning column means Run must accept the dialog. Each refused row has a single
        // entry wrong, so the rows do not fix which warning wins when several are missing.
        QTest::addColumn<QString>("imageFolder");
        QTest::addColumn<QString>("protocolFile");
        QTest::addColumn<bool>("debugOutput");
        QTest::addColumn<QString>("debugFolder");
        QTest::addColumn<bool>("fixedRadius");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no image folder") << ""
                                         << "/p.txt" << false << "" << false << 10
                                         << "Warning: No Image folder given! Please, specify a folder";
        QTest::newRow("no protocol") << "/img"
                                     << "" << false << "" << false << 10
                                     << "Warning: No Protocol file given! Please, specify a file";
        QTest::newRow("debug without folder")
            << "/img"
            << "/p.txt" << true << "" << false << 10
            << "Warning: No Debug folder given! Please, specify a folder or deactivate debug output";
        QTest::newRow("no debug, no folder needed") << "/img"
                                                    << "/p.txt" << false << "" << false << 10 << "";
        QTest::newRow("debug with folder") << "/img"
                                           << "/p.txt" << true << "/dbg" << false << 10 << "";
        // The spin box cannot go below 10, so a radius of 0 can reach the check only through the
        // field. The next row shows that even -1 passes while the fixed radius is off.
        QTest::newRow("radius zero") << "/img"
                                     << "/p.txt" << false << "" << true << 0
                                     << "Warning: No valid fixed radius given! Please, specify a positive radius "
                                        "or deactivate the fixed radius";
        QTest::newRow("radius negative unchecked") << "/img"
                                                   << "/p.txt" << false << "" << false << -1 << "";
        QTest::newRow("radius positive") << "/img"
                                         << "/p.txt" << false << "" << true << 12 << "";
    }

    void validation()
    {
        QFETCH(QString, imageFolder);
        QFETCH(QString, protocolFile);
        QFETCH(bool, debugOutput);
        QFETCH(QString, debugFolder);
        QFETCH(bool, fixedRadius);
        QFETCH(int, radius);
        QFETCH(QString, warning);
        StackDialogWidget dialog;
        // The entries are written straight to the fields, past the widgets, so this covers what
        // Run makes of the fields alone.
        dialog.imageFolder = imageFolder;
        dialog.protocolFile = protocolFile;
        dialog.debugOutput = debugOutput;
        dialog.debugFolder = debugFolder;
        dialog.fixedRadius = fixedRadius;
        dialog.fixedRadiusValue = radius;
        QSignalSpy finished(&dialog, &QDialog::finished);
        // open() returns at once, where exec() would block in its own event loop before the click
        // could be sent.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(pressRun(dialog), warning);
        if (warning.isEmpty()) {
            // The count is compared first because a failed QCOMPARE leaves the function, which
            // keeps at(0) from reading an empty list.
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
        } else {
            QCOMPARE(finished.size(), 0);
            QVERIFY(dialog.isVisible());
        }
    }

    void cancelRejects()
    {
        StackDialogWidget dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        QTest::mouseClick(child<QPushButton>(dialog, "pushButton_cancel"), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    void imageFolderChooser()
    {
        // Set before the dialog is built, because the store may still hold a folder from another
        // test or an earlier run.
        batchImageFolderSetting.setValue("/start/images");
        StackDialogWidget dialog;
        dialog.show();
        auto *label = child<QLabel>(dialog, "label_imgfolder");

        // No answer has been queued, so the stub reports a cancelled choice. The request is
        // recorded all the same and shows the stored folder as its start.
        QTest::mouseClick(child<QToolButton>(dialog, "toolButton_imgfolder"), Qt::LeftButton);
        QCOMPARE(chooser->requests().size(), 1);
        QCOMPARE(chooser->last().kind, FileChooser::Kind::Folder);
        QCOMPARE(chooser->last().parent.data(), static_cast<QWidget *>(&dialog));
        QCOMPARE(chooser->last().caption, QStringLiteral("Set image folder"));
        QCOMPARE(chooser->last().start, QStringLiteral("/start/images"));
        QVERIFY(dialog.imageFolder.isEmpty()); // cancelled: nothing changes
        QVERIFY(label->text().isEmpty());
        QCOMPARE(batchImageFolderSetting.value(), QStringLiteral("/start/images"));

        const QString answer = "/chosen/images";
        // The answer must be queued before the click, which asks for it while being handled.
        chooser->answerNext(answer);
        QTest::mouseClick(child<QToolButton>(dialog, "toolButton_imgfolder"), Qt::LeftButton);
        QCOMPARE(dialog.imageFolder, answer);
        QCOMPARE(label->text(), answer);
        QCOMPARE(batchImageFolderSetting.value(), answer);
        // Stored, not only in memory.
        QCOMPARE(batchImageFolderSetting.settings()->value(batchImageFolderSetting.key()).toString(), answer);
    }

    // The protocol chooser borrows the image folder setting as its start but must not write to it:
    // after /out/protocol.txt is chosen the setting still reads /start/images.
    void protocolChooser()
    {
        batchImageFolderSetting.setValue("/start/images");
        StackDialogWidget dialog;
        dialog.show();
        const QString answer = "/out/protocol.txt";
        chooser->answerNext(answer);
        QTest::mouseClick(child<QToolButton>(dialog, "toolButton_protocol"), Qt::LeftButton);
        QCOMPARE(chooser->requests().size(), 1);
        QCOMPARE(chooser->last().kind, FileChooser::Kind::SaveFile);
        QCOMPARE(chooser->last().caption, QStringLiteral("Specify protocol file"));
        QCOMPARE(chooser->last().start, QStringLiteral("/start/images"));
        QCOMPARE(chooser->last().filter, QString());
        QCOMPARE(dialog.protocolFile, answer);
        QCOMPARE(child<QLabel>(dialog, "label_protocol")->text(), answer);
        QCOMPARE(batchImageFolderSetting.value(), QStringLiteral("/start/images"));
    }

    void debugOutputAndFolder()
    {
        batchDebugFolderSetting.setValue("/start/debug");
        StackDialogWidget dialog;
        dialog.show();
        auto *box = child<QCheckBox>(dialog, "debugbox");
        auto *button = child<QToolButton>(dialog, "toolButton_debugout");
        auto *label = child<QLabel>(dialog, "label_debug");
        auto *info = child<QLabel>(dialog, "label_debug_info");

        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(dialog.debugOutput);
        QVERIFY(button->isEnabled() && label->isEnabled() && info->isEnabled());
        QCOMPARE(label->frameShadow(), QFrame::Sunken);

        const QString answer = "/chosen/debug";
        chooser->answerNext(answer);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(chooser->requests().size(), 1);
        QCOMPARE(chooser->last().kind, FileChooser::Kind::Folder);
        QCOMPARE(chooser->last().caption, QStringLiteral("Set debug folder"));
        QCOMPARE(chooser->last().start, QStringLiteral("/start/debug"));
        QCOMPARE(dialog.debugFolder, answer);
        QCOMPARE(label->text(), answer);
        QCOMPARE(batchDebugFolderSetting.value(), answer);

        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!dialog.debugOutput);
        QVERIFY(!button->isEnabled() && !label->isEnabled() && !info->isEnabled());
        // Unchecking turns the frame raised, whereas a new dialog shows this label sunken although
        // it is disabled too.
        QCOMPARE(label->frameShadow(), QFrame::Raised);
        QCOMPARE(dialog.debugFolder, answer); // the choice is kept
    }

    void fixedRadius()
    {
        StackDialogWidget dialog;
        dialog.show();
        auto *box = child<QCheckBox>(dialog, "checkBox_fixradius");
        auto *radius = child<QSpinBox>(dialog, "spinBox_fixrad");
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(dialog.fixedRadius);
        QVERIFY(radius->isEnabled());
        QCOMPARE(dialog.fixedRadiusValue, 10); // untouched: the start value

        // One press of Up steps the value from 10 to 11, and the field must follow at once,
        // without Run. Unchecking the box afterwards disables the spin box but leaves 11 in the
        // field.
        radius->setFocus();
        QTest::keyClick(radius, Qt::Key_Up);
        QCOMPARE(dialog.fixedRadiusValue, 11);

        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!dialog.fixedRadius);
        QVERIFY(!radius->isEnabled());
        QCOMPARE(dialog.fixedRadiusValue, 11);
    }
};

// The moc include that follows has to stay below the class: with Q_OBJECT in a source file, the
// generated code needs the full class definition.
KALVOR_TEST_MAIN(TestStackDialogWidget)
#include "tst_stackdialogwidget.moc"
