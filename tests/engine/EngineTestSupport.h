#pragma once

#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"

#include <cmath>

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

} // namespace EngineTest
