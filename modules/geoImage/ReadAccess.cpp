#include "modules/geoImage/ReadAccess.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int systemProbe(const QByteArray &encodedName)
{
    // A FIFO or a device is never opened here: opening may block or act.
    struct stat status;
    if (::stat(encodedName.constData(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return 0;
    // Non-blocking: a FIFO put in the file's place meanwhile must not hold
    // the load until a writer comes.
    const int fd = ::open(encodedName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

std::atomic<ReadAccess::Probe> probe{systemProbe};

} // namespace

QString ReadAccess::refusal(const QString &fileName)
{
    // Qt's resources are built into the program: always readable, and no
    // name the system knows.
    if (fileName.startsWith(QLatin1Char(':')))
        return QString();
    const int error = probe.load()(QFile::encodeName(fileName));
    return error == 0 ? QString() : qt_error_string(error);
}

void ReadAccess::setProbe(Probe replacement)
{
    probe.store(replacement ? replacement : systemProbe);
}
