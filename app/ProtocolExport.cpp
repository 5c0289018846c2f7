/*
 * Turns a measurement's numbers into protocol text and writes export files. protocolBlock builds
 * each line as a list of pieces, mtfProtocolCsv puts the MTF table before them and returns bytes,
 * and FolderWriter stores bytes or images. writeImage encodes in memory and passes the result to
 * writeBytes, so both end in the same replacing write, and every failure goes through fail, which
 * records it.
 */
#include "app/ProtocolExport.h"

#include "engine/SiemensStarData.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace ProtocolExport {

namespace {

// Label, then R "|" G "|" B.
QStringList channelLine(const QString &label, const std::array<double, 3> &values)
{
    return {label,
            protocolNumber(values[0]),
            QStringLiteral("|"),
            protocolNumber(values[1]),
            QStringLiteral("|"),
            protocolNumber(values[2])};
}

// The value at index, or "not measured" for a shorter list.
double valueAt(const QList<double> &values, qsizetype index)
{
    return index < values.size() ? values[index] : -1.0;
}

} // namespace

QString protocolNumber(double value)
{
    // QString::number writes a decimal point whatever the user's locale, so the text is the same
    // on every system; 0.12345 becomes 0.123.
    return QString::number(value, 'f', 3);
}

QList<QStringList> protocolBlock(const SiemensStarData &data, const QPointF &center)
{
    // Both banners come out 64 characters long: 24 + 16 + 24 for the beginning, 25 + 14 + 25 for
    // the end.
    const QString underscores24(24, QLatin1Char('_'));
    const QString underscores25(25, QLatin1Char('_'));
    std::array<double, 3> gaussMtf10{};
    std::array<double, 3> psfSigma{};
    for (int c = 0; c < 3; ++c) {
        gaussMtf10[c] = data.mtf10GaussOf(c);
        psfSigma[c] = data.psfGauss[c].psfSigma;
    }
    return {
        {underscores24 + QStringLiteral(" Begin Protocol ") + underscores24},
        channelLine(QStringLiteral("MTF10 polynomial approx. R|G|B: "), data.mtf10Poly),
        channelLine(QStringLiteral("MTF10 Gaussian approx. R|G|B: "), gaussMtf10),
        channelLine(QStringLiteral("Sigma of PSF Gaussian approx. R|G|B: "), psfSigma),
        {QStringLiteral("Center (x,y) = ("), protocolNumber(center.x()), QStringLiteral(","),
         protocolNumber(center.y()), QStringLiteral(")")},
        {QString(65, QLatin1Char('-'))},
        channelLine(QStringLiteral("MTF10 R|G|B: "), data.mtf10),
        {underscores25 + QStringLiteral(" End Protocol ") + underscores25},
    };
}

QByteArray mtfProtocolCsv(const SiemensStarData &data, const QPointF &center)
{
    QStringList lines{QStringLiteral("Spatial frequency f_s and according MTF values (R|G|B)"),
                      QStringLiteral("f_s [line/pixel], MTFvalue_R, MTFvalue_G, MTFvalue_B "),
                      QString(53, QLatin1Char('_'))};
    const QList<double> &frequency = data.ringFrequency[SiemensStarData::Green];
    const auto &mtf = data.mtf;
    // The index is signed, so an empty green list starts at -1 and gives no rows, and the loop can
    // end below 0.
    for (qsizetype i = mtf[SiemensStarData::Green].size() - 1; i >= 0; --i) {
        lines << QStringList{protocolNumber(valueAt(frequency, i)),
                             protocolNumber(valueAt(mtf[SiemensStarData::Red], i)),
                             protocolNumber(valueAt(mtf[SiemensStarData::Green], i)),
                             protocolNumber(valueAt(mtf[SiemensStarData::Blue], i))}
                     .join(QLatin1Char(';'));
    }
    for (const QStringList &pieces : protocolBlock(data, center))
        lines << pieces.join(QString());
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

FolderWriter::FolderWriter(const QString &folder)
    : m_folder(folder)
{}

bool FolderWriter::writeImage(const QString &name, const QImage &image)
{
    const QString path = m_folder + name;
    if (image.isNull())
        return fail(path, QStringLiteral("nothing to draw"));
    // Encoded in memory first, so that an image that cannot be encoded is reported before any file
    // is opened, and an existing file stays untouched.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(name).suffix().toLatin1());
    if (!writer.write(image))
        return fail(path, writer.errorString());
    return writeBytes(name, encoded);
}

bool FolderWriter::writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = m_folder + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(path, file.errorString());
    // A short write skips commit, and QSaveFile then discards its temporary file when it goes out
    // of scope; the file already at the path stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(path, file.errorString());
    return true;
}

const QStringList &FolderWriter::failures() const
{
    return m_failures;
}

bool FolderWriter::fail(const QString &path, const QString &reason)
{
    // The two-argument arg replaces both markers in one pass, so a path that itself contains "%2"
    // is kept as it is.
    m_failures << QStringLiteral("%1: %2").arg(path, reason);
    return false;
}

} // namespace ProtocolExport
