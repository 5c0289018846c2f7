#pragma once

#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarLines.h"

#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

// Star finding timed against its floor, the line-segment detector alone on
// the same 8-bit picture at full and at half size (large images are searched
// at half size first): medians of several runs, in milliseconds. Beside the
// time, the page faults of the process during star finding (fresh memory
// touched), which a loaded machine does not change.
struct StarFindingTiming
{
    bool found = false;
    double findMs = -1;
    double findPageFaults = -1;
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
    const auto pageFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_minflt + usage.ru_majflt);
    };
    std::vector<double> find, faults, detector, halfSizeDetector;
    for (int i = 0; i < std::max(1, repeat); ++i) {
        QElapsedTimer timer;
        const double faultsBefore = pageFaults();
        timer.start();
        timing.found = analyzer.findStar();
        find.push_back(timer.nsecsElapsed() / 1e6);
        faults.push_back(pageFaults() - faultsBefore);
        timer.restart();
        StarLines::detectSegments(analyzer.image8);
        detector.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        StarLines::detectSegmentsAtHalfSize(analyzer.image8);
        halfSizeDetector.push_back(timer.nsecsElapsed() / 1e6);
    }
    timing.findMs = median(find);
    timing.findPageFaults = median(faults);
    timing.detectorMs = median(detector);
    timing.halfSizeDetectorMs = median(halfSizeDetector);
    return timing;
}
