#pragma once

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

// Which pixels of a matrix carry the no-data value: an 8-bit mask of the
// matrix's size, 255 for an ordinary pixel and 0 for a no-data pixel. One value
// for a single-channel matrix (float pixels that are NaN count as no-data too);
// one value per channel for 3 or 4 channels, where a pixel is no-data only when
// every channel matches (a NaN never matches). Supported depths: 8-bit
// unsigned, 16-bit signed and unsigned, 32-bit signed, 32 and 64-bit float.
// Every other layout (2 or more than 4 channels, 8-bit signed, 16-bit float),
// an empty value list and a value count other than the channel count of a
// multi-channel matrix give an all-255 mask: nothing is no-data. The input is
// only read; rows run in OpenMP threads.
cv::Mat noDataMask(const cv::Mat &mat, const std::vector<double> &values);

// A no-data value converted to the element type T: integers round half away
// from zero and clamp to T's range; NaN and values beyond 64-bit integers give
// T's lowest value. So 3.5 matches the byte 4 and -1 matches 0 in an unsigned
// matrix.
template<typename T>
T noDataValueAs(double value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(value);
    } else {
        constexpr double lowest64 = -9223372036854775808.0; // -2^63
        if (std::isnan(value) || value < lowest64 || value >= -lowest64)
            return std::numeric_limits<T>::lowest();
        const long long rounded = std::llround(value);
        if (rounded < static_cast<long long>(std::numeric_limits<T>::lowest()))
            return std::numeric_limits<T>::lowest();
        if (rounded > static_cast<long long>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return T(rounded);
    }
}

template<typename T>
cv::Mat singleChannelNoDataMask(const cv::Mat_<T> &mat, T value)
{
    cv::Mat mask(mat.rows, mat.cols, CV_8U);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < mat.rows; ++y) {
        const T *in = mat[y];
        uchar *out = mask.ptr<uchar>(y);
        for (int x = 0; x < mat.cols; ++x) {
            bool isNoData = in[x] == value;
            if constexpr (std::is_floating_point_v<T>)
                isNoData = isNoData || std::isnan(in[x]);
            out[x] = isNoData ? 0 : 255;
        }
    }
    return mask;
}

template<typename T, int N>
cv::Mat multiChannelNoDataMask(const cv::Mat_<cv::Vec<T, N>> &mat, const std::vector<double> &values)
{
    static_assert(N == 3 || N == 4);
    cv::Mat mask(mat.rows, mat.cols, CV_8U, cv::Scalar(255));
    if (values.size() != size_t(N))
        return mask;
    cv::Vec<T, N> noData;
    for (int k = 0; k < N; ++k)
        noData[k] = noDataValueAs<T>(values[size_t(k)]);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < mat.rows; ++y) {
        const cv::Vec<T, N> *in = mat[y];
        uchar *out = mask.ptr<uchar>(y);
        for (int x = 0; x < mat.cols; ++x) {
            int k = 0;
            while (k < N && in[x][k] == noData[k])
                ++k;
            if (k == N)
                out[x] = 0;
        }
    }
    return mask;
}
