#pragma once

#include "engine/SiemensStarAnalyzer.h"
#include "engine/SiemensStarData.h"

#include <QString>

#include <array>

// What one measurement is asked to do, as one value: the window's controls
// build it, the batch and the development tools build it from their own
// options, and all of them hand it to the engine the same way, so that a
// click, a batch line and a tool run on the same file and centre measure
// alike. The start values are those of the window's controls.
struct MeasurementSettings
{
    int ringCount = 42;
    double ringStep = 1.0;
    // The centre scan's grid is 2 x neighbourhood + 1 pixels on a side, each
    // pixel divided into subpx steps.
    int neighbourhood = 1;
    int subpx = 5;
    int sleRings = 5;
    // Circular slanted edge: angle step, largest angle and start angle, degrees.
    double circleSleStep = 1.0;
    int circleSleMax = 10;
    int circleSleOffset = 180;
    SiemensStarData::Interpolation interpolation = SiemensStarData::Bilinear;
    bool homography = false;
    NFactorRule nFactorRule = NFactorRule::OutermostRing;
    // R, G, B levels of NFactorRule::ReferenceLevels.
    std::array<double, 3> referenceMax{65535, 0, 0};
    std::array<double, 3> referenceMin{0, 0, 0};
    double gsd = 50.0;
    double plotXMax = 1.2;
    double plotYMax = 1.2;
    // Pictures of the star finding's line segments (a batch's debug output),
    // written into debugFolder and named after debugImageFile, or after the
    // file opened when that is empty.
    bool debugImages = false;
    QString debugFolder;
    QString debugImageFile;

    int gridSize() const { return 2 * neighbourhood + 1; }

    // Rings of ringStep that fit into half a region of interest of roiSize
    // pixels (integer half, then the quotient truncated); 0 for an unusable
    // step.
    static int ringsInRegion(int roiSize, double ringStep);

    // What measureAt needs, for a region of interest roiSize pixels across.
    MeasureOptions measureOptions(int roiSize) const;

    // The engine's fields that these settings own: ring step, scan grid, SLE
    // rings, circular-edge angles, interpolation, homography, the debug
    // pictures and, with a record, the plot maxima. The ring count is the measurement's to set.
    void applyTo(SiemensStarAnalyzer &analyzer) const;

    bool operator==(const MeasurementSettings &other) const = default;
};
