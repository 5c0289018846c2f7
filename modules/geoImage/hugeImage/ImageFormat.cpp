/*
 * Translates between raster data type codes, OpenCV matrix depths and byte sizes, and uses these
 * tables to describe a matrix. The two depth mappings undo each other for types that have a depth;
 * other input gives -1, 0 or Unknown.
 */
#include "modules/geoImage/hugeImage/ImageFormat.h"

#include <opencv2/core/mat.hpp>

namespace RasterDataType {

int matrixDepth(int dataType)
{
    switch (dataType) {
    case Byte:
        return CV_8U;
    case UInt16:
        return CV_16U;
    case Int16:
        return CV_16S;
    case Int32:
        return CV_32S;
    case Float32:
        return CV_32F;
    case Float64:
        return CV_64F;
    // UInt32 ends here although bytesPerValue gives it 4 bytes, so a known size does not imply a
    // depth.
    default:
        return -1;
    }
}

int bytesPerValue(int dataType)
{
    switch (dataType) {
    case Byte:
        return 1;
    case UInt16:
    case Int16:
        return 2;
    case UInt32:
    case Int32:
    case Float32:
        return 4;
    case Float64:
        return 8;
    default:
        return 0;
    }
}

int fromMatrixDepth(int depth)
{
    switch (depth) {
    case CV_8U:
        return Byte;
    case CV_16U:
        return UInt16;
    case CV_16S:
        return Int16;
    case CV_32S:
        return Int32;
    case CV_32F:
        return Float32;
    case CV_64F:
        return Float64;
    default:
        return Unknown;
    }
}

} // namespace RasterDataType

ImageFormat format(const cv::Mat &m)
{
    ImageFormat f;
    f.dataType = RasterDataType::fromMatrixDepth(m.depth());
    // A CV_16UC3 matrix gives UInt16 and 3 bands.
    f.bandCount = f.dataType == RasterDataType::Unknown ? 0 : m.channels();
    return f;
}
