#pragma once

#include "modules/geoImage/Range.h"

#include <opencv2/core.hpp>

#include <QImage>
#include <QList>
#include <QString>

// How a matrix becomes a displayable picture (matToDisplayImage).
struct DisplayParameters
{
    // Entry 0 is the range of every single-range conversion; for a per-channel
    // conversion entry k is channel k's. Never empty: the conversion treats an
    // empty list as the default range.
    QList<Range<double>> ranges{Range<double>{0.0, 255.0}};
    double gamma = 1.0; // 1 means linear
    // Replace the first and last entry of a single-channel colour table; the
    // default values themselves keep the map's entries.
    QRgb underflowColor = 0xFF000000;
    QRgb overflowColor = 0xFFFFFFFF;
    // No-data value(s) as text: one number for single-channel matrices, numbers
    // separated by "," (one per channel) for multi-channel ones; empty: off.
    QString noData;
    QRgb noDataColor = 0; // fully transparent
    int colorMap = 0;     // NamedEnum::ColorMap of single-channel pictures

    // Ranges by qFuzzyCompare(1 + a, 1 + b), gamma by qFuzzyCompare, the rest
    // exactly (an empty and a null no-data text are equal).
    bool operator==(const DisplayParameters &other) const;
    bool operator!=(const DisplayParameters &other) const { return !(*this == other); }
};

// The picture of a matrix of any common depth and one or more channels:
// - one channel: coloured through the colour map's table, Format_Indexed8
//   when 256 entries suffice (8-bit data, 256-entry maps, a zero span), else
//   Format_ARGB32 through a 1024-entry table;
// - several channels: opaque Format_RGB32 from channels 0, 1, 2 (one range
//   for all or one per channel, linear or with gamma), or for 8-bit 3 and 4
//   channels at the default range a direct copy (4 channels keep their alpha
//   in a Format_ARGB32 picture);
// - no-data pixels painted in noDataColor in a Format_ARGB32 picture.
// Null for an empty matrix, a multi-channel matrix of 8-bit signed or 16-bit
// float depth, and a range count that is neither 1 nor the channel count.
// Keeps no state: safe on any thread; loops run in OpenMP threads.
QImage matToDisplayImage(const cv::Mat &mat, const DisplayParameters &params);

// The picture in opaque Format_RGB32, which QPixmap and the raster paint
// engine take as it is: a Format_RGB888 or Format_Grayscale8 picture is
// converted on several threads, any other is returned unchanged. A pixmap
// made of a 24-megapixel RGB888 picture would otherwise be converted on the
// GUI thread, on one core, for a quarter of a second.
QImage toScreenPicture(const QImage &picture);

// Multi-channel conversions with one range for all channels, or one per
// channel (mins[k], maxs[k]); T is the matrix's element type. A span of 1 or
// less (or NaN) divides by 1. Values below the range show 0, above it 255.
template<typename T>
QImage rangeToRgb32(const cv::Mat &mat, double min, double max, double gamma);
template<typename T>
QImage channelRangesToRgb32(const cv::Mat &mat, const QList<double> &mins, const QList<double> &maxs, double gamma);
