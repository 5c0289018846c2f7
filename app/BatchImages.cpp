#include "app/BatchImages.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

const QString recordName = QStringLiteral(".kalvor-batch-output");
const QByteArray recordHeading = "Written by batch runs; later batch runs leave these files out (percent-encoded):\n";

std::function<int(const QByteArray &)> &folderRefusal()
{
    static std::function<int(const QByteArray &)> refusal;
    return refusal;
}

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

struct Search
{
    QList<QByteArray> suffixes;
    QSet<QByteArray> visited; // canonical
    BatchImageSearch result;

    void unreadable(const QByteArray &path, int error)
    {
        result.unreadable.append({QFile::decodeName(path), qt_error_string(error)});
    }

    // The folder's entries; false (reported) when it cannot be listed.
    bool list(const QByteArray &path, bool isRoot, QList<QByteArray> &files, QList<QByteArray> &folders)
    {
        const std::function<int(const QByteArray &)> &refusal = folderRefusal();
        if (const int refused = refusal ? refusal(path) : 0) {
            unreadable(path, refused);
            return false;
        }
        std::unique_ptr<DIR, CloseDir> dir(opendir(path.constData()));
        if (!dir) {
            unreadable(path, errno);
            return false;
        }
        const QSet<QByteArray> output = isRoot ? QSet<QByteArray>() : BatchOutputRecord::namesIn(path);
        int entryError = 0;
        bool holdsOther = false;
        while (const dirent *entry = readdir(dir.get())) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.'))
                continue;
            if (output.contains(name))
                continue;
            holdsOther = true;
            struct stat status;
            if (stat((path + '/' + name).constData(), &status) != 0) {
                // A folder that may be listed but not entered: its entries
                // cannot be looked at. A dangling link is no loss.
                if (errno != ENOENT && entryError == 0)
                    entryError = errno;
                continue;
            }
            if (S_ISDIR(status.st_mode))
                folders.append(name);
            else if (S_ISREG(status.st_mode) && hasSuffix(name, suffixes))
                files.append(name);
        }
        if (entryError != 0)
            unreadable(path, entryError);
        if (!isRoot && !holdsOther && !output.isEmpty()) {
            result.outputFolders.append(QFile::decodeName(path));
            files.clear();
            folders.clear();
        }
        return true;
    }

    void folder(const QByteArray &path, const QByteArray &relative)
    {
        QList<QByteArray> files;
        QList<QByteArray> folders;
        if (!list(path, relative.isEmpty(), files, folders))
            return;
        sortByName(files);
        sortByName(folders);
        for (const QByteArray &name : std::as_const(files)) {
            const QByteArray relativeName = relative.isEmpty() ? name : relative + '/' + name;
            result.images.append(BatchImage{path + '/' + name, name, QFile::decodeName(relativeName)});
        }
        for (const QByteArray &name : std::as_const(folders)) {
            const QByteArray sub = path + '/' + name;
            const QByteArray resolved = canonical(sub);
            if (resolved.isEmpty() || visited.contains(resolved))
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

BatchImageSearch findBatchImages(const QString &folder, const QList<QByteArray> &suffixes)
{
    if (folder.isEmpty())
        return {};
    Search search;
    for (const QByteArray &suffix : suffixes)
        search.suffixes.append(suffix.toLower());
    QByteArray root = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    const QByteArray resolved = canonical(root);
    if (resolved.isEmpty()) {
        search.unreadable(root, errno);
        return search.result;
    }
    search.visited.insert(resolved);
    search.folder(root, {});
    return search.result;
}

void setBatchFolderRefusal(std::function<int(const QByteArray &folder)> refusal)
{
    folderRefusal() = std::move(refusal);
}

BatchOutputRecord::BatchOutputRecord(const QString &folder)
    : m_folder(folder)
    , m_names(namesIn(QFile::encodeName(folder)))
{}

bool BatchOutputRecord::add(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (m_names.contains(name))
        return true;
    QFile record(QDir(m_folder).filePath(recordName));
    const bool isNew = !record.exists();
    if (!record.open(QIODevice::Append))
        return false;
    if (isNew && record.write(recordHeading) != recordHeading.size())
        return false;
    if (record.write(name.toPercentEncoding() + '\n') <= 0)
        return false;
    m_names.insert(name);
    return true;
}

bool BatchOutputRecord::holdsOtherFile(const QString &fileName) const
{
    return !contains(fileName) && QFileInfo::exists(QDir(m_folder).filePath(fileName));
}

QSet<QByteArray> BatchOutputRecord::namesIn(const QByteArray &folder)
{
    // By the folder's bytes: Qt cannot spell every folder name.
    const QByteArray path = folder + '/' + QFile::encodeName(recordName);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> record(std::fopen(path.constData(), "rb"), &std::fclose);
    if (!record)
        return {};
    QFile file;
    if (!file.open(record.get(), QIODevice::ReadOnly))
        return {};
    QSet<QByteArray> names;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The first line is the heading.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            names.insert(QByteArray::fromPercentEncoding(lines[i]));
    }
    return names;
}

BatchOutputNames::BatchOutputNames(const QString &folder, std::function<bool(const QString &name)> isTaken)
    : m_folder(folder)
    , m_isTaken(std::move(isTaken))
{}

QStringList BatchOutputNames::pathsFor(const QString &base, const QStringList &suffixes)
{
    const auto taken = [this](const QString &candidate) {
        return m_used.contains(candidate) || (m_isTaken && m_isTaken(candidate));
    };
    QStringList names;
    for (int copy = 1; names.isEmpty(); ++copy) {
        const QString stem = copy == 1 ? base : base + QStringLiteral("-%1").arg(copy);
        for (const QString &suffix : suffixes)
            names.append(stem + suffix);
        if (std::any_of(names.cbegin(), names.cend(), taken))
            names.clear();
    }
    QStringList paths;
    for (const QString &name : std::as_const(names)) {
        m_used.insert(name);
        paths.append(m_folder + '/' + name);
    }
    return paths;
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
