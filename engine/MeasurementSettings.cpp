/*
 * Passes one set of measuring choices to the engine by two routes, a returned options value that
 * also takes in the region size and direct writes into an analyzer's fields; subpx and sleRings
 * travel by both.
 */
#include "engine/MeasurementSettings.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

int MeasurementSettings::ringsInRegion(int roiSize, double ringStep)
{
    if (!SiemensStarAnalyzer::isValidRingStep(ringStep))
        return 0;
    // With roiSize 101 and ringStep 1.5, the half is 50 and 50 / 1.5 = 33.3 gives 33 rings; a
    // negative roiSize ends as 0.
    const double rings = std::floor((roiSize / 2) / ringStep);
    // Capped only so that the conversion stays defined; callers clamp further.
    return rings > 0 ? int(std::min(rings, 1.0e9)) : 0;
}

MeasureOptions MeasurementSettings::measureOptions(int roiSize) const
{
    MeasureOptions options;
    options.ringCount = ringCount;
    // Halved as in ringsInRegion, so both reckon with the same radius.
    options.roiHalf = roiSize / 2;
    options.gsd = float(gsd);
    options.nFactorRule = nFactorRule;
    options.neighbourhood = neighbourhood;
    options.subpx = subpx;
    options.sleRings = sleRings;
    options.referenceMax = referenceMax;
    options.referenceMin = referenceMin;
    return options;
}

void MeasurementSettings::applyTo(SiemensStarAnalyzer &analyzer) const
{
    analyzer.ringStep = ringStep;
    analyzer.gridSize = gridSize();
    analyzer.subpx = subpx;
    analyzer.sleRings = sleRings;
    analyzer.cSLEStep = circleSleStep;
    analyzer.cSLEMax = circleSleMax;
    analyzer.cSLEOffset = circleSleOffset;
    // All three flags are rewritten, so none stays set from earlier settings.
    analyzer.useNearest = interpolation == SiemensStarData::Nearest;
    analyzer.useBilinear = interpolation == SiemensStarData::Bilinear;
    analyzer.useBicubic = interpolation == SiemensStarData::Bicubic;
    analyzer.useHomography = homography;
    analyzer.debugImages = debugImages;
    analyzer.debugFolder = debugFolder;
    if (!debugImageFile.isEmpty())
        analyzer.imageFileInfo = QFileInfo(debugImageFile);
    // The plot maxima live in the record: settings applied before data is set must be applied
    // again to reach it.
    if (analyzer.data) {
        analyzer.data->plotXMax = plotXMax;
        analyzer.data->plotYMax = plotYMax;
    }
}
