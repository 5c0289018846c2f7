#include "app/BatchOutputFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

BatchOutputFolder::BatchOutputFolder(const QString &folder)
    : m_folder(folder)
    , m_run(folder)
    , m_names(folder)
{}

QString BatchOutputFolder::workPath(const QString &name)
{
    return m_run.filePath(name);
}

QList<BatchOutputFolder::Failure> BatchOutputFolder::keep(const QString &base, const QStringList &suffixes,
                                                          const QStringList &written)
{
    BatchOutputRecord record(m_folder);
    const QSet<QByteArray> running =
        record.isValid() ? BatchRunFolder::namesOfRunningRuns(m_folder, &m_run) : QSet<QByteArray>();
    const auto isTaken = [&](const QString &name) {
        struct stat status;
        if (::lstat(QFile::encodeName(QDir(m_folder).filePath(name)).constData(), &status) != 0)
            return errno != ENOENT;
        return !S_ISREG(status.st_mode) || !record.contains(name) || running.contains(QFile::encodeName(name));
    };
    const QStringList paths = m_names.pathsFor(base, suffixes, isTaken);

    QList<Failure> failures;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString work = written.value(i);
        if (work.isEmpty() || !QFileInfo::exists(work))
            continue;
        const QString name = QFileInfo(paths[i]).fileName();
        QString reason;
        if (!record.isValid())
            reason = record.errorString();
        else if (!record.add(name))
            reason = QStringLiteral("its name cannot be recorded");
        else if (!m_run.addNamed(name))
            reason = m_run.errorString();
        else if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(paths[i]).constData()) != 0)
            reason = qt_error_string(errno);
        if (!reason.isEmpty()) {
            failures.append({paths[i], reason});
            QFile::remove(work);
        }
    }
    return failures;
}
