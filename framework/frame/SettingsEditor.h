#pragma once

#include <QDialog>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AbstractZelSetting;
class QTreeWidgetItem;
class SettingsEditorPrivate;

// The modal dialog in which the user edits every visible typed setting
// (ZelSetting.h) of two scopes: the machine's organisation scope, under an
// item named after the organisation, and the user's application scope, under
// an item named after the application. The tree on the left holds these items
// and the setting groups below them (the "/"-separated parts of the keys); the
// right side shows the selected group's page (FormWidget.h). Keys whose last
// part or one of whose groups begins with "." are not shown.
//
// "&Ok" stores every edited value that differs from the stored one and reports
// those keys in changedKeys(); "&Cancel", Esc and the window's close button ask
// first when something was edited. The dialog remembers the group shown last.
//
// GUI thread only.
class SettingsEditor : public QDialog
{
    Q_OBJECT

public:
    using Registry = QMultiMap<QString, AbstractZelSetting *>;

    // The registries as settingRegistry() returns them: user application scope
    // (1) and machine organisation scope (8).
    SettingsEditor(QWidget *parent, const Registry &appRegistry, const Registry &orgRegistry);
    ~SettingsEditor() override;

    // The full keys stored by the last apply.
    QStringList changedKeys() const;

    // The frame's "&Settings" command: runs the editor over the registered
    // settings and returns the changed keys when the user pressed "&Ok" (none
    // otherwise). With offerAutoStart the option of AutoStart.h first takes the
    // autostart entry's presence; without it the option is not offered.
    static std::optional<QStringList> editSettings(QWidget *parent, bool offerAutoStart);

public Q_SLOTS:
    // Marks the title "Settings Editor[*]" as modified; never cleared.
    void setWindowModifiedTrue();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void applyAndClose();
    void onGroupChanged(QTreeWidgetItem *item);

private:
    friend class SettingsEditorPrivate;
    std::unique_ptr<SettingsEditorPrivate> d;
};
