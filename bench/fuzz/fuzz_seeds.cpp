// Writes real-sized seed files for the fuzz targets into the folder given:
// raw frames of camera size (compressed, so that they stay small enough for
// the fuzzer) and a smaller uncompressed one, and pictures in the formats the
// image loader reads. Run by scripts/fuzz before the targets.

#include "modules/geoImage/orva/OrvaImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstdio>

namespace {

// Blocks of 32 x 32 pixels in a few grey levels: camera-sized frames then
// compress to a size the fuzzer can mutate, and edges still cross every row.
quint16 sample(int x, int y)
{
    return quint16(8192 + (((x >> 5) + (y >> 5)) & 1) * 16384 + ((x >> 8) & 7) * 1024);
}

QByteArray frame16(int width, int height)
{
    QByteArray bytes(qsizetype(width) * height * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<quint16 *>(bytes.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[qsizetype(y) * width + x] = sample(x, y);
    return bytes;
}

// Two 12-bit samples in three bytes, high bits first.
QByteArray frame12(int width, int height)
{
    QByteArray bytes(qsizetype(width) * height * 3 / 2, Qt::Uninitialized);
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            const int a = sample(x, y) >> 4, b = sample(x + 1, y) >> 4;
            *out++ = uchar(a >> 4);
            *out++ = uchar(((a & 15) << 4) | (b >> 8));
            *out++ = uchar(b);
        }
    }
    return bytes;
}

bool writeRaw(const QString &path, const QByteArray &pixels, int width, int height, int format, bool compress)
{
    const OrvaImage image(OrvaPixelBuffer(pixels, width, height, width, format), OrvaMetaData(), PoseEvent());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image.toByteArray(compress, false)) > 0;
}

bool writePicture(const QString &path, const QImage &picture, bool progressive = false)
{
    QImageWriter writer(path);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(picture);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("raw")) || !folder.mkpath(QStringLiteral("image")))
        return 1;
    const auto raw = [&](const char *name) { return folder.filePath(QStringLiteral("raw/") + QLatin1String(name)); };
    const auto picture = [&](const char *name) {
        return folder.filePath(QStringLiteral("image/") + QLatin1String(name));
    };

    bool ok = writeRaw(raw("bayer12-6000x4000-compressed.orva"), frame12(6000, 4000), 6000, 4000,
                       OrvaPixelFormat::BayerGRBG12Packed, true);
    ok &= writeRaw(raw("mono16-4000x3000-compressed.orva"), frame16(4000, 3000), 4000, 3000, OrvaPixelFormat::Mono16,
                   true);
    ok &= writeRaw(raw("bayer16-640x480.orva"), frame16(640, 480), 640, 480, OrvaPixelFormat::BayerBGGR16, false);

    QImage colour(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgb(sample(x, y) >> 8, sample(x + 16, y + 16) >> 8, sample(2 * x, y) >> 8));
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    ok &= writePicture(picture("colour.jpg"), colour);
    ok &= writePicture(picture("grey-progressive.jpg"), grey, true);
    ok &= writePicture(picture("colour.png"), colour.scaled(300, 200));
    ok &= writePicture(picture("grey16.png"), grey.scaled(300, 200).convertToFormat(QImage::Format_Grayscale16));
    ok &= writePicture(picture("colour.bmp"), colour.scaled(120, 80));
    ok &= writePicture(picture("colour.tif"), colour.scaled(300, 200));
    return ok ? 0 : 1;
}
