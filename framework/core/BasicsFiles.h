#pragma once

#include <QByteArray>
#include <QFileInfoList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

// File, folder and list utilities. None of them throws or shows a message;
// failures come back as empty results or false. Any thread may call them.
namespace Basics {

// The files (not hidden) of folder matching nameFilters (wildcards, letter case
// ignored; empty admits all), sorted by name, without those whose suffix is in
// droppedSuffixes (letter case ignored). When recursive, followed depth first by
// the results of the subfolders in name order, entered by their canonical path.
// A subfolder reached a second time (a link back to an ancestor or to a folder
// already searched) is not searched again. Excluded folders that are relative
// lie in folder; a subfolder is skipped when isExcluded() holds for it.
QFileInfoList findFiles(const QString &folder, const QStringList &nameFilters, bool recursive,
                        const QStringList &droppedSuffixes);
QFileInfoList findFiles(const QString &folder, const QStringList &nameFilters, const QStringList &excludedFolders,
                        bool recursive, const QStringList &droppedSuffixes);

// The folder itself when it has no entries at all; otherwise, when recursive,
// every subfolder (not excluded) whose subtree holds no file, without entering
// it, and the empty folders found below the others.
QFileInfoList findEmptyFolders(const QString &folder, const QStringList &excludedFolders, bool recursive);

// Whether the folder holds a file (not hidden); when deep, also in any
// subfolder below it.
bool containsFiles(const QString &folder, bool deep);

// Text test: the cleaned path starts with the cleaned form of one of folders,
// so C:/data/ab counts as lying under C:/data/a.
bool isExcluded(const QString &path, const QStringList &folders);

bool isExistingFolder(const QUrl &url);

// Empty when the file cannot be opened.
QByteArray readFile(const QString &path);
// True only when the file was opened and every byte reached it. writeFile opens
// write-only, overwriteFile read-write; both truncate.
bool writeFile(const QString &path, const QByteArray &data);
bool overwriteFile(const QString &path, const QByteArray &data);
// Makes a new file at path with data, every write checked and the data on the
// disk when it returns (fdatasync). Nothing may stand at path (O_EXCL), so
// that no file or link planted there is written through. Empty when it was
// written; else the system's reason ("No space left on device"), and nothing
// is left at path.
QString writeNewFile(const QString &path, const QByteArray &data);

// Sectioned UTF-8 text: each section starts with a line "[name]" (name of
// letters, digits, "_", "-", blank and tab) and holds the trimmed text up to the
// next such line. Text before the first header belongs to no section.
QMap<QString, QString> readSections(const QString &path);
// Sections named in order come first, in that order, then the others by name.
bool writeSections(const QMap<QString, QString> &sections, const QString &path, const QStringList &order);

// base + "/" + 8 random letters and digits at which nothing exists yet; the
// folder is not created, so the name is not reserved.
QString randomFolderPath(const QString &base);

// The longest common beginning (letter case matters).
QString commonPrefix(const QStringList &texts);
// The common prefix with "/" separators, cut after its last "/".
QString commonFolder(const QStringList &paths);

// Most-recent-first list: text moves (or is added) to the front, every other
// copy of it goes, and at most maxCount entries stay (all when maxCount < 0).
void moveToFront(QStringList &list, const QString &text, int maxCount);

} // namespace Basics
