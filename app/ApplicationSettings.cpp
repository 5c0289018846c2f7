/*
 * Defines the program's settings with their keys, defaults and scopes, its web addresses, and the
 * test that decides when a silent update check is due. Objects in one source file are constructed
 * in the order written, so webServer has to stay above the setting and the address built from it.
 */
#include "app/ApplicationSettings.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// The camera system installs below /opt where Windows has "ProgramFiles".
QUrl cameraSystemFolder(const QString &subfolder)
{
    return QUrl::fromLocalFile(QDir::cleanPath(QStringLiteral("/opt/Vornak Orva-Box/") + subfolder));
}

constexpr int userApplicationScope = 1;
constexpr int machineOrganisationScope = 8;
constexpr qint64 updateCheckIntervalSeconds = 86400;

const QString webServer = QStringLiteral("https://www.vornak.invalid");

} // namespace

ZelSetting<QString> batchImageFolderSetting(QStringLiteral(".klBatchimgfolder"), desktopFolder(), userApplicationScope);
ZelSetting<QString> batchDebugFolderSetting(QStringLiteral(".klBatchdebugfolder"), desktopFolder(),
                                            userApplicationScope);
ZelSetting<QUrl> cacheDirSetting(QStringLiteral("[DIR]CacheDir"), cameraSystemFolder(QStringLiteral("cache")),
                                 machineOrganisationScope);
ZelSetting<QUrl> cameraDBSetting(QStringLiteral("[DIR]CameraDB"), cameraSystemFolder(QStringLiteral("data/cameras")),
                                 machineOrganisationScope);
ZelSetting<QDateTime> lastCheckForUpdatesTime(QStringLiteral(".lastCheckForUpdatesTime"), QDateTime(),
                                              userApplicationScope);
ZelSetting<QString> versionUrlSetting(QStringLiteral("Updates/Version address"), webServer + "/kalvor/version",
                                      userApplicationScope);

const QByteArray versionId = QByteArrayLiteral("012345");
const QString websiteUrl = webServer + "/box/Kalvor.html";

bool isUpdateCheckDue(const QDateTime &lastCheck, const QDateTime &now)
{
    // secsTo gives 0 for an invalid time, which would read as not due, hence the separate validity
    // test. After exactly 86400 seconds the check is not yet due, after 86401 it is; a last check
    // later than now gives a negative count and waits.
    return !lastCheck.isValid() || lastCheck.secsTo(now) > updateCheckIntervalSeconds;
}
