#pragma once

// The private record of ZelMainWindow, shared by the files the class is split
// over. Not part of the frame's interface.

#include "framework/core/NamedEnum.h"
#include "framework/core/ZelSetting.h"
#include "framework/frame/CrashHandler.h"
#include "framework/frame/FileTypes.h"

#include <QFileSystemWatcher>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QWidget;

class ZelMainWindowPrivate
{
public:
    ZelMainWindowPrivate();

    std::unique_ptr<CrashHandler> crashHandler; // with Feature_CrashHandler
    QPointer<QWidget> fullScreenWidget;         // the central widget while it is full screen
    QMap<QString, FileHandler> fileHandlers;
    ZelSetting<NamedEnum::StartupBehavior> startupBehavior;
    ZelSetting<bool> autoStart;
    ZelSetting<bool> showLogWidgetOnError;
    ZelSetting<int> iconSize;
    ZelSetting<bool> iconTextVisible;
    ZelSetting<QString> lastFile;
    QString newFileName;
    bool saveAsExport = false;
    QFileSystemWatcher fileWatcher;
    QMap<QString, QString> licenses;
    // In both recent-files menus at once, so neither menu's clear() deletes it.
    QPointer<QAction> openLastFileAction;
};

// Process-wide state of the start-up pass and the first show.
namespace ZelMainWindowStartup {
extern bool startupPassDone;
extern bool firstShowPending;
} // namespace ZelMainWindowStartup

// Records the style the application runs with before any theme changes it:
// the light theme returns to it.
void rememberStartStyle();

// Keys of the frame's plain values.
namespace FrameKeys {
inline const QString recentFileList = QStringLiteral(".RecentFileList");
inline const QString lastOpenFileFilter = QStringLiteral(".lastOpenFileFilter");
inline const QString lastSaveFileFilter = QStringLiteral(".lastSaveFileFilter");
inline const QString lastSaveFile = QStringLiteral(".lastSaveFile");
inline const QString tmpState = QStringLiteral(".tmp_state");
inline const QString tmpMaximized = QStringLiteral(".tmp_maximized");
constexpr int maxRecentFiles = 10;
} // namespace FrameKeys

// The frame's file-scope settings, defined in ZelMainWindow.cpp.
extern ZelSetting<QByteArray> mainWindowGeometrySetting;
extern ZelSetting<QByteArray> mainWindowStateSetting;
extern ZelSetting<bool> showStatusBarSetting;
extern ZelSetting<int> minLogLevelSetting;
extern ZelSetting<bool> darkThemeSetting;
extern ZelSetting<bool> openLastFileOnStartupSetting;
