/*
 * Shows registered settings as a dialog with a tree of groups on the left and one form per group
 * on the right. Slashes in a setting's key make the groups, and the constructor builds all items
 * and forms at once from two registries, one for the organisation and one for the application.
 * Edits stay in the forms until apply() compares them with the settings and writes those that
 * differ. A scope number and a group path together tie a tree item to its form, and selecting an
 * item brings that form to the front. OK applies and accepts, while other ways of closing first
 * ask about unsaved edits.
 */
#include "framework/frame/SettingsEditor.h"

#include "framework/core/ZelSetting.h"
#include "framework/frame/AutoStart.h"
#include "framework/frame/FormWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The leading dot keeps these three off the editor's own pages, as buildPage skips names that
// begin with one.
ZelSetting<QRect> editorGeometry(QStringLiteral(".settingseditor_geomtry"), QRect(), AbstractZelSetting::UserAppScope);
ZelSetting<QString> editorPage(QStringLiteral(".settingseditor_page"), QString(), AbstractZelSetting::UserAppScope);
// The default 2 is applicationItem below.
ZelSetting<int> editorScope(QStringLiteral(".settingseditor_scope"), 2, AbstractZelSetting::UserAppScope);

// The editor's own numbers of its two top items.
constexpr int organisationItem = 1;
constexpr int applicationItem = 2;
// Left unset on the two top items, whose path therefore reads as empty, which is the path of a
// scope's root page.
constexpr int pathRole = Qt::UserRole;
constexpr int scopeRole = Qt::UserRole + 1;

// "net/proxy/host" gives "net/proxy"; a key without a group gives an empty string. Empty parts are
// dropped, so "net//port" gives "net".
QString keyGroup(const QString &key)
{
    QStringList parts = key.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() <= 1)
        return QString();
    parts.removeLast();
    return parts.join(u'/');
}

// "net/proxy/host" gives "host"; a key without a slash is its own name.
QString keyName(const QString &key)
{
    return key.split(u'/').last();
}

// The groups directly below path, in the order of their first appearance.
QStringList childGroups(const QStringList &keys, const QString &path)
{
    // With the keys "net/port" and "net/proxy/host", the empty path gives "net" and the path "net"
    // gives "proxy". The slash added to the prefix keeps "network/x" out of "net".
    QStringList groups;
    for (const QString &key : keys) {
        QString rest;
        if (path.isEmpty())
            rest = key;
        else if (key.startsWith(path + u'/'))
            rest = key.mid(path.size() + 1);
        else
            continue;
        const QStringList parts = rest.split(u'/', Qt::SkipEmptyParts);
        // A single part is a setting of this group itself, not a group below it.
        if (parts.size() > 1 && !groups.contains(parts.first()))
            groups.append(parts.first());
    }
    return groups;
}

// Equal, with a NaN equal to a NaN: an untouched NaN is no change.
bool sameValue(const QVariant &stored, const QVariant &edited)
{
    if (stored == edited)
        return true;
    // The type is checked first, so that a text reading "nan" does not count as a number.
    const auto isNaN = [](const QVariant &value) {
        return (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
            && std::isnan(value.toDouble());
    };
    return isNaN(stored) && isNaN(edited);
}

} // namespace

// The dialog's state and the steps that work on it. Tree items and forms belong to Qt's widget
// tree; the maps here only point to them.
class SettingsEditorPrivate
{
public:
    explicit SettingsEditorPrivate(SettingsEditor *owner)
        : q(owner)
    {}

    void buildTree();
    void buildPage(QTreeWidgetItem *parentItem, int scope, const SettingsEditor::Registry &registry,
                   const QString &path);
    void apply();
    bool maybeSave();
    // Any scope other than organisationItem gets the application's settings.
    const SettingsEditor::Registry &registry(int scope) const
    {
        return scope == organisationItem ? orgRegistry : appRegistry;
    }

    SettingsEditor *q;
    QTreeWidget *tree = nullptr;
    // Scope, then item, to the group's path; searched in the constructor to find the stored page's
    // item again.
    QMap<int, QMap<QTreeWidgetItem *, QString>> groupItems;
    // The full keys written by the latest apply(), read by the caller after the dialog has ended.
    QStringList changedKeys;
    // Scope of the current tree item, kept up to date by onGroupChanged; 0 until an item has
    // become current.
    int currentScope = 0;
    QStackedLayout *pages = nullptr;
    // Scope, then group path, to the form; the empty path is the scope's root page.
    QMap<int, QMap<QString, FormWidget *>> pageWidgets;
    SettingsEditor::Registry appRegistry;
    SettingsEditor::Registry orgRegistry;
    // Set while a confirmed close rejects the dialog, so that it asks once.
    bool closeConfirmed = false;
};

// Called once, from the constructor. It fills groupItems and pageWidgets along with the tree, and
// a scope without settings gets no top item.
void SettingsEditorPrivate::buildTree()
{
    tree->clear();
    const auto addTop = [this](const QString &name, int scope, const SettingsEditor::Registry &settings) {
        auto *item = new QTreeWidgetItem(tree, QStringList{name});
        item->setData(0, scopeRole, scope);
        groupItems[scope].insert(item, QString());
        buildPage(item, scope, settings, QString());
    };
    if (!orgRegistry.isEmpty())
        addTop(QCoreApplication::organizationName(), organisationItem, orgRegistry);
    if (!appRegistry.isEmpty())
        addTop(QCoreApplication::applicationName(), applicationItem, appRegistry);
    tree->setFocus();
    tree->expandAll();
}

// Makes the form for the settings directly in path, then calls itself for each group below, adding
// a tree item for each. A group that holds only other groups still gets a form, an empty one. The
// recursion ends where childGroups finds nothing.
void SettingsEditorPrivate::buildPage(QTreeWidgetItem *parentItem, int scope, const SettingsEditor::Registry &settings,
                                      const QString &path)
{
    // Has no parent yet; the constructor hands it to the page stack.
    auto *page = new FormWidget;
    QMap<QString, QVariant> values;
    // A key may be registered more than once. value(key) picks the same setting each time, and
    // apply() later writes to that one.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QString &key = it.key();
        if (keyGroup(key) == path && !keyName(key).startsWith(u'.'))
            values.insert(keyName(key), settings.value(key)->toVariant()); // the first registered
    }
    page->setProperties(values);
    // Connected only after the form is filled, so that filling it cannot mark the window as
    // modified.
    QObject::connect(page, &FormWidget::edited, q, &SettingsEditor::setWindowModifiedTrue);
    pageWidgets[scope].insert(path, page);

    for (const QString &name : childGroups(settings.uniqueKeys(), path)) {
        // A dotted group is left out with everything below it.
        if (name.startsWith(u'.'))
            continue;
        const QString childPath = path.isEmpty() ? name : path + u'/' + name;
        auto *item = new QTreeWidgetItem(parentItem, QStringList{name});
        item->setData(0, pathRole, childPath);
        item->setData(0, scopeRole, scope);
        groupItems[scope].insert(item, childPath);
        buildPage(item, scope, settings, childPath);
    }
}

// Goes through the forms of both scopes, not just the visible one, and writes only values that
// differ, so changedKeys names real changes.
void SettingsEditorPrivate::apply()
{
    changedKeys.clear();
    for (auto scope = pageWidgets.cbegin(); scope != pageWidgets.cend(); ++scope) {
        for (auto page = scope.value().cbegin(); page != scope.value().cend(); ++page) {
            const QMap<QString, QVariant> values = page.value()->values();
            for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
                // Puts back together what buildPage took apart: "host" on the page "net/proxy" is
                // "net/proxy/host", and on a root page just "host".
                const QString fullKey = page.key().isEmpty() ? entry.key() : page.key() + u'/' + entry.key();
                AbstractZelSetting *setting = registry(scope.key()).value(fullKey);
                if (setting == nullptr || sameValue(setting->toVariant(), entry.value()))
                    continue;
                setting->setFromVariant(entry.value());
                changedKeys.append(fullKey);
            }
        }
    }
}

// True when the dialog may close: nothing was edited, the edits were saved, or the user discarded
// them. Cancel gives false.
bool SettingsEditorPrivate::maybeSave()
{
    if (!q->isWindowModified())
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        q, SettingsEditor::tr("Settings"),
        SettingsEditor::tr("The current settings has been modified.\nDo you want to save your changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save) {
        apply();
        return true;
    }
    return answer == QMessageBox::Discard;
}

SettingsEditor::SettingsEditor(QWidget *parent, const Registry &appRegistry, const Registry &orgRegistry)
    : QDialog(parent)
    , d(std::make_unique<SettingsEditorPrivate>(this))
{
    // The dialog always opens at its default size; the geometry stored on
    // closing is kept for those who read it.
    editorGeometry.setValue(QRect());
    d->appRegistry = appRegistry;
    d->orgRegistry = orgRegistry;

    d->tree = new QTreeWidget;
    d->tree->setColumnCount(1);
    d->tree->setHeaderHidden(true);
    d->tree->setSelectionMode(QAbstractItemView::SingleSelection);
    d->tree->setRootIsDecorated(false);
    d->tree->setAlternatingRowColors(true);
    d->tree->setMaximumWidth(200);

    auto *scrollArea = new QScrollArea;
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    auto *pageHolder = new QWidget;
    d->pages = new QStackedLayout(pageHolder);
    scrollArea->setWidget(pageHolder);

    auto *okButton = new QPushButton(tr("&Ok"), this);
    auto *cancelButton = new QPushButton(tr("&Cancel"), this);
    connect(okButton, &QPushButton::clicked, this, &SettingsEditor::applyAndClose);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(d->tree);
    splitter->addWidget(scrollArea);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    layout->addLayout(buttons);
    // Qt shows its mark for unsaved changes at "[*]" once the window is set as modified.
    setWindowTitle(tr("Settings Editor[*]"));

    // Must run before the loop below, which takes the forms from pageWidgets. The stack shows the
    // first form added, and the maps are sorted, so that is the root page of the first top item.
    d->buildTree();
    for (const QMap<QString, FormWidget *> &scopePages : std::as_const(d->pageWidgets)) {
        for (FormWidget *page : scopePages)
            d->pages->addWidget(page);
    }

    connect(d->tree, &QTreeWidget::currentItemChanged, this, &SettingsEditor::onGroupChanged);
    if (d->tree->topLevelItemCount() > 0)
        d->tree->topLevelItem(0)->setSelected(true);

    const QRect saved = editorGeometry.value();
    if (saved.isValid())
        setGeometry(saved);
    else
        resize(900, 400);

    // An empty path is not restored; the first page then stays in front.
    const QString page = editorPage.value();
    if (!page.isEmpty()) {
        // The same path can exist in both scopes, so the stored scope decides where to search. If
        // that group is gone, nothing is selected here.
        d->currentScope = editorScope.value();
        const auto items = d->groupItems.constFind(d->currentScope);
        if (items != d->groupItems.cend()) {
            for (auto it = items->cbegin(); it != items->cend(); ++it) {
                if (it.value() == page) {
                    // Brings up the page through onGroupChanged, which is why the signal is
                    // connected before this.
                    d->tree->setCurrentItem(it.key());
                    break;
                }
            }
        }
    }
}

// The tree can still be read here, since QWidget deletes its children only after this body.
// Without a current item the stored page stays as it was.
SettingsEditor::~SettingsEditor()
{
    editorGeometry.setValue(geometry());
    if (QTreeWidgetItem *current = d->tree->currentItem()) {
        editorPage.setValue(current->data(0, pathRole).toString());
        editorScope.setValue(d->currentScope);
    }
}

QStringList SettingsEditor::changedKeys() const
{
    return d->changedKeys;
}

// Runs the editor modally. No value means that it was not accepted; an empty list means that OK
// was pressed with nothing changed.
std::optional<QStringList> SettingsEditor::editSettings(QWidget *parent, bool offerAutoStart)
{
    Registry appRegistry = settingRegistry(AbstractZelSetting::UserAppScope);
    if (offerAutoStart) {
        // Done before the editor is made, because the forms read their values only once, while
        // being built.
        if (AbstractZelSetting *option = appRegistry.value(autoStartSettingKey))
            syncAutoStartSetting(*option);
    } else {
        // Removed from the local copy of the registry, so the editor neither shows nor writes it.
        appRegistry.remove(autoStartSettingKey);
    }
    const Registry orgRegistry = settingRegistry(AbstractZelSetting::SystemOrgScope);
    SettingsEditor editor(parent, appRegistry, orgRegistry);
    if (editor.exec() != QDialog::Accepted)
        return std::nullopt;
    return editor.changedKeys();
}

// Sets the flag that maybeSave() checks before it asks.
void SettingsEditor::setWindowModifiedTrue()
{
    setWindowModified(true);
}

void SettingsEditor::applyAndClose()
{
    editorGeometry.setValue(geometry());
    // Before accept(), so that the list of changed keys is complete when exec() returns to
    // editSettings.
    d->apply();
    accept();
}

// Comes with a null item when the tree has no current item any more; the page shown then stays.
void SettingsEditor::onGroupChanged(QTreeWidgetItem *item)
{
    if (item == nullptr)
        return;
    d->currentScope = item->data(0, scopeRole).toInt();
    FormWidget *page = d->pageWidgets.value(d->currentScope).value(item->data(0, pathRole).toString());
    if (page != nullptr)
        d->pages->setCurrentWidget(page);
}

void SettingsEditor::closeEvent(QCloseEvent *event)
{
    if (!d->maybeSave()) {
        // An ignored close event leaves the dialog open.
        event->ignore();
        return;
    }
    // QDialog::closeEvent calls reject(), which would ask a second time without this flag. It is
    // reset afterwards so that a later Esc asks again.
    d->closeConfirmed = true;
    QDialog::closeEvent(event);
    d->closeConfirmed = false;
}

void SettingsEditor::reject()
{
    // Esc comes here directly: it asks like the close button.
    if (d->closeConfirmed || d->maybeSave())
        QDialog::reject();
}
