#include "app/BatchImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

const QString outputMark = QStringLiteral(".kalvor-batch-output");

// Canonical form of a path in the file system's bytes; empty when it does not resolve.
QByteArray canonical(const QByteArray &path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

bool hasSuffix(const QByteArray &name, const QList<QByteArray> &suffixes)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    const QByteArray suffix = name.mid(dot + 1).toLower();
    return suffixes.contains(suffix);
}

// Name order as QDir::Name gives it (the names as Qt reads them); the bytes
// decide between names that read alike.
void sortByName(QList<QByteArray> &names)
{
    std::sort(names.begin(), names.end(), [](const QByteArray &a, const QByteArray &b) {
        const int byText = QFile::decodeName(a).compare(QFile::decodeName(b));
        return byText != 0 ? byText < 0 : a < b;
    });
}

struct CloseDir
{
    void operator()(DIR *dir) const { closedir(dir); }
};

bool isMarked(const QByteArray &folder)
{
    struct stat status;
    return stat((folder + '/' + QFile::encodeName(outputMark)).constData(), &status) == 0;
}

struct Search
{
    QList<QByteArray> suffixes;
    QSet<QByteArray> skipped; // canonical
    QSet<QByteArray> visited; // canonical
    QByteArray root;
    QList<BatchImage> found;

    void folder(const QByteArray &path, const QByteArray &relative)
    {
        std::unique_ptr<DIR, CloseDir> dir(opendir(path.constData()));
        if (!dir)
            return;
        QList<QByteArray> files;
        QList<QByteArray> folders;
        while (const dirent *entry = readdir(dir.get())) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.'))
                continue;
            struct stat status;
            if (stat((path + '/' + name).constData(), &status) != 0)
                continue;
            if (S_ISDIR(status.st_mode))
                folders.append(name);
            else if (S_ISREG(status.st_mode) && hasSuffix(name, suffixes))
                files.append(name);
        }
        dir.reset();
        sortByName(files);
        sortByName(folders);
        for (const QByteArray &name : std::as_const(files)) {
            const QByteArray relativeName = relative.isEmpty() ? name : relative + '/' + name;
            found.append(BatchImage{path + '/' + name, name, QFile::decodeName(relativeName)});
        }
        for (const QByteArray &name : std::as_const(folders)) {
            const QByteArray sub = path + '/' + name;
            const QByteArray resolved = canonical(sub);
            if (resolved.isEmpty() || visited.contains(resolved) || skipped.contains(resolved) || isMarked(resolved))
                continue;
            visited.insert(resolved);
            folder(sub, relative.isEmpty() ? name : relative + '/' + name);
        }
    }
};

} // namespace

QString BatchImage::qtPath() const
{
    const QString spelled = QFile::decodeName(path);
    return QFile::encodeName(spelled) == path ? spelled : QString();
}

QString BatchImage::readablePath() const
{
    return QFile::decodeName(path);
}

QList<BatchImage> findBatchImages(const QString &folder, const QList<QByteArray> &suffixes,
                                  const QStringList &skippedFolders)
{
    if (folder.isEmpty())
        return {};
    Search search;
    for (const QByteArray &suffix : suffixes)
        search.suffixes.append(suffix.toLower());
    for (const QString &skipped : skippedFolders) {
        const QByteArray resolved = canonical(QFile::encodeName(skipped));
        if (!resolved.isEmpty())
            search.skipped.insert(resolved);
    }
    QByteArray root = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    const QByteArray resolved = canonical(root);
    if (resolved.isEmpty())
        return {};
    search.visited.insert(resolved);
    search.folder(root, {});
    return search.found;
}

bool markBatchOutputFolder(const QString &folder)
{
    QFile mark(QDir(folder).filePath(outputMark));
    if (mark.exists())
        return true;
    if (!mark.open(QIODevice::WriteOnly))
        return false;
    return mark.write("Snapshots of a batch run: batch runs over a folder tree that holds this folder skip it.\n") > 0;
}

bool isMarkedBatchOutputFolder(const QString &folder)
{
    return QFileInfo::exists(QDir(folder).filePath(outputMark));
}

QString batchSnapshotFolder(const QString &protocolPath, const QString &imageFolder, bool debugOutput,
                            const QString &debugFolder)
{
    const QFileInfo protocol(protocolPath);
    const QString ownName = protocol.completeBaseName() + QStringLiteral("_snapshots");
    const QString chosen =
        debugOutput && !debugFolder.isEmpty() ? debugFolder : QDir(protocol.absolutePath()).filePath(ownName);
    const QString images = QDir::cleanPath(QFileInfo(imageFolder).absoluteFilePath());
    const QString folder = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    const bool sameAsImages = folder == images
        || (!QFileInfo(folder).canonicalFilePath().isEmpty()
            && QFileInfo(folder).canonicalFilePath() == QFileInfo(images).canonicalFilePath());
    return sameAsImages ? QDir(folder).filePath(ownName) : folder;
}
