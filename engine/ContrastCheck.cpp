/*
 * Decides which parts of an image hold both dark and bright pixels, measured against the grey
 * range of the whole image. getROIGrayRange must run first: it converts the image to grey and
 * stores the range and threshold that the other two methods read. roiHasContrast then judges one
 * given block, while blockQualityMap judges every 4 x 4 block of the stored grey image at once.
 * Without a known range both find no contrast.
 */
#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Grey values that count as dark (not 0, at most darkMax) and as bright (at
// least brightMin) under the current range; false when no range is known.
bool contrastBounds(double minValue, double maxValue, int threshold, int &darkMax, int &brightMin)
{
    if (threshold < 0 || minValue < 0 || maxValue < 0)
        return false;
    darkMax = int(std::clamp(std::floor(minValue + threshold), -1.0, 65535.0));
    // 65536 lies above every 16-bit value, so a bound clamped there matches no pixel.
    brightMin = int(std::clamp(std::ceil(maxValue - threshold), 0.0, 65536.0));
    return true;
}

} // namespace

void SiemensStarAnalyzer::getROIGrayRange()
{
    // Cleared before any early return, so a failed run cannot leave the previous image's range in
    // use.
    roiMinValue = -1;
    roiMaxValue = -1;
    roiContrastThreshold = -1;
    roiMinLoc = QPoint(-1, -1);
    roiMaxLoc = QPoint(-1, -1);

    const cv::Mat &rgb = image.image();
    if (rgb.empty() || (rgb.channels() != 3 && rgb.channels() != 4)) {
        LogStream(Log::Warning) << "The grey range needs an RGB image";
        grayImage.release();
        return;
    }
    cv::cvtColor(rgb, grayImage, cv::COLOR_BGR2GRAY);
    // Leaves zero pixels out of the minimum, which would otherwise be 0 in any image containing
    // one.
    const cv::Mat mask = grayImage > 0;
    if (cv::countNonZero(mask) == 0) {
        LogStream(Log::Warning) << "The image is black: it has no grey range";
        return;
    }
    double min = 0, max = 0;
    cv::Point minLoc, maxLoc;
    cv::minMaxLoc(grayImage, &min, &max, &minLoc, &maxLoc, mask);
    roiMinValue = min;
    roiMaxValue = max;
    roiMinLoc = QPoint(minLoc.x, minLoc.y);
    roiMaxLoc = QPoint(maxLoc.x, maxLoc.y);
    // A fifth of the range, truncated: 1000 to 6003 gives 1000, so dark ends at 2000 and bright
    // starts at 5003.
    roiContrastThreshold = int((max - min) * 0.2);
}

bool SiemensStarAnalyzer::roiHasContrast(cv::Mat block) const
{
    int darkMax = 0, brightMin = 0;
    if (block.empty() || block.channels() != 1
        || !contrastBounds(roiMinValue, roiMaxValue, roiContrastThreshold, darkMax, brightMin))
        return false;
    // The conversion allocates new pixels for this by-value header, so the caller's data stay
    // unchanged.
    if (block.depth() != CV_16U)
        block.convertTo(block, CV_16U);
    bool dark = false;
    bool bright = false;
    for (int y = 0; y < block.rows; ++y) {
        const ushort *row = block.ptr<ushort>(y);
        for (int x = 0; x < block.cols; ++x) {
            const int v = row[x];
            dark = dark || (v != 0 && v <= darkMax);
            bright = bright || v >= brightMin;
        }
    }
    return dark && bright;
}

cv::Mat SiemensStarAnalyzer::blockQualityMap() const
{
    cv::Mat map = cv::Mat::zeros(grayImage.size(), CV_8UC1);
    int darkMax = 0, brightMin = 0;
    if (grayImage.rows < 4 || grayImage.cols < 4 || grayImage.type() != CV_16UC1
        || !contrastBounds(roiMinValue, roiMaxValue, roiContrastThreshold, darkMax, brightMin))
        return map;

    // Per pixel whether it is dark or bright, then whether any pixel of the
    // 4 x 4 block whose top-left corner it is: a dilation anchored at (0, 0).
    const cv::Mat dark = (grayImage != 0) & (grayImage <= darkMax);
    const cv::Mat bright = grayImage >= brightMin;
    const cv::Mat block = cv::Mat::ones(4, 4, CV_8UC1);
    cv::Mat darkBlocks, brightBlocks;
    cv::dilate(dark, darkBlocks, block, cv::Point(0, 0));
    cv::dilate(bright, brightBlocks, block, cv::Point(0, 0));
    // Only corners whose block fits inside the image: 10 x 8 pixels give 7 x 5 corners, and the
    // last three rows and columns stay 0.
    const cv::Rect tested(0, 0, grayImage.cols - 3, grayImage.rows - 3);
    cv::bitwise_and(darkBlocks(tested), brightBlocks(tested), map(tested));
    return map;
}
