#include "modules/geoImage/ReadAccess.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int systemProbe(const QByteArray &encodedName)
{
    // Non-blocking: a FIFO put in the file's place after it was checked must
    // not hold the load until a writer comes.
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
