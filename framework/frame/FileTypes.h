#pragma once

// What a window or a registered file handler opens or saves, and the helpers
// that turn it into dialog filters and file lists.

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

struct FileTypes
{
    // Display name to extensions, without the dot.
    QMap<QString, QStringList> types;
    // Folders are acceptable documents.
    bool folders = false;

    // An existing folder (when folders is set), or a path whose suffix,
    // lower-cased, is one of the extensions exactly.
    bool accepts(const QString &path) const;
    // Every extension of every entry, in map order, duplicates kept.
    QStringList extensions() const;
};

// A handler of files the window does not open itself.
struct FileHandler
{
    FileTypes types; // extensions lower-cased once registered
    // True when the paths were handled.
    std::function<bool(const QStringList &paths)> open;
};

// "All Supported Files (*.a *.b)", one "Name (*.a *.b)" per entry, optionally
// "File Lists (*.flist)", then "All files (*)", joined with ";;".
QString fileDialogFilter(const FileTypes &types, bool withFileLists);

// The paths of a ".flist" file: one per line, trimmed; empty lines and lines
// starting with "#" skipped. Empty when the file cannot be read.
QStringList readFileList(const QString &path);

// Whether a path names a local file: GDAL virtual paths ("/vsi...") and URLs
// ("scheme://...") do not, and neither does an empty text. Paths from the
// command line, drops and file lists must pass before they are opened.
bool isLocalFilePath(const QString &path);
