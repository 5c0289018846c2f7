/*
 * Reads and appends to percent-encoded name lists through descriptors that the caller has opened.
 * append turns a name into one line and leaves the writing to appendWhole; namesIn undoes that
 * encoding.
 */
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
        // The line end after the last name leaves an empty piece in the split, which is no name.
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
        // pread takes its own position, so the descriptor's offset is neither used nor moved.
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
    return appendWhole(fd, (status.st_size == 0 ? heading : QByteArray()) + name.toPercentEncoding() + '\n');
}

bool appendWhole(int fd, const QByteArray &text)
{
    // The size before writing is the length a failed write is cut back to, so nobody else may
    // append in the meantime.
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing and says nothing: as on a full disk.
        const int error = written < 0 ? errno : ENOSPC;
        // A part of a line would run into the next one.
        if (done > 0)
            static_cast<void>(::ftruncate(fd, status.st_size));
        // Set last, as ftruncate may have changed errno.
        errno = error;
        return false;
    }
    return true;
}

} // namespace BatchNameList
