// ZelMainWindow: the settings dialog, the start-up option, the crash handler
// with its crash test, and the geometry dialog.

#include "framework/frame/AutoStart.h"
#include "framework/frame/CrashTest.h"
#include "framework/frame/SettingsEditor.h"
#include "framework/frame/ZelGeometryDialog.h"
#include "framework/frame/ZelMainWindow.h"
#include "framework/frame/ZelMainWindowPrivate.h"

// Sets up the optional tools around the main window and applies edited settings.
// createPeripheryActions creates only what the feature flags ask for; the crash handler is kept in
// the private record, where runCrashReportMode can drop it. openSettingsDialog hands the keys
// returned by the editor to settingsKeysChanged, then refreshes the menus and the theme if their
// settings are among them.
void ZelMainWindow::createPeripheryActions()
{
    // Both actions sit in no menu: only their shortcuts reach them.
    if (features & Feature_CrashHandler) {
        d->crashHandler = std::make_unique<CrashHandler>();
        auto *crashAction = new QAction(tr("Crash App"), this);
        crashAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace));
        addAction(crashAction);
        connect(crashAction, &QAction::triggered, this, &ZelMainWindow::crash);
    }
    if (features & Feature_GeometryDialog) {
        auto *geometryAction = new QAction(tr("Geometry Dialog"), this);
        geometryAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
        addAction(geometryAction);
        connect(geometryAction, &QAction::triggered, this, [this] { ZelGeometryDialog::openFor(this); });
    }
}

void ZelMainWindow::crash()
{
    CrashTest::raise(CrashTest::choose(this));
}

void ZelMainWindow::openSettingsDialog()
{
    // No value means there is nothing to apply. An empty list is still a value and reaches
    // settingsKeysChanged.
    const std::optional<QStringList> changed = SettingsEditor::editSettings(this, features & Feature_AutoStart);
    if (!changed)
        return;
    settingsKeysChanged(*changed);
    // The check box in the recent menus copies this setting only when the menus are built.
    if (changed->contains(openLastFileOnStartupSetting.key()))
        updateMenus();
    if (changed->contains(darkThemeSetting.key()))
        applyTheme(this, darkThemeSetting.value());
}

void ZelMainWindow::autoStartSettingChanged(const QString &key)
{
    applyAutoStartSetting(key, d->autoStart);
}
