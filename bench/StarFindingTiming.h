#pragma once

#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarLines.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// Star finding timed against its floor, the line-segment detector alone on
// the same 8-bit picture at full and at half size (large images are searched
// at half size first): medians of several runs, in milliseconds.
struct StarFindingTiming
{
    bool found = false;
    double findMs = -1;
    double detectorMs = -1;
    double halfSizeDetectorMs = -1;
};

inline StarFindingTiming timeStarFinding(SiemensStarAnalyzer &analyzer, int repeat)
{
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    StarFindingTiming timing;
    std::vector<double> find, detector, halfSizeDetector;
    for (int i = 0; i < std::max(1, repeat); ++i) {
        QElapsedTimer timer;
        timer.start();
        timing.found = analyzer.findStar();
        find.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        StarLines::detectSegments(analyzer.image8);
        detector.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        StarLines::detectSegmentsAtHalfSize(analyzer.image8);
        halfSizeDetector.push_back(timer.nsecsElapsed() / 1e6);
    }
    timing.findMs = median(find);
    timing.detectorMs = median(detector);
    timing.halfSizeDetectorMs = median(halfSizeDetector);
    return timing;
}
