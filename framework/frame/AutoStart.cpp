/*
 * Carries a boolean setting into the desktop entry that starts the program at login, and the
 * entry's presence back into the setting. A changed value stored on the way back can reach
 * applyAutoStartSetting() again through a listener.
 */
#include "framework/frame/AutoStart.h"

#include "framework/core/ShellIntegration.h"
#include "framework/core/ZelSetting.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

const QString autoStartSettingKey = QStringLiteral("Startup/[bool]Startup with Windows");

QString startupFolderPath()
{
    return startupFolder();
}

QString autoStartLinkPath()
{
    return startupFolderPath() + u'/' + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
        + QStringLiteral(".desktop");
}

bool autoStartLinkExists()
{
    return QFileInfo(autoStartLinkPath()).isFile();
}

bool setAutoStart(bool on)
{
    const QString link = autoStartLinkPath();
    if (!on)
        return QFile::remove(link);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too.
    if (QFileInfo::exists(link) || QFileInfo(link).isSymLink())
        QFile::remove(link);
    return createShortcut(QCoreApplication::applicationFilePath(), link, QCoreApplication::applicationDirPath(),
                          QString());
}

void applyAutoStartSetting(const QString &key, AbstractZelSetting &setting)
{
    if (key == setting.key())
        setAutoStart(setting.toVariant().toBool());
}

void syncAutoStartSetting(AbstractZelSetting &setting)
{
    setting.setFromVariant(autoStartLinkExists());
}
