#pragma once

#include "modules/geo/Pose.h"
#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/orva/OrvaMetaData.h"
#include "modules/geoImage/orva/OrvaPixelBuffer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>

class QDataStream;
class QIODevice;

// The header's trailing numbers and the data section exactly as stored.
struct OrvaRawData
{
    qint32 rawDataSize = 0; // bytes of the uncompressed pixel data
    qint32 width = 0;
    qint32 height = 0;
    qint32 stride = 0;
    qint32 pixelFormat = 0;
    qint32 compressed = 0; // 1 when data is compressed
    QByteArray data;
};

// One raw camera frame: its pixels as stored, its metadata records and the
// pose of the camera at exposure. A plain value; copies share the bytes.
//
// The file (suffix ".orva", all numbers big-endian): a 64-byte header of
// sixteen int32 fields (magic "OIC#", version 1, then four pairs of section
// number and absolute offset, raw data size, width, height, stride, pixel
// format, compressed), then the sections "OMD#" metadata records, "GEO#" pose,
// "OPV#" JPEG preview (the last three as byte arrays, null when absent) and
// "OID#" pixel data (int32 length and bytes, zlib-compressed in qCompress's
// form when the header says so).
//
// Files are untrusted input: the readers check every offset, size and the
// frame geometry against the file before they allocate, decompress only up to
// the declared size, and report failures by their results and log messages.
class OrvaImage
{
public:
    OrvaImage();
    // Reads the whole file (readOrvaImage); test hasData or isValid afterwards.
    OrvaImage(const QString &fileName, QString *errorString);
    OrvaImage(const OrvaPixelBuffer &buffer, const OrvaMetaData &metaData, const PoseEvent &pose);
    // Reads an in-memory file image; messages name it "Data".
    static OrvaImage fromByteArray(const QByteArray &bytes);

    // The same frame with its own copy of the pixel bytes.
    OrvaImage deepCopy() const;

    const OrvaPixelBuffer &pixelBuffer() const { return m_buffer; }
    const OrvaMetaData &metaData() const { return m_metaData; }
    const PoseEvent &poseEvent() const { return m_pose; }
    const QByteArray &data() const { return m_buffer.data; }
    int width() const { return m_buffer.width; }
    int height() const { return m_buffer.height; }
    int stride() const { return m_buffer.stride; }
    int pixelFormat() const { return m_buffer.pixelFormat; }

    bool hasData() const { return !m_buffer.data.isEmpty(); }
    // Pixel data present and a pixel format set.
    bool isValid() const;
    bool isBayer() const { return OrvaPixelFormat::isBayer(m_buffer.pixelFormat); }
    bool isMono() const { return OrvaPixelFormat::isMono(m_buffer.pixelFormat); }
    // height x width unsigned 16-bit little-endian samples, rows without gaps
    // (see OrvaPixelBuffer::unpacked16).
    QByteArray data16unpacked() const;

    // 8-bit views straight from the stored bytes, one sample cell every step
    // pixels (the step made even, at least 2 for the thumbnail and 1 for the
    // histogram, at most the smaller side): grey for monochrome frames, R G B
    // for Bayer frames. bins, when given, must hold 256 counts; each written
    // value adds 1. Unsupported formats give a null picture / zero counts.
    QImage fastThumbnail(int step, QList<quint64> *bins = nullptr) const;
    // 256 bins over -0.5..255.5.
    Histogram fastHistogram(int step) const;

    // int18 (5 digits at least), time of day as hhmmsszzz, exposure time and
    // string 31, joined as "%1_%2_%3%4". Characters that could lead out of a
    // folder (path separators, control characters) become "_".
    QString defaultFileName() const;

    static QString fileSuffix() { return QStringLiteral("orva"); }
    static QStringList nameFilters() { return {QStringLiteral("*.orva")}; }

    // The whole file image; level goes to qCompress (-1: zlib's default).
    QByteArray toByteArray(bool compress = false, bool withPreview = true, int level = -1) const;
    // Writes directory/fileName. Returns the bytes written, 0 when the file
    // cannot be opened, written, flushed or closed completely.
    qint64 save(const QString &directory, const QString &fileName, bool compress = false, bool withPreview = true,
                int level = -1) const;
    // The same under defaultFileName() + ".orva".
    qint64 save(const QString &directory, bool compress = false, bool withPreview = true, int level = -1) const;
    // A file from ready parts: rawData's numbers and data are stored as given.
    // True only when the whole file image was written and closed.
    static bool writeOrvaFile(const QString &fileName, const OrvaMetaData &metaData, const PoseEvent &pose,
                              const QByteArray &previewJpeg, const OrvaRawData &rawData,
                              qint64 *bytesWritten = nullptr);

    // Reads a whole frame from the device into image. On failure the error
    // string (when given) names what went wrong, metadata and pose read so far
    // stay, and the pixel buffer is left as it was.
    static bool readOrvaImage(QIODevice *device, OrvaImage *image, QString *errorString);
    // Checks magic and version and reads the four offsets; fileName only
    // names the file in messages.
    static bool readOrvaHeader(const QString &fileName, QDataStream &stream, int *metaDataOffset, int *poseOffset,
                               int *previewOffset, int *dataOffset);
    // Header facts of an in-memory file image; each output may be null.
    static bool inspectByteArray(const QByteArray &bytes, bool *compressed, bool *hasPreview, bool *hasValidPose);

    // Partial readers; none reads the pixel data but readRawParts.
    static OrvaMetaData readMetaData(const QString &fileName);
    static PoseEvent readPoseEvent(const QString &fileName);
    static bool readMetaDataAndPose(const QString &fileName, OrvaMetaData &metaData, PoseEvent &pose);
    static bool readInfoWithPreview(const QString &fileName, QSize &size, OrvaMetaData &metaData, PoseEvent &pose,
                                    QImage &preview);
    static bool readInfoWithPreviewData(const QString &fileName, QSize &size, OrvaMetaData &metaData, PoseEvent &pose,
                                        QByteArray &preview, int &previewOffset);
    static bool readInfo(const QString &fileName, QSize &size, OrvaMetaData &metaData, PoseEvent &pose,
                         int &previewOffset);
    // The tag at offset is skipped; the byte array after it is returned.
    static QByteArray readSection(const QString &fileName, uint offset);
    static QImage readPreview(const QString &fileName);
    static bool readRawParts(const QString &fileName, OrvaMetaData &metaData, PoseEvent &pose, QByteArray &preview,
                             OrvaRawData &rawData);

private:
    friend QDataStream &operator>>(QDataStream &stream, OrvaImage &image);

    OrvaPixelBuffer m_buffer;
    OrvaMetaData m_metaData;
    PoseEvent m_pose;
};

// Metadata records with their end record, the pose event (valid or not), then
// the pixel buffer.
QDataStream &operator<<(QDataStream &stream, const OrvaImage &image);
QDataStream &operator>>(QDataStream &stream, OrvaImage &image);

Q_DECLARE_METATYPE(OrvaImage)

// Registers the metatype "OrvaImage"; runs once during static initialisation
// of every program that includes this header. Returns true.
bool registerOrvaImageMetaType();
inline const bool orvaImageMetaTypeRegistered = registerOrvaImageMetaType();
