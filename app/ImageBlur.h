#pragma once

#include <QString>

#include <opencv2/core.hpp>

// The "Blur Img" command's work: a Gaussian blur of an image file's own
// raster (every band, its native data type; raw camera files debayered), not
// of the 16-bit display image, kept until the next blur so that it can be
// saved.
//
// GUI thread only.
class ImageBlur
{
public:
    // A 9 x 9 kernel with sigma in both directions, OpenCV's default border
    // (reflected without repeating the edge pixel). False, with why in error,
    // when the file cannot be read again or blurred; the last result stays.
    bool blurFile(const QString &path, double sigma, QString *error);

    // The last blur's result, of the file's size, channel count and type.
    const cv::Mat &result() const { return m_blurred; }

    // Writes the result through the image library, the file type from the
    // suffix ("tif", "tiff", "img"); false when nothing was written (the
    // library logs why).
    bool save(const QString &path) const;

    // The kernel's edge, pixels.
    static constexpr int kernelSize = 9;

private:
    cv::Mat m_blurred;
};
