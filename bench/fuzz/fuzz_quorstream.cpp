// libFuzzer target: the working image's byte-array form and the matrix stream
// form on arbitrary bytes. Built only by scripts/fuzz.

#include "modules/geoImage/QuorImage.h"

#include <QByteArray>
#include <QDataStream>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QuorImage image = QuorImage::fromByteArray(bytes);
    if (!image.isNull())
        (void)QuorImage::fromByteArray(image.toByteArray());
    cv::Mat matrix;
    QDataStream in(bytes);
    in >> matrix;
    return 0;
}
