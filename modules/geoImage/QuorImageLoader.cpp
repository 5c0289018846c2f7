#include "modules/geoImage/QuorImage.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/orva/OrvaImage.h"

#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>
#include <QImageReader>

#include <new>

// Reads files into working images: raw camera files, TIFF through GDAL, and
// Qt's image reader for everything else and as the fallback.
class QuorImageLoader
{
public:
    static QuorImage load(const QString &fileName);

private:
    static QuorImage readRaw(const QString &fileName);
    static QuorImage readTiff(const QString &fileName);
    static QuorImage readPicture(const QString &fileName);
    static QuorImage fromPicture(const QImage &picture);
    static void markLoaded(QuorImage &image, const QString &fileName);
};

namespace {

// Samples of 8-bit sources are scaled to 16 bits.
constexpr quint16 kScale8 = 256;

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

QString sizeError(const QString &fileName, QImageReader &reader)
{
    const int limit = QImageReader::allocationLimit();
    const QSize size = reader.size();
    if (limit <= 0 || !size.isValid())
        return QString();
    const int bits = std::max(int(QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel()), 8);
    const double megabytes = double(size.width()) * size.height() * bits / 8.0 / 1048576.0;
    return megabytes > limit ? tooLarge(fileName, size, megabytes, limit) : QString();
}

} // namespace

QuorImage QuorImage::load(const QString &fileName, QString *errorString)
{
    QuorImage image;
    try {
        image = QuorImageLoader::load(fileName);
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

QuorImage QuorImageLoader::load(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    QuorImage image;
    if (suffix == QLatin1String("orva"))
        image = readRaw(fileName);
    else if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        image = readTiff(fileName);
    // "dng" and all other suffixes: Qt's reader below decides.

    if (image.isNull()) {
        const QString earlierError = image.m_errorString;
        const QMap<QString, QVariant> earlierMetaData = image.m_metaData;
        image = readPicture(fileName);
        if (!earlierError.isEmpty()) {
            // A specific text from the first reader beats the fallback's.
            image.m_errorString = earlierError;
            if (image.isNull())
                image.m_metaData = earlierMetaData;
        }
    }
    if (!image.isNull())
        markLoaded(image, fileName);
    return image;
}

QuorImage QuorImageLoader::readRaw(const QString &fileName)
{
    QString error;
    const OrvaImage raw(fileName, &error);
    QuorImage image = QuorImage::fromOrvaImage(raw);
    if (image.isNull()) {
        image.m_errorString =
            !error.isEmpty() ? error : QStringLiteral("raw camera file without usable pixel data: %1").arg(fileName);
    }
    return image;
}

QuorImage QuorImageLoader::readTiff(const QString &fileName)
{
    QuorImage image;
    const HugeImage raster(fileName, OpenModeFlag::Read);
    if (raster.isNull()) {
        image.m_errorString = QStringLiteral("could not open tiff image %1").arg(fileName);
        return image;
    }
    const ImageFormat format = raster.format();
    const int bands = format.bandCount;
    const QString bitDepthKey = QString::fromLatin1(QuorImage::BitDepthKey);
    if ((format.dataType != RasterDataType::Byte && format.dataType != RasterDataType::UInt16)
        || (bands != 1 && bands != 3 && bands != 4)) {
        image.m_errorString =
            QStringLiteral("image has incompatible color type: %1")
                .arg(QStringLiteral("%1 channels").arg(bands) + QLatin1String(" - ") + dataTypeName(format.dataType));
        image.m_metaData.insert(bitDepthKey, -1);
        return image;
    }
    // The 16-bit result must fit the raster reader's limit.
    const QSize size = raster.size();
    const double bytes = double(size.width()) * size.height() * bands * 2;
    if (bytes > double(HugeImage::maxReadBytes)) {
        image.m_errorString = tooLarge(fileName, size, bytes / 1048576.0, HugeImage::maxReadBytes / 1048576);
        image.m_metaData.insert(bitDepthKey, -1);
        return image;
    }

    cv::Mat samples = raster.read(0, 0, -1, -1, -1, -1);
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
    image = QuorImage(samples, bands == 3 ? QuorImage::RGB : bands == 4 ? QuorImage::FourChannels : QuorImage::Grey);
    image.m_metaData.insert(bitDepthKey, 16);
    return image;
}

QuorImage QuorImageLoader::readPicture(const QString &fileName)
{
    QImageReader reader(fileName);
    QuorImage image;
    image.m_errorString = sizeError(fileName, reader);
    if (!image.m_errorString.isEmpty())
        return image;
    QImage picture;
    if (!reader.read(&picture)) {
        image.m_errorString = QStringLiteral("could not read image %1: %2").arg(fileName, reader.errorString());
        return image;
    }
    image = fromPicture(picture);
    if (image.isNull() && image.m_errorString.isEmpty()) {
        image.m_errorString =
            QStringLiteral("unsupported pixel format %1 in %2").arg(int(picture.format())).arg(fileName);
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
