#include "modules/geoImage/QuorImage.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/ReadAccess.h"
#include "modules/geoImage/RegularFile.h"
#include "modules/geoImage/hugeImage/GdalSupport.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/orva/OrvaImage.h"

#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>

#include <atomic>
#include <new>

// Reads files into working images: raw camera files, TIFF through GDAL, and
// Qt's image reader for everything else and as the fallback for files GDAL
// does not recognise. A reader that recognised its file has the last word:
// a damaged file is refused, not handed to a reader that returns less.
class QuorImageLoader
{
public:
    // layout may be null; it is filled only for a loaded image.
    static QuorImage load(const QString &fileName, QuorImage::SourceLayout *layout);

private:
    // retryElsewhere: GDAL did not recognise the file, or the file has more
    // bands than the working image can hold.
    static QuorImage readTiff(const QString &fileName, bool &retryElsewhere, QuorImage::SourceLayout &layout);
    static QuorImage readRaw(const QString &fileName, QuorImage::SourceLayout &layout);
    static QuorImage readPicture(const QString &fileName, QuorImage::SourceLayout &layout);
    static QuorImage fromPicture(const QImage &picture);
    static void markLoaded(QuorImage &image, const QString &fileName);
};

namespace {

// Samples of 8-bit sources are scaled to 16 bits.
constexpr quint16 kScale8 = 256;

// The engine works on 16-bit RGB, whatever the file held.
constexpr qint64 workingBytesPerPixel = 6;

// A progressive JPEG has about ten scans; each further one costs a pass over
// the whole picture, so thousands of them take minutes. libjpeg's own tools
// and GDAL refuse more than 100 as well.
constexpr int maxJpegScans = 100;

std::atomic<qint64> maxLoadBytesValue{2048LL * 1024 * 1024};

// A matrix header over the picture's own rows (no copy); valid while picture lives.
cv::Mat viewOf(const QImage &picture, int type)
{
    return cv::Mat(picture.height(), picture.width(), type, const_cast<uchar *>(picture.constBits()),
                   size_t(picture.bytesPerLine()));
}

cv::Mat greyFromBytes(const QImage &picture)
{
    cv::Mat mat;
    viewOf(picture, CV_8UC1).convertTo(mat, CV_16U, kScale8);
    return mat;
}

cv::Mat greyFromWords(const QImage &picture)
{
    return viewOf(picture, CV_16UC1).clone();
}

// 0xAARRGGBB words; alpha is dropped.
cv::Mat colourFromRgb32(const QImage &picture)
{
    cv::Mat mat(picture.height(), picture.width(), CV_16UC3);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb *source = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        quint16 *target = mat.ptr<quint16>(y);
        for (int x = 0; x < picture.width(); ++x) {
            target[3 * x] = quint16(qRed(source[x]) << 8);
            target[3 * x + 1] = quint16(qGreen(source[x]) << 8);
            target[3 * x + 2] = quint16(qBlue(source[x]) << 8);
        }
    }
    return mat;
}

// Four 16-bit words R, G, B, A per pixel (not premultiplied); alpha is dropped.
cv::Mat colourFromRgba64(const QImage &picture)
{
    cv::Mat mat(picture.height(), picture.width(), CV_16UC3);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < picture.height(); ++y) {
        const QRgba64 *source = reinterpret_cast<const QRgba64 *>(picture.constScanLine(y));
        quint16 *target = mat.ptr<quint16>(y);
        for (int x = 0; x < picture.width(); ++x) {
            target[3 * x] = source[x].red();
            target[3 * x + 1] = source[x].green();
            target[3 * x + 2] = source[x].blue();
        }
    }
    return mat;
}

// Qt's reader refuses pictures above its allocation limit with a generic
// text; the header tells beforehand, so say what is wrong.
QString dataTypeName(int dataType)
{
    switch (dataType) {
    case RasterDataType::Byte:
        return QStringLiteral("Byte");
    case RasterDataType::UInt16:
        return QStringLiteral("Unsigned short");
    case RasterDataType::Int16:
        return QStringLiteral("Signed short");
    case RasterDataType::UInt32:
        return QStringLiteral("Unsigned int(32 bit)");
    case RasterDataType::Int32:
        return QStringLiteral("Signed int(32 bit)");
    case RasterDataType::Float32:
        return QStringLiteral("Float 32 bit");
    case RasterDataType::Float64:
        return QStringLiteral("Float 64 bit");
    case RasterDataType::Mixed:
        return QStringLiteral("Mixed");
    default:
        return QStringLiteral("Invalid");
    }
}

QString tooLarge(const QString &fileName, const QSize &size, double megabytes, qint64 limit)
{
    return QStringLiteral("image too large to load: %1 (%2 x %3 pixels, %4 MB; the limit is %5 MB)")
        .arg(fileName)
        .arg(size.width())
        .arg(size.height())
        .arg(qRound64(megabytes))
        .arg(limit);
}

// Bytes of one decoded pixel; the widest form's 8 when the reader cannot tell,
// or answers with a value that is no format (a damaged JPEG header can do
// that). Taken as a number: the answer may be no value of the enumeration.
qint64 decodedBytesPerPixel(int format)
{
    if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return 8;
    return std::max<qint64>((QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel() + 7) / 8, 1);
}

QString sizeError(const QString &fileName, QImageReader &reader)
{
    const int limit = QImageReader::allocationLimit();
    const QSize size = reader.size();
    if (limit <= 0 || !size.isValid())
        return QString();
    const double megabytes =
        double(size.width()) * size.height() * double(decodedBytesPerPixel(int(reader.imageFormat()))) / 1048576.0;
    return megabytes > limit ? tooLarge(fileName, size, megabytes, limit) : QString();
}

// The peak of a load is the decoder's picture and the 16-bit RGB working
// image made from it; both are counted against the load limit before the
// decoder allocates anything.
QString loadSizeError(const QString &fileName, const QSize &size, qint64 bytesPerDecodedPixel)
{
    if (!size.isValid())
        return QString();
    const double bytes = double(size.width()) * size.height() * double(bytesPerDecodedPixel + workingBytesPerPixel);
    const qint64 limit = QuorImage::maxLoadBytes();
    if (bytes <= double(limit))
        return QString();
    return QStringLiteral("image too large to load: %1 (%2 x %3 pixels, %4 MB with the 16-bit working image; "
                          "the limit is %5 MB)")
        .arg(fileName)
        .arg(size.width())
        .arg(size.height())
        .arg(qRound64(bytes / 1048576.0))
        .arg(limit / 1048576);
}

QString damagedText(const QString &fileName, const QString &reason)
{
    return QStringLiteral("damaged image %1: %2").arg(fileName, reason);
}

// Decoder messages that mean the picture is incomplete or wrong: libjpeg's
// "Premature end of JPEG file", "Corrupt JPEG data: ...", broken progression
// and the like. Others (unknown markers, colour profiles) are harmless.
bool reportsDamage(const QString &message)
{
    static const char *const signs[] = {
        "premature end", "corrupt",  "read error", "invalid sos", "inconsistent progression",
        "bad huffman",   "truncated"};
    const QString lower = message.toLower();
    for (const char *sign : signs) {
        if (lower.contains(QLatin1String(sign)))
            return true;
    }
    return false;
}

// Qt's image plugins report damaged data as warnings and still return a
// picture. While an instance lives, the damage reports of Qt's image I/O on
// this thread are kept; every message still reaches the handler that was
// installed before. The handler is installed only while some thread decodes,
// so that a handler the application installs later is not shadowed.
class DecoderDamage
{
public:
    DecoderDamage()
    {
        QMutexLocker lock(&s_mutex);
        if (s_users++ == 0)
            s_previous = qInstallMessageHandler(handle);
        s_active = this;
    }
    ~DecoderDamage()
    {
        s_active = nullptr;
        QMutexLocker lock(&s_mutex);
        if (--s_users == 0) {
            // A handler installed meanwhile stays; it may forward to ours,
            // which keeps forwarding to the one before.
            const QtMessageHandler current = qInstallMessageHandler(s_previous.load());
            if (current != handle)
                qInstallMessageHandler(current);
        }
    }
    DecoderDamage(const DecoderDamage &) = delete;
    DecoderDamage &operator=(const DecoderDamage &) = delete;

    QString firstReport() const { return m_reports.value(0); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_active && (type == QtWarningMsg || type == QtCriticalMsg) && context.category
            && qstrncmp(context.category, "qt.gui.imageio", 14) == 0 && reportsDamage(message))
            s_active->m_reports.append(message);
        // A handler installed over ours that forwards to it, and is found as
        // "the one before" next time, closes a ring: one round is enough.
        static thread_local bool forwarding = false;
        if (forwarding)
            return;
        forwarding = true;
        s_previous.load()(type, context, message);
        forwarding = false;
    }

    QStringList m_reports;

    static inline QMutex s_mutex;
    static inline int s_users = 0;
    static inline std::atomic<QtMessageHandler> s_previous = nullptr;
    static inline thread_local DecoderDamage *s_active = nullptr;
};

// Scans (start-of-scan segments) of a JPEG, counted up to limit + 1 without
// decoding: segments are skipped by their length, entropy-coded data up to the
// next marker that is no restart marker and no stuffed 0xFF.
int jpegScanCount(const uchar *bytes, qint64 size, int limit)
{
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return 0;
    int scans = 0;
    qint64 i = 2;
    while (i + 3 < size && scans <= limit) {
        if (bytes[i] != 0xFF) { // stray byte between segments
            ++i;
            continue;
        }
        const uchar marker = bytes[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD9) // end of image
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const qint64 length = (qint64(bytes[i + 2]) << 8) | bytes[i + 3];
        if (length < 2)
            break;
        i += 2 + length;
        if (marker != 0xDA)
            continue;
        ++scans;
        while (i + 1 < size) {
            const uchar next = bytes[i + 1];
            if (bytes[i] == 0xFF && next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                break;
            ++i;
        }
    }
    return scans;
}

quint32 littleEndian(const uchar *p, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Qt's BMP reader fills the rows a short file lacks with black and reports
// success: the declared pixel data of an uncompressed BMP must be there.
QString bmpShortfall(const QString &fileName, const uchar *bytes, qint64 size)
{
    if (size < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return QString();
    const qint64 dataOffset = littleEndian(bytes + 10, 4);
    const quint32 headerSize = littleEndian(bytes + 14, 4);
    qint64 width = 0, height = 0, bitsPerPixel = 0, compression = 0;
    if (headerSize == 12) { // OS/2 core header
        width = littleEndian(bytes + 18, 2);
        height = littleEndian(bytes + 20, 2);
        bitsPerPixel = littleEndian(bytes + 24, 2);
    } else if (headerSize >= 40 && size >= 34) {
        width = qint32(littleEndian(bytes + 18, 4));
        height = std::abs(qint64(qint32(littleEndian(bytes + 22, 4))));
        bitsPerPixel = littleEndian(bytes + 28, 2);
        compression = littleEndian(bytes + 30, 4);
    } else {
        return QString();
    }
    // Run-length and embedded JPEG/PNG data have no size of their own.
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || width <= 0 || bitsPerPixel <= 0)
        return QString();
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const qint64 needed = dataOffset + rowBytes * height;
    if (size >= needed)
        return QString();
    return damagedText(fileName, QStringLiteral("the file ends after %1 of %2 bytes").arg(size).arg(needed));
}

// What can be told from the file's structure before decoding.
QString structureError(const QString &fileName, const QByteArray &format)
{
    if (format != "jpeg" && format != "bmp")
        return QString();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return QString(); // the reader reports it
    const uchar *bytes = file.map(0, file.size());
    if (!bytes)
        return QString();
    if (format == "bmp")
        return bmpShortfall(fileName, bytes, file.size());
    if (jpegScanCount(bytes, file.size(), maxJpegScans) > maxJpegScans)
        return QStringLiteral("image refused: %1 has more than %2 JPEG scans").arg(fileName).arg(maxJpegScans);
    return QString();
}

// The bands GDAL declares for a file that another reader decoded; 0 when it
// does not open it. Opening reads the headers only.
int declaredBands(const QString &fileName)
{
    if (!gdalRecognisesImage(fileName))
        return 0;
    const GdalReadGuard guard(maxJpegScans);
    return HugeImage(fileName, OpenModeFlag::Read).rasterBandCount();
}

// The bits GDAL says the samples of a file that another reader decoded use,
// where fewer than a byte or word; 0 when it says none or does not open the
// file. Opening reads the headers only.
int declaredSampleBits(const QString &fileName)
{
    if (!gdalRecognisesImage(fileName))
        return 0;
    const GdalReadGuard guard(maxJpegScans);
    return HugeImage(fileName, OpenModeFlag::Read).rasterBand(0).significantBits();
}

} // namespace

QuorImage QuorImage::load(const QString &fileName, QString *errorString, SourceLayout *layout)
{
    QuorImage image;
    if (layout)
        *layout = SourceLayout();
    try {
        image = QuorImageLoader::load(fileName, layout);
    } catch (const std::bad_alloc &) {
        image = QuorImage();
        image.m_errorString = QStringLiteral("not enough memory to load %1").arg(fileName);
    } catch (const cv::Exception &e) {
        image = QuorImage();
        image.m_errorString = QStringLiteral("could not load %1: %2").arg(fileName, QString::fromLocal8Bit(e.what()));
    }
    if (image.isNull() && errorString && !image.m_errorString.isEmpty())
        *errorString = image.m_errorString;
    if (image.isNull() && !image.m_errorString.isEmpty())
        LogStream(Log::Warning) << image.m_errorString;
    return image;
}

QuorImage QuorImageLoader::load(const QString &fileName, QuorImage::SourceLayout *layout)
{
    QuorImage image;
    QuorImage::SourceLayout found;
    // A file that may not be read, or whose folder may not be searched: the
    // system's reason, not the "not found" or "could not open" the readers
    // would make of it.
    const QString refusal = ReadAccess::refusal(fileName);
    if (!refusal.isEmpty()) {
        image.m_errorString = QStringLiteral("could not read image %1: %2").arg(fileName, refusal);
        return image;
    }
    if (QFileInfo::exists(fileName) && !isRegularFile(fileName)) {
        image.m_errorString = QStringLiteral("could not read image %1: not a regular file").arg(fileName);
        return image;
    }
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    bool retryElsewhere = true;
    if (suffix == QLatin1String("orva"))
        image = readRaw(fileName, found);
    else if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        image = readTiff(fileName, retryElsewhere, found);
    // "dng" and all other suffixes: Qt's reader below decides.

    if (image.isNull() && retryElsewhere) {
        const QString earlierError = image.m_errorString;
        const QMap<QString, QVariant> earlierMetaData = image.m_metaData;
        image = readPicture(fileName, found);
        if (!earlierError.isEmpty()) {
            // A specific text from the first reader beats the fallback's.
            image.m_errorString = earlierError;
            if (image.isNull())
                image.m_metaData = earlierMetaData;
        }
        // Qt's decoded formats do not tell grey and alpha from colour and
        // alpha; the file's header does. Only for a picture that decoded.
        if (layout && !image.isNull())
            found.channels = declaredBands(fileName);
    }
    if (!image.isNull()) {
        markLoaded(image, fileName);
        if (layout)
            *layout = found;
    }
    return image;
}

QuorImage QuorImageLoader::readRaw(const QString &fileName, QuorImage::SourceLayout &layout)
{
    QString error;
    const OrvaImage raw(fileName, &error);
    QuorImage image = QuorImage::fromOrvaImage(raw);
    if (image.isNull()) {
        image.m_errorString =
            !error.isEmpty() ? error : QStringLiteral("raw camera file without usable pixel data: %1").arg(fileName);
        return image;
    }
    layout.channels = 1;
    layout.sampleBits = image.m_metaData.value(QString::fromLatin1(QuorImage::BitDepthKey)).toInt();
    // Unpacked into the high bits.
    layout.sampleShift = layout.sampleBits > 0 && layout.sampleBits < 16 ? 16 - layout.sampleBits : 0;
    return image;
}

QuorImage QuorImageLoader::readTiff(const QString &fileName, bool &retryElsewhere, QuorImage::SourceLayout &layout)
{
    QuorImage image;
    const GdalReadGuard guard(maxJpegScans);
    const HugeImage raster(fileName, OpenModeFlag::Read);
    if (raster.isNull()) {
        retryElsewhere = !gdalRecognisesImage(fileName);
        image.m_errorString = QStringLiteral("could not open tiff image %1").arg(fileName);
        return image;
    }
    const ImageFormat format = raster.format();
    const int bands = format.bandCount;
    const QString bitDepthKey = QString::fromLatin1(QuorImage::BitDepthKey);
    const bool unsignedSamples = format.dataType == RasterDataType::Byte || format.dataType == RasterDataType::UInt16;
    if (!unsignedSamples || bands < 1 || bands > 4) {
        image.m_errorString =
            QStringLiteral("image has incompatible color type: %1")
                .arg(QStringLiteral("%1 channels").arg(bands) + QLatin1String(" - ") + dataTypeName(format.dataType));
        image.m_metaData.insert(bitDepthKey, -1);
        // Qt's reader would take signed samples for unsigned ones.
        if (!unsignedSamples)
            retryElsewhere = false;
        return image;
    }
    retryElsewhere = false;
    // The 16-bit result must fit the raster reader's limit, and the whole
    // road the load limit.
    const QSize size = raster.size();
    const double bytes = double(size.width()) * size.height() * bands * 2;
    if (bytes > double(HugeImage::maxReadBytes)) {
        image.m_errorString = tooLarge(fileName, size, bytes / 1048576.0, HugeImage::maxReadBytes / 1048576);
        image.m_metaData.insert(bitDepthKey, -1);
        return image;
    }
    const int bytesPerValue = format.dataType == RasterDataType::Byte ? 1 : 2;
    image.m_errorString = loadSizeError(fileName, size, qint64(bands) * bytesPerValue);
    if (!image.m_errorString.isEmpty()) {
        image.m_metaData.insert(bitDepthKey, -1);
        return image;
    }

    cv::Mat samples = raster.read(0, 0, -1, -1, -1, -1);
    if (!guard.failures().isEmpty()) {
        image.m_errorString = damagedText(fileName, guard.failures().first());
        image.m_metaData.insert(bitDepthKey, -1);
        return image;
    }
    if (!samples.empty() && samples.depth() == CV_8U) {
        cv::Mat wide;
        samples.convertTo(wide, CV_16U, kScale8);
        samples = wide;
    }
    if (samples.empty() || samples.depth() != CV_16U || samples.channels() != bands) {
        image.m_errorString = QStringLiteral("Unexpected error reading: %1").arg(fileName);
        image.m_metaData.insert(bitDepthKey, -1);
        return image;
    }
    if (bands == 2) {
        // Grey and alpha: the alpha band is not kept.
        cv::Mat grey;
        cv::extractChannel(samples, grey, 0);
        samples = grey;
    }
    image = QuorImage(samples, bands == 3 ? QuorImage::RGB : bands == 4 ? QuorImage::FourChannels : QuorImage::Grey);
    image.m_metaData.insert(bitDepthKey, 16);
    layout.channels = bands;
    // A 12-bit camera's TIFF declares its depth; GDAL keeps the samples at
    // 0 ... 4095 all the same.
    const int declaredBits = raster.rasterBand(0).significantBits();
    layout.sampleBits = declaredBits > 0 ? declaredBits : bytesPerValue * 8;
    layout.sampleShift = bytesPerValue == 1 ? 8 : 0;
    return image;
}

QuorImage QuorImageLoader::readPicture(const QString &fileName, QuorImage::SourceLayout &layout)
{
    QImageReader reader(fileName);
    QuorImage image;
    image.m_errorString = sizeError(fileName, reader);
    if (image.m_errorString.isEmpty())
        image.m_errorString = loadSizeError(fileName, reader.size(), decodedBytesPerPixel(int(reader.imageFormat())));
    if (image.m_errorString.isEmpty())
        image.m_errorString = structureError(fileName, reader.format());
    if (!image.m_errorString.isEmpty())
        return image;

    QImage picture;
    QString damage;
    {
        const DecoderDamage decoder;
        const bool read = reader.read(&picture);
        damage = decoder.firstReport();
        if (!read) {
            image.m_errorString = QStringLiteral("could not read image %1: %2").arg(fileName, reader.errorString());
            return image;
        }
    }
    if (!damage.isEmpty()) {
        image.m_errorString = damagedText(fileName, damage);
        return image;
    }
    // A reader that could not tell the size beforehand: the working image
    // must still fit.
    image.m_errorString = loadSizeError(fileName, picture.size(), (picture.depth() + 7) / 8);
    if (!image.m_errorString.isEmpty())
        return image;
    image = fromPicture(picture);
    if (image.isNull() && image.m_errorString.isEmpty()) {
        image.m_errorString =
            QStringLiteral("unsupported pixel format %1 in %2").arg(int(picture.format())).arg(fileName);
    }
    if (!image.isNull()) {
        layout.sampleBits = image.m_metaData.value(QString::fromLatin1(QuorImage::BitDepthKey)).toInt();
        layout.sampleShift = layout.sampleBits == 8 ? 8 : 0;
        // Qt hands the samples of grey and palette pictures of 2 and 4 bits
        // over as they are (indices 0 ... 15, say), and the image takes
        // them as its samples: their depth is the file's.
        if (picture.format() == QImage::Format_Indexed8) {
            const int declared = declaredSampleBits(fileName);
            if (declared > 0)
                layout.sampleBits = declared;
        }
    }
    return image;
}

QuorImage QuorImageLoader::fromPicture(const QImage &picture)
{
    QuorImage image;
    int bitDepth = 8;
    switch (picture.format()) {
    case QImage::Format_Indexed8:
        // The index itself is the grey value; the colour table is not applied.
    case QImage::Format_Grayscale8:
        image = QuorImage(greyFromBytes(picture), QuorImage::Grey);
        break;
    case QImage::Format_Grayscale16:
        image = QuorImage(greyFromWords(picture), QuorImage::Grey);
        bitDepth = 16;
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        image = QuorImage(colourFromRgb32(picture), QuorImage::RGB);
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        image = QuorImage(colourFromRgba64(picture), QuorImage::RGB);
        bitDepth = 16;
        break;
    default:
        // Everything else in the widest of the handled forms: deeper than 32
        // bits per pixel (64-bit and floating point) keeps 16 bits, the rest 8.
        if (picture.depth() > 32) {
            const QImage converted = picture.convertToFormat(QImage::Format_RGBA64);
            if (converted.isNull())
                return image;
            image = QuorImage(colourFromRgba64(converted), QuorImage::RGB);
            bitDepth = 16;
        } else {
            const QImage converted = picture.convertToFormat(QImage::Format_ARGB32);
            if (converted.isNull())
                return image;
            image = QuorImage(colourFromRgb32(converted), QuorImage::RGB);
        }
        break;
    }
    image.setMetaData(QString::fromLatin1(QuorImage::BitDepthKey), bitDepth);
    return image;
}

void QuorImageLoader::markLoaded(QuorImage &image, const QString &fileName)
{
    const QFileInfo info(fileName);
    image.m_fileName = info.canonicalFilePath();
    image.m_metaData.insert(QString::fromLatin1(QuorImage::CurrentFileNameKey), image.m_fileName);
    image.m_identifier = image.m_fileName + QLatin1String("::")
        + info.fileTime(QFileDevice::FileModificationTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

qint64 QuorImage::maxLoadBytes()
{
    return maxLoadBytesValue.load();
}

void QuorImage::setMaxLoadBytes(qint64 bytes)
{
    maxLoadBytesValue.store(std::max<qint64>(bytes, 0));
}
