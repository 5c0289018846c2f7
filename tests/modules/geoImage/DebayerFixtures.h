#pragma once

// Shared fixtures of the demosaicing tests: layouts read off their names,
// mosaics sampled from colour images, and a runner that checks the row
// padding of both buffers.

#include "modules/geoImage/Debayer.h"

#include <QTest>

#include <opencv2/core.hpp>

#include <array>
#include <initializer_list>
#include <random>
#include <vector>

namespace DebayerFixtures {

inline constexpr std::array<const char *, 4> layouts = {"RGGB", "GRBG", "GBRG", "BGGR"};

// Colour of (row, column) read off the layout name: 0 red, 1 green, 2 blue.
inline int layoutColour(int pattern, int row, int column)
{
    const char c = layouts[pattern][2 * (row & 1) + (column & 1)];
    return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

struct Kernel
{
    const char *name;
    DebayerKernel function;
};

inline const Kernel bilinear{"bilinear", debayerBilinear};
inline const Kernel mosaic{"mosaic", debayerMosaic};
inline const Kernel mhc{"MHC", debayerMHC};
inline const Kernel dcb{"DCB", debayerDCB};
inline const Kernel ahd{"AHD", debayerAHD};
inline const Kernel vng{"VNG", debayerVNG};

// One data row per kernel, in a column "kernel".
inline void kernelRows(std::initializer_list<const Kernel *> kernels)
{
    QTest::addColumn<const Kernel *>("kernel");
    for (const Kernel *kernel : kernels)
        QTest::addRow("%s", kernel->name) << kernel;
}

// A one-channel mosaic that samples an RGB image through a layout.
inline cv::Mat sampled(const cv::Mat &rgb, int pattern)
{
    cv::Mat out(rgb.rows, rgb.cols, CV_16UC1);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x)
            out.at<quint16>(y, x) = rgb.at<cv::Vec3w>(y, x)[layoutColour(pattern, y, x)];
    return out;
}

inline constexpr quint16 Sentinel = 0xBEEF;

// Runs a kernel with padded rows on both sides (padding in bytes, 0 for
// packed rows passed as step 0; VNG, which takes no target step 0, gets the
// packed step itself) and checks that it never writes the padding (a warning
// fails the test).
inline cv::Mat run(DebayerKernel kernel, const cv::Mat &mosaicSamples, int pattern, int sourcePad = 0,
                   int targetPad = 0)
{
    const int w = mosaicSamples.cols;
    const int h = mosaicSamples.rows;
    const int sourceStep = w * 2 + sourcePad;
    const int targetStep = w * 6 + targetPad;
    // Exactly as long as the last row needs, so that the address sanitizer
    // sees any access beyond it.
    std::vector<quint16> source(size_t(sourceStep / 2) * (h - 1) + w, Sentinel);
    std::vector<quint16> target(size_t(targetStep / 2) * (h - 1) + 3 * w, Sentinel);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source[size_t(y) * (sourceStep / 2) + x] = mosaicSamples.at<quint16>(y, x);
    const bool explicitTarget = targetPad || kernel == debayerVNG;
    kernel(source.data(), target.data(), w, h, pattern, sourcePad ? sourceStep : 0, explicitTarget ? targetStep : 0);
    cv::Mat result(h, w, CV_16UC3);
    for (int y = 0; y < h; ++y) {
        const quint16 *row = target.data() + size_t(y) * (targetStep / 2);
        for (int x = 0; x < w; ++x)
            result.at<cv::Vec3w>(y, x) = cv::Vec3w(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        for (int i = w * 3; y + 1 < h && i < targetStep / 2; ++i)
            if (row[i] != Sentinel)
                qWarning("padding written in row %d", y);
    }
    return result;
}

inline cv::Mat noise(int width, int height, unsigned seed)
{
    cv::Mat out(height, width, CV_16UC1);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 65535);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.at<quint16>(y, x) = quint16(value(random));
    return out;
}

// Largest channel difference between two colour images.
inline int maxDifference(const cv::Mat &a, const cv::Mat &b)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double high = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &high);
    return int(high);
}

// Columns width, height, pattern and smooth, and the rows every comparison
// with a literal reference starts from: noise and a smooth scene per layout.
inline void referenceRows()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<bool>("smooth");
    for (int pattern = 0; pattern < 4; ++pattern) {
        QTest::addRow("noise 61x47 %s", layouts[pattern]) << 61 << 47 << pattern << false;
        QTest::addRow("smooth 64x50 %s", layouts[pattern]) << 64 << 50 << pattern << true;
    }
}

} // namespace DebayerFixtures
