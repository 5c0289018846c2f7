#pragma once

// The application's own settings and web addresses. The settings are objects
// of static storage, so they are registered with their defaults before main
// runs and before the start-up pass writes missing defaults.

#include "framework/core/ZelSetting.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

// Starting folders of the batch dialog's folder choosers.
extern ZelSetting<QString> batchImageFolderSetting;
extern ZelSetting<QString> batchDebugFolderSetting;
// Folders of the camera system; registered so that the settings editor lists
// them, read by nothing in this program.
extern ZelSetting<QUrl> cacheDirSetting;
extern ZelSetting<QUrl> cameraDBSetting;
// When the last update check succeeded; invalid before the first one.
extern ZelSetting<QDateTime> lastCheckForUpdatesTime;
// Where the update check reads the current version text. The default is a
// placeholder under the reserved ".invalid" domain until the maker's server
// exists, so that nothing is ever sent to a stranger's host.
extern ZelSetting<QString> versionUrlSetting;

// What the update check compares with the server's version text.
extern const QByteArray versionId;
// The product page.
extern const QString websiteUrl;

// A silent update check is due when none ever succeeded or the last success is
// more than a day old at now.
bool isUpdateCheckDue(const QDateTime &lastCheck, const QDateTime &now);
