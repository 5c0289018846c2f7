#include "app/BatchRunFolder.h"

#include "app/BatchNameList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString folderPrefix = QStringLiteral(".kalvor-batch-");
const QByteArray markerName = "batch-run.lock";
const QByteArray markerHeading =
    "A running batch run holds a lock on this file. Once nobody holds it, a later run "
    "removes the files listed here (percent-encoded), and the folder if that empties it:\n";

// A file descriptor, closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int fd() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

struct CloseDir
{
    void operator()(DIR *dir) const { closedir(dir); }
};

// The names of the run folders in parent, links left out.
QStringList runFoldersIn(const QString &parent)
{
    return QDir(parent).entryList({folderPrefix + QLatin1Char('*')},
                                  QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
}

// The folder opened without following a link, so that a link put in its
// place meanwhile leads nowhere.
int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The entries of the open folder; none when one of them is anything but a
// regular file of those named (links are not followed), or the folder cannot
// be listed.
std::optional<QList<QByteArray>> onlyFilesOf(int folder, const QSet<QByteArray> &names)
{
    // closedir closes the copy.
    const int copy = ::dup(folder);
    std::unique_ptr<DIR, CloseDir> dir(copy >= 0 ? ::fdopendir(copy) : nullptr);
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return std::nullopt;
    }
    QList<QByteArray> entries;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status;
        if (!names.contains(name) || ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(status.st_mode))
            return std::nullopt;
        entries.append(name);
    }
    return entries;
}

} // namespace

BatchRunFolder::BatchRunFolder(const QString &parent)
    : m_folder(QDir(parent).filePath(folderPrefix + QStringLiteral("XXXXXX")))
{
    if (!m_folder.isValid()) {
        m_error = m_folder.errorString();
        return;
    }
    // Made under another name and locked before it is named: a clean-up
    // never sees the marker unheld.
    const QByteArray marker = QFile::encodeName(QDir(m_folder.path()).filePath(QFile::decodeName(markerName)));
    const QByteArray unheld = marker + ".new";
    Descriptor lock(::open(unheld.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (lock.fd() < 0 || ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0
        || ::write(lock.fd(), markerHeading.constData(), size_t(markerHeading.size())) != markerHeading.size()
        || ::rename(unheld.constData(), marker.constData()) != 0) {
        m_error = qt_error_string(errno);
        return;
    }
    m_lock = lock.release();
}

BatchRunFolder::~BatchRunFolder()
{
    m_folder.remove();
    if (m_lock >= 0)
        ::close(m_lock);
}

QString BatchRunFolder::filePath(const QString &name)
{
    if (!isValid())
        return {};
    if (!BatchNameList::append(m_lock, markerHeading, QFile::encodeName(name))) {
        m_error = qt_error_string(errno);
        return {};
    }
    return QDir(m_folder.path()).filePath(name);
}

BatchRunFolder::Leftovers BatchRunFolder::removeLeftovers(const QString &parent)
{
    Leftovers leftovers;
    for (const QString &name : runFoldersIn(parent)) {
        const QString folder = QDir(parent).filePath(name);
        // Everything below goes through the folder opened here.
        const Descriptor opened(openFolder(folder));
        if (opened.fd() < 0)
            continue;
        // Without the marker the folder is none of a run's; with its lock
        // held, a run is writing into it.
        const Descriptor lock(::openat(opened.fd(), markerName.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (lock.fd() < 0 || ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        const std::optional<QByteArray> marker = BatchNameList::readAll(lock.fd());
        QSet<QByteArray> recorded = marker ? BatchNameList::namesIn(*marker) : QSet<QByteArray>();
        recorded.insert(markerName);
        const std::optional<QList<QByteArray>> entries = onlyFilesOf(opened.fd(), recorded);
        if (!marker || !entries) {
            leftovers.kept.append({folder, QStringLiteral("it holds files that its batch run did not write")});
            continue;
        }
        for (const QByteArray &entry : *entries)
            ::unlinkat(opened.fd(), entry.constData(), 0);
        if (::rmdir(QFile::encodeName(folder).constData()) == 0)
            leftovers.removed.append(folder);
        else
            leftovers.kept.append({folder, qt_error_string(errno)});
    }
    return leftovers;
}
