/*
 * Searches folder trees, reads and writes whole files and works on path texts. The recursive
 * searches share one pattern: a public function makes an empty set of visited folders and passes
 * it by reference down a recursive helper, which enters each folder's canonical path before it
 * descends. Results are gathered depth first, in name order. Files are replaced in place by one
 * helper or created afresh through system calls, and texts of named sections can be written and
 * read back.
 */
#include "framework/core/BasicsFiles.h"

#include "framework/core/Logger.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Basics {

namespace {

// Canonical paths of the folders entered by one search. A directory link back
// to an ancestor would otherwise send the recursion round for ever.
using VisitedFolders = QSet<QString>;

// Links to folders are listed too, which is why the searches keep visited sets; hidden folders are
// not, since QDir::Hidden is not asked for.
QFileInfoList subfolders(const QDir &dir)
{
    return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

bool hasNoEntries(const QDir &dir)
{
    // System adds what QDir otherwise leaves out, such as broken links and sockets, so a folder
    // holding only one of these is not empty.
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

// Resolves relative entries against folder: "raw" below "/data" becomes "/data/raw". Absolute
// entries pass unchanged, so with an absolute starting folder the deeper levels of a recursion
// keep the meaning fixed at the first.
QStringList absoluteFolders(const QString &folder, const QStringList &folders)
{
    QStringList result;
    result.reserve(folders.size());
    for (const QString &entry : folders)
        result.append(QDir::isRelativePath(entry) ? folder + QDir::separator() + entry : entry);
    return result;
}

// Calls enter(subfolder, its canonical path) in name order for every subfolder
// that is not excluded and was not entered before; the test is made as each one
// comes up, since entering one may reach another through a link.
template<typename Enter>
void forEachNewSubfolder(const QDir &dir, const QStringList &excludedFolders, const VisitedFolders &visited,
                         Enter enter)
{
    for (const QFileInfo &sub : subfolders(dir)) {
        const QString canonical = sub.canonicalFilePath();
        if (!visited.contains(canonical) && !isExcluded(canonical, excludedFolders))
            enter(sub, canonical);
    }
}

void collectFiles(const QString &folder, const QStringList &nameFilters, const QStringList &excludedFolders,
                  bool recursive, const QStringList &droppedSuffixes, VisitedFolders &visited, QFileInfoList &result)
{
    const QDir dir(folder);
    // The empty text needs its own test, because QDir takes it for the current directory.
    if (folder.isEmpty() || !dir.exists())
        return;
    // Must come before the descent, or a link back to this folder would be followed again.
    visited.insert(dir.canonicalPath());

    // An empty filter list lets all names through.
    QFileInfoList files = dir.entryInfoList(nameFilters, QDir::Files, QDir::Name);
    if (!droppedSuffixes.isEmpty()) {
        files.removeIf([&droppedSuffixes](const QFileInfo &file) {
            // suffix() is the part after the last dot, "gz" for "a.tar.gz", so the dropped
            // suffixes are given without a dot.
            return droppedSuffixes.contains(file.suffix(), Qt::CaseInsensitive);
        });
    }
    result += files;
    if (!recursive)
        return;

    const QStringList excluded = absoluteFolders(folder, excludedFolders);
    forEachNewSubfolder(dir, excluded, visited, [&](const QFileInfo &, const QString &canonical) {
        // Descends by the canonical path, so files reached through a link are reported at their
        // real place.
        collectFiles(canonical, nameFilters, excluded, recursive, droppedSuffixes, visited, result);
    });
}

// Answers at the first file found and looks at a folder's own files before descending, so the deep
// search goes no further than it must.
bool containsFilesBelow(const QString &folder, bool deep, VisitedFolders &visited)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists() || hasNoEntries(dir))
        return false;
    visited.insert(dir.canonicalPath());
    if (!dir.entryList(QDir::Files).isEmpty())
        return true;
    if (!deep)
        return false;
    for (const QFileInfo &sub : subfolders(dir)) {
        if (visited.contains(sub.canonicalFilePath()))
            continue;
        if (containsFilesBelow(sub.absoluteFilePath(), true, visited))
            return true;
    }
    return false;
}

void collectEmptyFolders(const QString &folder, const QStringList &excludedFolders, bool recursive,
                         VisitedFolders &visited, QFileInfoList &result)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    visited.insert(dir.canonicalPath());
    // Hidden entries count: a folder holding only a hidden file is not empty.
    if (hasNoEntries(dir)) {
        result.append(QFileInfo(folder));
        return;
    }
    if (!recursive)
        return;

    const QStringList excluded = absoluteFolders(folder, excludedFolders);
    forEachNewSubfolder(dir, excluded, visited, [&](const QFileInfo &sub, const QString &canonical) {
        // containsFiles starts a visited set of its own, so looking ahead here does not mark
        // folders as entered for this search. A subfolder in which it finds no file is listed
        // without descending: if a holds only an empty b, the result has a but not a/b.
        if (!containsFiles(sub.absoluteFilePath(), true))
            result.append(sub);
        else
            collectEmptyFolders(canonical, excluded, true, visited, result);
    });
}

// Opening already empties the file, so a later failure leaves it short or empty; the old content
// is not restored.
bool writeWhole(const QString &path, const QByteArray &data, QIODevice::OpenMode mode)
{
    QFile file(path);
    if (!file.open(mode | QIODevice::Truncate))
        return false;
    // The flush reveals what a buffered write would hide (a full disk, say).
    return file.write(data) == data.size() && file.flush();
}

} // namespace

QFileInfoList findFiles(const QString &folder, const QStringList &nameFilters, bool recursive,
                        const QStringList &droppedSuffixes)
{
    return findFiles(folder, nameFilters, QStringList(), recursive, droppedSuffixes);
}

QFileInfoList findFiles(const QString &folder, const QStringList &nameFilters, const QStringList &excludedFolders,
                        bool recursive, const QStringList &droppedSuffixes)
{
    QFileInfoList result;
    VisitedFolders visited;
    collectFiles(folder, nameFilters, excludedFolders, recursive, droppedSuffixes, visited, result);
    return result;
}

QFileInfoList findEmptyFolders(const QString &folder, const QStringList &excludedFolders, bool recursive)
{
    QFileInfoList result;
    VisitedFolders visited;
    collectEmptyFolders(folder, excludedFolders, recursive, visited, result);
    return result;
}

bool containsFiles(const QString &folder, bool deep)
{
    VisitedFolders visited;
    return containsFilesBelow(folder, deep, visited);
}

bool isExcluded(const QString &path, const QStringList &folders)
{
    if (folders.isEmpty())
        return false;
    // cleanPath works on the text alone, turning "/a/../b/" into "/b", and resolves no links; the
    // searches therefore pass canonical paths.
    const QString cleaned = QDir::cleanPath(path);
    for (const QString &folder : folders) {
        if (cleaned.startsWith(QDir::cleanPath(folder)))
            return true;
    }
    return false;
}

bool isExistingFolder(const QUrl &url)
{
    // A URL that is not a local file gives an empty path, and so false.
    const QString path = url.toLocalFile();
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// An unreadable file and an empty one both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    return writeWhole(path, data, QIODevice::WriteOnly);
}

bool overwriteFile(const QString &path, const QByteArray &data)
{
    // ReadWrite asks for read permission as well; the old content is still truncated.
    return writeWhole(path, data, QIODevice::ReadWrite);
}

// Returns an empty text on success, otherwise the system's error message. O_EXCL makes the call
// fail if the path exists, so the unlink at the end can only follow a creation by this call.
QString writeNewFile(const QString &path, const QByteArray &data)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return qt_error_string(errno);
    int error = 0;
    // A write may take only part of the data, so each round goes on from done; one interrupted by
    // a signal (EINTR) leaves done as it was and is repeated.
    for (qsizetype done = 0; done < data.size() && error == 0;) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (written > 0)
            done += written;
        else if (written == 0)
            error = ENOSPC; // a write that takes nothing and says nothing: as on a full disk
        else if (errno != EINTR)
            error = errno;
    }
    // Success is reported only after the data has been flushed to the device. The first error is
    // the one kept: later steps do not overwrite it.
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    // A network file system may say only now that the data did not arrive.
    if (::close(fd) != 0 && errno != EINTR && error == 0)
        error = errno;
    if (error == 0)
        return {};
    ::unlink(name.constData());
    return qt_error_string(error);
}

// An unopenable file gives an empty map, as does one without headers. Text before the first header
// is dropped, and of sections with the same name the last wins.
QMap<QString, QString> readSections(const QString &path)
{
    QMap<QString, QString> sections;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogStream(Log::Error) << "Couldn't open" << path;
        return sections;
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    // A header must fill its whole line and use only these characters; other bracketed lines
    // remain part of the body.
    static const QRegularExpression header(QStringLiteral("^\\[([A-Za-z0-9_\\- \\t]+)\\]$"),
                                           QRegularExpression::MultilineOption);
    QRegularExpressionMatch match = header.match(text);
    while (match.hasMatch()) {
        const QRegularExpressionMatch next = header.match(text, match.capturedStart() + 1);
        // A body runs from the end of its header to the next header or the end of the text. In
        // "[a]\nx\n[b]\ny" the first header ends at 3 and the next starts at 6, so the body
        // "\nx\n" is trimmed to "x".
        const qsizetype end = next.hasMatch() ? next.capturedStart() : text.size();
        const qsizetype start = match.capturedEnd();
        sections.insert(match.captured(1), text.mid(start, end - start).trimmed());
        match = next;
    }
    return sections;
}

bool writeSections(const QMap<QString, QString> &sections, const QString &path, const QStringList &order)
{
    // Keys named in order come first, without repeats or unknown names, then the rest in the map's
    // sorted order: sections a, b, c with order b, x, b are written as b, a, c.
    QStringList keys;
    for (const QString &key : order) {
        if (sections.contains(key) && !keys.contains(key))
            keys.append(key);
    }
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!keys.contains(it.key()))
            keys.append(it.key());
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogStream(Log::Error) << "Couldn't open" << path;
        return false;
    }
    for (const QString &key : keys) {
        // The blank line only separates sections for the eye; readSections trims it away.
        const QByteArray section = '[' + key.toUtf8() + "]\n" + sections.value(key).toUtf8() + "\n\n";
        if (file.write(section) != section.size())
            return false;
    }
    return file.flush();
}

// Only picks a name that is free at the moment of the test; creating the folder is left to the
// caller.
QString randomFolderPath(const QString &base)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Leaves out the terminating null, giving 62; bounded() excludes its limit, so the index stays
    // within 0 to 61.
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    constexpr int nameLength = 8;
    QRandomGenerator *random = QRandomGenerator::global();
    for (;;) {
        QString name(nameLength, Qt::Uninitialized);
        for (QChar &c : name)
            c = QLatin1Char(alphabet[random->bounded(alphabetSize)]);
        const QString path = base + u'/' + name;
        if (!QFileInfo::exists(path))
            return path;
    }
}

QString commonPrefix(const QStringList &texts)
{
    if (texts.isEmpty())
        return QString();
    QString prefix = texts.first();
    for (qsizetype i = 1; i < texts.size() && !prefix.isEmpty(); ++i) {
        const QString &text = texts.at(i);
        qsizetype common = 0;
        const qsizetype limit = qMin(prefix.size(), text.size());
        while (common < limit && prefix.at(common) == text.at(common))
            ++common;
        // The prefix can only shrink: "/data/a1", "/data/a2" and "/data/b" take it from "/data/a1"
        // to "/data/a" and then "/data/".
        prefix.truncate(common);
    }
    return prefix;
}

// Cuts the common prefix back to its last slash, which is kept, since the texts may agree into a
// name: "/data/img1" and "/data/img2" share "/data/img", giving "/data/".
QString commonFolder(const QStringList &paths)
{
    QString prefix = commonPrefix(paths);
    prefix.replace(u'\\', u'/');
    // A leading "/" counts too: here it is the root of every absolute path.
    const qsizetype slash = prefix.lastIndexOf(u'/');
    if (slash >= 0)
        prefix.truncate(slash + 1);
    return prefix;
}

// Removing before prepending keeps text in the list once. The oldest entries fall off the end; a
// negative maxCount sets no limit, and 0 empties the list.
void moveToFront(QStringList &list, const QString &text, int maxCount)
{
    list.removeAll(text);
    list.prepend(text);
    if (maxCount >= 0 && list.size() > maxCount)
        list.resize(maxCount);
}

} // namespace Basics
