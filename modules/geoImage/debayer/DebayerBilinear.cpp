#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/debayer/BayerPattern.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

// OpenCV names a layout by the second and third pixels of its second row.
int bilinearCode(int pattern)
{
    switch (pattern) {
    case 1:
        return cv::COLOR_BayerGB2RGB;
    case 2:
        return cv::COLOR_BayerGR2RGB;
    case 3:
        return cv::COLOR_BayerRG2RGB;
    default:
        return cv::COLOR_BayerBG2RGB;
    }
}

} // namespace

void debayerBilinear(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                     int targetStep)
{
    if (!source || !target || width < 1 || height < 1)
        return;
    const cv::Mat mosaic(height, width, CV_16UC1, const_cast<quint16 *>(source),
                         sourceStep > 0 ? size_t(sourceStep) : size_t(cv::Mat::AUTO_STEP));
    cv::Mat colour(height, width, CV_16UC3, target, targetStep > 0 ? size_t(targetStep) : size_t(cv::Mat::AUTO_STEP));
    // The header already has the result's size and type, so OpenCV writes
    // straight into the caller's buffer.
    cv::cvtColor(mosaic, colour, bilinearCode(pattern), 0);
    Q_ASSERT(colour.data == reinterpret_cast<uchar *>(target));
}

void debayerMosaic(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                   int targetStep)
{
    if (!source || !target || width < 1 || height < 1)
        return;
    // Codes the mosaic does not know are shown as BGGR, without a warning.
    const quint32 filters = pattern >= 0 && pattern <= 2 ? bayerFilters(pattern) : bayerFilters(3);
    const qsizetype sourceBytes = sourceStep > 0 ? sourceStep : qsizetype(width) * 2;
    const qsizetype targetBytes = targetStep > 0 ? targetStep : qsizetype(width) * 6;
    const uchar *sourceBase = reinterpret_cast<const uchar *>(source);
    uchar *targetBase = reinterpret_cast<uchar *>(target);
// Threads only pay off beyond small images.
#pragma omp parallel for schedule(static) if (qint64(width) * height >= 65536)
    for (int y = 0; y < height; ++y) {
        const quint16 *in = reinterpret_cast<const quint16 *>(sourceBase + y * sourceBytes);
        quint16 *out = reinterpret_cast<quint16 *>(targetBase + y * targetBytes);
        const int colours[2] = {bayerColor(filters, y, 0), bayerColor(filters, y, 1)};
        std::memset(out, 0, size_t(width) * 6);
        for (int x = 0; x < width; ++x)
            out[3 * x + colours[x & 1]] = in[x];
    }
}
