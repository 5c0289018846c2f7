/*
 * Moves a window of rings and an edge selection, both held in the analyzer. The two plot entry
 * points turn a direction into a ring step through one shared helper. Previous and Next rely on
 * the window's ends as the step before left them, while Refresh rebuilds the ends from the shown
 * ring. Walking the edge changes only indices and flags; selectEdgeAngles() has to follow to turn
 * them into angles.
 */
#include "app/PlotNavigation.h"

#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/Logger.h"

namespace PlotNavigation {

int stepRing(SiemensStarAnalyzer &a, RingStep step)
{
    switch (step) {
    case RingStep::Refresh:
        // The neighbours are clamped to the rings that exist: of 10 rings, ring 5 gives the window
        // 4 to 6, ring 1 gives 1 to 2 and ring 10 gives 9 to 10.
        a.plotRingFirst = a.plotRing - 1 > 0 ? a.plotRing - 1 : 1;
        a.plotRingLast = a.plotRing + 1 > 0 && a.plotRing + 1 < a.ringCount ? a.plotRing + 1 : a.ringCount;
        return a.plotRing;
    case RingStep::Previous:
        if (a.plotRingFirst - 1 > 0) {
            a.plotRing = a.plotRingFirst;
            a.plotRingLast = a.plotRingFirst + 1;
            const int shown = a.plotRingFirst;
            a.plotRingFirst = a.plotRingFirst - 1;
            return shown;
        }
        a.plotRingFirst = 1;
        a.plotRing = 1;
        a.plotRingLast = 2;
        return 1;
    case RingStep::Next: {
        const int previous = a.plotRing;
        a.plotRing = a.plotRingLast;
        // The test uses the ring before the move: of 10 rings, 8 steps to 9 and opens the window
        // to 10, while 9 fails the test and gets the fixed end position below.
        if (previous + 1 < a.ringCount) {
            a.plotRingFirst = a.plotRingLast - 1;
            const int shown = a.plotRingLast;
            a.plotRingLast = a.plotRingLast + 1;
            return shown;
        }
        a.plotRingFirst = a.ringCount - 1;
        a.plotRingLast = a.ringCount;
        // The ring shown is the last one, also when the window stood elsewhere.
        a.plotRing = a.ringCount;
        return a.ringCount;
    }
    }
    return a.plotRing;
}

namespace {

int stepRingSideways(SiemensStarAnalyzer &analyzer, Direction direction)
{
    switch (direction) {
    case Direction::Down:
    case Direction::Left:
        return stepRing(analyzer, RingStep::Previous);
    case Direction::Up:
    case Direction::Right:
        return stepRing(analyzer, RingStep::Next);
    case Direction::Same:
        break;
    }
    return stepRing(analyzer, RingStep::Refresh);
}

} // namespace

int stepRingPlot(SiemensStarAnalyzer &analyzer, Direction direction)
{
    const bool sideways = direction == Direction::Left || direction == Direction::Right;
    return stepRingSideways(analyzer, sideways ? Direction::Same : direction);
}

int stepEdgePlot(SiemensStarAnalyzer &analyzer, Direction direction)
{
    if (direction == Direction::Down || direction == Direction::Up) {
        stepEdge(analyzer, direction == Direction::Up);
        return analyzer.plotRing;
    }
    return stepRingSideways(analyzer, direction);
}

// The engine's sleOnMax marks that the next forward step moves the minimum
// index, sleOnMin that the next backward step does.
void stepEdge(SiemensStarAnalyzer &a, bool forward)
{
    if (!a.data)
        return;
    // Signed sizes make the last index of an empty list -1, so a forward step from index 0 is
    // refused.
    const qsizetype maxima = a.data->baseMaxima.size();
    const qsizetype minima = a.data->baseMinima.size();
    if (forward) {
        if (a.sleOnMax) {
            if (a.sleMinIndex < minima - 1) {
                ++a.sleMinIndex;
                a.sleOnMax = false;
                a.sleOnMin = true;
            }
        } else if (a.sleMaxIndex < maxima - 1) {
            ++a.sleMaxIndex;
            a.sleOnMax = true;
            a.sleOnMin = false;
        }
        return;
    }
    // Mirrors the forward step: from maximum 0 and minimum 0 with sleOnMax set, forward goes to
    // minimum 1, and backward returns to minimum 0 with sleOnMax set again.
    if (a.sleOnMin) {
        if (a.sleMinIndex > 0) {
            --a.sleMinIndex;
            a.sleOnMax = true;
            a.sleOnMin = false;
        }
    } else if (a.sleMaxIndex > 0) {
        --a.sleMaxIndex;
        a.sleOnMax = false;
        a.sleOnMin = true;
    }
}

bool selectEdgeAngles(SiemensStarAnalyzer &a)
{
    if (!a.data)
        return false;
    const QList<double> &maxima = a.data->baseMaxima;
    const QList<double> &minima = a.data->baseMinima;
    // slePlotIndex shifts both selections alike: 1 with a sleMaxIndex of 2 names position 3.
    // stepEdge() bounds the indices without this shift, so the range has to be tested again here.
    const qsizetype maxIndex = qsizetype(a.slePlotIndex) + a.sleMaxIndex;
    const qsizetype minIndex = qsizetype(a.slePlotIndex) + a.sleMinIndex;
    // The peak search reports "no extrema" as the single position -1.
    if (maxIndex < 0 || minIndex < 0 || maxIndex >= maxima.size() || minIndex >= minima.size()
        || maxima.at(maxIndex) < 0 || minima.at(minIndex) < 0) {
        LogStream(Log::Warning) << "Slanted edge: the base wave has no extremum" << maxIndex << "/" << minIndex
                                << "to select an edge from; nothing is evaluated";
        return false;
    }
    a.sleAngle1 = maxima.at(maxIndex);
    a.sleAngle2 = minima.at(minIndex);
    return true;
}

} // namespace PlotNavigation
