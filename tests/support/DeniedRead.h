#pragma once

#include "modules/geoImage/ReadAccess.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KalvorTest {

// Whether this thread can open the file for reading.
inline bool canRead(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Where this process reads a file whatever the modes of the file and its
// folders say (root), the image loader's read probe fails for it with the
// system's permission error, as the system does for anyone else; an empty
// path changes nothing. Restored when it goes. One at a time.
class DeniedRead
{
public:
    explicit DeniedRead(const QString &path)
    {
        if (path.isEmpty())
            return;
        denied() = QFile::encodeName(path);
        ReadAccess::setProbe(probe);
    }
    ~DeniedRead()
    {
        if (active())
            ReadAccess::setProbe(nullptr);
        denied().clear();
    }
    DeniedRead(const DeniedRead &) = delete;
    DeniedRead &operator=(const DeniedRead &) = delete;

    bool active() const { return !denied().isEmpty(); }

    // Denies the path only where the modes alone do not keep this process out.
    static QString ifReadable(const QString &path) { return canRead(path) ? path : QString(); }

private:
    static QByteArray &denied()
    {
        static QByteArray name;
        return name;
    }

    static int probe(const QByteArray &encodedName)
    {
        if (encodedName == denied())
            return EACCES;
        struct stat status;
        if (::stat(encodedName.constData(), &status) != 0)
            return errno;
        if (!S_ISREG(status.st_mode))
            return 0;
        const int fd = ::open(encodedName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    }
};

} // namespace KalvorTest
