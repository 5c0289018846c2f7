/*
 * Crops, halves, colour-maps and tone-maps 16-bit images held in the OpenCV matrix m_image, and
 * reads single grey values from them. Each edit that changes the image itself has a const
 * counterpart that returns a new one. Matrices share pixels when copied, so detach() is what gives
 * an image its own buffer before something writes into it. Halving picks a helper by m_format,
 * since a Bayer mosaic must keep its colour pattern while grey and RGB can be reduced block by
 * block.
 */
#include "modules/geoImage/QuorImage.h"

#include "modules/geoImage/ColorMapApply.h"
#include "modules/geoImage/DisplayConversion.h"
#include "modules/geoImage/IntensityMapping.h"

#include <QDebug>

#include <algorithm>

namespace {

// The same-colour samples of a mosaic sit two apart: sample (y + dy, x + dx)
// for dy, dx in {0, 2} of the 4x4 block, each quartered before adding. At the
// right and bottom edges a partial block averages those that lie inside.
quint16 mosaicAverage(const cv::Mat &m, int y, int x)
{
    // Samples inside the matrix are counted first because each one is divided by the count before
    // adding; that keeps the sum within 16 bits. The division truncates per sample: 7, 7, 7, 7
    // gives 1 + 1 + 1 + 1 = 4.
    int count = 0;
    for (int dy = 0; dy <= 2; dy += 2)
        for (int dx = 0; dx <= 2; dx += 2)
            if (y + dy < m.rows && x + dx < m.cols)
                ++count;
    int sum = 0;
    for (int dy = 0; dy <= 2; dy += 2)
        for (int dx = 0; dx <= 2; dx += 2)
            if (y + dy < m.rows && x + dx < m.cols)
                sum += m.at<quint16>(y + dy, x + dx) / count;
    return quint16(sum);
}

cv::Mat halvedMosaic(const cv::Mat &m, bool interpolate)
{
    cv::Mat out(m.rows / 2, m.cols / 2, CV_16UC1);
#pragma omp parallel for schedule(static)
    for (int oy = 0; oy < out.rows; ++oy) {
        // Output row 2i + r comes from block row 4i + r; it always lies inside.
        const int sy = 4 * (oy / 2) + oy % 2;
        quint16 *row = out.ptr<quint16>(oy);
        for (int ox = 0; ox < out.cols; ++ox) {
            // Keeping the parity of ox keeps the colour pattern: output column 5 reads column 4 *
            // 2 + 1 = 9, and averages it with column 11 when interpolating.
            const int sx = 4 * (ox / 2) + ox % 2;
            row[ox] = interpolate ? mosaicAverage(m, sy, sx) : m.at<quint16>(sy, sx);
        }
    }
    return out;
}

// One output pixel per 2x2 block: pixel(top, bottom, x, out) gets the block's
// two source rows, its first source column and the output pixel.
template<typename Pixel>
cv::Mat halvedBlocks(const cv::Mat &m, int type, Pixel pixel)
{
    cv::Mat out(m.rows / 2, m.cols / 2, type);
    // The offset handed to pixel counts samples, not pixels: output column 5 of an RGB image
    // starts at sample 2 * 5 * 3 = 30. An odd last row or column is dropped. Rows run in parallel,
    // so pixel must not change shared state.
    const int channels = m.channels();
#pragma omp parallel for schedule(static)
    for (int oy = 0; oy < out.rows; ++oy) {
        const quint16 *top = m.ptr<quint16>(2 * oy);
        const quint16 *bottom = m.ptr<quint16>(2 * oy + 1);
        quint16 *row = out.ptr<quint16>(oy);
        for (int ox = 0; ox < out.cols; ++ox)
            pixel(top, bottom, 2 * ox * channels, row + ox * out.channels());
    }
    return out;
}

cv::Mat halvedGrey(const cv::Mat &m)
{
    // The sum is formed in int, where four 16-bit samples fit, and shifted once at the end, so
    // only the final result is truncated: 1, 2, 2, 2 gives 7 >> 2 = 1.
    return halvedBlocks(m, CV_16UC1, [](const quint16 *top, const quint16 *bottom, int x, quint16 *out) {
        *out = quint16((int(top[x]) + top[x + 1] + bottom[x] + bottom[x + 1]) >> 2);
    });
}

cv::Mat mosaicToRgb(const cv::Mat &m, int format, bool interpolate)
{
    const bool grbg = format == QuorImage::BayerGRBG;
    return halvedBlocks(m, CV_16UC3, [=](const quint16 *top, const quint16 *bottom, int x, quint16 *p) {
        if (grbg) { // G R / B G
            p[0] = top[x + 1];
            // A block has two greens but one red and one blue, so only green is averaged. Halving
            // before adding stays in range but may lose one: 5 and 7 give 2 + 3 = 5.
            p[1] = interpolate ? quint16(top[x] / 2 + bottom[x + 1] / 2) : top[x];
            p[2] = bottom[x];
        } else { // B G / G R
            p[0] = bottom[x + 1];
            p[1] = interpolate ? quint16(bottom[x] / 2 + top[x + 1] / 2) : top[x + 1];
            p[2] = top[x];
        }
    });
}

cv::Mat halvedColour(const cv::Mat &m, bool interpolate)
{
    // Pixels are interleaved, so x + 3 + c is the same channel one pixel to the right. Without
    // interpolation the block's top left pixel stands for all four.
    return halvedBlocks(m, CV_16UC3, [interpolate](const quint16 *top, const quint16 *bottom, int x, quint16 *out) {
        for (int c = 0; c < 3; ++c)
            out[c] = interpolate
                ? quint16(top[x + c] / 4 + top[x + 3 + c] / 4 + bottom[x + c] / 4 + bottom[x + 3 + c] / 4)
                : top[x + c];
    });
}

} // namespace

// The rectangle must lie within the image; OpenCV throws otherwise.
void QuorImage::crop(const QRect &rect)
{
    if (rect == QRect(0, 0, width(), height()))
        return;
    const cv::Mat region = m_image(cv::Rect(rect.x(), rect.y(), rect.width(), rect.height()));
    // A full-width strip has no gaps between its rows beyond those already there, so it stays a
    // view and keeps the whole old buffer alive. A narrower region would leave gaps, so it is
    // cloned into contiguous rows.
    m_image = rect.width() == width() ? region : region.clone();
}

void QuorImage::crop(int left, int top, int right, int bottom)
{
    // The arguments are margins to remove: width 100 with left 10 and right 20 leaves 70 columns
    // starting at 10.
    crop(QRect(left, top, width() - left - right, height() - top - bottom));
}

QuorImage QuorImage::cropped(const QRect &rect) const
{
    QuorImage result;
    result.m_format = m_format;
    result.m_image = m_image(cv::Rect(rect.x(), rect.y(), rect.width(), rect.height()));
    // The region is still a view of this image's pixels; without this, writing to the result would
    // change the source. Only format and pixels are carried over.
    result.detach();
    return result;
}

QuorImage QuorImage::cropped(int left, int top, int right, int bottom) const
{
    return cropped(QRect(left, top, width() - left - right, height() - top - bottom));
}

void QuorImage::detach()
{
    // A null u means the matrix wraps memory it does not own, and a count above 1 means another
    // matrix uses the same buffer. A sole owner is left as it is.
    if (!m_image.empty() && (m_image.u == nullptr || m_image.u->refcount > 1))
        m_image = m_image.clone();
}

QuorImage QuorImage::halved(bool interpolate, bool toRgb) const
{
    const bool bayer = m_format == BayerGRBG || m_format == BayerBGGR;
    if (!isConsistent())
        return {};
    // A mosaic smaller than one 4x4 block comes back as an unhalved copy, so callers can't assume
    // the size has changed.
    if (bayer && !toRgb && (width() < 4 || height() < 4)) {
        QuorImage copy(*this);
        copy.detach();
        return copy;
    }
    switch (m_format) {
    case Grey:
        return QuorImage(halvedGrey(m_image), Grey);
    case RGB:
        return QuorImage(halvedColour(m_image, interpolate), RGB);
    case BayerGRBG:
    case BayerBGGR:
        return toRgb ? QuorImage(mosaicToRgb(m_image, m_format, interpolate), RGB)
                     : QuorImage(halvedMosaic(m_image, interpolate), m_format);
    default:
        return {};
    }
}

void QuorImage::applyColorMap(NamedEnum::ColorMap map)
{
    if (!isConsistent() || m_image.channels() != 1)
        return;
    // Three channels need a new buffer, so matrices sharing the old pixels are unaffected. Both
    // row steps are passed in bytes, which lets the source be a view with gaps.
    cv::Mat coloured(m_image.rows, m_image.cols, CV_16UC3);
    applyColorMap16(m_image.ptr<quint16>(0), coloured.ptr<quint16>(0), map, m_image.cols, m_image.rows,
                    int(m_image.step[0]), int(coloured.step[0]));
    m_image = coloured;
    m_format = RGB;
}

QuorImage QuorImage::colorMapped(NamedEnum::ColorMap map) const
{
    if (!isConsistent() || m_image.channels() != 1)
        return *this;
    // No detach() is needed, as applyColorMap() replaces the matrix instead of writing into it.
    QuorImage mapped(*this);
    mapped.applyColorMap(map);
    mapped.m_fileName.clear();
    mapped.m_identifier.clear();
    mapped.m_errorString.clear();
    return mapped;
}

QImage QuorImage::toColorMappedQImage(const HistogramSettings &settings, NamedEnum::ColorMap map) const
{
    if (m_format != Grey) {
        qDebug() << "Color mapping is only supported with single-channel images.";
        return {};
    }
    if (!isConsistent()) {
        qDebug() << "Invalid image dimentions.";
        return {};
    }
    DisplayParameters params;
    // With no ranges given, the defaults of DisplayParameters stay in force.
    if (!settings.channelRanges.isEmpty())
        params.ranges = settings.channelRanges;
    params.gamma = settings.gamma;
    params.colorMap = map;
    return matToDisplayImage(m_image, params);
}

// Writes into the existing rows, so any matrix sharing them changes too; withHistogramSettings()
// detaches its copy first for that reason.
void QuorImage::applyHistogramSettings(const HistogramSettings &settings)
{
    if (!isConsistent())
        return;
    const qsizetype rowSamples = qsizetype(m_image.cols) * m_image.channels();
    const IntensityMapper mapper(settings);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < m_image.rows; ++y)
        mapper.map(m_image.ptr<quint16>(y), m_image.ptr<quint16>(y), rowSamples);
}

QuorImage QuorImage::withHistogramSettings(const HistogramSettings &settings) const
{
    QuorImage copy(*this);
    copy.detach();
    copy.applyHistogramSettings(settings);
    return copy;
}

qint64 QuorImage::grayValue(int x, int y) const
{
    // Outside the image the answer is 0, the same as for a black pixel.
    if (x < 0 || y < 0 || x >= width() || y >= height() || !isConsistent())
        return 0;
    const quint16 *pixel = m_image.ptr<quint16>(y) + size_t(x) * m_image.channels();
    if (m_image.channels() == 1)
        return pixel[0];
    // Each channel is divided before adding, so 200, 100, 50 gives 66 + 33 + 16 = 115; a fourth
    // channel is ignored.
    return pixel[0] / 3 + pixel[1] / 3 + pixel[2] / 3;
}
