#include "app/BatchProtocol.h"

#include "app/BatchRunFolder.h"
#include "engine/SiemensStarAnalyzer.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace {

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
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const uint smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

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

BatchProtocol::BatchProtocol() = default;

BatchProtocol::~BatchProtocol() = default;

bool BatchProtocol::open(const QString &path)
{
    m_stream.setDevice(nullptr);
    m_file.close();
    m_folder.reset();
    m_path.clear();
    m_error.clear();
    // The file is replaced by a rename, which the folder allows whatever the
    // file's own permissions: a file the user may not write is refused here.
    QFile replaced(path);
    const bool replaces = replaced.exists();
    if (replaces && !replaced.open(QIODevice::Append | QIODevice::ExistingOnly)) {
        m_error = replaced.errorString();
        return false;
    }
    replaced.close();
    // A link keeps leading to the protocol: the file it names is replaced.
    const QFileInfo given(path);
    const QString canonical = given.isSymLink() ? given.canonicalFilePath() : QString();
    const QFileInfo target(given.isSymLink() ? (canonical.isEmpty() ? given.symLinkTarget() : canonical) : path);
    m_folder = std::make_unique<BatchRunFolder>(target.absolutePath());
    if (!m_folder->isValid()) {
        m_error = m_folder->errorString();
        m_folder.reset();
        return false;
    }
    m_path = target.absoluteFilePath();
    m_file.setFileName(m_folder->filePath(target.fileName()));
    if (m_file.fileName().isEmpty() || !m_file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        m_error = m_file.fileName().isEmpty() ? m_folder->errorString() : m_file.errorString();
        m_folder.reset();
        return false;
    }
    // The new file is as readable to others as the one it replaces.
    if (replaces)
        m_file.setPermissions(replaced.permissions());
    m_stream.setDevice(&m_file);
    m_stream << headerLine() << '\n';
    m_stream.flush();
    return true;
}

QString BatchProtocol::folder() const
{
    return m_folder ? QFileInfo(m_path).absolutePath() : QString();
}

void BatchProtocol::append(const BatchEntry &entry)
{
    m_stream << dataLine(entry) << '\n';
    m_stream.flush();
}

bool BatchProtocol::close()
{
    if (!m_folder)
        return false;
    m_stream.flush();
    m_stream.setDevice(nullptr);
    const QString written = m_file.fileName();
    const bool whole = m_file.flush() && m_file.error() == QFileDevice::NoError;
    if (!whole)
        m_error = m_file.errorString();
    m_file.close();
    if (whole && std::rename(QFile::encodeName(written).constData(), QFile::encodeName(m_path).constData()) != 0)
        m_error = qt_error_string(errno);
    m_folder.reset();
    return m_error.isEmpty();
}

QString BatchProtocol::headerLine()
{
    return QStringLiteral("Image name | MTFvalues R | G | B | Avg MTF | Radius | centerX | centerY");
}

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

QString BatchProtocol::escapedName(const QByteArray &name)
{
    QString field;
    for (qsizetype at = 0; at < name.size();) {
        const qsizetype length = utf8SequenceLength(name, at);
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

QString batchSnapshotBase(const QString &relativePath)
{
    QString base = relativePath;
    base.replace('/', '_');
    base.chop(4);
    return base;
}
