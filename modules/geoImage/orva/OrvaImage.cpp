/*
 * Turns a raw camera frame with its metadata and pose into the orva file format and back. A file
 * is a header with section offsets, followed by tagged sections for metadata, pose, preview and
 * pixel data; toByteArray() and writeOrvaFile() both take the offsets from headerFor(), so the
 * order and size of what they stream must match it. readOrvaImage() is the one reader behind the
 * file constructor and fromByteArray(), and it checks the header before it loads pixels. The
 * stream operators at the end use a separate, simpler form without header or offsets.
 */
#include "modules/geoImage/orva/OrvaImage.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/RegularFile.h"
#include "modules/geoImage/orva/OrvaStream.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTime>

#include <limits>

using OrvaStream::Header;

namespace {

// The thumbnail stored as the file's preview.
constexpr int previewStep = 4;
// On the 0 to 100 scale of QImage::save(), where higher means larger and better.
constexpr int previewQuality = 50;
// Bytes of a PoseEvent's stream form.
constexpr int poseStreamSize = 88;

void setError(QString *errorString, const QString &text)
{
    if (errorString)
        *errorString = text;
}

// Messages about one file name it first, then say what happened.
void logNamed(Log::LogLevel level, const QString &name, const QString &text)
{
    LogStream(level) << name << text;
}

// The stream version is fixed so that the same value gives the same bytes whatever Qt release is
// in use. Callers write the result as a byte array, which puts its length in front.
QByteArray streamed(const auto &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(OrvaStream::streamVersion);
    stream << value;
    return bytes;
}

// Section offsets of a file with M metadata, P pose and V preview bytes.
Header headerFor(qint64 metaSize, const QByteArray &pose, const QByteArray &preview)
{
    Header header;
    header.magic = OrvaStream::fileMagic;
    header.version = OrvaStream::formatVersion;
    const qint64 p = pose.size(), v = preview.size();
    header.metaDataOffset = OrvaStream::headerSize;
    // The constants grow by 8 per section, for its tag and length. With 200 metadata, 88 pose and
    // 1000 preview bytes the pose lies at 272, the preview at 368 and the data at 1376. An empty
    // pose or preview gets offset 0, yet its tag and length are still written, so the later
    // offsets count them. The casts need the caller to have tested the largest offset with
    // fitsInt32().
    header.poseOffset = pose.isEmpty() ? 0 : qint32(72 + metaSize);
    header.previewOffset = preview.isEmpty() ? 0 : qint32(80 + metaSize + p);
    header.dataOffset = qint32(88 + metaSize + p + v);
    return header;
}

bool fitsInt32(qint64 value)
{
    return value <= std::numeric_limits<qint32>::max();
}

// Writes bytes and closes the file. A short write, or one that only fails
// when the data reach the disk on flush or close, is a failure, and so is
// nothing to write. written gets what write() reported.
bool writeWhole(QFile &file, const QByteArray &bytes, qint64 *written)
{
    *written = bytes.isEmpty() ? 0 : file.write(bytes);
    // Asked for its result before close(), which returns none.
    const bool flushed = file.flush();
    file.close();
    return !bytes.isEmpty() && *written == bytes.size() && flushed && file.error() == QFileDevice::NoError;
}

} // namespace

OrvaImage::OrvaImage() = default;

OrvaImage::OrvaImage(const QString &fileName, QString *errorString)
{
    // Left unopened, because readOrvaImage() opens and closes the device itself. A failed read
    // shows in isValid() being false.
    QFile file(fileName);
    readOrvaImage(&file, this, errorString);
}

OrvaImage::OrvaImage(const OrvaPixelBuffer &buffer, const OrvaMetaData &metaData, const PoseEvent &pose)
    : m_buffer(buffer)
    , m_metaData(metaData)
    , m_pose(pose)
{}

OrvaImage OrvaImage::fromByteArray(const QByteArray &bytes)
{
    OrvaImage image;
    // QBuffer wants a non-const array; this copy shares the caller's bytes and duplicates nothing.
    QByteArray shared = bytes;
    QBuffer buffer(&shared);
    readOrvaImage(&buffer, &image, nullptr);
    return image;
}

OrvaImage OrvaImage::deepCopy() const
{
    OrvaImage copy(*this);
    // Building the array from pointer and size copies the bytes, where plain assignment would go
    // on sharing them. Only the pixel data get this treatment.
    copy.m_buffer.data = QByteArray(m_buffer.data.constData(), m_buffer.data.size());
    return copy;
}

bool OrvaImage::isValid() const
{
    return !m_buffer.data.isEmpty() && m_buffer.pixelFormat != OrvaPixelFormat::None;
}

QByteArray OrvaImage::data16unpacked() const
{
    return m_buffer.unpacked16();
}

QString OrvaImage::defaultFileName() const
{
    // Separators and control characters become underscores, so the text cannot name another
    // directory: "a/b" gives "a_b".
    QString last = QString::fromUtf8(m_metaData.string31);
    for (QChar &c : last) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    // With int18 = 42, timeOfDay = 45296789 (milliseconds since midnight, 12:34:56.789), an
    // exposureTime printed as 250 and string31 "_a" the name is "00042_123456789_250_a". The free
    // text goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1_%2_%3%4")
        .arg(m_metaData.int18, 5, 10, QLatin1Char('0'))
        .arg(QTime(0, 0).addMSecs(m_metaData.timeOfDay).toString(QStringLiteral("hhmmsszzz")))
        .arg(m_metaData.exposureTime)
        .arg(last);
}

QByteArray OrvaImage::toByteArray(bool compress, bool withPreview, int level) const
{
    const QByteArray meta = streamed(m_metaData);
    const QByteArray pose = m_pose.isValid() ? streamed(m_pose) : QByteArray();
    QByteArray preview;
    if (withPreview) {
        const QImage thumbnail = fastThumbnail(previewStep);
        QByteArray jpeg;
        QBuffer device(&jpeg);
        // If there is no thumbnail or the JPEG cannot be made, the preview stays empty and the
        // frame is written without it.
        if (!thumbnail.isNull() && device.open(QIODevice::WriteOnly) && thumbnail.save(&device, "JPG", previewQuality))
            preview = jpeg;
    }
    const QByteArray payload = compress ? qCompress(m_buffer.data, level) : m_buffer.data;
    // The format stores sizes and offsets in 32 bits. The last sum is the data offset, the largest
    // that headerFor() will cast. The empty result on failure makes writeWhole() fail, and with it
    // save().
    if (!fitsInt32(m_buffer.data.size()) || !fitsInt32(payload.size())
        || !fitsInt32(88 + meta.size() + pose.size() + preview.size())) {
        LogStream(Log::Error) << QStringLiteral("raw frame too large for the orva format");
        return QByteArray();
    }

    Header header = headerFor(meta.size(), pose, preview);
    // The size before compression, which the reader compares with what it has unpacked; the length
    // in the data section is that of the stored, perhaps compressed, payload.
    header.rawDataSize = qint32(m_buffer.data.size());
    header.width = m_buffer.width;
    header.height = m_buffer.height;
    header.stride = m_buffer.stride;
    header.pixelFormat = m_buffer.pixelFormat;
    header.compressed = compress ? 1 : 0;

    QByteArray file;
    // The data offset plus 8 bytes for the data section's tag and length, plus the payload, so the
    // array need not grow while it is filled.
    file.reserve(96 + meta.size() + pose.size() + preview.size() + payload.size());
    QDataStream stream(&file, QIODevice::WriteOnly);
    stream.setVersion(OrvaStream::streamVersion);
    header.write(stream);
    stream << OrvaStream::metaDataTag << meta;
    stream << OrvaStream::poseTag << pose;
    stream << OrvaStream::previewTag << preview;
    // Length and raw bytes written one after the other have the layout of a streamed QByteArray,
    // as writeOrvaFile() writes it.
    stream << OrvaStream::dataTag << qint32(payload.size());
    stream.writeRawData(payload.constData(), int(payload.size()));
    return file;
}

qint64 OrvaImage::save(const QString &directory, const QString &fileName, bool compress, bool withPreview,
                       int level) const
{
    const QString path = directory + QDir::separator() + fileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LogStream(Log::Error) << QStringLiteral("cannot open file '%1' for writing").arg(path);
        return 0;
    }
    qint64 written = 0;
    // An empty array from toByteArray() counts as a failed write too, so 0 is returned for any
    // failure and the number of bytes in the file otherwise.
    if (!writeWhole(file, toByteArray(compress, withPreview, level), &written)) {
        LogStream(Log::Error)
            << QStringLiteral("Error writing image file '%1' (error code: %2)").arg(path).arg(int(file.error()));
        return 0;
    }
    return written;
}

qint64 OrvaImage::save(const QString &directory, bool compress, bool withPreview, int level) const
{
    return save(directory, defaultFileName() + QLatin1Char('.') + fileSuffix(), compress, withPreview, level);
}

bool OrvaImage::writeOrvaFile(const QString &fileName, const OrvaMetaData &metaData, const PoseEvent &pose,
                              const QByteArray &previewJpeg, const OrvaRawData &rawData, qint64 *bytesWritten)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        LogStream(Log::Error) << QStringLiteral("cannot open file '%1' for writing").arg(fileName);
        if (bytesWritten)
            *bytesWritten = 0;
        return false;
    }
    const QByteArray meta = streamed(metaData);
    const QByteArray poseBytes = pose.isValid() ? streamed(pose) : QByteArray();
    // QDataStream writes a null array with the length 0xFFFFFFFF and an empty one with 0. Making
    // empty previews null gives the same bytes as toByteArray() for a file without a preview.
    const QByteArray preview = previewJpeg.isEmpty() ? QByteArray() : previewJpeg;

    QByteArray image;
    // When something does not fit in 32 bits, image stays empty and writeWhole() reports the
    // failure.
    if (fitsInt32(88 + meta.size() + poseBytes.size() + preview.size()) && fitsInt32(rawData.data.size())) {
        Header header = headerFor(meta.size(), poseBytes, preview);
        // Size, geometry and the compressed flag are taken over as given. For compressed data
        // rawDataSize must be the unpacked size, or reading the file back ends in a size mismatch.
        header.rawDataSize = rawData.rawDataSize;
        header.width = rawData.width;
        header.height = rawData.height;
        header.stride = rawData.stride;
        header.pixelFormat = rawData.pixelFormat;
        header.compressed = rawData.compressed;
        QDataStream stream(&image, QIODevice::WriteOnly);
        stream.setVersion(OrvaStream::streamVersion);
        header.write(stream);
        stream << OrvaStream::metaDataTag << meta << OrvaStream::poseTag << poseBytes << OrvaStream::previewTag
               << preview << OrvaStream::dataTag << rawData.data;
    }
    qint64 written = 0;
    const bool failed = !writeWhole(file, image, &written);
    if (failed) {
        LogStream(Log::Error) << QStringLiteral("Error while writing file '%1': ").arg(fileName) << file.errorString();
    }
    // write() reports -1 on an error, which becomes 0 here. After a partial write the count can be
    // above 0 although the method returns false.
    if (bytesWritten)
        *bytesWritten = std::max<qint64>(written, 0);
    return !failed;
}

bool OrvaImage::readOrvaImage(QIODevice *device, OrvaImage *image, QString *errorString)
{
    if (!image || !device)
        return false;
    // Null for devices other than files, such as the buffer of fromByteArray(); these skip the
    // file test and appear as "Data" in messages. The test comes before open(), because opening a
    // named pipe, for example, can block.
    const QFile *file = qobject_cast<const QFile *>(device);
    // Existing files only: a missing one keeps the open error's text.
    if (file && QFileInfo::exists(file->fileName()) && !isRegularFile(file->fileName())) {
        const QString text = QStringLiteral("%1 is not a regular file").arg(file->fileName());
        setError(errorString, text);
        LogStream(Log::Error) << text;
        return false;
    }
    if (!device->open(QIODevice::ReadOnly)) {
        setError(errorString, device->errorString());
        LogStream(Log::Error) << device->errorString();
        return false;
    }
    const QString name = file ? file->fileName() : QStringLiteral("Data");
    // Only reports: the caller still has to close the device and return. The separator goes into
    // the error string alone, as the log takes name and text apart.
    const auto fail = [&](Log::LogLevel level, const QString &separator, const QString &text) {
        setError(errorString, name + separator + text);
        logNamed(level, name, text);
    };

    QDataStream stream(device);
    Header header;
    // Magic and version are read and tested on their own, since the fields after them can be
    // interpreted only for a known format version.
    header.readMagicAndVersion(stream);
    if (header.magic != OrvaStream::fileMagic) {
        fail(Log::Error, QStringLiteral(" "), QStringLiteral("is not a orva image file (missing 'OIC#' header)"));
        device->close();
        return false;
    }
    if (header.version != OrvaStream::formatVersion) {
        fail(Log::Error, QStringLiteral(": "),
             QStringLiteral("Orva image format mismatch (file: %1, program: %2)")
                 .arg(header.version)
                 .arg(OrvaStream::formatVersion));
        device->close();
        return false;
    }
    header.readOffsets(stream);
    header.readImageFields(stream);

    // The geometry must describe a frame that the declared data can hold, and
    // the declared data may not exceed the frame's stored rows: that bounds
    // every allocation below, decompression included.
    if (stream.status() == QDataStream::Ok && header.rawDataSize != 0) {
        QString problem = OrvaPixelBuffer::layoutError(header.width, header.height, header.stride, header.pixelFormat,
                                                       header.rawDataSize);
        // The stored size is asked for only once the layout has been accepted, and the first
        // problem found is the one reported.
        if (problem.isEmpty()
            && header.rawDataSize
                > OrvaPixelBuffer::storedBytes(header.width, header.height, header.stride, header.pixelFormat))
            problem = QStringLiteral("%1 bytes of pixel data declared for %2 x %3 pixels")
                          .arg(header.rawDataSize)
                          .arg(header.height)
                          .arg(header.stride);
        // A negative size would pass the upper limit above, so it has its own test.
        if (problem.isEmpty() && header.rawDataSize < 0)
            problem = QStringLiteral("negative pixel data size");
        if (!problem.isEmpty()) {
            fail(Log::Error, QStringLiteral(" "), QStringLiteral("has invalid image data. (%1)").arg(problem));
            device->close();
            return false;
        }
    }

    // Each section is read on its own: a broken one is remembered and does
    // not keep the next from being read.
    bool streamFailed = stream.status() != QDataStream::Ok;
    // QDataStream keeps its first error until resetStatus(), so without the reset a failed section
    // would make the following ones count as failed too. streamFailed collects the errors,
    // including one from the header.
    const auto section = [&](const auto &read) {
        stream.resetStatus();
        read();
        if (stream.status() != QDataStream::Ok)
            streamFailed = true;
    };
    section([&] { OrvaStream::readSectionAt(stream, header.metaDataOffset, image->m_metaData); });
    // The writers store offset 0 for a frame without a pose; m_pose then keeps the value it came
    // with.
    if (header.poseOffset > 0)
        section([&] { OrvaStream::readSectionAt(stream, header.poseOffset, image->m_pose); });
    QByteArray data;
    section([&] { OrvaStream::readBytesAt(stream, header.dataOffset, data); });

    // Only a warning: a frame with damaged metadata or pose can still have whole pixels, which the
    // size test below decides. The method can thus return true with errorString set, so callers
    // should go by the return value.
    if (streamFailed) {
        fail(Log::Warning, QStringLiteral(": "),
             QStringLiteral("unexpected error (2) occured while reading orva image"));
    }
    device->close();
    if (header.compressed != 0) {
        QByteArray uncompressed;
        // The declared size, checked above against the geometry, is passed as the bound for
        // unpacking. The result is judged by the size comparison that follows.
        OrvaStream::uncompressBounded(data, header.rawDataSize, &uncompressed);
        data = uncompressed;
    }
    // Catches short, overlong and badly unpacked data alike: 900 bytes where 1000 were declared
    // are refused. Metadata and pose may already be set by then, while the pixel buffer is
    // untouched. A file that declares and holds 0 bytes passes, but its image is not valid.
    if (data.size() != header.rawDataSize) {
        fail(Log::Error, QStringLiteral(" "), QStringLiteral("has corrupted image data. (size mismatch)"));
        return false;
    }
    image->m_buffer = OrvaPixelBuffer(data, header.width, header.height, header.stride, header.pixelFormat);
    return true;
}

QDataStream &operator<<(QDataStream &stream, const OrvaImage &image)
{
    // Order and form must match operator>>, which finds the pixel buffer by reading past a pose of
    // exactly poseStreamSize bytes. An invalid pose is therefore written as well, unlike in the
    // file format.
    stream << image.metaData() << image.poseEvent() << image.pixelBuffer();
    return stream;
}

QDataStream &operator>>(QDataStream &stream, OrvaImage &image)
{
    // Read into a local image first and assigned at the end, so nothing of the target's old
    // content is mixed with the new. The assignment also happens after a failed read, so callers
    // must check the stream's status.
    OrvaImage read;
    stream >> read.m_metaData;
    // The pose's stream form has a fixed size; an invalid pose (which does not
    // parse) is read past as a whole, so that the pixel buffer still follows.
    QByteArray pose;
    if (stream.status() == QDataStream::Ok && OrvaStream::readRaw(stream, poseStreamSize, pose)) {
        // The pose is parsed from its own stream, so a parse error stays there and does not mark
        // the outer stream as failed. The version is carried over because it governs how values
        // are encoded.
        QDataStream poseStream(pose);
        poseStream.setVersion(stream.version());
        poseStream >> read.m_pose;
    }
    stream >> read.m_buffer;
    image = read;
    return stream;
}

bool registerOrvaImageMetaType()
{
    // The static makes the registration run once, on the first call; later calls only return the
    // result.
    static const int id = qRegisterMetaType<OrvaImage>("OrvaImage");
    return id != 0;
}
