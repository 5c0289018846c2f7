#pragma once

// TIFFs as 12-bit scientific and machine-vision cameras write them: the
// samples in 16-bit words, the file declaring how many bits they use.

#include "modules/geoImage/hugeImage/HugeImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QString>

namespace KalvorTest {

// Writes samples (16-bit, one or three channels) through GDAL with its NBITS
// creation option: BitsPerSample becomes bits, and the values are stored as
// the matrix holds them.
inline bool writeDeclaredBitsTiff(const QString &path, const cv::Mat &samples, int bits)
{
    ImageFormat format = ::format(samples);
    format.alphaBand = false;
    format.creationOptions.append("NBITS=" + QByteArray::number(bits));
    if (format.bandCount == 3)
        format.creationOptions.append("PHOTOMETRIC=RGB");
    HugeImage created(path, format, QSize(samples.cols, samples.rows));
    return !created.isNull() && created.write(0, 0, samples);
}

// Writes samples to path: with declaredBits above 0 as writeDeclaredBitsTiff
// does, else through OpenCV at their own depth, in the format of the suffix.
inline bool writeSamples(const QString &path, const cv::Mat &samples, int declaredBits)
{
    if (declaredBits > 0)
        return writeDeclaredBitsTiff(path, samples, declaredBits);
    return cv::imwrite(path.toStdString(), samples);
}

} // namespace KalvorTest
