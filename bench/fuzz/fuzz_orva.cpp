// libFuzzer target: every reading road of a raw camera file on arbitrary bytes.
// Built only by scripts/fuzz (clang, -fsanitize=fuzzer,address,undefined).

#include "framework/core/Logger.h"
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/orva/OrvaImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// One file per fuzzing process for the readers that open files themselves.
QString scratchFile()
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("kalvor-fuzz-%1.orva").arg(QCoreApplication::applicationPid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    Logger::instance()->setMinLogLevel(Log::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    const OrvaImage image = OrvaImage::fromByteArray(bytes);
    if (image.isValid()) {
        image.data16unpacked();
        image.fastThumbnail(4);
        image.fastHistogram(1);
        QuorImage working = QuorImage::fromOrvaImage(image);
        // Raw frames are demosaiced with DCB; keep the cost per input small.
        if (qint64(working.width()) * working.height() <= 512 * 512)
            working.debayer(NamedEnum::DebayerDCB);
    }
    OrvaImage::inspectByteArray(bytes, nullptr, nullptr, nullptr);
    {
        const OrvaMetaData records(bytes);
        QDataStream stream(bytes);
        OrvaImage streamed;
        stream >> streamed;
        if (streamed.isValid())
            streamed.data16unpacked();
    }

    const QString path = scratchFile();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 0;
    }
    QSize frameSize;
    OrvaMetaData metaData;
    PoseEvent pose;
    QImage preview;
    QByteArray previewBytes;
    OrvaRawData raw;
    OrvaImage::readInfoWithPreview(path, frameSize, metaData, pose, preview);
    OrvaImage::readRawParts(path, metaData, pose, previewBytes, raw);
    OrvaImage::readSection(path, 64);
    QuorImage::rawFileInfo(path);
    // The raster back end demosaics the whole frame when it opens: small
    // frames only, as above (a camera-sized one takes longer than the
    // fuzzer's time-out under the sanitizers).
    if (qint64(frameSize.width()) * frameSize.height() > 512 * 512)
        return 0;
    const HugeImage raster(path, OpenModeFlag::Read);
    if (raster.rasterBandCount() > 0 && qint64(raster.width()) * raster.height() <= 512 * 512) {
        raster.read(0, 0, -1, -1);
        raster.rasterBand(0).histogram(true, true);
    }
    return 0;
}
