/*
 * Turns OpenCV matrices into QImages that can be shown. matToDisplayImage sends one-channel data
 * through a colour table in singleChannel and everything else through multiChannel, which picks
 * the element type with byDepth and scales samples to bytes in convertChannels; paintNoData then
 * recolours masked pixels as a last step. The exported templates enter convertChannels directly,
 * and toScreenPicture only changes the format of a finished picture. A null QImage is the failure
 * result of the matrix conversions, so it is tested for before a picture is filled or painted. No
 * state outlives a call.
 */
#include "modules/geoImage/DisplayConversion.h"

#include "modules/geoImage/ColorMaps.h"
#include "modules/geoImage/LargePicture.h"
#include "modules/geoImage/NoDataMask.h"

#include <opencv2/imgproc.hpp>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

bool isGammaOne(double gamma)
{
    return qFuzzyCompare(gamma, 1.0);
}

// An OpenCV header over a picture's pixels (no copy).
cv::Mat viewOf(QImage &picture, int type)
{
    // bits() detaches the picture first, so take the view before sharing the picture and use it
    // only while the picture lives. OpenCV writes into these pixels only if size and type match
    // its output; otherwise it would allocate a new matrix and leave the picture unfilled.
    return cv::Mat(picture.height(), picture.width(), type, picture.bits(), size_t(picture.bytesPerLine()));
}

// Raises normalised values to gamma as the method defines it: a gamma that is
// not a whole number raises the magnitude of a negative value (OpenCV's own
// square-root shortcut for 0.5 would give NaN there).
void raiseToGamma(cv::Mat &normalised, double gamma)
{
    if (gamma != std::floor(gamma))
        normalised = cv::abs(normalised);
    cv::pow(normalised, gamma, normalised);
}

QList<QRgb> toColorTable(const std::vector<QRgb> &table)
{
    return QList<QRgb>(table.begin(), table.end());
}

// Single channel: indices into the (possibly overridden) colour table.
QImage singleChannel(const cv::Mat &mat, const Range<double> &range, const DisplayParameters &params)
{
    const double min = range.min, max = range.max;
    const double span = max - min;
    const bool zeroSpan = span == 0.0;
    const int depth = mat.depth();
    const int requested = depth == CV_8U || depth == CV_8S || zeroSpan ? 256 : 1024;
    std::vector<QRgb> table = colorMapRgb(params.colorMap, requested);
    const int n = int(table.size());
    if (n == 0)
        return {};
    if (params.underflowColor != 0xFF000000)
        table.front() = params.underflowColor;
    if (params.overflowColor != 0xFFFFFFFF)
        table.back() = params.overflowColor;

    const int rows = mat.rows, cols = mat.cols;
    if (zeroSpan || n < 257) {
        QImage picture = newLargePicture(cols, rows, QImage::Format_Indexed8);
        if (picture.isNull())
            return {};
        picture.setColorTable(toColorTable(table));
        cv::Mat indices = viewOf(picture, CV_8U);
        // A zero span cannot be divided by, so the range becomes a step: with min = max = 100, a
        // sample of 100 gets index 0 and 101 gets 255.
        if (zeroSpan) {
            cv::Mat source = mat;
            // The assignment above only shares the data; the type differs here, so convertTo gives
            // source a buffer of its own and the caller's matrix stays unchanged.
            if (depth != CV_8U && depth != CV_32F)
                mat.convertTo(source, CV_32F);
            cv::Mat thresholded;
            cv::threshold(source, thresholded, min, 255, cv::THRESH_BINARY);
            thresholded.convertTo(indices, CV_8U);
        } else if (isGammaOne(params.gamma)) {
            // Rounds and saturates: for the range 100 to 355 a sample of 150 gets index 50, 90
            // gets 0 and 400 gets 255.
            mat.convertTo(indices, CV_8U, 255 / span, -min * 255 / span);
        } else {
            cv::Mat normalised;
            mat.convertTo(normalised, CV_32F, 1 / span, -min / span);
            raiseToGamma(normalised, params.gamma);
            normalised.convertTo(indices, CV_8U, 255, 0);
        }
        return picture;
    }

    // Indices into the fine table, computed by OpenCV as for the whole matrix.
    const auto indicesOf = [&](const cv::Mat &values) {
        cv::Mat indices;
        if (isGammaOne(params.gamma)) {
            // For n = 1024 and the range 0 to 4095, sample 2048 gives 2048 * 1023 / 4095 = 511.6,
            // index 512. Samples below the range saturate to 0, but 16 bits leave room above n -
            // 1: 8190 gives 2046, so the lookups must cap the index.
            values.convertTo(indices, CV_16U, (n - 1) / span, -min * (n - 1) / span);
        } else {
            cv::Mat normalised;
            values.convertTo(normalised, CV_32F, 1 / span, -min / span);
            raiseToGamma(normalised, params.gamma);
            normalised.convertTo(indices, CV_16U, n - 1, 0);
        }
        return indices;
    };
    QImage picture = newLargePicture(cols, rows, QImage::Format_ARGB32);
    if (picture.isNull())
        return {};
    // Fetched once before the parallel loops, because bits() may detach; the threads then write to
    // separate rows through a plain pointer.
    uchar *bits = picture.bits();
    const qsizetype bytesPerLine = picture.bytesPerLine();
    if (depth == CV_16U || depth == CV_16S) {
        // Every 16-bit value once through the same chain, then one lookup per
        // pixel: no index matrix of the picture's size.
        const int lowest = depth == CV_16U ? 0 : -32768;
        cv::Mat ramp(1, 65536, CV_32S);
        for (int i = 0; i < 65536; ++i)
            ramp.at<int>(0, i) = i + lowest;
        ramp.convertTo(ramp, depth);
        const cv::Mat rampIndices = indicesOf(ramp);
        std::vector<QRgb> colourOf(65536);
        for (int i = 0; i < 65536; ++i)
            colourOf[size_t(i)] = table[std::min<int>(rampIndices.at<ushort>(0, i), n - 1)];
        // Shifts the base so that a raw sample is the index: for signed data lowest is -32768, so
        // sample -32768 reads entry 0 and sample 0 reads entry 32768.
        const QRgb *lookup = colourOf.data() - lowest;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < rows; ++y) {
            QRgb *out = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
            if (depth == CV_16U) {
                const ushort *in = mat.ptr<ushort>(y);
                for (int x = 0; x < cols; ++x)
                    out[x] = lookup[in[x]];
            } else {
                const short *in = mat.ptr<short>(y);
                for (int x = 0; x < cols; ++x)
                    out[x] = lookup[in[x]];
            }
        }
        return picture;
    }
    const cv::Mat indices = indicesOf(mat);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const ushort *in = indices.ptr<ushort>(y);
        QRgb *out = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
        for (int x = 0; x < cols; ++x)
            out[x] = table[std::min<int>(in[x], n - 1)];
    }
    return picture;
}

// d clamped as the method defines it: above 255 first (NaN passes), then
// "not above 0" (so NaN becomes 0), truncated to its low 8 bits.
inline uint toByte(double d)
{
    if (d > 255)
        d = 255;
    if (!(d > 0))
        d = 0;
    return uint(int(d)) & 0xFF;
}

// One channel's rule from sample to display byte.
struct ChannelRule
{
    double low;
    double factor;
    double gamma;
    bool linear;

    uint operator()(double sample) const
    {
        const double p = sample - low;
        // For low 0 and divisor 510, sample 255 gives 255 * 0.5 = 127.5, shown as 127; with gamma
        // 2 it gives 0.5 squared times 255 = 63.75, shown as 63. A negative p with a fractional
        // gamma makes std::pow return NaN, which toByte turns into 0.
        return toByte(linear ? p * factor : std::pow(p * factor, gamma) * 255);
    }
};

// Samples of 8 and 16 bits take their byte from a table of every possible
// value, built with the same rule, so the pixel loop only looks up.
template<typename T>
constexpr bool hasByteTable = std::is_integral_v<T> && sizeof(T) <= 2;

template<typename T>
std::vector<uchar> byteTable(const ChannelRule &rule)
{
    constexpr int lowest = std::numeric_limits<T>::lowest();
    constexpr int count = int(std::numeric_limits<T>::max()) - lowest + 1;
    std::vector<uchar> table(count);
    for (int i = 0; i < count; ++i)
        table[size_t(i)] = uchar(rule(double(i + lowest)));
    return table;
}

// mins and maxs need an entry for each channel read, that is min(channels, 3) of them. T must be
// the matrix's element type, because the rows are read as T without a check.
template<typename T>
QImage convertChannels(const cv::Mat &mat, const std::vector<double> &mins, const std::vector<double> &maxs,
                       double gamma)
{
    const int rows = mat.rows, cols = mat.cols, channels = mat.channels();
    // Display value j comes from channel j; missing channels repeat the one before.
    int source[3];
    std::vector<ChannelRule> rules;
    for (int j = 0; j < 3; ++j) {
        // Gives channels 0, 0, 0 for a one-channel matrix, 0, 1, 1 for two channels and 0, 1, 2
        // for three or more; a fourth channel is ignored.
        source[j] = std::min(j, channels - 1);
        const int k = source[j];
        const double span = maxs[size_t(k)] - mins[size_t(k)];
        // With min 5 and max 5 the divisor 1 makes sample 6 show 255 and sample 5 show 0. A range
        // of 0 to 0.5 also divides by 1, so 0.5 shows 127 rather than 255.
        const double divisor = span > 1 ? span : 1; // a NaN span divides by 1 too
        const bool linear = isGammaOne(gamma);
        rules.push_back({mins[size_t(k)], linear ? 255 / divisor : 1 / divisor, gamma, linear});
    }
    QImage picture = newLargePicture(cols, rows, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    uchar *bits = picture.bits();
    const qsizetype bytesPerLine = picture.bytesPerLine();

    // if constexpr keeps byteTable from being instantiated for int, float and double, whose values
    // cannot be counted in an int.
    if constexpr (hasByteTable<T>) {
        constexpr int lowest = std::numeric_limits<T>::lowest();
        const std::vector<uchar> tables[3] = {byteTable<T>(rules[0]), byteTable<T>(rules[1]), byteTable<T>(rules[2])};
        const uchar *r = tables[0].data() - lowest, *g = tables[1].data() - lowest, *b = tables[2].data() - lowest;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < rows; ++y) {
            const T *in = mat.ptr<T>(y);
            QRgb *out = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
            for (int x = 0; x < cols; ++x) {
                const T *pixel = in + size_t(x) * channels;
                out[x] = 0xFF000000u | uint(r[pixel[source[0]]]) << 16 | uint(g[pixel[source[1]]]) << 8
                    | b[pixel[source[2]]];
            }
        }
    } else {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < rows; ++y) {
            const T *in = mat.ptr<T>(y);
            QRgb *out = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
            for (int x = 0; x < cols; ++x) {
                const T *pixel = in + size_t(x) * channels;
                out[x] = 0xFF000000u | rules[0](double(pixel[source[0]])) << 16
                    | rules[1](double(pixel[source[1]])) << 8 | rules[2](double(pixel[source[2]]));
            }
        }
    }
    return picture;
}

// Maps the run-time depth to a compile-time type: convert gets a zero value of which only the type
// matters, and the callers recover it with decltype. Depths without a case, CV_8S among them, give
// a null picture.
template<typename F>
QImage byDepth(int depth, F convert)
{
    switch (depth) {
    case CV_8U:
        return convert(uchar());
    case CV_16S:
        return convert(short());
    case CV_16U:
        return convert(ushort());
    case CV_32S:
        return convert(int());
    case CV_32F:
        return convert(float());
    case CV_64F:
        return convert(double());
    default:
        return {};
    }
}

QImage multiChannel(const cv::Mat &mat, const QList<Range<double>> &ranges, double gamma)
{
    const int channels = mat.channels();
    // The exact comparison is enough, since a range slightly off 0 to 255 just takes the general
    // path. That path drops the alpha, so four-channel data keeps it only when all these
    // conditions hold.
    if ((channels == 3 || channels == 4) && isGammaOne(gamma) && mat.depth() == CV_8U && ranges.size() == 1
        && ranges[0].min == 0.0 && ranges[0].max == 255.0) {
        QImage picture =
            newLargePicture(mat.cols, mat.rows, channels == 3 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        if (picture.isNull())
            return {};
        cv::Mat target = viewOf(picture, CV_8UC4);
        cv::cvtColor(mat, target, channels == 3 ? cv::COLOR_RGB2BGRA : cv::COLOR_RGBA2BGRA);
        return picture;
    }
    if (ranges.size() == 1) {
        // Three copies, because convertChannels looks up a range by channel index, which reaches
        // 2.
        const std::vector<double> mins(3, ranges[0].min), maxs(3, ranges[0].max);
        return byDepth(mat.depth(), [&](auto t) { return convertChannels<decltype(t)>(mat, mins, maxs, gamma); });
    }
    if (ranges.size() == channels) {
        std::vector<double> mins, maxs;
        for (const Range<double> &r : ranges) {
            mins.push_back(r.min);
            maxs.push_back(r.max);
        }
        return byDepth(mat.depth(), [&](auto t) { return convertChannels<decltype(t)>(mat, mins, maxs, gamma); });
    }
    return {};
}

// Paints every pixel whose mask entry is 0 in colour, in a Format_ARGB32 copy.
QImage paintNoData(const QImage &picture, const cv::Mat &mask, QRgb colour)
{
    QImage result = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        QRgb *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            if (m[x] == 0)
                out[x] = colour;
    }
    return result;
}

} // namespace

// An empty range list and the default list compare unequal here, although matToDisplayImage
// converts both alike.
bool DisplayParameters::operator==(const DisplayParameters &other) const
{
    return ranges == other.ranges && qFuzzyCompare(gamma, other.gamma) && underflowColor == other.underflowColor
        && overflowColor == other.overflowColor && noDataColor == other.noDataColor && colorMap == other.colorMap
        && (noData.isEmpty() ? other.noData.isEmpty() : noData == other.noData);
}

QImage toScreenPicture(const QImage &picture)
{
    const QImage::Format format = picture.format();
    if (format != QImage::Format_RGB888 && format != QImage::Format_Grayscale8)
        return picture;
    QImage result = newLargePicture(picture.width(), picture.height(), QImage::Format_RGB32);
    if (result.isNull())
        return picture.convertToFormat(QImage::Format_RGB32);
    const bool colour = format == QImage::Format_RGB888;
    // Read only: constBits() does not detach the caller's picture.
    const cv::Mat source(picture.height(), picture.width(), colour ? CV_8UC3 : CV_8UC1,
                         const_cast<uchar *>(picture.constBits()), size_t(picture.bytesPerLine()));
    cv::Mat target = viewOf(result, CV_8UC4);
    // Format_RGB32 is the word 0xFFRRGGBB: bytes B, G, R, 255 in memory.
    cv::cvtColor(source, target, colour ? cv::COLOR_RGB2BGRA : cv::COLOR_GRAY2BGRA);
    return result;
}

QImage matToDisplayImage(const cv::Mat &mat, const DisplayParameters &params)
{
    // The product is taken in 64 bits so that large dimensions cannot overflow int.
    if (mat.empty() || mat.dims != 2 || qint64(mat.rows) * mat.cols == 0)
        return {};
    // Guarantees an entry 0 for the single-channel path and lets multiChannel treat an empty list
    // as one range.
    const QList<Range<double>> ranges = params.ranges.isEmpty() ? DisplayParameters().ranges : params.ranges;

    if (mat.channels() == 1) {
        QImage picture = singleChannel(mat, ranges[0], params);
        if (picture.isNull() || params.noData.isEmpty())
            return picture;
        // As the method defines it: a text that is not a number serves as 0.
        const double value = params.noData.toDouble();
        return paintNoData(picture, noDataMask(mat, {value}), params.noDataColor);
    }

    QImage picture = multiChannel(mat, ranges, params.gamma);
    if (picture.isNull() || params.noData.isEmpty())
        return picture;
    std::vector<double> values;
    // Empty parts are kept so that "5,,7" fails on its middle entry instead of passing as two
    // values. One bad entry turns the painting off for the whole picture.
    for (const QString &part : params.noData.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        bool ok = false;
        values.push_back(part.toDouble(&ok));
        if (!ok)
            return picture;
    }
    return paintNoData(picture, noDataMask(mat, values), params.noDataColor);
}

template<typename T>
QImage rangeToRgb32(const cv::Mat &mat, double min, double max, double gamma)
{
    return convertChannels<T>(mat, std::vector<double>(3, min), std::vector<double>(3, max), gamma);
}

template<typename T>
QImage channelRangesToRgb32(const cv::Mat &mat, const QList<double> &mins, const QList<double> &maxs, double gamma)
{
    // Only channels that are shown need a range: two entries for a two-channel matrix, three for a
    // four-channel one. Shorter lists would be read past their end.
    if (mins.size() < std::min(mat.channels(), 3) || maxs.size() < std::min(mat.channels(), 3))
        return {};
    return convertChannels<T>(mat, std::vector<double>(mins.begin(), mins.end()),
                              std::vector<double>(maxs.begin(), maxs.end()), gamma);
}

// The templates are defined here and not in the header, so other files can link only the element
// types instantiated below; a new type has to be added to this list.
#define KALVOR_DISPLAY_CONVERSIONS(T)                                                                                  \
    template QImage rangeToRgb32<T>(const cv::Mat &, double, double, double);                                          \
    template QImage channelRangesToRgb32<T>(const cv::Mat &, const QList<double> &, const QList<double> &, double);
KALVOR_DISPLAY_CONVERSIONS(uchar)
KALVOR_DISPLAY_CONVERSIONS(short)
KALVOR_DISPLAY_CONVERSIONS(ushort)
KALVOR_DISPLAY_CONVERSIONS(int)
KALVOR_DISPLAY_CONVERSIONS(float)
KALVOR_DISPLAY_CONVERSIONS(double)
#undef KALVOR_DISPLAY_CONVERSIONS
