#pragma once

#include <QByteArray>
#include <QFlags>
#include <QList>

namespace cv {
class Mat;
}

// Data type code of a band or an image (a plain int). 0 to 7 are GDAL's own
// data type numbers.
namespace RasterDataType {
enum Type : int {
    Unknown = 0,
    Byte = 1,    // CV_8U
    UInt16 = 2,  // CV_16U
    Int16 = 3,   // CV_16S
    UInt32 = 4,  // no matrix depth (a single GDAL band reads into CV_32S)
    Int32 = 5,   // CV_32S
    Float32 = 6, // CV_32F
    Float64 = 7, // CV_64F
    Mixed = 8    // only in an ImageFormat, when the bands of one image differ
};

// The matrix depth used for a type, -1 for types without one.
int matrixDepth(int dataType);
// 1, 2, 4 or 8; 0 for Unknown, Mixed and anything else.
int bytesPerValue(int dataType);
// The type stored for a matrix depth; Unknown for CV_8S and CV_16F.
int fromMatrixDepth(int depth);
} // namespace RasterDataType

// How an image is open; no flags for an empty image.
enum class OpenModeFlag : int {
    Read = 1,
    Write = 2,
    ReadWrite = Read | Write
};
Q_DECLARE_FLAGS(OpenMode, OpenModeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(OpenMode)

struct ImageFormat
{
    int dataType = RasterDataType::Unknown;
    int bandCount = 0;
    // On creation with 2 or 4 bands, the last one is marked as alpha.
    bool alphaBand = true;
    // GDAL creation options, "KEY=VALUE" each.
    QList<QByteArray> creationOptions;
};

// The format of a matrix: data type by depth, one band per channel, alpha on,
// no options. Depths without a data type give Unknown and 0 bands.
ImageFormat format(const cv::Mat &m);

struct BandStatistics
{
    double min = 0;
    double max = 0;
    double mean = 0;
    double stdDev = 0;
};
