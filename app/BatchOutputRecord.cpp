#include "app/BatchOutputRecord.h"

#include "app/BatchNameList.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString recordName = QStringLiteral(".kalvor-batch-output");
const QByteArray heading = "Written by batch runs; later batch runs leave these files out. Each line: a file's "
                           "name (percent-encoded), the run that gave it, its inode; or a run that began or "
                           "ended:\n";
const QByteArray beganTag = "began: ";
const QByteArray endedTag = "ended: ";
const QByteArray partialTag = "partial";
// The run of a line that a compaction kept: one that ended before every run
// noted since.
const QByteArray endedRun = "-";
// Lines a record holds before it may be compacted; and it is, once it holds
// twice the lines its last compaction kept.
constexpr qsizetype CompactFrom = 4096;
// Where the shorter record is written; a compactor holds the record, so one
// at a time, and a leftover of one killed is written over by the next.
const QByteArray shorterSuffix = ".new";

// One byte's lock of the open file description, which the system drops when
// the last descriptor of it closes, also when the process is killed.
bool setLock(int fd, short type, qint64 at, bool wait)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(at);
    lock.l_len = 1;
    int result;
    do {
        result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

BatchOutputRecord::BatchOutputRecord(const QString &folder, const QByteArray &run)
    : m_folder(folder)
    , m_path(QFile::encodeName(QDir(folder).filePath(recordName)))
    , m_run(run)
{
    if (!open()) {
        m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(m_path), qt_error_string(errno));
        return;
    }
    begin();
}

bool BatchOutputRecord::open()
{
    m_fd = ::open(m_path.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    m_writable = m_fd >= 0;
    if (m_fd >= 0)
        return true;
    const int error = errno;
    // Another user's record still tells this run what to keep.
    if (error == EACCES || error == EPERM || error == EROFS)
        m_fd = ::open(m_path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd >= 0)
        m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(m_path), qt_error_string(error));
    errno = error;
    return m_fd >= 0;
}

BatchOutputRecord::~BatchOutputRecord()
{
    if (m_fd < 0)
        return;
    if (canRecord() && lock(true)) {
        static_cast<void>(append(endedTag + m_run + '\n'));
        unlock();
    }
    ::close(m_fd);
}

void BatchOutputRecord::begin()
{
    if (!lock(true) || !readNew()) {
        m_error = QStringLiteral("%1: %2").arg(QDir(m_folder).filePath(recordName), qt_error_string(errno));
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Every run noted but not ended that holds no lock has ended by now, before
    // this one begins: killed.
    m_endedBefore = m_ended;
    bool othersRun = false;
    for (auto it = m_began.cbegin(); it != m_began.cend(); ++it) {
        if (m_ended.contains(it.key()))
            continue;
        if (isAlive(it.value()))
            othersRun = true;
        else
            m_endedBefore.insert(it.key());
    }
    if (!othersRun && m_writable && m_lineCount > std::max(CompactFrom, 2 * m_keptLines) && !compact()) {
        m_error = QStringLiteral("%1: %2").arg(QFile::decodeName(m_path), qt_error_string(errno));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    for (auto it = m_named.cbegin(); it != m_named.cend(); ++it) {
        const Named &last = it.value().last();
        if (!last.partial || (!last.run.isEmpty() && !m_endedBefore.contains(last.run)))
            continue;
        const QString path = QDir(m_folder).filePath(QFile::decodeName(it.key()));
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
            && quint64(status.st_ino) == last.inode)
            m_leftPartials.append(path);
    }
    m_leftPartials.sort();
    if (m_writable) {
        if (!append(beganTag + m_run + '\n'))
            m_error = QStringLiteral("%1: %2").arg(QDir(m_folder).filePath(recordName), qt_error_string(errno));
        else if (readNew() && m_began.contains(m_run) && setLock(m_fd, F_WRLCK, LockBase + m_began.value(m_run), false))
            m_lockByte = LockBase + m_began.value(m_run);
        else
            m_error = QStringLiteral("%1: the run cannot be noted").arg(QDir(m_folder).filePath(recordName));
    }
    unlock();
}

bool BatchOutputRecord::lock(bool wait)
{
    for (;;) {
        // A record that may only be read is shared.
        if (!setLock(m_fd, m_writable ? F_WRLCK : F_RDLCK, 0, wait))
            return false;
        // A run that found no other running may have put a shorter record in
        // its place meanwhile (compact); the one open is then no more read.
        struct stat held;
        struct stat named;
        if (::fstat(m_fd, &held) != 0 || ::stat(m_path.constData(), &named) != 0
            || (held.st_dev == named.st_dev && held.st_ino == named.st_ino))
            return true;
        unlock();
        ::close(m_fd);
        m_fd = -1;
        m_readUpTo = 0;
        m_lineCount = 0;
        m_keptLines = 0;
        m_named.clear();
        m_began.clear();
        m_ended.clear();
        if (!open())
            return false;
    }
}

void BatchOutputRecord::unlock()
{
    setLock(m_fd, F_UNLCK, 0, false);
}

bool BatchOutputRecord::readNew()
{
    QByteArray contents;
    char buffer[16384];
    for (qint64 at = m_readUpTo;;) {
        const ssize_t count = ::pread(m_fd, buffer, sizeof buffer, off_t(at));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        contents.append(buffer, count);
        at += count;
    }
    // A line still being written is read once it is whole.
    const qsizetype end = contents.lastIndexOf('\n') + 1;
    qsizetype from = 0;
    if (m_readUpTo == 0 && end > 0)
        from = contents.indexOf('\n') + 1; // the heading
    while (from < end) {
        const qsizetype lineEnd = contents.indexOf('\n', from);
        if (lineEnd > from)
            parse(contents.mid(from, lineEnd - from), m_readUpTo + from);
        from = lineEnd + 1;
    }
    m_readUpTo += end;
    return true;
}

bool BatchOutputRecord::compact()
{
    // Another user's record stays theirs: a new one would be this user's.
    struct stat record;
    if (::fstat(m_fd, &record) != 0 || record.st_uid != ::geteuid())
        return true; // the long record serves as well
    // For each file that still stands, the line that tells who wrote it, from
    // runs that have all ended.
    QList<QByteArray> names = m_named.keys();
    std::sort(names.begin(), names.end());
    QByteArray text = heading;
    for (const QByteArray &name : std::as_const(names)) {
        struct stat status;
        const QByteArray path = QFile::encodeName(m_folder) + '/' + name;
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const QList<Named> &entries = m_named[name];
        const auto named = std::find_if(entries.crbegin(), entries.crend(), [&](const Named &entry) {
            return entry.inode == 0 || entry.inode == quint64(status.st_ino);
        });
        if (named == entries.crend())
            continue;
        text += name.toPercentEncoding() + ' ' + endedRun + ' ' + QByteArray::number(named->inode)
            + (named->partial ? ' ' + partialTag : QByteArray()) + '\n';
    }
    // Put in place whole, or not at all: a reader that takes no lock reads
    // the one record or the other.
    const QByteArray shorter = m_path + shorterSuffix;
    const int fd = ::open(shorter.constData(), O_WRONLY | O_TRUNC | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    const bool written =
        BatchNameList::appendWhole(fd, text) && ::fchmod(fd, record.st_mode & 07777) == 0 && ::fdatasync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(shorter.constData(), m_path.constData()) != 0) {
        ::unlink(shorter.constData());
        return true;
    }
    // Those who wait for the old record find the new one once they hold it;
    // this run holds the new one from here on.
    return lock(true) && readNew();
}

void BatchOutputRecord::parse(const QByteArray &line, qint64 offset)
{
    ++m_lineCount;
    if (line.startsWith(beganTag)) {
        m_began.insert(line.mid(beganTag.size()), offset);
        return;
    }
    if (line.startsWith(endedTag)) {
        m_ended.insert(line.mid(endedTag.size()));
        return;
    }
    const QList<QByteArray> fields = line.split(' ');
    Named named;
    named.run = fields.value(1);
    if (named.run == endedRun) {
        named.run.clear();
        ++m_keptLines;
    }
    named.inode = fields.value(2).toULongLong();
    named.partial = fields.value(3) == partialTag;
    m_named[QByteArray::fromPercentEncoding(fields.first())].append(named);
}

bool BatchOutputRecord::append(const QByteArray &line)
{
    // A line cut short by an earlier writer must not swallow this one.
    char last = '\n';
    const off_t size = ::lseek(m_fd, 0, SEEK_END);
    if (size > 0 && ::pread(m_fd, &last, 1, size - 1) != 1)
        return false;
    return BatchNameList::appendWhole(m_fd,
                                      (size == 0          ? heading
                                           : last != '\n' ? QByteArray("\n")
                                                          : QByteArray())
                                          + line);
}

bool BatchOutputRecord::isAlive(qint64 beganAt) const
{
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = off_t(LockBase + beganAt);
    probe.l_len = 1;
    // A record that cannot be asked keeps every run's files.
    if (::fcntl(m_fd, F_OFD_GETLK, &probe) != 0)
        return true;
    return probe.l_type != F_UNLCK;
}

BatchOutputRecord::Writer BatchOutputRecord::writerOf(const QByteArray &name, quint64 inode) const
{
    const QList<Named> entries = m_named.value(name);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->inode != 0 && it->inode != inode)
            continue;
        if (it->run.isEmpty())
            return Writer::EndedBefore;
        if (it->run == m_run)
            return Writer::ThisRun;
        return m_endedBefore.contains(it->run) ? Writer::EndedBefore : Writer::Other;
    }
    return Writer::None;
}

BatchOutputRecord::Hold::Hold(BatchOutputRecord &record)
    : m_record(record)
{
    if (!record.isValid())
        return;
    if (!record.lock(true)) {
        record.m_error =
            QStringLiteral("%1: %2").arg(QDir(record.m_folder).filePath(recordName), qt_error_string(errno));
        return;
    }
    m_held = true;
    if (!record.readNew()) {
        record.m_error =
            QStringLiteral("%1: %2").arg(QDir(record.m_folder).filePath(recordName), qt_error_string(errno));
        record.unlock();
        m_held = false;
    }
}

BatchOutputRecord::Hold::~Hold()
{
    if (m_held)
        m_record.unlock();
}

BatchOutputRecord::Writer BatchOutputRecord::Hold::writerOf(const QString &name, quint64 inode) const
{
    return m_record.writerOf(QFile::encodeName(name), inode);
}

bool BatchOutputRecord::Hold::add(const QString &name, quint64 inode, bool partial)
{
    if (!m_held || !m_record.canRecord())
        return false;
    QByteArray line =
        QFile::encodeName(name).toPercentEncoding() + ' ' + m_record.m_run + ' ' + QByteArray::number(inode);
    if (partial)
        line += ' ' + partialTag;
    if (!m_record.append(line + '\n')) {
        m_record.m_error =
            QStringLiteral("%1: %2").arg(QDir(m_record.m_folder).filePath(recordName), qt_error_string(errno));
        return false;
    }
    return m_record.readNew();
}

bool BatchOutputRecord::Files::contains(const QByteArray &name, quint64 inode) const
{
    const auto found = m_inodes.constFind(name);
    return found != m_inodes.cend() && (found->contains(inode) || found->contains(0));
}

QSet<QByteArray> BatchOutputRecord::Files::names() const
{
    QSet<QByteArray> names;
    for (auto it = m_inodes.cbegin(); it != m_inodes.cend(); ++it)
        names.insert(it.key());
    return names;
}

BatchOutputRecord::Files BatchOutputRecord::filesIn(const QByteArray &folder)
{
    Files files;
    // By the folder's bytes: Qt cannot spell every folder name.
    const QByteArray path = folder + '/' + QFile::encodeName(recordName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return files;
    const std::optional<QByteArray> contents = BatchNameList::readAll(fd);
    ::close(fd);
    if (!contents)
        return files;
    QList<QByteArray> lines = contents->split('\n');
    // The first line is the heading, the last one not yet whole.
    lines.removeLast();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty() || line.startsWith(beganTag) || line.startsWith(endedTag))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        files.m_inodes[QByteArray::fromPercentEncoding(fields.first())].append(fields.value(2).toULongLong());
    }
    return files;
}
