/*
 * Lays a BGRA matrix header over the picture's own bytes and lets one OpenCV step per channel
 * count write a separate result. The local picture keeps those bytes alive meanwhile.
 */
#include "modules/geoImage/PictureToMatrix.h"

#include <opencv2/imgproc.hpp>

cv::Mat qImageToMat(const QImage &image, int channels)
{
    if (image.isNull() || channels < 1 || channels > 4)
        return {};
    const QImage picture = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    // 0xAARRGGBB words lie in memory as B, G, R, A; the view only reads.
    const cv::Mat bgra(picture.height(), picture.width(), CV_8UC4, const_cast<uchar *>(picture.constBits()),
                       size_t(picture.bytesPerLine()));
    cv::Mat result;
    switch (channels) {
    case 1:
        cv::cvtColor(bgra, result, cv::COLOR_BGRA2GRAY);
        break;
    case 2: {
        cv::Mat grey, alpha;
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        cv::extractChannel(bgra, alpha, 3);
        cv::merge(std::vector<cv::Mat>{grey, alpha}, result);
        break;
    }
    case 3: {
        // cv::mixChannels does not allocate its target, so the size and type are set first.
        result.create(bgra.rows, bgra.cols, CV_8UC3);
        // Source and target channel in turn: blue goes from 0 to 2, green stays, red goes from 2
        // to 0.
        const int pairs[] = {0, 2, 1, 1, 2, 0};
        cv::mixChannels(&bgra, 1, &result, 1, pairs, 3);
        break;
    }
    default:
        cv::cvtColor(bgra, result, cv::COLOR_BGRA2RGBA);
        break;
    }
    return result;
}
