/*
 * Turns an image into a byte array and back. The writer puts out format, metadata, file name,
 * identifier and pixels in that order, and the reader must take them in the same order because the
 * stream has no field markers. Errors travel in the QDataStream status: the helpers set it, and
 * fromByteArray turns it into the image's error string. Sizes and types claimed by the bytes are
 * checked before memory is allocated or a value is built from them.
 */
#include "modules/geoImage/QuorImage.h"

#include "modules/geoImage/hugeImage/HugeImage.h"

#include <QBuffer>
#include <QDataStream>
#include <QMetaType>

namespace {

// Metadata values that read with bounded work from an untrusted stream.
// Containers are left out: Qt's readers reserve the element count the stream
// claims before reading a single element.
bool isPlainValueType(quint32 typeId)
{
    switch (typeId) {
    // An invalid QVariant is written with this type id, so empty values must pass.
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QUuid:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QRect:
    case QMetaType::QRectF:
        return true;
    default:
        return false;
    }
}

// The metadata map as QDataStream writes a QMap<QString, QVariant>, read
// entry by entry so that a claimed count costs nothing until entries arrive.
bool readMetaData(QDataStream &in, QMap<QString, QVariant> &metaData)
{
    quint32 count = 0;
    in >> count;
    // The status is tested on each round, so a large count over short data ends at the first
    // failed read.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        in >> key;
        if (in.status() != QDataStream::Ok)
            return false;
        // Peek at the value's type; a rolled-back transaction always leaves
        // ReadPastEnd behind, so the status is restored by hand.
        in.startTransaction();
        quint32 typeId = 0;
        in >> typeId;
        const bool typeRead = in.status() == QDataStream::Ok;
        // Rewinds to before the type id, because QVariant's own reader expects to read it again.
        in.rollbackTransaction();
        in.resetStatus();
        if (!typeRead) {
            in.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
        // The stream doesn't record how long a value is, so a refused type can't be skipped and
        // the whole map fails.
        if (!isPlainValueType(typeId)) {
            in.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
        QVariant value;
        in >> value;
        // A repeated key replaces the earlier value. Entries read before a failure stay in the
        // map.
        if (in.status() == QDataStream::Ok)
            metaData.insert(key, value);
    }
    return in.status() == QDataStream::Ok;
}

} // namespace

QDataStream &operator<<(QDataStream &out, const cv::Mat &matrix)
{
    // An empty matrix is described as one channel of 2-byte elements whatever its type, so its
    // header passes the check in the reader.
    const int channels = matrix.empty() ? 1 : matrix.channels();
    const int elementSize = matrix.empty() ? 2 : int(matrix.elemSize1());
    out << qint32(matrix.rows) << qint32(matrix.cols) << qint32(channels) << qint32(elementSize);
    const int rowBytes = matrix.cols * channels * elementSize;
    // Written row by row because a matrix that views part of a larger one has gaps between its
    // rows. The samples go out in the machine's byte order, while the four header numbers follow
    // the stream's.
    for (int y = 0; y < matrix.rows; ++y)
        out.writeRawData(reinterpret_cast<const char *>(matrix.ptr(y)), rowBytes);
    return out;
}

// The caller's matrix is assigned only on success; each failing return leaves it as it was and
// sets the stream status.
QDataStream &operator>>(QDataStream &in, cv::Mat &matrix)
{
    qint32 rows = 0, cols = 0, channels = 0, elementSize = 0;
    in >> rows >> cols >> channels >> elementSize;
    if (in.status() != QDataStream::Ok)
        return in;
    const bool sane = rows >= 0 && cols >= 0 && channels >= 1 && channels <= 4 && elementSize == 2;
    const qint64 rowBytes = sane ? qint64(cols) * channels * elementSize : 0; // at most 2^34
    // Dividing the limit by rows avoids forming the product first: 2^34 bytes times nearly 2^31
    // rows would overflow 64 bits. The rows > 0 test also guards the division.
    if (!sane || (rows > 0 && rowBytes > HugeImage::maxReadBytes / rows)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    const qint64 total = rowBytes * rows;
    // A zero row or column count gives a plain empty matrix; the other dimension is not kept.
    if (total == 0) {
        matrix = cv::Mat();
        return in;
    }
    // A stream over a device tells how much is left; a claimed size beyond it
    // is refused before anything is allocated.
    const bool available = !in.device() || in.device()->isSequential() || in.device()->bytesAvailable() >= total;
    if (!available) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    cv::Mat read(rows, cols, CV_MAKETYPE(CV_16U, channels));
    for (int y = 0; y < rows; ++y) {
        // A sequential device passes the size check above unmeasured, so missing data shows up
        // here as a short read.
        if (in.readRawData(reinterpret_cast<char *>(read.ptr(y)), int(rowBytes)) != rowBytes) {
            in.setStatus(QDataStream::ReadPastEnd);
            return in;
        }
    }
    if (in.status() == QDataStream::Ok)
        matrix = read;
    return in;
}

QByteArray QuorImage::toByteArray() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QDataStream out(&buffer);
    // The format takes a single byte. Neither this stream nor the one in fromByteArray sets a
    // version, so a version set on one must be set on the other too.
    out << qint8(m_format) << m_metaData << m_fileName << m_identifier << m_image;
    return bytes;
}

QuorImage QuorImage::fromByteArray(const QByteArray &bytes)
{
    QuorImage image;
    // Empty input gives a default image without an error string.
    if (bytes.isEmpty())
        return image;
    QDataStream in(bytes);
    quint8 format = 0;
    in >> format;
    image.m_format = format;
    if (!readMetaData(in, image.m_metaData)) {
        image.m_errorString = QStringLiteral("damaged image data: unreadable metadata");
        return image;
    }
    in >> image.m_fileName >> image.m_identifier;
    cv::Mat matrix;
    in >> matrix;
    // Also catches a failed file name or identifier: the status sticks, and the matrix reader
    // gives up right after its header.
    if (in.status() != QDataStream::Ok) {
        image.m_errorString = QStringLiteral("damaged image data: unreadable pixels");
        return image;
    }
    // An empty matrix has no meaningful channel count, so it is accepted with any format.
    if (!matrix.empty() && matrix.channels() != channelsOfFormat(image.m_format)) {
        image.m_errorString = QStringLiteral("damaged image data: %1 channels do not fit pixel format %2")
                                  .arg(matrix.channels())
                                  .arg(image.m_format);
        return image;
    }
    // Pixels are stored last, so an image with an error string has none, though its format and
    // metadata may be filled.
    image.m_image = matrix;
    return image;
}
