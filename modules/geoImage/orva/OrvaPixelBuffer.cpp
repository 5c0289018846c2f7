/*
 * Describes how raw frame data is laid out and turns the stored samples into gapless rows of
 * 16-bit values. The code predicates decide which layout applies, requiredBytes turns a geometry
 * into a byte count or refuses it, and layoutError and hasValidLayout compare that count with the
 * data. The constructors and the stream reader take the geometry as given, so unpack16 makes this
 * comparison before it touches a sample, and unpacked16 adds allocation and byte order around it.
 */
#include "modules/geoImage/orva/OrvaPixelBuffer.h"

#include "modules/geoImage/orva/OrvaStream.h"

#include <QDataStream>
#include <QtEndian>

namespace OrvaPixelFormat {

bool isKnown(qint32 code)
{
    // A new code must be added to isMono or isBayer to be known at all, and to isPacked when it is
    // 12-bit; otherwise its size is computed as two bytes per pixel.
    return isMono(code) || isBayer(code);
}

bool isPacked(qint32 code)
{
    return code == Mono12Packed || code == BayerGRBG12Packed || code == BayerBGGR12PackedLow;
}

bool isMono(qint32 code)
{
    return code == Mono12Packed || code == Mono16;
}

bool isBayer(qint32 code)
{
    return code == BayerGRBG12Packed || code == BayerBGGR12PackedLow || code == BayerGRBG16 || code == BayerBGGR16;
}

int bayerPattern(qint32 code)
{
    if (code == BayerGRBG12Packed || code == BayerGRBG16)
        return 1;
    if (code == BayerBGGR12PackedLow || code == BayerBGGR16)
        return 3;
    return -1;
}

int bitDepth(qint32 code)
{
    // Packed codes are known codes too, so this test has to come first.
    if (isPacked(code))
        return 12;
    if (isKnown(code))
        return 16;
    return -1;
}

} // namespace OrvaPixelFormat

namespace {

// The 16-bit value of a 12-bit sample: its bits in the high part.
inline quint16 high12(uint value12)
{
    // 4095 becomes 65520, not 65535: the low four bits stay zero.
    return quint16(value12 << 4);
}

// One row of packed pairs: three bytes in, two values out, in host order.
template<bool lowBitsFirst>
void unpackRow(const uchar *source, quint16 *target, int width)
{
    const int pairs = width / 2;
    for (int k = 0; k < pairs; ++k) {
        const uint b0 = source[0], b1 = source[1], b2 = source[2];
        // The middle byte holds four bits of each pixel, its low half for the first and its high
        // half for the second. With the bytes AB CD EF the first pixel is ABD, or DAB when low
        // bits come first; the second is EFC in both orders.
        const uint p0 = lowBitsFirst ? ((b1 & 0x0F) << 8) | b0 : (b0 << 4) | (b1 & 0x0F);
        const uint p1 = (b2 << 4) | (b1 >> 4);
        target[0] = high12(p0);
        target[1] = high12(p1);
        source += 3;
        target += 2;
    }
    // Only two bytes are read here, because requiredBytes counts just two for a lone last pixel
    // and the data may end there.
    if (width & 1) {
        // A lone last pixel is the first of a pair whose second is absent.
        const uint b0 = source[0], b1 = source[1];
        const uint p0 = lowBitsFirst ? ((b1 & 0x0F) << 8) | b0 : (b0 << 4) | (b1 & 0x0F);
        target[0] = high12(p0);
    }
}

} // namespace

OrvaPixelBuffer::OrvaPixelBuffer(const char *bytes, int size, int width, int height, int stride, int pixelFormat,
                                 bool shallow)
    : data(shallow ? QByteArray::fromRawData(bytes, size) : QByteArray(bytes, size))
    , width(width)
    , height(height)
    , stride(stride)
    , pixelFormat(pixelFormat)
{}

OrvaPixelBuffer::OrvaPixelBuffer(const QByteArray &data, int width, int height, int stride, int pixelFormat)
    : data(data)
    , width(width)
    , height(height)
    , stride(stride)
    , pixelFormat(pixelFormat)
{}

qint64 OrvaPixelBuffer::requiredBytes(qint64 width, qint64 height, qint64 stride, qint32 pixelFormat)
{
    if (!OrvaPixelFormat::isKnown(pixelFormat) || width <= 0 || height <= 0 || stride < width)
        return -1;
    // In 64 bits the product of two 32-bit fields cannot overflow. Row padding counts towards the
    // limit.
    if (stride * height > maxPixelCount)
        return -1;
    if (OrvaPixelFormat::isPacked(pixelFormat)) {
        if (stride % 2 != 0)
            return -1;
        // The last row counts only up to its last pixel. Width 5, height 3 and stride 6 need 18
        // bytes for two whole rows, 6 for two pairs and 2 for the lone pixel, 26 in all;
        // storedBytes gives 27.
        return 3 * (height - 1) * stride / 2 + 3 * (width / 2) + (width % 2 ? 2 : 0);
    }
    return 2 * ((height - 1) * stride + width);
}

qint64 OrvaPixelBuffer::storedBytes(qint64 width, qint64 height, qint64 stride, qint32 pixelFormat)
{
    if (requiredBytes(width, height, stride, pixelFormat) < 0)
        return -1;
    return OrvaPixelFormat::isPacked(pixelFormat) ? 3 * height * stride / 2 : 2 * height * stride;
}

QString OrvaPixelBuffer::layoutError(qint64 width, qint64 height, qint64 stride, qint32 pixelFormat, qint64 dataSize)
{
    const QString geometry = QStringLiteral("width %1, height %2, stride %3, pixel format 0x%4")
                                 .arg(width)
                                 .arg(height)
                                 .arg(stride)
                                 .arg(quint32(pixelFormat), 8, 16, QLatin1Char('0'));
    if (!OrvaPixelFormat::isKnown(pixelFormat))
        return QStringLiteral("unknown pixel format (%1)").arg(geometry);
    if (width > 0 && height > 0 && stride >= width && stride * height > maxPixelCount)
        return QStringLiteral("frame too large (%1; at most %2 pixels)").arg(geometry).arg(maxPixelCount);
    // With an unknown code and an excessive size ruled out above, a refusal here can only mean bad
    // dimensions, a stride below the width or an odd packed stride.
    const qint64 required = requiredBytes(width, height, stride, pixelFormat);
    if (required < 0)
        return QStringLiteral("invalid frame geometry (%1)").arg(geometry);
    if (dataSize < required)
        return QStringLiteral("%1 bytes of pixel data where the frame needs %2 (%3)")
            .arg(dataSize)
            .arg(required)
            .arg(geometry);
    return QString();
}

bool OrvaPixelBuffer::hasValidLayout() const
{
    const qint64 required = requiredBytes(width, height, stride, pixelFormat);
    return required >= 0 && required <= data.size();
}

bool OrvaPixelBuffer::unpack16(quint16 *target) const
{
    if (!OrvaPixelFormat::isKnown(pixelFormat)) {
        qCritical("Unknown PixelFormat in OrvaImage::data16unpacked - returning empty ByteArray");
        return false;
    }
    const QString error = layoutError(width, height, stride, pixelFormat, data.size());
    if (!error.isEmpty()) {
        qWarning("Cannot unpack raw frame: %s", qUtf8Printable(error));
        return false;
    }

    const uchar *source = reinterpret_cast<const uchar *>(data.constData());
    // Both loops below can run their rows in parallel because each row writes only its own w words
    // of target.
    const int h = height, w = width;
    if (!OrvaPixelFormat::isPacked(pixelFormat)) {
        // Stored little-endian, each row on its own: a stride wider than the
        // row must not shear the image.
        const qsizetype sourceRowBytes = qsizetype(stride) * 2;
#pragma omp parallel for schedule(static)
        for (int r = 0; r < h; ++r) {
            const uchar *row = source + r * sourceRowBytes;
            quint16 *out = target + qsizetype(r) * w;
            for (int c = 0; c < w; ++c)
                out[c] = qFromLittleEndian<quint16>(row + 2 * c);
        }
        return true;
    }

    const qsizetype sourceRowBytes = qsizetype(stride) * 3 / 2; // stride is even
    const bool lowBitsFirst = pixelFormat == OrvaPixelFormat::BayerBGGR12PackedLow;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < h; ++r) {
        const uchar *row = source + r * sourceRowBytes;
        quint16 *out = target + qsizetype(r) * w;
        if (lowBitsFirst)
            unpackRow<true>(row, out, w);
        else
            unpackRow<false>(row, out, w);
    }
    return true;
}

QByteArray OrvaPixelBuffer::unpacked16() const
{
    // Rows of 16-bit samples without gaps are the result as they are.
    if (OrvaPixelFormat::isKnown(pixelFormat) && !OrvaPixelFormat::isPacked(pixelFormat) && stride == width
        && Q_BYTE_ORDER == Q_LITTLE_ENDIAN && hasValidLayout()) {
        // Without surplus bytes the result shares the buffer's data, so for a shallow buffer it
        // still refers to the caller's bytes.
        const qsizetype size = qsizetype(width) * height * 2;
        return data.size() == size ? data : data.left(size);
    }
    QByteArray result;
    // With a bad layout nothing is allocated; unpack16 then repeats the check, logs the reason and
    // returns before it uses the pointer.
    if (hasValidLayout())
        result.resize(qsizetype(width) * height * 2);
    if (!unpack16(reinterpret_cast<quint16 *>(result.data())))
        return QByteArray();
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    quint16 *words = reinterpret_cast<quint16 *>(result.data());
    for (qsizetype i = 0; i < result.size() / 2; ++i)
        words[i] = qToLittleEndian(words[i]);
#endif
    return result;
}

bool operator==(const OrvaPixelBuffer &a, const OrvaPixelBuffer &b)
{
    return a.width == b.width && a.height == b.height && a.stride == b.stride && a.pixelFormat == b.pixelFormat
        && a.data == b.data;
}

QDataStream &operator<<(QDataStream &stream, const OrvaPixelBuffer &buffer)
{
    stream << buffer.width << buffer.height << buffer.stride << buffer.pixelFormat << buffer.data;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, OrvaPixelBuffer &buffer)
{
    // Reading goes into a local buffer, so that a failure leaves an empty frame and not new
    // dimensions beside old data. The geometry itself is not judged here; that is left to
    // hasValidLayout.
    OrvaPixelBuffer read;
    stream >> read.width >> read.height >> read.stride >> read.pixelFormat;
    if (stream.status() != QDataStream::Ok || !OrvaStream::readBytes(stream, read.data)) {
        buffer = OrvaPixelBuffer();
        return stream;
    }
    buffer = read;
    return stream;
}
