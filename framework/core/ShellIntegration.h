#pragma once

#include <QString>
#include <QStringList>

// Connects an application with the current user's desktop: the types it opens,
// file-type handlers, a folder entry, tool programs of the maker's installation
// and start-up entries. Only the user's own folders are written, so no
// administrator rights are needed.
//
// On this platform the desktop learns all this from freedesktop files: desktop
// entries under the user's XDG data folder (applications/), shared-mime-info
// packages (mime/packages/) for file types no installed definition knows, the
// default handlers in the user's mimeapps.list and XDG autostart entries. A file
// is written only when its content changes; the desktop and MIME caches are
// then refreshed when their tools are installed. Every command line quotes its
// program path and arguments by the desktop-entry rules.
//
// None of these functions throws or shows a message; false means not done
// (not supported here, an invalid name, or a file that could not be written).

// Registers the running executable as a handler of the types (extensions
// without the dot) in a hidden desktop entry, kept out of the menus. Types
// registered earlier stay; empty types are skipped.
bool registerApplication(const QStringList &types);
bool registerApplication(const QString &type);
// Removes the registration, its types included.
bool unregisterApplication();

// Makes program, started as: program arguments... iconPath extraPath file, the
// user's default handler of the extension. The handler's id is program's file
// name up to its first "." plus "." plus extension; description names the type
// when no installed definition knows the extension.
bool registerFileType(const QString &program, const QString &extension, const QString &description,
                      const QString &extraPath, const QString &iconPath, const QStringList &arguments);

// Desktops have no shared folder context menu; the nearest equivalent is an
// entry named name in the "Open with" choices for folders, which starts
// program arguments... folder.
bool addFolderContextMenuEntry(const QString &name, const QString &program, const QStringList &arguments,
                               const QString &iconPath);
bool removeFolderContextMenuEntry(const QString &name);

// A persistent per-user search path has no desktop-independent home here: not
// supported, always false, nothing is written.
bool addToUserPath(const QString &valueName, const QString &folder);
bool removeFromUserPath(const QString &valueName, const QString &folder);

// Starts tools/<tool> of the maker's installation folder detached, in its bin
// folder. The user setting "Advanced/Redirects/.../[OpenFile]<name>" (".exe"
// dropped) may name another existing program file to start instead. True when
// the program started.
bool startTool(const QString &tool, const QStringList &arguments);

// Writes a desktop entry at linkPath that starts target (without arguments) in
// workingDirectory; empty workingDirectory and description are left out.
// Entries in startupFolder() named "<name>.desktop" start with the session.
bool createShortcut(const QString &target, const QString &linkPath, const QString &workingDirectory,
                    const QString &description);

// The user's XDG autostart folder.
QString startupFolder();
