/*
 * Keeps a batch's star measurements as a text table whose finished rows survive a killed run.
 * open() notes the run in the folder's record, claims a file under a partial name and writes the
 * header; append() turns a BatchEntry into one tab-separated line and syncs it to disk; close()
 * moves the file to the chosen name or a numbered one beside it. The descriptor is open only
 * between open() and close(), while the record outlives it because close() still asks it whose
 * files may be replaced.
 */
#include "app/BatchProtocol.h"

#include "app/BatchNameList.h"
#include "app/BatchOutputFolder.h"
#include "engine/SiemensStarAnalyzer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Alternative names tried before a protocol gives up: far more than runs
// that could share a folder.
constexpr int MaxCopies = 10000;

// C's "%f": fixed notation, six decimals, a point whatever the locale.
QString cNumber(double value)
{
    return QString::number(value, 'f', 6);
}

QString hexByte(uchar byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// Length of the valid UTF-8 sequence at text[at], 0 when none starts there:
// no overlong forms, no surrogates, nothing above U+10FFFF.
qsizetype utf8SequenceLength(const QByteArray &text, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return uchar(text.at(i)); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    uint codePoint = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so they end
    // at 0 like a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const uchar next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Six payload bits are shifted in per byte: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
        // 0xE9.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below 0x800,
    // and ED A0 80 to the surrogate 0xD800.
    const uint smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

// The analyzer's data must be set, as it is followed for each channel.
BatchEntry BatchEntry::measured(const QByteArray &imageName, const SiemensStarAnalyzer &analyzer)
{
    BatchEntry entry;
    entry.imageName = imageName;
    entry.radius = analyzer.starRadius;
    entry.center = analyzer.center;
    for (int channel = 0; channel < SiemensStarData::ChannelCount; ++channel)
        entry.mtf10[channel] = analyzer.data->mtf10[channel];
    return entry;
}

BatchProtocol::BatchProtocol(const QByteArray &run)
    : m_runId(run)
{}

// Without a close() the rows stay under their partial name, where a later run can list them if
// they were recorded.
BatchProtocol::~BatchProtocol()
{
    closeFile();
}

void BatchProtocol::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// For "stars.txt" copy 1 gives "stars.partial.txt" and copy 2 "stars.partial-2.txt". A name
// lacking a base or a suffix is not split: ".txt" gives ".txt.partial".
QString BatchProtocol::partialName(const QString &name, int copy)
{
    const QFileInfo info(name);
    const bool split = !info.completeBaseName().isEmpty() && !info.suffix().isEmpty();
    const QString stem = split ? info.completeBaseName() : name;
    const QString suffix = split ? QLatin1Char('.') + info.suffix() : QString();
    return stem + QStringLiteral(".partial") + (copy > 1 ? QStringLiteral("-%1").arg(copy) : QString()) + suffix;
}

// Copy 1 is the name itself, so close() can try the chosen name and those beside it in one loop;
// copy 2 of "stars.txt" is "stars-2.txt".
QString BatchProtocol::besideName(const QString &name, int copy)
{
    if (copy <= 1)
        return name;
    const QFileInfo info(name);
    const bool split = !info.completeBaseName().isEmpty() && !info.suffix().isEmpty();
    const QString stem = split ? info.completeBaseName() : name;
    const QString suffix = split ? QLatin1Char('.') + info.suffix() : QString();
    return stem + QStringLiteral("-%1").arg(copy) + suffix;
}

bool BatchProtocol::open(const QString &path)
{
    closeFile();
    m_record.reset();
    m_path.clear();
    m_rowsPath.clear();
    m_keptFile.clear();
    m_error.clear();
    // The file is replaced by a rename, which the folder allows whatever the
    // file's own permissions: a file the user may not write is refused here.
    QFile replaced(path);
    // Append mode tests the permission without truncating the file, and ExistingOnly keeps the
    // test from creating one that vanished since exists().
    if (replaced.exists() && !replaced.open(QIODevice::Append | QIODevice::ExistingOnly)) {
        m_error = replaced.errorString();
        return false;
    }
    replaced.close();
    // A link keeps leading to the protocol: the file it names is replaced.
    const QFileInfo given(path);
    // The canonical path is empty when the link dangles; the link's direct target is used then.
    const QString canonical = given.isSymLink() ? given.canonicalFilePath() : QString();
    const QFileInfo target(given.isSymLink() ? (canonical.isEmpty() ? given.symLinkTarget() : canonical) : path);
    const QString folder = target.absolutePath();
    m_record = std::make_unique<BatchOutputRecord>(folder, m_runId);

    // The rows' own file, under a name nobody has: claimed in one step.
    {
        // Held before the file is created, so that another run taking its turn at the record does
        // not find the file there unrecorded. The block lets go before the header is synced.
        BatchOutputRecord::Hold hold(*m_record);
        QString rows;
        for (int copy = 1; m_fd < 0; ++copy) {
            rows = QDir(folder).filePath(partialName(target.fileName(), copy));
            m_fd = ::open(QFile::encodeName(rows).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (m_fd < 0 && (errno != EEXIST || copy >= MaxCopies)) {
                m_error = qt_error_string(errno);
                m_record.reset();
                return false;
            }
        }
        struct stat status;
        // Unrecorded, the rows are kept all the same: as a file of the user's.
        if (hold.isValid() && ::fstat(m_fd, &status) == 0)
            hold.add(QFileInfo(rows).fileName(), quint64(status.st_ino), true);
        m_rowsPath = rows;
    }
    m_path = target.absoluteFilePath();
    if (!write((headerLine() + '\n').toUtf8())) {
        // It holds no row: nothing is lost with it.
        closeFile();
        ::unlink(QFile::encodeName(m_rowsPath).constData());
        m_rowsPath.clear();
        m_path.clear();
        m_record.reset();
        return false;
    }
    return true;
}

QString BatchProtocol::folder() const
{
    return m_record ? QFileInfo(m_path).absolutePath() : QString();
}

QStringList BatchProtocol::leftPartials() const
{
    return m_record ? m_record->leftPartials() : QStringList();
}

// The size is noted first, and a failed append or sync cuts the file back to it: with 500 bytes
// there and 40 of 90 new ones written, it returns to 500, so a later row does not continue a
// broken one.
bool BatchProtocol::write(const QByteArray &text)
{
    struct stat status;
    if (::fstat(m_fd, &status) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    if (BatchNameList::appendWhole(m_fd, text) && ::fdatasync(m_fd) == 0)
        return true;
    // Taken before ftruncate(), which may change errno.
    m_error = qt_error_string(errno);
    // What did not reach the disk is no row.
    static_cast<void>(::ftruncate(m_fd, status.st_size));
    return false;
}

bool BatchProtocol::append(const BatchEntry &entry)
{
    if (m_fd < 0) {
        m_error = QStringLiteral("the protocol is not open");
        return false;
    }
    return write((dataLine(entry) + '\n').toUtf8());
}

// On failure the rows stay in the file m_rowsPath names, but the descriptor is closed: a second
// call fails too and keeps the first reason.
bool BatchProtocol::close()
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the protocol is not open");
        return false;
    }
    // Every row is on the disk already.
    closeFile();
    using Writer = BatchOutputRecord::Writer;
    // Held through the whole loop, so that what writerOf() answers still holds when the file is
    // moved.
    BatchOutputRecord::Hold hold(*m_record);
    const QString folder = QFileInfo(m_path).absolutePath();
    const QString name = QFileInfo(m_path).fileName();
    const QByteArray rows = QFile::encodeName(m_rowsPath);
    for (int copy = 1; copy <= MaxCopies; ++copy) {
        const QString candidate = QDir(folder).filePath(besideName(name, copy));
        const QByteArray to = QFile::encodeName(candidate);
        struct stat status;
        bool replace = false;
        if (::lstat(to.constData(), &status) == 0) {
            // lstat() does not follow links, so a link or folder at the name is passed over. If a
            // run still going wrote "stars.txt" and one that ended earlier wrote "stars-2.txt",
            // the first is kept and the second replaced; were the second the user's, "stars-3.txt"
            // would be tried.
            const Writer writer = hold.isValid() && S_ISREG(status.st_mode)
                ? hold.writerOf(QFileInfo(candidate).fileName(), quint64(status.st_ino))
                : Writer::None;
            // The user chose the protocol's own name, and was asked before
            // replacing a file there; beside it, only an earlier run's file goes.
            replace =
                S_ISREG(status.st_mode) && (writer == Writer::EndedBefore || (copy == 1 && writer == Writer::None));
            if (!replace) {
                if (copy == 1 && (writer == Writer::Other || writer == Writer::ThisRun))
                    m_keptFile = candidate;
                continue;
            }
            // The new file is as readable to others as the one it replaces.
            ::chmod(rows.constData(), status.st_mode & 07777);
        } else if (errno != ENOENT) {
            // The protocol's own name cannot be looked at (too long, say):
            // nor can a longer one beside it.
            if (copy == 1) {
                m_error = qt_error_string(errno);
                return false;
            }
            continue;
        }
        struct stat rowsStatus;
        // A move keeps the inode, so a line written beforehand matches the file afterwards. If the
        // move fails, a file standing there with another inode does not match that line in
        // writerOf().
        if (hold.isValid() && ::lstat(rows.constData(), &rowsStatus) == 0)
            hold.add(QFileInfo(candidate).fileName(), quint64(rowsStatus.st_ino));
        const int error =
            replace ? (std::rename(rows.constData(), to.constData()) == 0 ? 0 : errno) : renameOntoFreeName(rows, to);
        // Something took the name after lstat() found it free, so the next one is tried.
        if (error == EEXIST)
            continue;
        if (error != 0) {
            m_error = qt_error_string(error);
            return false;
        }
        m_rowsPath = candidate;
        return true;
    }
    m_error = QStringLiteral("no free name beside %1").arg(m_path);
    return false;
}

QString BatchProtocol::headerLine()
{
    return QStringLiteral("Image name | MTFvalues R | G | B | Avg MTF | Radius | centerX | centerY");
}

// The fields follow the order of headerLine(), though that separates its titles with bars; a
// column changed here must change there too.
QString BatchProtocol::dataLine(const BatchEntry &entry)
{
    const auto &[red, green, blue] = entry.mtf10;
    const double mean = (green + red + blue) / 3;
    return QStringList{escapedName(entry.imageName),
                       cNumber(red),
                       cNumber(green),
                       cNumber(blue),
                       cNumber(mean),
                       cNumber(entry.radius),
                       cNumber(entry.center.x()),
                       cNumber(entry.center.y())}
        .join('\t');
}

// Tabs and line breaks are escaped so that a name cannot split its row. Backslashes are doubled to
// keep the two apart: a real tab becomes \t, a backslash followed by a t becomes \\t.
QString BatchProtocol::escapedName(const QByteArray &name)
{
    QString field;
    for (qsizetype at = 0; at < name.size();) {
        const qsizetype length = utf8SequenceLength(name, at);
        // Only one byte is used up, so decoding resumes right behind it: C3 28 gives "\xC3" and
        // then "(".
        if (length == 0) {
            field += hexByte(uchar(name.at(at)));
            ++at;
            continue;
        }
        if (length > 1) {
            field += QString::fromUtf8(name.mid(at, length));
            at += length;
            continue;
        }
        const char c = name.at(at++);
        switch (c) {
        case '\\':
            field += QLatin1String("\\\\");
            break;
        case '\t':
            field += QLatin1String("\\t");
            break;
        case '\n':
            field += QLatin1String("\\n");
            break;
        case '\r':
            field += QLatin1String("\\r");
            break;
        default:
            if (uchar(c) < 0x20 || uchar(c) == 0x7F)
                field += hexByte(uchar(c));
            else
                field += QLatin1Char(c);
        }
    }
    return field;
}

// "night/star.tif" gives "night_star". The path must end in a dot and three letters, as four
// characters are cut unseen. Different paths can share a base: "a/b.tif" and "a_b.tif" both give
// "a_b".
QString batchSnapshotBase(const QString &relativePath)
{
    QString base = relativePath;
    base.replace('/', '_');
    base.chop(4);
    return base;
}
