#pragma once

#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"

#include <opencv2/core.hpp>

#include <bit>
#include <cmath>
#include <vector>

namespace EngineTest {

inline constexpr double Pi = 3.14159265358979323846;

// The small star the engine tests measure: 240 x 240 pixels, 36 cycles, its
// centre off the pixel centres, rings 1 ... 42 fit inside.
inline KalvorTest::SyntheticStar smallStar(double sR, double sG, double sB)
{
    KalvorTest::SyntheticStar star;
    star.width = 240;
    star.height = 240;
    star.centerX = 120.3;
    star.centerY = 119.7;
    star.cycles = 36;
    star.sigma = {sR, sG, sB};
    return star;
}

// An analyzer with a record and the image, measuring with bicubic sampling at
// the given point as the fixed centre.
inline void setUpAnalyzer(SiemensStarAnalyzer &analyzer, const cv::Mat &rgb)
{
    analyzer.initData();
    analyzer.setImage(QuorImage(rgb, QuorImage::RGB));
    analyzer.fixedRadius = true;
    analyzer.useNearest = false;
    analyzer.useBilinear = false;
    analyzer.useBicubic = true;
}

// Where two lists differ bit for bit, empty when they do not: a NaN equals
// itself, 0 differs from -0.
inline QString bitDifference(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size())
        return QString("%1 values against %2").arg(a.size()).arg(b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::bit_cast<quint64>(a[i]) != std::bit_cast<quint64>(b[i]))
            return QString("entry %1: %2 against %3").arg(i).arg(a[i], 0, 'g', 17).arg(b[i], 0, 'g', 17);
    }
    return {};
}

inline QString bitDifference(const QList<QList<double>> &a, const QList<QList<double>> &b)
{
    if (a.size() != b.size())
        return QString("%1 lists against %2").arg(a.size()).arg(b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QString difference = bitDifference(a[i], b[i]);
        if (!difference.isEmpty())
            return QString("list %1, %2").arg(i).arg(difference);
    }
    return {};
}

inline bool allFinite(const QList<double> &values)
{
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Square-wave modulation of a grating whose sine MTF is the Gaussian of PSF
// sigma s: (4 / pi) (M(f) - M(3f) / 3 + M(5f) / 5 - ...).
inline double squareWaveResponse(double s, double f)
{
    double sum = 0;
    for (int k = 1, sign = 1; k < 200; k += 2, sign = -sign)
        sum += sign * KalvorTest::SyntheticStar::analyticMtf(s, k * f) / k;
    return 4 / Pi * sum;
}

inline double relativeError(double value, double expected)
{
    return std::abs(value / expected - 1);
}

// MTF10 of the degree-5 least-squares polynomial through the analytic MTF at
// the given frequencies and (0, 1), solved by SVD: what the polynomial method
// gives for a perfect measurement (the polynomial itself misses the Gaussian
// by several percent near the crossing for stars of the test size).
inline double polynomialMtf10OfAnalytic(double s, const QList<double> &frequencies)
{
    std::vector<double> x(frequencies.cbegin(), frequencies.cend());
    x.push_back(0);
    const int n = int(x.size());
    cv::Mat V(n, 6, CV_64F);
    cv::Mat y(n, 1, CV_64F);
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < 6; ++k)
            V.at<double>(r, k) = std::pow(x[r], k);
        y.at<double>(r) = r + 1 < n ? KalvorTest::SyntheticStar::analyticMtf(s, x[r]) : 1.0;
    }
    cv::Mat coefficients;
    cv::solve(V, y, coefficients, cv::DECOMP_SVD);
    std::vector<double> p(n, 0.0);
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < 6; ++k)
            p[r] += coefficients.at<double>(k) * std::pow(x[r], k);
    }
    for (int i = n - 2; i >= 0; --i) {
        if (p[i] < 0.1) {
            const double m = (p[i + 1] - p[i]) / (x[i + 1] - x[i]);
            return (0.1 - (p[i] - m * x[i])) / m;
        }
    }
    return -1;
}

} // namespace EngineTest
