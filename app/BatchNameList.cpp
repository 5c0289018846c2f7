#include "app/BatchNameList.h"

#include <QList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace BatchNameList {

QSet<QByteArray> namesIn(const QByteArray &contents)
{
    QSet<QByteArray> names;
    const QList<QByteArray> lines = contents.split('\n');
    // The first line is the heading.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            names.insert(QByteArray::fromPercentEncoding(lines[i]));
    }
    return names;
}

std::optional<QByteArray> readAll(int fd)
{
    QByteArray contents;
    char buffer[16384];
    for (off_t at = 0;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, at);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return contents;
        contents.append(buffer, count);
        at += count;
    }
}

bool append(int fd, const QByteArray &heading, const QByteArray &name)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    const QByteArray bytes = (status.st_size == 0 ? heading : QByteArray()) + name.toPercentEncoding() + '\n';
    ssize_t written;
    do {
        written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written == bytes.size())
        return true;
    // A part of a line would run into the next one.
    if (written > 0)
        static_cast<void>(::ftruncate(fd, status.st_size));
    return false;
}

} // namespace BatchNameList
