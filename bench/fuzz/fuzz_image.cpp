// libFuzzer target: the image loader on arbitrary bytes, through Qt's reader
// (any format it sniffs) and through GDAL (TIFF suffix, with Qt's reader for
// files GDAL does not recognise), then the conversion to the 16-bit RGB
// working image. The load limit is lowered so that a file may declare a large
// picture without the fuzzer's memory limit taking it for a leak.
// Built only by scripts/fuzz (clang, -fsanitize=fuzzer,address,undefined).

#include "framework/core/Logger.h"
#include "modules/geoImage/QuorImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// One file per suffix and fuzzing process.
QString scratchFile(const char *suffix)
{
    return QDir::temp().filePath(
        QStringLiteral("kalvor-fuzz-%1.%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(suffix)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv); // Qt's image plugins
    qInstallMessageHandler(quiet);
    Logger::instance()->setMinLogLevel(Log::Off);
    QuorImage::setMaxLoadBytes(96LL * 1024 * 1024);
    QImageReader::setAllocationLimit(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *suffix : {"png", "tif"}) {
        const QString path = scratchFile(suffix);
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return 0;
        }
        const QuorImage image = QuorImage::load(path, nullptr);
        if (!image.isNull()) {
            const QuorImage working = image.toWorkingRgb();
            if (!working.isNull() && working.format() != QuorImage::RGB)
                __builtin_trap(); // the engine measures only 16-bit RGB
        }
    }
    return 0;
}
