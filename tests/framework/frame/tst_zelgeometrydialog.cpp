/*
 * Checks a dialog that edits a window's geometry, together with the text form its history entries
 * are stored in. The tests drive the child widgets by object name, click the standard buttons, and
 * compare labels, spin boxes, the emitted signal and the stored list. Application names are set
 * once before any settings are touched, and each test then starts from an empty history. The last
 * test runs the dialog modally against a real window.
 */
#include "support/TestMain.h"

#include "framework/core/ZelSetting.h"
#include "framework/frame/ZelGeometryDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

namespace {

// The helpers and the listener in applyingTopEntryAgainWritesNothing() must share this key, or
// they would watch different values.
const QString historyKey = QStringLiteral(".zelGeometryHistory");

// The stored history as a new process would read it.
QStringList storedHistory()
{
    // A missing key gives an invalid QVariant, which converts to an empty list.
    QSettings settings;
    return settings.value(historyKey).toStringList();
}

void storeHistory(const QStringList &entries)
{
    {
        // The inner block destroys the QSettings object, which writes pending changes out, before
        // the key is reloaded below.
        QSettings settings;
        settings.setValue(historyKey, entries);
    }
    reloadSettings(QStringList{historyKey});
}

// Returns the texts in the order x, y, width, height. The four object names must exist in the
// dialog, since the findChild() result is used directly.
QStringList labelTexts(const ZelGeometryDialog &dialog)
{
    QStringList texts;
    for (const char *name : {"label_x", "label_y", "label_w", "label_h"})
        texts.append(dialog.findChild<QLabel *>(QString::fromLatin1(name))->text());
    return texts;
}

// The last two boxes are a width and a height, not a corner, which matches the four-number QRect
// constructor.
QRect spinBoxGeometry(const ZelGeometryDialog &dialog)
{
    const auto value = [&](const char *name) {
        return dialog.findChild<QSpinBox *>(QString::fromLatin1(name))->value();
    };
    return QRect(value("spinBox_x"), value("spinBox_y"), value("spinBox_w"), value("spinBox_h"));
}

// Types a value into a spin box as a user would.
void typeInto(ZelGeometryDialog &dialog, const char *name, int value)
{
    auto *box = dialog.findChild<QSpinBox *>(QString::fromLatin1(name));
    box->setFocus();
    // Selecting the old text makes the first key replace it; otherwise the new digits would join
    // the old ones.
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    // Tab moves the focus away, which ends the editing and makes the spin box settle on the typed
    // value.
    QTest::keyClick(box, Qt::Key_Tab);
}

void clickApply(ZelGeometryDialog &dialog)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply), Qt::LeftButton);
}

// Entry i is built from its index, so entries(2) is "0;0 [100x100]" and "1;1 [101x101]". The
// entries are all different, and entries(10) is the start of entries(11).
QStringList entries(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(historyEntryText(QRect(i, i, 100 + i, 100 + i)));
    return list;
}

} // namespace

class TestZelGeometryDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A default-constructed QSettings takes its location from these names, so they must be set
    // before init() writes for the first time.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("KalvorTest"));
        QCoreApplication::setApplicationName(QStringLiteral("GeometryDialog"));
    }
    // Qt Test calls this before each test function and each data row, so no history carries over.
    void init() { storeHistory({}); }
    void entryText_data();
    void entryText();
    void parseEntry_data();
    void parseEntry();
    void opensWithHistoryAndCurrentGeometry();
    void applyEmitsAndRecords_data();
    void applyEmitsAndRecords();
    void applyingTopEntryAgainWritesNothing();
    void negativePositions();
    void choosingEntryOnlyFillsSpinBoxes();
    void unmatchedEntryGivesMinimum();
    void openForMovesWindow();
};

void TestZelGeometryDialog::entryText_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QRect(10, 20, 300, 400) << "10;20 [300x400]";
    QTest::newRow("negative") << QRect(-1920, -40, 800, 600) << "-1920;-40 [800x600]";
}

// Each row is checked in both directions, so the text must be exactly what formatting produces.
void TestZelGeometryDialog::entryText()
{
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QCOMPARE(historyEntryText(geometry), text);
    QCOMPARE(parseHistoryEntry(text), geometry);
}

void TestZelGeometryDialog::parseEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    // Two entries fit here; the first one wins.
    QTest::newRow("inside other text") << "was 1;2 [3x4] then 5;6 [7x8]" << QRect(1, 2, 3, 4);
    QTest::newRow("left screen") << "-2560;0 [1280x1024]" << QRect(-2560, 0, 1280, 1024);
    // From here on nothing matches: the blank before the bracket is required and a size takes no
    // minus sign. The result is then a default QRect, with width and height 0.
    QTest::newRow("no blank") << "1;2[3x4]" << QRect();
    QTest::newRow("negative size") << "1;2 [-3x4]" << QRect();
    QTest::newRow("empty") << "" << QRect();
}

void TestZelGeometryDialog::parseEntry()
{
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QCOMPARE(parseHistoryEntry(text), geometry);
}

void TestZelGeometryDialog::opensWithHistoryAndCurrentGeometry()
{
    storeHistory({"1;2 [300x400]", "5;6 [700x800]"});
    ZelGeometryDialog dialog;
    dialog.setCurrrentGeometry(QRect(50, 60, 640, 480));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("MainWindow Geometry"));
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox"));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentText(), QStringLiteral("1;2 [300x400]"));
    QCOMPARE(labelTexts(dialog), QStringList({"50", "60", "640", "480"}));
    // The combo box shows the newest entry, but the spin boxes start from the current geometry
    // rather than from 1;2 [300x400].
    QCOMPARE(spinBoxGeometry(dialog), QRect(50, 60, 640, 480));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(QStringLiteral("geometry_dialog.png"));
}

void TestZelGeometryDialog::applyEmitsAndRecords_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");

    const QString applied = QStringLiteral("20;30 [500x400]");
    QTest::newRow("empty history") << QStringList() << QStringList{applied};
    QTest::newRow("new entry on top") << QStringList{"1;2 [300x400]"} << QStringList{applied, "1;2 [300x400]"};
    // The old copy in the middle is removed, so the list keeps its three entries.
    QTest::newRow("known entry moves up") << QStringList{"1;2 [300x400]", applied, "5;6 [700x800]"}
                                          << QStringList{applied, "1;2 [300x400]", "5;6 [700x800]"};
    // Eleven entries are the limit: "10;10 [110x110]" falls off the end and entries 0 to 9 follow
    // the applied one.
    QTest::newRow("full history drops oldest") << entries(11) << QStringList{applied} + entries(10);
}

void TestZelGeometryDialog::applyEmitsAndRecords()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    storeHistory(stored);

    ZelGeometryDialog dialog;
    dialog.setCurrrentGeometry(QRect(0, 0, 100, 100));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The spy exists before the typing, so a count of 1 also shows that editing alone emits
    // nothing.
    QSignalSpy changed(&dialog, &ZelGeometryDialog::geometryChanged);
    typeInto(dialog, "spinBox_x", 20);
    typeInto(dialog, "spinBox_y", 30);
    typeInto(dialog, "spinBox_w", 500);
    typeInto(dialog, "spinBox_h", 400);
    clickApply(dialog);

    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toRect(), QRect(20, 30, 500, 400));
    QCOMPARE(storedHistory(), expected);
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox"));
    QCOMPARE(combo->count(), expected.size());
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(spinBoxGeometry(dialog), QRect(20, 30, 500, 400));
}

void TestZelGeometryDialog::applyingTopEntryAgainWritesNothing()
{
    storeHistory({"20;30 [500x400]", "1;2 [300x400]"});
    ZelGeometryDialog dialog;
    dialog.setCurrrentGeometry(QRect(20, 30, 500, 400));
    ZelSetting<QStringList> history(historyKey, QStringList(), AbstractZelSetting::UserAppScope);
    int stores = 0;
    // Comparing the lists alone would not reveal a write of identical content, so a listener on
    // the same key counts.
    history.addListener([&](const QString &) { ++stores; }, nullptr);
    clickApply(dialog);
    QCOMPARE(stores, 0);
    QCOMPARE(storedHistory(), QStringList({"20;30 [500x400]", "1;2 [300x400]"}));
}

void TestZelGeometryDialog::negativePositions()
{
    ZelGeometryDialog dialog;
    dialog.setCurrrentGeometry(QRect(-1920, -40, 800, 600));
    QCOMPARE(labelTexts(dialog), QStringList({"-1920", "-40", "800", "600"}));
    QCOMPARE(spinBoxGeometry(dialog), QRect(-1920, -40, 800, 600));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy changed(&dialog, &ZelGeometryDialog::geometryChanged);
    // Only x is typed; -40, 800 and 600 must come through from the current geometry.
    typeInto(dialog, "spinBox_x", -1280);
    clickApply(dialog);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toRect(), QRect(-1280, -40, 800, 600));
    QCOMPARE(storedHistory(), QStringList({"-1280;-40 [800x600]"}));

    // Picked from the history again in a new dialog.
    ZelGeometryDialog next;
    next.setCurrrentGeometry(QRect(0, 0, 100, 100));
    auto *combo = next.findChild<QComboBox *>(QStringLiteral("comboBox"));
    // Index 0 is already current, and setting it again would signal nothing. The extra entry lets
    // the selection move to 1 and back.
    combo->addItem(QStringLiteral("0;0 [10x10]"));
    combo->setCurrentIndex(1);
    combo->setCurrentIndex(0);
    QCOMPARE(spinBoxGeometry(next), QRect(-1280, -40, 800, 600));
}

void TestZelGeometryDialog::choosingEntryOnlyFillsSpinBoxes()
{
    storeHistory({"1;2 [300x400]", "5;6 [700x800]"});
    ZelGeometryDialog dialog;
    dialog.setCurrrentGeometry(QRect(50, 60, 640, 480));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy changed(&dialog, &ZelGeometryDialog::geometryChanged);
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBox"));
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(spinBoxGeometry(dialog), QRect(5, 6, 700, 800));
    QCOMPARE(labelTexts(dialog), QStringList({"50", "60", "640", "480"}));
    // Choosing is not applying: no signal goes out and the stored order stays.
    QCOMPARE(changed.size(), 0);
    QCOMPARE(storedHistory(), QStringList({"1;2 [300x400]", "5;6 [700x800]"}));
}

void TestZelGeometryDialog::unmatchedEntryGivesMinimum()
{
    storeHistory({"1;2 [300x400]", "garbage"});
    ZelGeometryDialog dialog;
    dialog.setCurrrentGeometry(QRect(50, 60, 640, 480));
    dialog.findChild<QComboBox *>(QStringLiteral("comboBox"))->setCurrentIndex(1);
    // The unreadable entry carries no size, and the size boxes end at 2 rather than 0.
    QCOMPARE(spinBoxGeometry(dialog), QRect(0, 0, 2, 2));
}

void TestZelGeometryDialog::openForMovesWindow()
{
    QWidget window;
    window.setMinimumSize(300, 200);
    window.setGeometry(100, 100, 400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList current;
    QRect dialogNew;
    QRect atApply;
    // openFor() blocks until the dialog closes, so this is queued first and runs inside the
    // dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<ZelGeometryDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        typeInto(*dialog, "spinBox_x", -500);
        typeInto(*dialog, "spinBox_y", 70);
        typeInto(*dialog, "spinBox_w", 120); // below the window's minimum width
        typeInto(*dialog, "spinBox_h", 250);
        clickApply(*dialog);
        // The results are copied out here because the dialog is gone once openFor() returns.
        current = labelTexts(*dialog);
        atApply = window.geometry();
        dialogNew = spinBoxGeometry(*dialog);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close), Qt::LeftButton);
    });
    ZelGeometryDialog::openFor(&window);

    // The window keeps its minimum width; the Current row shows what it really took.
    QCOMPARE(atApply, QRect(-500, 70, 300, 250));
    QCOMPARE(current, QStringList({"-500", "70", "300", "250"}));
    QCOMPARE(dialogNew, atApply);
    QCOMPARE(window.size(), QSize(300, 250));
    // The history keeps the requested width of 120, although the window took 300.
    QCOMPARE(storedHistory(), QStringList({"-500;70 [120x250]"}));
    QVERIFY(window.findChildren<ZelGeometryDialog *>().isEmpty());
}

// The class with Q_OBJECT is defined in this source file, so its moc output must be included below
// it.
KALVOR_TEST_MAIN(TestZelGeometryDialog)

#include "tst_zelgeometrydialog.moc"
