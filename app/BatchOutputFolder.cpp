/*
 * Moves a run's finished files from their work paths to their final names in the output folder.
 * keep picks the names through m_names, enters each with its file's inode in m_record, and only
 * then renames the file. A name that another file holds is passed over, unless the record shows
 * that a run that has ended wrote that file, which is then replaced.
 */
#include "app/BatchOutputFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int renameOntoFreeName(const QByteArray &from, const QByteArray &to)
{
    // Returns 0 or an errno value. The kernel refuses a taken name by itself here; the errors let
    // through below mean that the system or file system does not support the flag, and lead to the
    // next way.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // link also fails with EEXIST on a taken name. The file keeps its inode, so what was recorded
    // for it still fits.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    error = errno;
    if (error != EPERM && error != EOPNOTSUPP)
        return error;
    struct stat status;
    if (::lstat(to.constData(), &status) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

BatchOutputFolder::BatchOutputFolder(const QString &folder, const QByteArray &run)
    : m_folder(folder)
    , m_run(folder)
    , m_record(folder, run)
    , m_names(folder)
{}

QString BatchOutputFolder::errorString() const
{
    if (m_run.isValid() && !m_record.canRecord())
        return QStringLiteral("the run cannot be recorded in %1").arg(m_record.errorString());
    return m_run.errorString();
}

QString BatchOutputFolder::workPath(const QString &name)
{
    return m_run.filePath(name);
}

BatchOutputFolder::Kept BatchOutputFolder::keep(const QString &base, const QStringList &suffixes,
                                                const QStringList &written)
{
    using Writer = BatchOutputRecord::Writer;
    Kept kept;
    BatchOutputRecord::Hold hold(m_record);
    // Why each name looked at was taken; a name this run gave is not looked at.
    QHash<QString, Writer> takenBy;
    QSet<QString> replaceable;
    const auto isTaken = [&](const QString &name) {
        struct stat status;
        // lstat looks at a link itself, so even a dangling one takes its name. Any error but
        // ENOENT leaves the name in doubt and counts as taken.
        if (::lstat(QFile::encodeName(QDir(m_folder).filePath(name)).constData(), &status) != 0) {
            if (errno == ENOENT)
                return false;
            takenBy.insert(name, Writer::None);
            return true;
        }
        const Writer writer =
            hold.isValid() && S_ISREG(status.st_mode) ? hold.writerOf(name, quint64(status.st_ino)) : Writer::None;
        if (writer == Writer::EndedBefore) {
            // A name may land here although its set then moves on to "-2" because of another
            // suffix; that does no harm, as only the final names are looked up.
            replaceable.insert(name);
            return false;
        }
        takenBy.insert(name, writer);
        return true;
    };
    const QStringList paths = m_names.pathsFor(base, suffixes, isTaken);

    QStringList moved;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString work = written.value(i);
        struct stat workStatus;
        if (work.isEmpty() || ::lstat(QFile::encodeName(work).constData(), &workStatus) != 0)
            continue;
        const QString name = QFileInfo(paths[i]).fileName();
        QString reason;
        // Recorded before the move, so that no file stands under its final name without an entry.
        // A rename keeps the inode, so the entry fits afterwards.
        if (!hold.isValid() || !hold.add(name, quint64(workStatus.st_ino))) {
            reason = QStringLiteral("its name cannot be recorded in %1").arg(m_record.errorString());
        } else {
            const QByteArray from = QFile::encodeName(work);
            const QByteArray to = QFile::encodeName(paths[i]);
            const int error = replaceable.contains(name)
                ? (std::rename(from.constData(), to.constData()) == 0 ? 0 : errno)
                : renameOntoFreeName(from, to);
            if (error != 0)
                reason = qt_error_string(error);
        }
        if (reason.isEmpty()) {
            moved.append(paths[i]);
        } else {
            kept.failures.append({paths[i], reason});
            QFile::remove(work);
        }
    }
    // True when the set got a number, as when "a.png" became "a-2.png".
    if (!moved.isEmpty() && QFileInfo(paths.first()).fileName() != base + suffixes.first()) {
        Beside beside{moved, {}, Writer::ThisRun};
        for (const QString &suffix : suffixes) {
            const auto found = takenBy.constFind(base + suffix);
            if (found != takenBy.cend()) {
                beside.kept = QDir(m_folder).filePath(found.key());
                beside.writer = found.value();
                break;
            }
        }
        // Nothing in takenBy means that this run gave the plain name itself, so the writer stays
        // ThisRun.
        if (beside.kept.isEmpty())
            beside.kept = QDir(m_folder).filePath(base + suffixes.first());
        kept.beside.append(beside);
    }
    return kept;
}
