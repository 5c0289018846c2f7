#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QDataStream;

// Pixel format codes of raw camera frames. 12-bit codes are packed two pixels
// to three bytes; 16-bit codes hold one little-endian word per pixel.
namespace OrvaPixelFormat {
enum Code : qint32 {
    None = 0,
    Mono12Packed = 0x010C0047,         // high bits first
    BayerGRBG12Packed = 0x010C0057,    // high bits first; rows G R / B G
    BayerBGGR12PackedLow = 0x010C0053, // low bits first; rows B G / G R
    Mono16 = 0x01100007,
    BayerGRBG16 = 0x0110002E,
    BayerBGGR16 = 0x01100031,
};

bool isKnown(qint32 code);
bool isPacked(qint32 code);
bool isMono(qint32 code);
bool isBayer(qint32 code);
// Demosaicing pattern code of the top-left 2x2 cell: 1 for G R / B G, 3 for
// B G / G R; -1 for other codes.
int bayerPattern(qint32 code);
// 12 or 16; -1 for other codes.
int bitDepth(qint32 code);
} // namespace OrvaPixelFormat

// The pixels of a raw frame exactly as the camera delivered them, with their
// geometry. Row r of a packed buffer begins at byte floor(3·r·stride/2), of a
// 16-bit buffer at byte 2·r·stride; stride counts pixels.
//
// Buffers come from files and must be treated as untrusted: hasValidLayout
// tells whether width, height, stride and code describe a frame the data can
// hold. Nothing here reads past the data, whatever the fields say.
class OrvaPixelBuffer
{
public:
    // A frame demosaiced to three 16-bit channels stays within the 1024 MB
    // image limit; larger frames are refused before anything is allocated.
    static constexpr qint64 maxImageBytes = 1024LL * 1024 * 1024;
    static constexpr qint64 maxPixelCount = maxImageBytes / 6;

    OrvaPixelBuffer() = default;
    // With shallow the buffer refers to the caller's bytes (which must stay
    // alive and unchanged while any copy lives); otherwise it copies them.
    OrvaPixelBuffer(const char *bytes, int size, int width, int height, int stride, int pixelFormat, bool shallow);
    OrvaPixelBuffer(const QByteArray &data, int width, int height, int stride, int pixelFormat);

    // Bytes a frame of this geometry occupies up to its last pixel; -1 when the
    // geometry is not a frame: a non-positive width or height, a stride below
    // the width, an odd stride for a packed code (rows would start inside a
    // pixel pair), an unknown code, or more than maxPixelCount stored pixels
    // (height x stride).
    // An odd packed width is a frame: its last pixel is the first of a pair.
    static qint64 requiredBytes(qint64 width, qint64 height, qint64 stride, qint32 pixelFormat);
    // Bytes of height whole stored rows; the most pixel data a frame of this
    // geometry can sensibly carry. -1 where requiredBytes is.
    static qint64 storedBytes(qint64 width, qint64 height, qint64 stride, qint32 pixelFormat);
    // Why the geometry does not fit dataSize bytes; empty when it does.
    static QString layoutError(qint64 width, qint64 height, qint64 stride, qint32 pixelFormat, qint64 dataSize);
    bool hasValidLayout() const;

    // height x width unsigned 16-bit little-endian values, rows without gaps:
    // 12-bit samples shifted into the high bits, 16-bit samples as stored. An
    // unknown code gives an empty array and a critical message; a layout the
    // data cannot hold gives an empty array and a warning.
    QByteArray unpacked16() const;
    // The same values written to target, which holds height x width words in
    // host byte order. False (target untouched) where unpacked16 is empty.
    bool unpack16(quint16 *target) const;

    QByteArray data;
    qint32 width = 0;
    qint32 height = 0;
    qint32 stride = 0;
    qint32 pixelFormat = OrvaPixelFormat::None;
};

bool operator==(const OrvaPixelBuffer &a, const OrvaPixelBuffer &b);
inline bool operator!=(const OrvaPixelBuffer &a, const OrvaPixelBuffer &b)
{
    return !(a == b);
}

// Width, height, stride, pixel format (int32 each), then the data as a byte
// array. Reading refuses a data length beyond what the stream still holds.
QDataStream &operator<<(QDataStream &stream, const OrvaPixelBuffer &buffer);
QDataStream &operator>>(QDataStream &stream, OrvaPixelBuffer &buffer);
