/*
 * Checks how a form page turns a map of property keys and values into labelled editor rows, and
 * how it hands the values back. A key may carry a leading dot, a leading underscore, a bracketed
 * hint and a dotted suffix, and the tests pin what these do to the row's label, tool tip, editor
 * and enabled state. The tests read the page through its grid layout by way of rowsOf(), through
 * values(), or through its signals while keys are sent to the editors. The last test renders a
 * page and examines its pixels.
 */
#include "support/TestMain.h"

#include "framework/core/NamedEnum.h"
#include "framework/frame/FormWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QUrl>

namespace {

struct Row
{
    QString label;
    QString toolTip;
    QString editor; // class name of the editor's widget
    bool enabled = true;
};

// Reads the grid as the user sees it, from top to bottom: column 0 holds the label and column 1
// the editor. The casts are not checked, so the page needs a grid layout with a QLabel in column 0
// of its complete rows.
QList<Row> rowsOf(const FormWidget &page)
{
    auto *grid = qobject_cast<QGridLayout *>(page.layout());
    QList<Row> rows;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *labelItem = grid->itemAtPosition(row, 0);
        QLayoutItem *editorItem = grid->itemAtPosition(row, 1);
        if (labelItem == nullptr || editorItem == nullptr)
            continue; // the spacer's row
        auto *label = qobject_cast<QLabel *>(labelItem->widget());
        QWidget *editor = editorItem->widget();
        // The class name is that of the object's real type, so an editor composed of several
        // widgets reports its container, for instance QWidget for the URL rows.
        rows.append({label->text(), label->toolTip(), QString::fromLatin1(editor->metaObject()->className()),
                     editor->isEnabled()});
    }
    return rows;
}

QStringList labelsOf(const FormWidget &page)
{
    QStringList labels;
    for (const Row &row : rowsOf(page))
        labels.append(row.label);
    return labels;
}

} // namespace

// Qt Test runs the slots in the order of their declaration. Each builds its own page, so none
// depends on what another left behind.
class TestFormWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsFollowKeys();
    void valuesCarryWholeKeys();
    void hiddenOnlyLeavesSpacer();
    void typesWithoutEditorGiveNoRow();
    void malformedHintIsReported();
    void editsAreReported();
    void appendAndClear();
    void screenshot();
};

void TestFormWidget::rowsFollowKeys()
{
    FormWidget page;
    // Fourteen keys give thirteen rows, as ".hidden" gets none. The label drops the hint, a
    // leading underscore and a dotted suffix: "_[DIR]Cache" becomes "Cache" and "Gain.v2" becomes
    // "Gain". An underscore behind the hint stays, so "[bool]_Flag" is labelled "_Flag" and
    // remains editable.
    page.setProperties({
        {".hidden", 1},
        {"Startup Behavior", QVariant::fromValue(NamedEnum::Startup_Normal)},
        {"[bool]Dark theme", false},
        {"_[DIR]Cache", QUrl::fromLocalFile("/cache")},
        {"[DIR]Data", QUrl::fromLocalFile("/data")},
        {"[OPENFILE,SAVEFILE]Target", QUrl::fromLocalFile("/data/x")},
        {"Home", QUrl("https://example.org")},
        {"_Locked", 4},
        {"[]Empty", QStringLiteral("e")},
        {"[bool]_Flag", true},
        {"Gain.v2", 1.5},
        {"[ bool]Spaced", 3},
        {"[BOOL]Count", 1},
        {"[0-10]Level", 5},
    });
    const QList<Row> rows = rowsOf(page);
    QStringList labels;
    QStringList toolTips;
    QStringList editors;
    QList<bool> enabled;
    for (const Row &row : rows) {
        labels.append(row.label);
        toolTips.append(row.toolTip);
        editors.append(row.editor);
        enabled.append(row.enabled);
    }
    // Whole keys in UTF-16 order: capitals, then "[", then "_", then small letters.
    QCOMPARE(labels,
             QStringList({"Gain", "Home", "Startup Behavior", "Spaced", "Level", "Count", "Data", "Target", "",
                          "Dark theme", "_Flag", "Locked", "Cache"}));
    // The type follows the hint where one applies: "[BOOL]Count" holds the int 1 but reads "bool".
    // The blank in "[ bool]Spaced" keeps that hint from matching, so the row stays an int.
    QCOMPARE(toolTips,
             QStringList({"double", "QUrl [www url] ", "NamedEnum::StartupBehavior", "int", "int", "bool",
                          "QUrl [directory] ", "QUrl [save file] ", "QString", "bool", "bool", "int (read only)",
                          "QUrl [directory] (read only)"}));
    QCOMPARE(editors,
             QStringList({"QDoubleSpinBox", "QWidget", "QComboBox", "QSpinBox", "QSpinBox", "QCheckBox", "QWidget",
                          "QWidget", "QLineEdit", "QCheckBox", "QCheckBox", "QSpinBox", "QWidget"}));
    QCOMPARE(enabled, QList<bool>({true, true, true, true, true, true, true, true, true, true, true, false, false}));
}

// Labels are shortened, but values() must return the keys exactly as given, or a caller could not
// match them with its own properties.
void TestFormWidget::valuesCarryWholeKeys()
{
    FormWidget page;
    page.setProperties({{".hidden", 1}, {"[BOOL]Count", 1}, {"Gain.v2", 1.5}, {"_Locked", 4}, {"[0-10]Level", 50}});
    const QMap<QString, QVariant> values = page.values();
    QCOMPARE(values.keys(), QStringList({"Gain.v2", "[0-10]Level", "[BOOL]Count", "_Locked"}));
    // The type is checked apart from the value, because toBool() would also be true for an
    // unconverted int 1.
    QCOMPARE(values.value("[BOOL]Count").metaType().id(), int(QMetaType::Bool));
    QCOMPARE(values.value("[BOOL]Count").toBool(), true);
    QCOMPARE(values.value("Gain.v2").toDouble(), 1.5);
    QCOMPARE(values.value("_Locked").toInt(), 4);
    QCOMPARE(values.value("[0-10]Level").toInt(), 10); // the hint's range applies to the shown value
}

void TestFormWidget::hiddenOnlyLeavesSpacer()
{
    FormWidget page;
    // The leading dot hides a key even when a hint follows it, so both keys vanish and the layout
    // is left with one item.
    page.setProperties({{".a", 1}, {".[bool]b", true}});
    QCOMPARE(page.layout()->count(), 1);
    QVERIFY(page.layout()->itemAt(0)->spacerItem() != nullptr);
    QVERIFY(page.values().isEmpty());
}

void TestFormWidget::typesWithoutEditorGiveNoRow()
{
    // The pattern matches any text, so a warning about a skipped type fails the test: such types
    // must be passed over silently.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    FormWidget page;
    page.setProperties({{"List", QStringList{"a"}},
                        {"Bytes", QByteArray("x")},
                        {"Big", qlonglong(1) << 40},
                        {"Single", 1.5f},
                        {"Shown", 1}});
    QCOMPARE(labelsOf(page), QStringList({"Shown"}));
}

void TestFormWidget::malformedHintIsReported()
{
    // Messages must be announced before the code that emits them. Qt Test fails the test when an
    // announced message does not arrive, so these lines also prove that the hints are reported.
    QTest::ignoreMessage(QtWarningMsg, R"(Error: "[5-x]Count" : "IntWidget: Malformed hint5-x")");
    QTest::ignoreMessage(QtWarningMsg, R"(Error: "[double,wide]Gain" : "DoubleWidget: Malformed hintwide")");
    QTest::ignoreMessage(QtWarningMsg, R"(Error: "[DIR,other]Folder" : "unknown hint: other")");
    FormWidget page;
    page.setProperties({{"[5-x]Count", 7}, {"[double,wide]Gain", 2.5}, {"[DIR,other]Folder", QUrl()}});
    // The rows are shown all the same.
    QCOMPARE(labelsOf(page), QStringList({"Count", "Folder", "Gain"}));
    // The broken range is not applied, and the 7 passes through unchanged.
    QCOMPARE(page.values().value("[5-x]Count").toInt(), 7);
}

void TestFormWidget::editsAreReported()
{
    FormWidget page;
    page.setProperties({{"[bool]Dark theme", false}, {"Name", QStringLiteral("Ann")}, {"_Locked", 4}});
    page.show();
    // Key events and focus need a window that is really on screen, hence the wait.
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QStringList order;
    QList<QPair<QString, QVariant>> changes;
    connect(&page, &FormWidget::edited, this, [&] { order.append(QStringLiteral("edited")); });
    connect(&page, &FormWidget::propertyChanged, this, [&](const QString &key, const QVariant &value) {
        order.append(QStringLiteral("propertyChanged"));
        changes.append({key, value});
    });

    auto *check = page.findChild<QCheckBox *>();
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    // One toggle emits each signal once, and edited comes before propertyChanged.
    QCOMPARE(order, QStringList({"edited", "propertyChanged"}));
    QCOMPARE(changes.last().first, QStringLiteral("[bool]Dark theme"));
    QCOMPARE(changes.last().second, QVariant(true));

    // The spin box of "_Locked" has a line edit inside as well. findChild() prefers the more
    // direct child, which is the editor of "Name".
    auto *name = page.findChild<QLineEdit *>();
    name->setFocus();
    // The cursor goes to the end first, so that the typed "a" turns "Ann" into "Anna".
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral("a"));
    QCOMPARE(changes.last().first, QStringLiteral("Name"));
    QCOMPARE(changes.last().second, QVariant(QStringLiteral("Anna")));
    QCOMPARE(changes.size(), 2);
    QCOMPARE(page.values().value("[bool]Dark theme"), QVariant(true));
}

void TestFormWidget::appendAndClear()
{
    FormWidget page;
    page.setProperties({{"B", 1}});
    page.setProperties({{"A", 2}, {"B", 3}});
    // Rows are appended; a key given again points at its newest editor.
    QCOMPARE(labelsOf(page), QStringList({"B", "A", "B"}));
    QCOMPARE(page.values(), (QMap<QString, QVariant>{{"A", 2}, {"B", 3}}));

    QSignalSpy changed(&page, &FormWidget::propertyChanged);
    // Children come in the order they were added, so the first box belongs to the first call's
    // "B".
    const QList<QSpinBox *> boxes = page.findChildren<QSpinBox *>();
    page.show();
    QTest::keyClick(boxes.first(), Qt::Key_Up); // the older row of B: no key of its own any more
    QCOMPARE(changed.size(), 0);

    page.clear();
    QCOMPARE(page.layout()->count(), 0);
    QVERIFY(page.values().isEmpty());
    // Deferred deletions normally wait for the event loop, which does not run here, so they are
    // carried out by hand before counting the labels.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(page.findChildren<QLabel *>().isEmpty());
}

void TestFormWidget::screenshot()
{
    FormWidget page;
    page.setProperties({{"Startup Behavior", QVariant::fromValue(NamedEnum::Startup_Minimized)},
                        {"[bool]Dark theme", true},
                        {"[DIR]CacheDir", QUrl::fromLocalFile("/var/cache/kalvor")},
                        {"_Version", QStringLiteral("0.0")},
                        {"[double,0.5-20.25]Gain", 2.5}});
    page.resize(500, 220);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage shot = page.grab().toImage();
    shot.save(QStringLiteral("settings_page.png"));

    // Every row shows in full, one below the other: its label's text drawn in
    // dark strokes on the light page, its editor to the right of it.
    const auto dark = [&shot](int x, int y) { return shot.pixelColor(x, y).lightness() < 80; };
    auto *grid = qobject_cast<QGridLayout *>(page.layout());
    // Starting at -1 lets the first row begin at pixel 0 and still count as below the previous
    // one.
    int previousBottom = -1;
    int rows = 0;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *labelItem = grid->itemAtPosition(row, 0);
        QLayoutItem *editorItem = grid->itemAtPosition(row, 1);
        if (labelItem == nullptr || editorItem == nullptr)
            continue;
        ++rows;
        auto *label = qobject_cast<QLabel *>(labelItem->widget());
        const QRect labelRect = label->geometry();
        const QRect editorRect = editorItem->widget()->geometry();
        QVERIFY2(page.rect().contains(labelRect) && page.rect().contains(editorRect), qPrintable(label->text()));
        QVERIFY2(labelRect.right() < editorRect.left(), qPrintable(label->text()));
        QVERIFY2(std::min(labelRect.top(), editorRect.top()) > previousBottom, qPrintable(label->text()));
        previousBottom = std::max(labelRect.bottom(), editorRect.bottom());
        // Counts the label's dark pixels; more than ten are taken as drawn text, while an empty or
        // clipped label would stay below.
        int ink = 0;
        for (int y = labelRect.top(); y <= labelRect.bottom(); ++y) {
            for (int x = labelRect.left(); x <= labelRect.right(); ++x)
                ink += dark(x, y);
        }
        QVERIFY2(ink > 10, qPrintable(label->text()));
    }
    QCOMPARE(rows, 5);
    // The box of "Dark theme" shows its tick: darker than once unticked.
    QCheckBox *darkTheme = page.findChild<QCheckBox *>();
    QVERIFY(darkTheme && darkTheme->isChecked());
    const QRect box = QRect(darkTheme->mapTo(&page, QPoint(0, 0)), darkTheme->size());
    // Sums how far each pixel is from white: a white one adds 0, a black one 255.
    const auto darkness = [&box](const QImage &image) {
        int sum = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x)
                sum += 255 - image.pixelColor(x, y).lightness();
        }
        return sum;
    };
    const int ticked = darkness(shot);
    darkTheme->setChecked(false);
    const int unticked = darkness(page.grab().toImage());
    // The margin of 255 * 4 = 1020 equals four fully black pixels, so slight differences in
    // rendering do not pass for a tick.
    QVERIFY2(ticked > unticked + 255 * 4, qPrintable(QStringLiteral("%1, %2").arg(ticked).arg(unticked)));
}

KALVOR_TEST_MAIN(TestFormWidget)

#include "tst_formwidget.moc"
