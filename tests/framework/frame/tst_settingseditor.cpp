/*
 * Drives the settings editor dialog through real mouse clicks and key presses, then checks what it
 * shows and what reaches the settings stores. Before each test, init() empties both stores, builds
 * a fresh table of settings and attaches listeners that count changes by key. A test opens an
 * editor on two registries made from that table, picks a page through the tree, edits fields found
 * by their labels and closes the dialog. The outcome is read from the dialog's result, its changed
 * keys, the listener counts and the stores. A modal prompt or dialog blocks its caller, so the
 * code that answers it has to be queued beforehand.
 */
#include "support/FileChooserStub.h"
#include "support/TestMain.h"

#include "framework/core/MultiPrecisionFloat.h"
#include "framework/core/NamedEnum.h"
#include "framework/core/SettingsStore.h"
#include "framework/core/ZelSetting.h"
#include "framework/frame/AutoStart.h"
#include "framework/frame/FormWidget.h"
#include "framework/frame/SettingsEditor.h"
#include "framework/frame/VariantWidgets.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

namespace {

// The scope decides which of the editor's two registries a setting lands in, and so which root of
// the tree it hangs under.
constexpr int app = AbstractZelSetting::UserAppScope;
constexpr int org = AbstractZelSetting::SystemOrgScope;

// A table of settings with every type the editors serve, one they do not
// (QStringList), hidden and read-only keys and nested groups.
struct Settings
{
    // The text given here is not always the final key: a bool setting declared as "Startup/Dark
    // theme" is reported and stored as "Startup/[bool]Dark theme". A bracketed part stays in the
    // key but is left out of the label, so "Types/[0-10]Count" is shown as "Count".
    ZelSetting<bool> flag{"Types/Flag", false, app};
    ZelSetting<int> count{"Types/[0-10]Count", 3, app};
    ZelSetting<double> gain{"Types/[double,0.5-20.5]Gain", 2.5, app};
    ZelSetting<double> ratio{"Types/Ratio", 150.5, app}; // beyond the spin box's default range
    ZelSetting<double> tiny{"Types/Tiny", 0.001, app};   // finer than its two decimals
    ZelSetting<QString> name{"Types/Name", QStringLiteral("Ann"), app};
    ZelSetting<QDate> day{"Types/Day", QDate(2024, 2, 29), app};
    ZelSetting<QTime> clock{"Types/Clock", QTime(12, 34, 56), app};
    ZelSetting<QDateTime> stamp{"Types/Stamp", QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3)), app};
    ZelSetting<QUrl> folder{"Types/[DIR]Folder", QUrl::fromLocalFile(QStringLiteral("/data")), app};
    ZelSetting<QRect> area{"Types/Area", QRect(-1, 2, 3, 4), app};
    ZelSetting<QRectF> areaF{"Types/AreaF", QRectF(-5, 0.001, 1000, 2), app};
    ZelSetting<QSize> size{"Types/Size", QSize(640, 480), app};
    ZelSetting<QSizeF> sizeF{"Types/SizeF", QSizeF(6.5, 4.75), app};
    ZelSetting<QPoint> point{"Types/Point", QPoint(-7, 8), app};
    ZelSetting<QPointF> pointF{"Types/PointF", QPointF(-1.5, 250.25), app};
    ZelSetting<QColor> colour{"Types/Colour", QColor(10, 20, 30), app};
    ZelSetting<QVector2D> vector2{"Types/Vector2", QVector2D(1.5f, -2.5f), app};
    ZelSetting<QVector3D> vector3{"Types/Vector3", QVector3D(1.5f, 2.5f, 300.5f), app};
    ZelSetting<QVector4D> vector4{"Types/Vector4", QVector4D(1, 2, 3, 4), app};
    ZelSetting<MultiPrecisionFloat> precision{"Types/Precision", MultiPrecisionFloat::fromString("1.250"), app};
    ZelSetting<QStringList> names{"Types/Names", QStringList{"a"}, app};
    // The leading underscore makes the field read-only: it is listed as "Locked", but its spin box
    // is disabled.
    ZelSetting<int> locked{"Types/_Locked", 4, app};
    ZelSetting<NamedEnum::StartupBehavior> behaviour{"Startup/Startup Behavior", NamedEnum::Startup_Normal, app};
    ZelSetting<bool> dark{"Startup/Dark theme", false, app};
    // A leading dot hides a key at the top level, a whole group such as ".Internal", or one key
    // inside a visible group. None of these three may turn up in the tree or in the labels.
    ZelSetting<int> hidden{".hidden", 1, app};
    ZelSetting<int> internal{".Internal/x", 1, app};
    ZelSetting<int> hiddenInGroup{"Startup/.inner", 1, app};
    // Groups "A" and "Ab" begin with the same letter, so the tree check would notice groups being
    // matched by bare text instead of by whole path parts.
    ZelSetting<QString> nested{"A/B/name", QStringLiteral("n"), app};
    ZelSetting<QString> other{"Ab/C/x", QStringLiteral("x"), app};
    ZelSetting<QString> top{"Top", QStringLiteral("t"), app};
    ZelSetting<QUrl> cache{"[DIR]CacheDir", QUrl::fromLocalFile(QStringLiteral("/cache")), org};

    // Both registry() and init() work from this list, so a new member has to be added here too, or
    // it gets neither an editor nor a listener.
    QList<AbstractZelSetting *> all()
    {
        return {&flag,   &count,   &gain,     &ratio,         &tiny,      &name,  &day,    &clock,
                &stamp,  &folder,  &area,     &areaF,         &size,      &sizeF, &point,  &pointF,
                &colour, &vector2, &vector3,  &vector4,       &precision, &names, &locked, &behaviour,
                &dark,   &hidden,  &internal, &hiddenInGroup, &nested,    &other, &top,    &cache};
    }
    // Holds plain pointers to the members of this struct, so the struct must outlive an editor
    // built on the result. Entries are filed under key(), which can differ from the text passed to
    // the constructor.
    SettingsEditor::Registry registry(int scope)
    {
        SettingsEditor::Registry result;
        for (AbstractZelSetting *setting : all()) {
            if (setting->scope() == scope)
                result.insert(setting->key(), setting);
        }
        return result;
    }
};

// Walks down from the top level, matching one path part per level against the text of column 0.
// Returns null as soon as a part has no match, and also for an empty path.
QTreeWidgetItem *itemAt(const SettingsEditor &editor, const QStringList &path)
{
    auto *tree = editor.findChild<QTreeWidget *>();
    QTreeWidgetItem *item = nullptr;
    for (const QString &part : path) {
        QTreeWidgetItem *found = nullptr;
        const int count = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem *candidate = item ? item->child(i) : tree->topLevelItem(i);
            if (candidate->text(0) == part)
                found = candidate;
        }
        if (!found)
            return nullptr;
        item = found;
    }
    return item;
}

// Clicks the tree item, as a user selects a group.
void selectGroup(SettingsEditor &editor, const QStringList &path)
{
    auto *tree = editor.findChild<QTreeWidget *>();
    QTreeWidgetItem *item = itemAt(editor, path);
    QVERIFY2(item != nullptr, qPrintable(path.join(u'/')));
    // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not to
    // the tree itself. The item must be laid out and its parents expanded, or there is no
    // rectangle to hit; the comparison below confirms that the click landed.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
    QCOMPARE(tree->currentItem(), item);
}

// Flattens a subtree into one string for comparison. A leaf gives its bare text and a parent adds
// its children in brackets, so "A" with the single child "B" becomes "A[B]".
QString treeText(const QTreeWidgetItem *item)
{
    QStringList children;
    for (int i = 0; i < item->childCount(); ++i)
        children.append(treeText(item->child(i)));
    return children.isEmpty() ? item->text(0) : item->text(0) + u'[' + children.join(u',') + u']';
}

// Null when the stack has no current page. The helpers below use the page at once, so they need an
// editor with at least one setting to show.
FormWidget *shownPage(const SettingsEditor &editor)
{
    return qobject_cast<FormWidget *>(editor.findChild<QStackedLayout *>()->currentWidget());
}

QStringList shownLabels(const SettingsEditor &editor)
{
    QStringList labels;
    auto *grid = qobject_cast<QGridLayout *>(shownPage(editor)->layout());
    // An empty QGridLayout still reports one row, so positions without an item have to be skipped.
    // That is how a group without settings of its own gives an empty list.
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (QLayoutItem *item = grid->itemAtPosition(row, 0); item && item->widget())
            labels.append(qobject_cast<QLabel *>(item->widget())->text());
    }
    return labels;
}

// The editor widget in the row of the label on the shown page.
template<typename Widget>
Widget *fieldOf(const SettingsEditor &editor, const QString &label)
{
    // Column 0 holds the label and column 1 its editor. The result is null if no row has the
    // label, or if the widget in that row is not of the requested class.
    auto *grid = qobject_cast<QGridLayout *>(shownPage(editor)->layout());
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *labelItem = grid->itemAtPosition(row, 0);
        if (labelItem && labelItem->widget() && qobject_cast<QLabel *>(labelItem->widget())->text() == label)
            return qobject_cast<Widget *>(grid->itemAtPosition(row, 1)->widget());
    }
    return nullptr;
}

// Compares the raw button text, so callers must include the mnemonic mark, as in "&Ok".
QPushButton *button(const SettingsEditor &editor, const QString &text)
{
    for (QPushButton *candidate : editor.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// Answers the close prompt shown next with the standard button.
void answerPrompt(QMessageBox::StandardButton answer, QString *text = nullptr)
{
    // Call this before the action that opens the prompt: the prompt runs its own event loop, and
    // the zero timer fires inside it. If no message box is the active modal widget yet, the timer
    // is set again. Each call answers one prompt, and the string behind text must live until then.
    QTimer::singleShot(0, [answer, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr) {
            answerPrompt(answer, text);
            return;
        }
        // Title and text are joined with a bar and read before the click, because the click closes
        // the box.
        if (text)
            *text = box->windowTitle() + u'|' + box->text();
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
}

void typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    // End moves the cursor behind the present text and drops any selection, so the new text is
    // appended: typing "a" into "Ann" gives "Anna".
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, text);
}

// The value as a new process would read it from the store.
QVariant storedValue(int scope, const QString &key)
{
    // The organisation's store is opened in system scope without an application name, the
    // application's in user scope with both names. The key must be the full one, bracketed part
    // included.
    QSettings settings(scope == org ? QSettings::SystemScope : QSettings::UserScope,
                       QCoreApplication::organizationName(),
                       scope == org ? QString() : QCoreApplication::applicationName());
    return settings.value(key);
}

} // namespace

class TestSettingsEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<Settings> m_settings;
    // Listener calls by key since init(). An empty map therefore means that no listened setting
    // was written during the test.
    QMap<QString, int> m_stores;
    // Declared last and so destroyed first, which detaches the listeners before the map and the
    // settings they refer to are gone.
    std::unique_ptr<QObject> m_listenerContext;

    // Null if the window is not exposed in time, which each caller checks first. Waiting matters
    // because simulated clicks need widgets that are laid out. The application's registry is
    // passed first, although the tree lists the organisation first.
    std::unique_ptr<SettingsEditor> openEditor()
    {
        auto editor = std::make_unique<SettingsEditor>(nullptr, m_settings->registry(app), m_settings->registry(org));
        editor->show();
        if (!QTest::qWaitForWindowExposed(editor.get()))
            return nullptr;
        return editor;
    }

private Q_SLOTS:
    // These names select the stores and are also the texts of the two tree roots, so they must be
    // set before any setting or editor exists.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("TestOrg"));
        QCoreApplication::setApplicationName(QStringLiteral("TestApp"));
    }

    void init()
    {
        // The old settings go before the stores are cleared and the new ones come after, so no
        // setting object carries a value from one test to the next. Clearing also drops what the
        // editor itself stores, such as the remembered page, which keeps the tests independent of
        // their order.
        m_settings.reset();
        for (int scope : {app, org})
            SettingsStore::openExact(scope)->clear();
        m_settings = std::make_unique<Settings>();
        m_stores.clear();
        m_listenerContext = std::make_unique<QObject>(); // drops the listeners of the last test
        for (AbstractZelSetting *setting : m_settings->all()) {
            setting->toVariant(); // stored with its default, as after a start-up pass
            // Attached only after the default has been stored, so that first write does not count
            // as a change.
            setting->addListener([this](const QString &key) { ++m_stores[key]; }, m_listenerContext.get());
        }
    }

    void treeAndPagesFollowKeys();
    void okWithoutEditsWritesNothing();
    void okWritesEdits();
    void closePromptSaveApplies();
    void closePromptDiscardWritesNothing();
    void closePromptCancelKeepsEditing();
    void opensAtDefaultSizeOnRememberedPage();
    void emptyRegistries();
    void editSettingsOffersAutoStartOnlyWithFeature();
};

void TestSettingsEditor::treeAndPagesFollowKeys()
{
    const auto editor = openEditor();
    QVERIFY(editor);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Settings Editor[*]"));
    auto *tree = editor->findChild<QTreeWidget *>();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(treeText(tree->topLevelItem(0)), QStringLiteral("TestOrg"));
    QCOMPARE(treeText(tree->topLevelItem(1)), QStringLiteral("TestApp[A[B],Ab[C],Startup,Types]"));
    QVERIFY(tree->topLevelItem(0)->isSelected());

    // The first page added is shown until a group is chosen: the organisation's.
    QCOMPARE(shownLabels(*editor), QStringList({"CacheDir"}));
    // A root's own page holds the keys without a group, here just "Top".
    selectGroup(*editor, {"TestApp"});
    QCOMPARE(shownLabels(*editor), QStringList({"Top"}));
    selectGroup(*editor, {"TestApp", "A", "B"});
    QCOMPARE(shownLabels(*editor), QStringList({"name"}));
    // "A" contains only the subgroup "B", so its page exists but has no rows.
    selectGroup(*editor, {"TestApp", "A"});
    QVERIFY(shownLabels(*editor).isEmpty());
    selectGroup(*editor, {"TestApp", "Startup"});
    QCOMPARE(shownLabels(*editor), QStringList({"Startup Behavior", "Dark theme"}));
    // Keys sort by character code with their prefixes: capitals come before '[' and '[' before
    // '_'. So "Vector4" precedes "[0-10]Count", then follow "[DIR]", "[bool]" and "[double", and
    // "_Locked" is last.
    selectGroup(*editor, {"TestApp", "Types"});
    // Every editor type but the string list, in key order.
    QCOMPARE(shownLabels(*editor),
             QStringList({"Area",      "AreaF", "Clock",  "Colour", "Day",   "Name",  "Point",   "PointF",
                          "Precision", "Ratio", "Size",   "SizeF",  "Stamp", "Tiny",  "Vector2", "Vector3",
                          "Vector4",   "Count", "Folder", "Flag",   "Gain",  "Locked"}));
    QVERIFY(!fieldOf<QSpinBox>(*editor, "Locked")->isEnabled());
    editor->grab().save(QStringLiteral("settings_editor.png"));
}

void TestSettingsEditor::okWithoutEditsWritesNothing()
{
    const auto editor = openEditor();
    QVERIFY(editor);
    // Brings up the page whose values a field may not show exactly: 0.001 in a spin box with two
    // decimals reads as 0.00, and reading that back would lose the value.
    selectGroup(*editor, {"TestApp", "Types"});
    QTest::mouseClick(button(*editor, "&Ok"), Qt::LeftButton);
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    QCOMPARE(editor->changedKeys(), QStringList());
    // Values that the editors show rounded or clamped are not rewritten.
    QCOMPARE(m_stores, (QMap<QString, int>{}));
    QCOMPARE(m_settings->ratio.value(), 150.5);
    QCOMPARE(m_settings->tiny.value(), 0.001);
    QCOMPARE(m_settings->areaF.value(), QRectF(-5, 0.001, 1000, 2));
    QCOMPARE(m_settings->pointF.value(), QPointF(-1.5, 250.25));
    QCOMPARE(m_settings->vector3.value(), QVector3D(1.5f, 2.5f, 300.5f));
    QVERIFY(!editor->isWindowModified());
}

void TestSettingsEditor::okWritesEdits()
{
    KalvorTest::FileChooserStub chooser;
    // The answer has to be waiting before the click below asks for a folder.
    chooser.answerNext(QStringLiteral("/new/cache"));
    const auto editor = openEditor();
    QVERIFY(editor);

    selectGroup(*editor, {"TestOrg"});
    // The folder field is a composite widget, so it is fetched as a plain QWidget and its inner
    // button is clicked.
    QTest::mouseClick(fieldOf<QWidget>(*editor, "CacheDir")->findChild<QPushButton *>(), Qt::LeftButton);
    QVERIFY(editor->isWindowModified());

    selectGroup(*editor, {"TestApp", "Startup"});
    auto *dark = fieldOf<QCheckBox>(*editor, "Dark theme");
    dark->setFocus();
    QTest::keyClick(dark, Qt::Key_Space);

    selectGroup(*editor, {"TestApp", "Types"});
    typeInto(fieldOf<QLineEdit>(*editor, "Name"), QStringLiteral("a"));
    auto *ratio = fieldOf<QDoubleSpinBox>(*editor, "Ratio");
    QCOMPARE(ratio->value(), 150.5); // shown as it is, not clamped to 99.99
    ratio->setFocus();
    // One step is 1.0, so 150.5 becomes 149.5. Likewise Count goes from 3 to 4 below, inside its
    // range of 0 to 10.
    QTest::keyClick(ratio, Qt::Key_Down);
    auto *count = fieldOf<QSpinBox>(*editor, "Count");
    count->setFocus();
    QTest::keyClick(count, Qt::Key_Up);
    // A change made and undone by hand leaves the value as it was.
    auto *gain = fieldOf<QDoubleSpinBox>(*editor, "Gain");
    gain->setFocus();
    // Goes from 2.5 to 3.5 and back to 2.5, so Gain must be missing from the changed keys and from
    // the listener counts.
    QTest::keyClick(gain, Qt::Key_Up);
    QTest::keyClick(gain, Qt::Key_Down);

    selectGroup(*editor, {"TestApp"}); // the edited pages are no longer shown
    QTest::mouseClick(button(*editor, "&Ok"), Qt::LeftButton);
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    // The organisation's key comes first, followed by the application's in key order. One sort
    // over both would put "[DIR]CacheDir" last, since '[' follows the capital letters.
    QCOMPARE(
        editor->changedKeys(),
        QStringList({"[DIR]CacheDir", "Startup/[bool]Dark theme", "Types/Name", "Types/Ratio", "Types/[0-10]Count"}));
    // A count of 1 for each key shows that Ok writes an edited value once, however it was edited.
    QCOMPARE(m_stores,
             (QMap<QString, int>{{"[DIR]CacheDir", 1},
                                 {"Startup/[bool]Dark theme", 1},
                                 {"Types/Name", 1},
                                 {"Types/Ratio", 1},
                                 {"Types/[0-10]Count", 1}}));
    QCOMPARE(storedValue(app, "Types/Name").toString(), QStringLiteral("Anna"));
    QCOMPARE(storedValue(app, "Types/Ratio").toDouble(), 149.5);
    QCOMPARE(storedValue(app, "Types/[0-10]Count").toInt(), 4);
    QCOMPARE(storedValue(app, "Startup/[bool]Dark theme").toBool(), true);
    QCOMPARE(m_settings->cache.value(), QUrl::fromLocalFile(QStringLiteral("/new/cache")));
    QCOMPARE(m_settings->gain.value(), 2.5);
}

void TestSettingsEditor::closePromptSaveApplies()
{
    const auto editor = openEditor();
    QVERIFY(editor);
    selectGroup(*editor, {"TestApp", "A", "B"});
    typeInto(fieldOf<QLineEdit>(*editor, "name"), QStringLiteral("ew"));
    QString prompt;
    // Queued before the click on Cancel, which does not return until the prompt has been answered.
    answerPrompt(QMessageBox::Save, &prompt);
    QTest::mouseClick(button(*editor, "&Cancel"), Qt::LeftButton);
    QCOMPARE(prompt,
             QStringLiteral("Settings|The current settings has been modified.\nDo you want to save your changes?"));
    QVERIFY(!editor->isVisible());
    // Stored, yet the dialog ends rejected: the frame passes no keys on.
    QCOMPARE(editor->result(), int(QDialog::Rejected));
    QCOMPARE(editor->changedKeys(), QStringList({"A/B/name"}));
    QCOMPARE(storedValue(app, "A/B/name").toString(), QStringLiteral("new"));
}

void TestSettingsEditor::closePromptDiscardWritesNothing()
{
    const auto editor = openEditor();
    QVERIFY(editor);
    selectGroup(*editor, {"TestApp"});
    // The field now reads "top" while the store must keep "t".
    typeInto(fieldOf<QLineEdit>(*editor, "Top"), QStringLiteral("op"));
    answerPrompt(QMessageBox::Discard);
    QTest::mouseClick(button(*editor, "&Cancel"), Qt::LeftButton);
    QVERIFY(!editor->isVisible());
    QCOMPARE(editor->result(), int(QDialog::Rejected));
    QCOMPARE(m_stores, (QMap<QString, int>{}));
    QCOMPARE(storedValue(app, "Top").toString(), QStringLiteral("t"));
}

void TestSettingsEditor::closePromptCancelKeepsEditing()
{
    const auto editor = openEditor();
    QVERIFY(editor);
    selectGroup(*editor, {"TestApp"});
    auto *top = fieldOf<QLineEdit>(*editor, "Top");
    typeInto(top, QStringLiteral("x"));
    // The modified mark is set by the act of editing and is not taken back when the text is "t"
    // again, so closing still asks.
    QTest::keyClick(top, Qt::Key_Backspace); // undone by hand: still marked modified
    QVERIFY(editor->isWindowModified());

    answerPrompt(QMessageBox::Cancel);
    // close() returns false when the dialog refuses the close event, which is how a cancelled
    // prompt shows up here.
    QVERIFY(!editor->close()); // the window's close button
    QVERIFY(editor->isVisible());
    typeInto(top, QStringLiteral("y"));

    // The first answer was used up by the prompt above, so each further attempt to close needs its
    // own. Escape has to lead to the same prompt as the close button.
    answerPrompt(QMessageBox::Cancel);
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    QVERIFY(editor->isVisible());
    QCOMPARE(top->text(), QStringLiteral("ty"));

    answerPrompt(QMessageBox::Discard);
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    QVERIFY(!editor->isVisible());
    QCOMPARE(m_stores, (QMap<QString, int>{}));
}

void TestSettingsEditor::opensAtDefaultSizeOnRememberedPage()
{
    {
        // The inner block destroys the first editor, so the second one can know the page only from
        // the store.
        const auto editor = openEditor();
        QVERIFY(editor);
        QCOMPARE(editor->size(), QSize(900, 400));
        // This size must not be remembered: the second editor opens at 900 by 400 again, and only
        // the page is restored.
        editor->resize(700, 300);
        selectGroup(*editor, {"TestApp", "Startup"});
        QTest::mouseClick(button(*editor, "&Ok"), Qt::LeftButton);
    }
    // The path is stored without the root's name, and the leading dot of the key marks it as
    // hidden, like the hidden settings above.
    QCOMPARE(storedValue(app, ".settingseditor_page").toString(), QStringLiteral("Startup"));
    const auto editor = openEditor();
    QVERIFY(editor);
    QCOMPARE(editor->size(), QSize(900, 400));
    QCOMPARE(editor->findChild<QTreeWidget *>()->currentItem(), itemAt(*editor, {"TestApp", "Startup"}));
    QCOMPARE(shownLabels(*editor), QStringList({"Startup Behavior", "Dark theme"}));
}

void TestSettingsEditor::emptyRegistries()
{
    // Without settings in a scope, its root is left out altogether instead of being shown empty.
    SettingsEditor editor(nullptr, {}, {});
    QCOMPARE(editor.findChild<QTreeWidget *>()->topLevelItemCount(), 0);
    QCOMPARE(editor.findChild<QStackedLayout *>()->count(), 0);
}

void TestSettingsEditor::editSettingsOffersAutoStartOnlyWithFeature()
{
    // editSettings() is given no registry and finds the settings by itself, so it is enough that
    // this object exists while the dialog runs. It is not part of the table, so no listener counts
    // its changes.
    ZelSetting<bool> autoStart(QStringLiteral("Startup/Startup with Windows"), false, app);
    QVERIFY(setAutoStart(true)); // the entry exists, the option says off

    QStringList offered;
    bool shownChecked = false;
    const auto inspectThenOk = [&] {
        // editSettings() blocks until the dialog closes, so the inspection is queued first and
        // runs inside the dialog's event loop. The captured locals are still alive then, because
        // the test function is waiting in that call.
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<SettingsEditor *>(QApplication::activeModalWidget());
            QVERIFY(editor != nullptr);
            selectGroup(*editor, {"TestApp", "Startup"});
            offered = shownLabels(*editor);
            // Without the feature there is no such row, fieldOf() gives null and shownChecked
            // stays false.
            if (auto *box = fieldOf<QCheckBox>(*editor, "Startup with Windows"))
                shownChecked = box->isChecked();
            QTest::mouseClick(button(*editor, "&Ok"), Qt::LeftButton);
        });
    };

    inspectThenOk();
    const std::optional<QStringList> withoutFeature = SettingsEditor::editSettings(nullptr, false);
    QVERIFY(withoutFeature.has_value());
    QVERIFY(!offered.contains("Startup with Windows"));
    // The entry exists, yet the option stays off: without the feature the two are not brought into
    // line.
    QCOMPARE(autoStart.value(), false);

    inspectThenOk();
    const std::optional<QStringList> withFeature = SettingsEditor::editSettings(nullptr, true);
    QVERIFY(withFeature.has_value());
    QVERIFY(offered.contains("Startup with Windows"));
    // The box is ticked although the option was off before the call, so the state of the entry was
    // taken over before the page was built.
    QVERIFY(shownChecked);
    QCOMPARE(autoStart.value(), true);
    QCOMPARE(*withFeature, QStringList()); // synchronised before, not edited
    // Removes the start entry made at the top, which would otherwise outlast the test run.
    QVERIFY(setAutoStart(false));
}

// The Q_OBJECT class is defined in a source file, so its moc code has to be included after it for
// the private slots to be found and run as tests.
KALVOR_TEST_MAIN(TestSettingsEditor)

#include "tst_settingseditor.moc"
