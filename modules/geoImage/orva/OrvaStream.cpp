/*
 * Reads and writes the fixed file header, reads length-checked byte blocks at given offsets, and
 * inflates compressed blocks to a size known beforehand. A block is reached through seek and
 * readBytesAt, its length is taken by readBytes, and readRaw allocates it only after remaining has
 * confirmed that length. Stream failures stay in the stream's status, which callers of the void
 * functions have to look at themselves.
 */
#include "modules/geoImage/orva/OrvaStream.h"

#include <QIODevice>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace OrvaStream {

// The three read steps must run in this order from the start of the file: they take 8, 32 and 24
// bytes, together the 64 of headerSize. write puts out the same sequence and has to change along
// with them.
void Header::readMagicAndVersion(QDataStream &stream)
{
    stream >> magic >> version;
}

void Header::readOffsets(QDataStream &stream)
{
    stream >> section1 >> metaDataOffset >> section2 >> poseOffset >> section3 >> previewOffset >> section4
        >> dataOffset;
}

void Header::readImageFields(QDataStream &stream)
{
    stream >> rawDataSize >> width >> height >> stride >> pixelFormat >> compressed;
}

void Header::write(QDataStream &stream) const
{
    stream << magic << version << section1 << metaDataOffset << section2 << poseOffset << section3 << previewOffset
           << section4 << dataOffset << rawDataSize << width << height << stride << pixelFormat << compressed;
}

qint64 remaining(const QDataStream &stream)
{
    const QIODevice *device = stream.device();
    if (!device)
        return 0;
    // A sequential device has no end to measure, so only the bytes that have already arrived
    // count.
    if (device->isSequential())
        return device->bytesAvailable();
    return std::max<qint64>(0, device->size() - device->pos());
}

bool seek(QDataStream &stream, qint64 offset)
{
    QIODevice *device = stream.device();
    // An offset equal to the size passes; the next read then fails at the end.
    if (!device || offset < 0 || device->isSequential() || offset > device->size() || !device->seek(offset)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

bool readBytes(QDataStream &stream, QByteArray &bytes)
{
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok) {
        bytes.clear();
        return false;
    }
    // The null marker has to be caught before readRaw, which would refuse it as a length of
    // 4294967295 bytes.
    if (length == 0xFFFFFFFFu) {
        bytes = QByteArray();
        return true;
    }
    return readRaw(stream, qint64(length), bytes);
}

bool readRaw(QDataStream &stream, qint64 n, QByteArray &bytes)
{
    bytes.clear();
    if (n < 0) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    // Tested before the resize, so that a false length costs no memory; the int limit keeps the
    // cast below exact.
    if (n > remaining(stream) || n > qint64(std::numeric_limits<int>::max())) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    if (n == 0) {
        bytes = QByteArray(""); // empty, not null
        return true;
    }
    bytes.resize(qsizetype(n));
    if (stream.readRawData(bytes.data(), int(n)) != n) {
        bytes.clear();
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

void readBytesAt(QDataStream &stream, qint64 offset, QByteArray &bytes)
{
    // After a failed seek or tag, bytes keeps its old content, whereas a failure inside readBytes
    // empties it.
    if (!seek(stream, offset))
        return;
    qint32 tag = 0;
    stream >> tag;
    if (stream.status() == QDataStream::Ok)
        readBytes(stream, bytes);
}

bool uncompressBounded(const QByteArray &compressed, qint64 expectedSize, QByteArray *result)
{
    result->clear();
    if (compressed.size() < 4 || expectedSize < 0)
        return false;
    const qint64 declared = qFromBigEndian<quint32>(compressed.constData());
    if (declared != expectedSize)
        return false;
    if (compressed.size() == 4)
        return declared == 0; // qCompress of nothing is the bare size

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData() + 4));
    zs.avail_in = uInt(compressed.size() - 4);

    // Grow with the real output: a short stream never makes the declared size
    // be allocated in full.
    constexpr qint64 firstChunk = 4 * 1024 * 1024;
    QByteArray out;
    out.resize(qsizetype(std::min(expectedSize, firstChunk)));
    qint64 produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        // A full buffer doubles up to the expected size: 10 MiB are reached in steps of 4, 8 and
        // 10. An expected size of 0 goes straight to the probe.
        if (produced == out.size()) {
            if (out.size() == expectedSize) {
                // Full: the stream must end now, without one byte more.
                char probe = 0;
                zs.next_out = reinterpret_cast<Bytef *>(&probe);
                zs.avail_out = 1;
                status = inflate(&zs, Z_NO_FLUSH);
                if (zs.avail_out == 0)
                    status = Z_DATA_ERROR; // more data than declared
                break;
            }
            out.resize(qsizetype(std::min(expectedSize, 2 * qint64(out.size()))));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        zs.avail_out = uInt(out.size() - produced);
        const uLong inBefore = zs.total_in;
        const uLong outBefore = zs.total_out;
        status = inflate(&zs, Z_NO_FLUSH);
        produced = qint64(out.size()) - zs.avail_out;
        if (status == Z_BUF_ERROR) {
            // No progress possible: the input ends before the stream does,
            // unless only the output was full.
            status = zs.avail_out == 0 ? Z_OK : Z_BUF_ERROR;
        }
        // A round that neither consumes nor produces anything would otherwise repeat for ever.
        if (status == Z_OK && zs.total_in == inBefore && zs.total_out == outBefore && zs.avail_out != 0)
            status = Z_BUF_ERROR;
    }
    inflateEnd(&zs);
    // A stream that ends properly but too early is refused as well; result then stays empty, as
    // cleared at the start.
    if (status != Z_STREAM_END || produced != expectedSize)
        return false;
    *result = out;
    return true;
}

} // namespace OrvaStream
