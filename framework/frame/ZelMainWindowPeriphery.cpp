// ZelMainWindow: the settings dialog, the start-up option, the crash test and
// the geometry dialog.

#include "framework/frame/ZelMainWindow.h"
#include "framework/frame/ZelMainWindowPrivate.h"

void ZelMainWindow::createPeripheryActions() {}

void ZelMainWindow::crash() {}

void ZelMainWindow::openSettingsDialog() {}

void ZelMainWindow::autoStartSettingChanged(const QString &key)
{
    Q_UNUSED(key);
}
