/*
 * Chooses a mask template in two steps: noDataMask picks the element type from the depth, then
 * maskOf picks the form from the channel count. An empty matrix coming back means that no rule
 * applied, and noDataMask replaces it.
 */
#include "modules/geoImage/NoDataMask.h"

namespace {

template<typename T>
cv::Mat maskOf(const cv::Mat &mat, const std::vector<double> &values)
{
    switch (mat.channels()) {
    case 1:
        // Reading front() relies on the caller having ruled out an empty list; further values are
        // ignored. The typed header shares the pixels, since the depth already matches.
        return singleChannelNoDataMask<T>(cv::Mat_<T>(mat), noDataValueAs<T>(values.front()));
    case 3:
        return multiChannelNoDataMask<T, 3>(cv::Mat_<cv::Vec<T, 3>>(mat), values);
    case 4:
        return multiChannelNoDataMask<T, 4>(cv::Mat_<cv::Vec<T, 4>>(mat), values);
    default:
        return {};
    }
}

} // namespace

cv::Mat noDataMask(const cv::Mat &mat, const std::vector<double> &values)
{
    cv::Mat mask;
    if (!values.empty()) {
        switch (mat.depth()) {
        case CV_8U:
            mask = maskOf<uchar>(mat, values);
            break;
        case CV_16S:
            mask = maskOf<short>(mat, values);
            break;
        case CV_16U:
            mask = maskOf<ushort>(mat, values);
            break;
        case CV_32S:
            mask = maskOf<int>(mat, values);
            break;
        case CV_32F:
            mask = maskOf<float>(mat, values);
            break;
        case CV_64F:
            mask = maskOf<double>(mat, values);
            break;
        default:
            break;
        }
    }
    // Layouts without a rule mask nothing rather than leaving entries unset.
    if (mask.empty())
        mask = cv::Mat(mat.rows, mat.cols, CV_8U, cv::Scalar(255));
    return mask;
}
