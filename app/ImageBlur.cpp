/*
 * Blurs the raster read from an image file with OpenCV and keeps the result in m_blurred, which
 * save writes out.
 */
#include "app/ImageBlur.h"

#include "modules/geoImage/hugeImage/HugeImage.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

bool ImageBlur::blurFile(const QString &path, double sigma, QString *error)
{
    const cv::Mat raster = HugeImage::read(path);
    if (raster.empty()) {
        *error = QCoreApplication::translate("ImageBlur", "The image file could not be read again:\n%1").arg(path);
        return false;
    }
    try {
        cv::Mat blurred;
        // The blur goes into a local matrix, so an exception leaves m_blurred as it was; the
        // assignment after it shares the pixel buffer instead of copying it.
        cv::GaussianBlur(raster, blurred, cv::Size(kernelSize, kernelSize), sigma, sigma, cv::BORDER_DEFAULT);
        m_blurred = blurred;
    } catch (const cv::Exception &failure) {
        *error = QCoreApplication::translate("ImageBlur", "The image could not be blurred:\n%1\n%2")
                     .arg(path, QString::fromStdString(failure.msg));
        return false;
    }
    return true;
}

bool ImageBlur::save(const QString &path) const
{
    return HugeImage::write(path, m_blurred);
}
