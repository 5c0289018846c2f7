#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/debayer/BayerPattern.h"
#include "modules/geoImage/debayer/DisplayPicture.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

// Demosaicing into pixels ready for a Qt picture: three bytes R, G, B
// (QImage::Format_RGB888) or words 0xFFRRGGBB (QImage::Format_RGB32).

namespace {

// OpenCV names a layout by the second and third pixels of its second row.
int bilinearCode(int pattern)
{
    switch (pattern) {
    case 1:
        return cv::COLOR_BayerGB2BGR;
    case 2:
        return cv::COLOR_BayerGR2BGR;
    case 3:
        return cv::COLOR_BayerRG2BGR;
    default:
        return cv::COLOR_BayerBG2BGR;
    }
}

// Threads only pay off beyond small images.
constexpr qint64 ParallelPixels = 65536;

} // namespace

void debayerMosaic16To8(const quint16 *source, uchar *target, int width, int height, int pattern, int sourceStep,
                        int targetStep)
{
    if (!source || !target || width < 1 || height < 1)
        return;
    // Codes the mosaic does not know are shown as BGGR, as debayerMosaic does.
    const quint32 filters = pattern >= 0 && pattern <= 2 ? bayerFilters(pattern) : bayerFilters(3);
    const qsizetype sourceBytes = sourceStep > 0 ? sourceStep : qsizetype(width) * 2;
    const qsizetype targetBytes = targetStep > 0 ? targetStep : qsizetype(width) * 3;
    const uchar *sourceBase = reinterpret_cast<const uchar *>(source);
#pragma omp parallel for schedule(static) if (qint64(width) * height >= ParallelPixels)
    for (int y = 0; y < height; ++y) {
        const quint16 *in = reinterpret_cast<const quint16 *>(sourceBase + y * sourceBytes);
        uchar *out = target + y * targetBytes;
        const int colours[2] = {bayerColor(filters, y, 0), bayerColor(filters, y, 1)};
        std::memset(out, 0, size_t(width) * 3);
        for (int x = 0; x < width; ++x)
            out[3 * x + colours[x & 1]] = uchar(in[x] >> 8);
    }
}

void debayerBilinear8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep,
                      int targetStep)
{
    if (!source || !target || width < 1 || height < 1)
        return;
    const qsizetype targetBytes = targetStep > 0 ? targetStep : qsizetype(width) * 4;
    if (width < 3 || height < 3) {
        // OpenCV leaves such images black but for an alpha of 0 below three
        // rows; a display picture is opaque.
        for (int y = 0; y < height; ++y) {
            quint32 *out = reinterpret_cast<quint32 *>(target + y * targetBytes);
            std::fill(out, out + width, 0xFF000000u);
        }
        return;
    }
    const cv::Mat mosaic(height, width, CV_8UC1, const_cast<uchar *>(source),
                         sourceStep > 0 ? size_t(sourceStep) : size_t(cv::Mat::AUTO_STEP));
    cv::Mat colour(height, width, CV_8UC4, target, size_t(targetBytes));
    // The header already has the result's size and type, so OpenCV writes
    // straight into the caller's buffer and sets the fourth byte to 255.
    cv::cvtColor(mosaic, colour, bilinearCode(pattern), 4);
    Q_ASSERT(colour.data == target);
}

void debayerMosaic8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep,
                    int targetStep)
{
    const quint32 filters = kernelFilters(source, target, width, height, pattern);
    if (!filters)
        return; // the target stays untouched
    const qsizetype sourceBytes = sourceStep > 0 ? sourceStep : width;
    const qsizetype targetBytes = targetStep > 0 ? targetStep : qsizetype(width) * 4;
#pragma omp parallel for schedule(static) if (qint64(width) * height >= ParallelPixels)
    for (int y = 0; y < height; ++y) {
        const uchar *in = source + y * sourceBytes;
        quint32 *out = reinterpret_cast<quint32 *>(target + y * targetBytes);
        // Red in bits 16..23, green in 8..15, blue in 0..7.
        const int shifts[2] = {16 - 8 * bayerColor(filters, y, 0), 16 - 8 * bayerColor(filters, y, 1)};
        for (int x = 0; x < width; ++x)
            out[x] = 0xFF000000u | quint32(in[x]) << shifts[x & 1];
    }
}

PackedWorkingImage::PackedWorkingImage(uchar *picture, int width, int height, qsizetype rowBytes)
    : m_picture(picture)
    , m_width(width)
    , m_height(height)
    , m_rowBytes(rowBytes)
    , m_own(rowBytes == qsizetype(width) * 4 ? 0 : size_t(width) * size_t(height) * 3)
    , m_packed(m_own.empty() ? picture : m_own.data())
{}

void PackedWorkingImage::takePicture()
{
    // From the top down and left to right: in the shared buffer, every
    // packed pixel lands at or before the bytes it came from.
    for (int y = 0; y < m_height; ++y) {
        const uchar *in = m_picture + y * m_rowBytes;
        uchar *out = m_packed + qsizetype(y) * m_width * 3;
        for (int x = 0; x < m_width; ++x) {
            const uchar b = in[4 * x], g = in[4 * x + 1], r = in[4 * x + 2];
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
}

void PackedWorkingImage::givePicture()
{
    // From the bottom up and right to left, for the same reason.
    for (int y = m_height - 1; y >= 0; --y) {
        const uchar *in = m_packed + qsizetype(y) * m_width * 3;
        uchar *out = m_picture + y * m_rowBytes;
        for (int x = m_width - 1; x >= 0; --x) {
            const quint32 word = 0xFF000000u | quint32(in[3 * x]) << 16 | quint32(in[3 * x + 1]) << 8 | in[3 * x + 2];
            std::memcpy(out + 4 * x, &word, 4);
        }
    }
}
