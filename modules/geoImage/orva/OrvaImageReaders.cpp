// The header reader, the partial readers and the in-memory inspection of raw
// camera files. Each reports its stream failures by its own number.

#include "modules/geoImage/orva/OrvaImage.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/RegularFile.h"
#include "modules/geoImage/orva/OrvaStream.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>

using OrvaStream::Header;
using OrvaStream::readBytesAt;
using OrvaStream::readSectionAt;

namespace {

// The number tells which reader, and which check within it, hit the failure. The file name is
// substituted last, so a "%1" inside it is not taken for a placeholder.
QString unexpectedError(int number, const QString &fileName)
{
    return QStringLiteral("Unexpected error (%1) occured while reading orva image file %2").arg(number).arg(fileName);
}

void warnIfFailed(const QDataStream &stream, int number, const QString &fileName)
{
    if (stream.status() != QDataStream::Ok)
        LogStream(Log::Warning) << unexpectedError(number, fileName);
}

// Magic and version with the header reader's texts.
bool checkMagicAndVersion(const QString &fileName, QDataStream &stream, Header &header)
{
    // The magic is judged before the version, so a foreign file is reported as not being of this
    // format rather than as a version mismatch. The stream's status is not tested here; that is
    // left to the callers.
    header.readMagicAndVersion(stream);
    if (header.magic != OrvaStream::fileMagic) {
        LogStream(Log::Error)
            << QStringLiteral("File %1 is not a orva image file (missing 'OIC#' header)").arg(fileName);
        return false;
    }
    if (header.version != OrvaStream::formatVersion) {
        LogStream(Log::Error) << QStringLiteral("Orva file %1 format mismatch (file: %2, program: %3)")
                                     .arg(fileName)
                                     .arg(header.version)
                                     .arg(OrvaStream::formatVersion);
        return false;
    }
    return true;
}

// A failed decode, which includes empty bytes, only logs a warning and yields a null image; the
// callers do not treat it as a read failure.
QImage decodePreview(const QByteArray &bytes, const QString &fileName)
{
    QImage preview;
    if (!preview.loadFromData(bytes, "JPG"))
        LogStream(Log::Warning) << QStringLiteral("Error loading preview image from file %1").arg(fileName);
    return preview;
}

// What the readers with their own header check share: the whole header, the
// size, metadata and pose.
struct InfoRead
{
    Header header;
    // Stays empty when the reader did not ask for the preview or the header gives offset 0.
    QByteArray preview;
};

// Returns false only for a wrong magic or version. Later read failures stay in the stream's status
// while the outputs may be partly filled, so each caller has to finish with endsWell. Outputs
// whose section has offset 0 keep the value the caller passed in.
bool readInfoParts(const QString &fileName, QDataStream &stream, InfoRead &read, QSize &size, OrvaMetaData &metaData,
                   PoseEvent &pose, bool withPreview)
{
    if (!checkMagicAndVersion(fileName, stream, read.header))
        return false;
    // These two take the fields in file order from where the version ended, so they have to run in
    // this order and before the section reads below move the stream.
    read.header.readOffsets(stream);
    read.header.readImageFields(stream);
    size = QSize(read.header.width, read.header.height);
    if (read.header.metaDataOffset != 0)
        readSectionAt(stream, read.header.metaDataOffset, metaData);
    if (read.header.poseOffset > 0)
        readSectionAt(stream, read.header.poseOffset, pose);
    if (withPreview && read.header.previewOffset != 0)
        readBytesAt(stream, read.header.previewOffset, read.preview);
    return true;
}

// A raw file opened read-only for one partial reader; never a FIFO or device.
struct OpenedFile
{
    explicit OpenedFile(const QString &fileName)
        : file(fileName)
    {
        // The file type is tested before opening, because opening a FIFO without a writer can
        // block. When either condition fails the stream gets no device, so isOpen must be tested
        // before reading.
        if (isRegularFile(fileName) && file.open(QIODevice::ReadOnly))
            stream.setDevice(&file);
    }
    bool isOpen() const { return file.isOpen(); }

    // Declared before the stream, which points to it: members are destroyed in reverse order, so
    // the file outlives the stream.
    QFile file;
    QDataStream stream;
};

struct Offsets
{
    int metaData = 0;
    int pose = 0;
    int preview = 0;
    int data = 0;
};

// Opens the file and checks its header with readOrvaHeader.
bool openWithHeader(OpenedFile &opened, const QString &fileName, Offsets &offsets)
{
    // The open test comes first, since the stream of an unopened file has no device to read from.
    return opened.isOpen()
        && OrvaImage::readOrvaHeader(fileName, opened.stream, &offsets.metaData, &offsets.pose, &offsets.preview,
                                     &offsets.data);
}

// True when the stream is still good; otherwise the numbered warning.
bool endsWell(const QDataStream &stream, int number, const QString &fileName)
{
    // Logs on each call while the stream is bad, so a reader that checks twice reports two numbers
    // for one failure.
    warnIfFailed(stream, number, fileName);
    return stream.status() == QDataStream::Ok;
}

} // namespace

bool OrvaImage::readOrvaHeader(const QString &fileName, QDataStream &stream, int *metaDataOffset, int *poseOffset,
                               int *previewOffset, int *dataOffset)
{
    Header header;
    if (!checkMagicAndVersion(fileName, stream, header))
        return false;
    header.readOffsets(stream);
    // The outputs are filled before the status is checked, so on a false result they may hold
    // values from a header that was cut short. Null pointers are skipped.
    if (metaDataOffset)
        *metaDataOffset = header.metaDataOffset;
    if (poseOffset)
        *poseOffset = header.poseOffset;
    if (previewOffset)
        *previewOffset = header.previewOffset;
    if (dataOffset)
        *dataOffset = header.dataOffset;
    if (stream.status() != QDataStream::Ok) {
        LogStream(Log::Warning) << unexpectedError(3, fileName);
        return false;
    }
    return true;
}

// The result carries no sign of failure: an unopened file or a refused header gives default
// metadata, and a later stream error shows only in the log.
OrvaMetaData OrvaImage::readMetaData(const QString &fileName)
{
    OrvaMetaData metaData;
    OpenedFile opened(fileName);
    Offsets offsets;
    if (!openWithHeader(opened, fileName, offsets))
        return metaData;
    readSectionAt(opened.stream, offsets.metaData, metaData);
    endsWell(opened.stream, 4, fileName);
    return metaData;
}

// A default PoseEvent stands for a file without a pose section as well as for one that could not
// be opened or whose header was refused.
PoseEvent OrvaImage::readPoseEvent(const QString &fileName)
{
    PoseEvent pose;
    OpenedFile opened(fileName);
    Offsets offsets;
    if (!openWithHeader(opened, fileName, offsets))
        return pose;
    if (offsets.pose > 0)
        readSectionAt(opened.stream, offsets.pose, pose);
    endsWell(opened.stream, 5, fileName);
    return pose;
}

// A section with offset 0 is no failure: the result can be true while metaData or pose still holds
// what the caller passed in.
bool OrvaImage::readMetaDataAndPose(const QString &fileName, OrvaMetaData &metaData, PoseEvent &pose)
{
    OpenedFile opened(fileName);
    Offsets offsets;
    if (!openWithHeader(opened, fileName, offsets))
        return false;
    if (offsets.metaData > 0)
        readSectionAt(opened.stream, offsets.metaData, metaData);
    if (offsets.pose > 0)
        readSectionAt(opened.stream, offsets.pose, pose);
    return endsWell(opened.stream, 6, fileName);
}

bool OrvaImage::readInfoWithPreview(const QString &fileName, QSize &size, OrvaMetaData &metaData, PoseEvent &pose,
                                    QImage &preview)
{
    OpenedFile opened(fileName);
    InfoRead read;
    if (!opened.isOpen() || !readInfoParts(fileName, opened.stream, read, size, metaData, pose, true))
        return false;
    // The first check keeps bytes of a broken read away from the decoder. Decoding does not touch
    // the stream, so an undecodable JPEG still lets the method return true, with a null preview.
    if (read.header.previewOffset != 0 && endsWell(opened.stream, 7, fileName))
        preview = decodePreview(read.preview, fileName);
    return endsWell(opened.stream, 8, fileName);
}

bool OrvaImage::readInfoWithPreviewData(const QString &fileName, QSize &size, OrvaMetaData &metaData, PoseEvent &pose,
                                        QByteArray &preview, int &previewOffset)
{
    OpenedFile opened(fileName);
    InfoRead read;
    if (!opened.isOpen() || !readInfoParts(fileName, opened.stream, read, size, metaData, pose, true))
        return false;
    // Handed out together with the undecoded JPEG bytes. With offset 0 the caller's preview is
    // left unchanged.
    previewOffset = read.header.previewOffset;
    if (read.header.previewOffset != 0) {
        endsWell(opened.stream, 9, fileName);
        preview = read.preview;
    }
    return endsWell(opened.stream, 10, fileName);
}

// Cheaper than the preview variants, as the preview bytes are not read. A nonzero previewOffset
// can be passed to readSection later to fetch them.
bool OrvaImage::readInfo(const QString &fileName, QSize &size, OrvaMetaData &metaData, PoseEvent &pose,
                         int &previewOffset)
{
    OpenedFile opened(fileName);
    InfoRead read;
    if (!opened.isOpen() || !readInfoParts(fileName, opened.stream, read, size, metaData, pose, false))
        return false;
    previewOffset = read.header.previewOffset;
    return endsWell(opened.stream, 10, fileName);
}

// Neither magic nor version is checked here, so the offset should come from an earlier header read
// of the same file, such as readInfo's previewOffset.
QByteArray OrvaImage::readSection(const QString &fileName, uint offset)
{
    QByteArray bytes;
    OpenedFile opened(fileName);
    if (!opened.isOpen())
        return bytes;
    readBytesAt(opened.stream, offset, bytes);
    endsWell(opened.stream, 11, fileName);
    return bytes;
}

QImage OrvaImage::readPreview(const QString &fileName)
{
    OpenedFile opened(fileName);
    Offsets offsets;
    // A file without a preview gives a null image and no warning.
    if (!openWithHeader(opened, fileName, offsets) || offsets.preview <= 0)
        return QImage();
    QByteArray bytes;
    readBytesAt(opened.stream, offsets.preview, bytes);
    if (!endsWell(opened.stream, 12, fileName))
        return QImage();
    return decodePreview(bytes, fileName);
}

// Hands over the stored form: compressed data is neither decompressed nor checked against the
// geometry. For a compressed file rawDataSize is therefore the size after decompression, not
// data.size(). The parts have the form that writeOrvaFile takes.
bool OrvaImage::readRawParts(const QString &fileName, OrvaMetaData &metaData, PoseEvent &pose, QByteArray &preview,
                             OrvaRawData &rawData)
{
    OpenedFile opened(fileName);
    InfoRead read;
    // Needed only for the shared reader; width and height reach the caller through rawData.
    QSize size;
    if (!opened.isOpen() || !readInfoParts(fileName, opened.stream, read, size, metaData, pose, true))
        return false;
    rawData.rawDataSize = read.header.rawDataSize;
    rawData.width = read.header.width;
    rawData.height = read.header.height;
    rawData.stride = read.header.stride;
    rawData.pixelFormat = read.header.pixelFormat;
    rawData.compressed = read.header.compressed;
    if (read.header.previewOffset != 0) {
        endsWell(opened.stream, 13, fileName);
        preview = read.preview;
    }
    readBytesAt(opened.stream, read.header.dataOffset, rawData.data);
    return endsWell(opened.stream, 14, fileName);
}

bool OrvaImage::inspectByteArray(const QByteArray &bytes, bool *compressed, bool *hasPreview, bool *hasValidPose)
{
    // QBuffer wants a pointer to a non-const array. The copy shares the bytes, and read-only
    // access does not detach it.
    QByteArray shared = bytes;
    QBuffer buffer(&shared);
    if (!buffer.open(QIODevice::ReadOnly)) {
        LogStream(Log::Error) << buffer.errorString();
        return false;
    }
    QDataStream stream(&buffer);
    Header header;
    header.readMagicAndVersion(stream);
    if (header.magic != OrvaStream::fileMagic) {
        LogStream(Log::Error) << QStringLiteral(" is not a orva image file (missing 'OIC#' header)");
        return false;
    }
    if (header.version != OrvaStream::formatVersion) {
        LogStream(Log::Error) << QStringLiteral("Orva image format mismatch (file: %1, program: %2)")
                                     .arg(header.version)
                                     .arg(OrvaStream::formatVersion);
        return false;
    }
    header.readOffsets(stream);
    header.readImageFields(stream);
    if (compressed)
        *compressed = header.compressed != 0;
    // Judged by the offset alone; the preview section itself is not read.
    if (hasPreview)
        *hasPreview = header.previewOffset != 0;
    // The pose is read only on request, so a damaged pose section can make the whole call fail
    // only when hasValidPose is given.
    if (hasValidPose) {
        *hasValidPose = false;
        if (header.poseOffset >= 1) {
            PoseEvent pose;
            readSectionAt(stream, header.poseOffset, pose);
            *hasValidPose = pose.isValid();
        }
    }
    if (stream.status() != QDataStream::Ok) {
        LogStream(Log::Warning) << QStringLiteral("unexpected error (1) occured while reading orva image");
        return false;
    }
    return true;
}
