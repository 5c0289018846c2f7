#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QtGlobal>

// Bounded reading and writing of the raw camera format. Every size that comes
// from a file is checked against what the stream still holds before anything
// is allocated, so that a damaged or hostile file cannot make a reader
// allocate more than the file's own size (or, for compressed data, the size
// its header declares).
namespace OrvaStream {

// Tags: four ASCII characters read as one big-endian int32.
constexpr qint32 fileMagic = 0x4F494323;   // "OIC#"
constexpr qint32 metaDataTag = 0x4F4D4423; // "OMD#"
constexpr qint32 poseTag = 0x47454F23;     // "GEO#"
constexpr qint32 previewTag = 0x4F505623;  // "OPV#"
constexpr qint32 dataTag = 0x4F494423;     // "OID#"
constexpr qint32 endRecord = 0x454F5223;   // "EOR#"

constexpr qint32 formatVersion = 1;
constexpr qint32 headerSize = 64;
// Streams that write the format use this serialisation version (Qt 5.4).
constexpr int streamVersion = QDataStream::Qt_5_4;

// The sixteen int32 fields at the start of every file.
struct Header
{
    qint32 magic = 0;
    qint32 version = 0;
    qint32 section1 = 0x01000000;
    qint32 metaDataOffset = 0;
    qint32 section2 = 0x02000000;
    qint32 poseOffset = 0;
    qint32 section3 = 0x03000000;
    qint32 previewOffset = 0;
    qint32 section4 = 0x04000000;
    qint32 dataOffset = 0;
    qint32 rawDataSize = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 stride = 0;
    qint32 pixelFormat = 0;
    qint32 compressed = 0;

    void readMagicAndVersion(QDataStream &stream);
    // Section numbers and offsets (the fields up to the data offset).
    void readOffsets(QDataStream &stream);
    // Raw data size, width, height, stride, pixel format, compressed.
    void readImageFields(QDataStream &stream);
    void write(QDataStream &stream) const;
};

// Bytes left between the device's position and its end.
qint64 remaining(const QDataStream &stream);
// Moves to an absolute offset; an offset outside the device sets ReadPastEnd.
bool seek(QDataStream &stream, qint64 offset);
// A byte array in QDataStream's form (quint32 length, 0xFFFFFFFF for null).
// A length beyond the remaining bytes sets ReadPastEnd and reads nothing more.
bool readBytes(QDataStream &stream, QByteArray &bytes);
// n raw bytes without length prefix: negative n sets ReadCorruptData, n
// beyond the remaining bytes ReadPastEnd.
bool readRaw(QDataStream &stream, qint64 n, QByteArray &bytes);

// At an absolute offset: a section's tag and length, then its content read
// by the content's own stream operator (metadata or pose). Nothing is read
// past a failed seek or a failed tag.
template<typename Content>
void readSectionAt(QDataStream &stream, qint64 offset, Content &content)
{
    if (!seek(stream, offset))
        return;
    qint32 tag = 0;
    quint32 length = 0;
    stream >> tag >> length;
    if (stream.status() == QDataStream::Ok)
        stream >> content;
}

// At an absolute offset: a section's tag, then a byte array (readBytes).
void readBytesAt(QDataStream &stream, qint64 offset, QByteArray &bytes);

// Undoes qCompress (4-byte big-endian size, then a zlib stream) without ever
// producing more than expectedSize bytes: the declared size must equal
// expectedSize and the stream must end exactly there. Output memory grows with
// what the stream really yields. False, with an empty result, otherwise.
bool uncompressBounded(const QByteArray &compressed, qint64 expectedSize, QByteArray *result);

} // namespace OrvaStream
