/*
 * Keeps one gain per pixel and a common offset in an implicitly shared body, and has KernelBlocks
 * correct image rows with them. setGains fills the body; apply compares the sizes and passes the
 * whole map to applyRegion, which pairs each image row with its stretch of gains. The changing
 * methods reach the body through the non-const shared pointer, so they detach from copies first,
 * while apply and applyRegion only read it.
 */
#include "modules/geoImage/RadiometricCorrectionMap8.h"

#include "modules/geoImage/KernelBlocks.h"

class RadiometricCorrectionMap8Data : public QSharedData
{
public:
    // Row-major; setGains leaves exactly width * height entries, which the pointer arithmetic in
    // applyRegion relies on.
    QList<float> gains;
    uchar offset = 0;
    QSize size;
};

namespace {

constexpr int kParallelRows = 64;

bool is32Bit(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

RadiometricCorrectionMap8::RadiometricCorrectionMap8()
    : d(new RadiometricCorrectionMap8Data)
{}

RadiometricCorrectionMap8::RadiometricCorrectionMap8(const RadiometricCorrectionMap8 &other) = default;
RadiometricCorrectionMap8 &RadiometricCorrectionMap8::operator=(const RadiometricCorrectionMap8 &other) = default;
RadiometricCorrectionMap8::~RadiometricCorrectionMap8() = default;

QList<float> RadiometricCorrectionMap8::gains() const
{
    return d->gains;
}

uchar RadiometricCorrectionMap8::offset() const
{
    return d->offset;
}

QSize RadiometricCorrectionMap8::size() const
{
    return d->size;
}

void RadiometricCorrectionMap8::clear()
{
    d->gains.clear();
    d->offset = 0;
    d->size = QSize();
}

void RadiometricCorrectionMap8::setGains(uchar offset, QSize size,
                                         const std::function<float(int row, int column)> &gain)
{
    if (size.isEmpty())
        return;
    d->size = size;
    d->offset = offset;
    const int width = size.width();
    const int height = size.height();
    d->gains.resize(qsizetype(width) * height);
    // Taken once before the loop, so that detaching and reallocation are over when the threads
    // start; each thread then writes only its own rows.
    float *out = d->gains.data();
#pragma omp parallel for schedule(static) if (height >= kParallelRows)
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            out[qsizetype(row) * width + column] = gain(row, column);
    }
}

bool RadiometricCorrectionMap8::apply(QImage &image, double factorR, double factorG, double factorB) const
{
    if (image.size() != d->size || d->size.isEmpty())
        return false;
    applyRegion(image, QRect(QPoint(0, 0), d->size), factorR, factorG, factorB);
    return true;
}

void RadiometricCorrectionMap8::applyRegion(QImage &image, const QRect &region, double factorR, double factorG,
                                            double factorB) const
{
    // The kernels get bare pointers, so the region and the number of gains must be checked here,
    // before any row is read.
    if (region.isEmpty() || image.size() != region.size() || !QRect(QPoint(0, 0), d->size).contains(region)
        || d->gains.size() != qsizetype(d->size.width()) * d->size.height())
        return;
    const bool colour = is32Bit(image.format());
    if (!colour && image.format() != QImage::Format_Grayscale8)
        return;

    const int offset = d->offset;
    const int width = image.width();
    const int height = image.height();
    const qsizetype mapWidth = d->size.width();
    const float *gains = d->gains.constData();
    uchar *bits = image.bits(); // detaches before the threads start
    const qsizetype stride = image.bytesPerLine();
#pragma omp parallel for schedule(static) if (height >= kParallelRows)
    for (int y = 0; y < height; ++y) {
        uchar *row = bits + y * stride;
        // Steps by the map's width, not the region's: with a map 100 wide and a region at (10, 5),
        // image row 2 starts at gain (5 + 2) * 100 + 10 = 710.
        const float *g = gains + (region.y() + y) * mapWidth + region.x();
        if (colour) {
            KernelBlocks::correctRgb32(reinterpret_cast<quint32 *>(row), g, offset, factorR, factorG, factorB, width,
                                       KernelPath::Vector);
        } else {
            KernelBlocks::correctGrey8(row, g, offset, width, KernelPath::Vector);
        }
    }
}
