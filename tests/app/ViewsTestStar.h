#pragma once

// A measured synthetic star for the tests of the overlays, plots and
// surfaces: the engine run directly, as the main window drives it, on the
// closed-form blurred star.

#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"

#include <QtTest>

namespace ViewsTest {

constexpr double StarCenterX = 120.3;
constexpr double StarCenterY = 119.7;
constexpr int StarCycles = 36;

inline KalvorTest::SyntheticStar star()
{
    KalvorTest::SyntheticStar s;
    s.width = 240;
    s.height = 240;
    s.centerX = StarCenterX;
    s.centerY = StarCenterY;
    s.cycles = StarCycles;
    s.sigma = {1.5, 1.75, 2.0};
    return s;
}

// Measures at the true centre with ringCount rings of step 1, bilinear, the
// outermost ring as the n-factor, as a Ctrl+click with that ring count does.
inline bool measure(SiemensStarAnalyzer &analyzer, int ringCount = 42, int neighbourhood = 0, int subpx = 5)
{
    static const cv::Mat rgb = star().render();
    analyzer.initData();
    analyzer.setImage(QuorImage(rgb, QuorImage::RGB));
    analyzer.fixedRadius = true;
    MeasureOptions options;
    options.ringCount = ringCount;
    options.roiHalf = ringCount;
    options.neighbourhood = neighbourhood;
    options.subpx = subpx;
    options.sleRings = 5;
    const MeasureStatus status = analyzer.measureAt(QPointF(StarCenterX, StarCenterY), options);
    return status == MeasureStatus::Measured;
}

} // namespace ViewsTest
