#include "app/BatchDebugFolder.h"

#include "engine/StarDebugPictures.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>

#include <algorithm>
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

const QString folderPrefix = QStringLiteral(".kalvor-debug-");
const QString markerName = QStringLiteral("batch-run.lock");
const QByteArray markerText =
    "A running batch run holds a lock on this file; a later run removes this folder once nobody holds it.\n";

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

// The marker or a picture the engine writes: a name a run may leave behind.
bool isRunsOwn(const QByteArray &name)
{
    return name == QFile::encodeName(markerName)
        || std::any_of(
               StarDebugPictures::Suffixes.cbegin(), StarDebugPictures::Suffixes.cend(),
               [&name](QLatin1String suffix) { return name.endsWith(QByteArrayView(suffix.data(), suffix.size())); });
}

// The entries of the open folder, looked at without following links; none
// when one of them is anything but a regular file of a run's.
std::optional<QList<QByteArray>> runsOwnEntries(int folder)
{
    // closedir closes the copy.
    const int copy = ::dup(folder);
    std::unique_ptr<DIR, CloseDir> dir(copy >= 0 ? ::fdopendir(copy) : nullptr);
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status;
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || !isRunsOwn(name))
            return std::nullopt;
        names.append(name);
    }
    return names;
}

} // namespace

BatchDebugFolder::BatchDebugFolder(const QString &parent)
    : m_folder(QDir(parent).filePath(folderPrefix + QStringLiteral("XXXXXX")))
{
    if (!m_folder.isValid()) {
        m_error = m_folder.errorString();
        return;
    }
    // Made under another name and locked before it is named: a clean-up
    // never sees the marker unheld.
    const QByteArray marker = QFile::encodeName(QDir(m_folder.path()).filePath(markerName));
    const QByteArray unheld = marker + ".new";
    Descriptor lock(::open(unheld.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (lock.fd() < 0 || ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0
        || ::write(lock.fd(), markerText.constData(), size_t(markerText.size())) != markerText.size()
        || ::rename(unheld.constData(), marker.constData()) != 0) {
        m_error = qt_error_string(errno);
        return;
    }
    m_lock = lock.release();
}

BatchDebugFolder::~BatchDebugFolder()
{
    m_folder.remove();
    if (m_lock >= 0)
        ::close(m_lock);
}

BatchDebugFolder::Leftovers BatchDebugFolder::removeLeftovers(const QString &parent)
{
    Leftovers leftovers;
    const QDir dir(parent);
    const QStringList names =
        dir.entryList({folderPrefix + QLatin1Char('*')},
                      QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString folder = dir.filePath(name);
        // Everything below goes through the folder opened here, so that a
        // link put in its place meanwhile leads nowhere.
        const Descriptor opened(
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.fd() < 0)
            continue;
        // Without the marker the folder is none of a run's; with its lock
        // held, a run is writing into it.
        const Descriptor lock(
            ::openat(opened.fd(), QFile::encodeName(markerName).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (lock.fd() < 0 || ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0)
            continue;
        const std::optional<QList<QByteArray>> entries = runsOwnEntries(opened.fd());
        if (!entries) {
            leftovers.kept.append({folder, QStringLiteral("it holds files that no batch run writes")});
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
