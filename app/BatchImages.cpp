/*
 * Walks an image folder depth first on byte paths and gathers its images, and works out the names
 * and the snapshot folder for a run's output. findBatchImages fills one Search: its folder method
 * has list read a folder, sorts what came back, appends the files and then calls itself for each
 * subfolder it may enter. The members visited and inside are shared by the whole walk and keep it
 * from searching a folder twice or going round for ever.
 */
#include "app/BatchImages.h"

#include "app/BatchOutputRecord.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

std::function<int(const QByteArray &)> &folderRefusal()
{
    // A function-local static exists from its first use on, so it does not matter whether the seam
    // or a search comes first.
    static std::function<int(const QByteArray &)> refusal;
    return refusal;
}

// A folder as the file system knows it, whichever path or link reaches it:
// device and inode.
using FolderId = std::pair<quint64, quint64>;

FolderId idOf(const struct stat &status)
{
    // An inode number is unique only within one file system, so the device has to be part of the
    // identity.
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

bool hasSuffix(const QByteArray &name, const QList<QByteArray> &suffixes)
{
    // Only what follows the last dot counts: "a.tar.PNG" is looked up as "png". The suffixes must
    // be in lower case already, which findBatchImages sees to.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0)
        return false;
    const QByteArray suffix = name.mid(dot + 1).toLower();
    return suffixes.contains(suffix);
}

// Name order as QDir::Name gives it (the names as Qt reads them); the bytes
// decide between names that read alike.
bool inNameOrder(const QByteArray &a, const QByteArray &b)
{
    // Names with different invalid bytes can both decode to the same U+FFFD text and compare
    // equal; the byte comparison then still gives them a fixed order, so that the walk is
    // repeatable.
    const int byText = QFile::decodeName(a).compare(QFile::decodeName(b));
    return byText != 0 ? byText < 0 : a < b;
}

template<typename Entry, typename NameOf>
void sortByName(QList<Entry> &entries, NameOf nameOf)
{
    std::sort(entries.begin(), entries.end(),
              [&nameOf](const Entry &a, const Entry &b) { return inNameOrder(nameOf(a), nameOf(b)); });
}

QString notRegularReason(mode_t mode)
{
    QLatin1String kind("a special file");
    if (S_ISFIFO(mode))
        kind = QLatin1String("a FIFO");
    else if (S_ISSOCK(mode))
        kind = QLatin1String("a socket");
    else if (S_ISCHR(mode))
        kind = QLatin1String("a character device");
    else if (S_ISBLK(mode))
        kind = QLatin1String("a block device");
    return QStringLiteral("it is %1, not a regular file").arg(kind);
}

struct CloseDir
{
    void operator()(DIR *dir) const { closedir(dir); }
};

struct Subfolder
{
    QByteArray name;
    FolderId id;
};

// What one folder holds for the walk.
struct Listing
{
    QList<QByteArray> files;
    QList<Subfolder> folders;
    QList<std::pair<QByteArray, LeftOutEntry>> leftOut; // by name

    void leaveOut(const QByteArray &name, const QByteArray &path, LeftOutEntry::Kind kind, const QString &reason)
    {
        leftOut.append({name, {QFile::decodeName(path), kind, reason}});
    }
};

struct Search
{
    QList<QByteArray> suffixes;
    // Folders met so far, the root included. An identity goes in before its folder is searched and
    // is never taken out.
    QSet<FolderId> visited;
    // The folders the walk is inside of, from the root down: a link to one
    // of them would lead the walk round for ever.
    QList<std::pair<FolderId, QByteArray>> inside;
    BatchImageSearch result;

    void unreadable(const QByteArray &path, int error)
    {
        result.unreadable.append({QFile::decodeName(path), qt_error_string(error)});
    }

    // The folder's entries; false (reported) when it cannot be listed.
    bool list(const QByteArray &path, bool isRoot, Listing &listing)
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
        const BatchOutputRecord::Files output = isRoot ? BatchOutputRecord::Files() : BatchOutputRecord::filesIn(path);
        int entryError = 0;
        bool holdsOther = false;
        while (const dirent *entry = readdir(dir.get())) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.'))
                continue;
            const QByteArray entryPath = path + '/' + name;
            struct stat status;
            // stat follows links, so a link counts as what it points to. Its errno is saved at
            // once, before a later call can change it.
            const bool statted = stat(entryPath.constData(), &status) == 0;
            const int error = statted ? 0 : errno;
            // A run's file, as long as nobody put another in its place.
            if (statted ? output.contains(name, quint64(status.st_ino)) : output.containsName(name))
                continue;
            // Set before the errors are looked at, so that an entry that cannot be examined, a
            // dangling link included, also keeps the folder from passing for pure batch output.
            holdsOther = true;
            if (!statted) {
                if (error == ELOOP) {
                    // Links that lead round to one another: this entry alone
                    // is lost, whether it would have been a folder or an image.
                    listing.leaveOut(name, entryPath, LeftOutEntry::LinkLoop,
                                     QStringLiteral("its links lead round in a loop (%1)").arg(qt_error_string(error)));
                } else if (error != ENOENT && entryError == 0) {
                    // A folder that may be listed but not entered: its entries
                    // cannot be looked at. A dangling link is no loss.
                    entryError = error;
                }
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                listing.folders.append({name, idOf(status)});
            } else if (hasSuffix(name, suffixes)) {
                if (S_ISREG(status.st_mode))
                    listing.files.append(name);
                else
                    listing.leaveOut(name, entryPath, LeftOutEntry::NotRegularFile, notRegularReason(status.st_mode));
            }
        }
        // Only the first such error is reported, once for the folder; the entries that could be
        // examined stay in the listing and are used.
        if (entryError != 0)
            unreadable(path, entryError);
        // Hidden entries were skipped before holdsOther was set, so they do not count as other
        // content. Asking whether output is empty keeps a plain empty subfolder from being named
        // as an output folder.
        if (!isRoot && !holdsOther && !output.isEmpty()) {
            result.outputFolders.append(QFile::decodeName(path));
            listing = {};
        }
        return true;
    }

    // The path of the folder the walk is inside of that id names; null when
    // it is inside of none such.
    const QByteArray *holder(const FolderId &id) const
    {
        // The pointer returned points into inside and holds only until that list changes, so the
        // caller must use it before it descends further.
        for (const auto &[folderId, path] : inside) {
            if (folderId == id)
                return &path;
        }
        return nullptr;
    }

    // An empty relative marks the root. The caller must have put id into visited already.
    void folder(const QByteArray &path, const QByteArray &relative, const FolderId &id)
    {
        Listing listing;
        if (!list(path, relative.isEmpty(), listing))
            return;
        sortByName(listing.files, [](const QByteArray &name) { return name; });
        sortByName(listing.folders, [](const Subfolder &sub) { return sub.name; });
        sortByName(listing.leftOut, [](const auto &entry) { return entry.first; });
        for (const auto &named : std::as_const(listing.leftOut))
            result.leftOut.append(named.second);
        for (const QByteArray &name : std::as_const(listing.files)) {
            // In the subfolder "day1" the file "a.png" gets the relative name "day1/a.png";
            // directly in the root it stays "a.png".
            const QByteArray relativeName = relative.isEmpty() ? name : relative + '/' + name;
            result.images.append(BatchImage{path + '/' + name, name, QFile::decodeName(relativeName)});
        }
        // Added only after the listing succeeded, so the early return above needs no removal and
        // each addition is matched by the removeLast at the end.
        inside.append({id, path});
        for (const Subfolder &sub : std::as_const(listing.folders)) {
            const QByteArray subPath = path + '/' + sub.name;
            // This has to come before the test of visited: a folder the walk is inside of is in
            // visited too, and would otherwise be skipped without being named in leftOut.
            if (const QByteArray *ancestor = holder(sub.id)) {
                result.leftOut.append(
                    {QFile::decodeName(subPath), LeftOutEntry::LinkLoop,
                     QStringLiteral("it leads back to %1, which holds it").arg(QFile::decodeName(*ancestor))});
                continue;
            }
            // Reached earlier by another path, which is no loop: the path that comes first in walk
            // order keeps the images, and nothing is reported.
            if (visited.contains(sub.id))
                continue;
            visited.insert(sub.id);
            folder(subPath, relative.isEmpty() ? sub.name : relative + '/' + sub.name, sub.id);
        }
        inside.removeLast();
    }
};

} // namespace

QString BatchImage::qtPath() const
{
    const QString spelled = QFile::decodeName(path);
    // Encoding the decoded name again shows whether anything was lost: an invalid byte such as
    // 0xFF reads as U+FFFD, which encodes to other bytes, so the comparison fails.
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
    // Paths below are joined with a slash, so "/images//" is cut to "/images"; the root "/" itself
    // keeps its one slash.
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    struct stat status;
    // A root that is a file passes this test; opendir then fails on it and it is reported as
    // unreadable.
    if (stat(root.constData(), &status) != 0) {
        search.unreadable(root, errno);
        return search.result;
    }
    search.visited.insert(idOf(status));
    search.folder(root, {}, idOf(status));
    return search.result;
}

void setBatchFolderRefusal(std::function<int(const QByteArray &folder)> refusal)
{
    folderRefusal() = std::move(refusal);
}

BatchOutputNames::BatchOutputNames(const QString &folder)
    : m_folder(folder)
{}

QStringList BatchOutputNames::pathsFor(const QString &base, const QStringList &suffixes,
                                       const std::function<bool(const QString &name)> &isTaken)
{
    const auto taken = [&](const QString &candidate) {
        // A name given in this run is settled by m_used alone, without calling isTaken;
        // BatchOutputFolder::keep relies on this to tell its own names from others.
        return m_used.contains(candidate) || (isTaken && isTaken(candidate));
    };
    QStringList names;
    // With the base "a" and the suffixes ".png" and "_d.png", a taken "a_d.png" moves the whole
    // set on to "a-2.png" and "a-2_d.png". The loop ends only when names is filled, so suffixes
    // must not be empty.
    for (int copy = 1; names.isEmpty(); ++copy) {
        const QString stem = copy == 1 ? base : base + QStringLiteral("-%1").arg(copy);
        for (const QString &suffix : suffixes)
            names.append(stem + suffix);
        if (std::any_of(names.cbegin(), names.cend(), taken))
            names.clear();
    }
    QStringList paths;
    for (const QString &name : std::as_const(names)) {
        // A name is used up once it is given, whether or not a file is written under it later.
        m_used.insert(name);
        paths.append(m_folder + '/' + name);
    }
    return paths;
}

QString batchSnapshotFolder(const QString &protocolPath, const QString &imageFolder, bool debugOutput,
                            const QString &debugFolder)
{
    const QFileInfo protocol(protocolPath);
    // completeBaseName drops only the last suffix: "run.1.csv" gives "run.1_snapshots".
    const QString ownName = protocol.completeBaseName() + QStringLiteral("_snapshots");
    const QString chosen =
        debugOutput && !debugFolder.isEmpty() ? debugFolder : QDir(protocol.absolutePath()).filePath(ownName);
    const QString images = QDir::cleanPath(QFileInfo(imageFolder).absoluteFilePath());
    const QString folder = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    // The canonical paths catch a link to the image folder. canonicalFilePath is empty for a path
    // that does not exist, so without the first test two missing folders would count as the same.
    const bool sameAsImages = folder == images
        || (!QFileInfo(folder).canonicalFilePath().isEmpty()
            && QFileInfo(folder).canonicalFilePath() == QFileInfo(images).canonicalFilePath());
    return sameAsImages ? QDir(folder).filePath(ownName) : folder;
}
