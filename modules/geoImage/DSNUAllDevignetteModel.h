#pragma once

#include "framework/core/ClassWithProperties.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <limits>

// Radiometric correction of camera frames with one dark offset for all
// channels and one radial devignetting polynomial (the kind
// NamedEnum::RadiometricCorrectionType_DsnuAllDevignette): each sample loses
// the offset and is multiplied by dsnuFactor / V, V being the fall-off of
// RadialVignetting.h at the pixel.
//
// A model with any coefficient unset corrects nothing; a new model has all
// three unset, offset 0, factor 1 and the centre in the middle.
//
// The correction maps are built on first use and kept in two process-wide
// caches (16-bit and 8-bit), keyed by the model and everything else the map
// depends on: size, and for 16-bit samples the Bayer format and channel gains.
// Each cache keeps the last few maps (oldest dropped first). correct and
// correctImage may be called from any thread at once.
class DSNUAllDevignetteModel : public ClassWithProperties
{
public:
    // The largest finite double marks a coefficient as unset.
    static constexpr double Unset = std::numeric_limits<double>::max();

    int dsnuOffset = 0;                  // in 16-bit sample units; "DSNU offset"
    double dsnuFactor = 1;               // overall gain; "DSNU factor"
    QPointF radiometricCenterNormalized; // (0, 0) middle, +-1 edges; "RadiometricCenterNormalized"
    double a = Unset;                    // coefficient of r^2; "a"
    double b = Unset;                    // coefficient of r^4; "b"
    double c = Unset;                    // coefficient of r^6; "c"

    // "DSNU offset", "DSNU factor", "RadiometricCenterNormalized", "a", "b", "c".
    PropertyList properties() const override;
    // Offset, factor and centre take the list's values or 0, 1 and (0, 0).
    // A coefficient takes its key's value; without it the mean of its four
    // per-channel keys ("G1 a", "R a", "B a", "G2 a" for a) when all four are
    // there; otherwise it stays. Always true.
    bool setProperties(const PropertyList &list) override;

    // All three coefficients set.
    bool isActive() const;

    // Corrects, in place, the samples of region (a null region: the whole map)
    // of a frame of mapSize pixels, one sample per pixel, row-major with the
    // region's width. For the Bayer formats 0 (rows G R / B G) and 1 (B G / G R)
    // of the working image, each pixel's gain is also multiplied by the gain of
    // its colour. Grey and unknown format codes take no channel gains; the
    // multi-channel formats 3 and 4 are refused with a warning. An inactive
    // model, a region outside the map or a 1 x 1 map change nothing.
    void correct(quint16 *samples, QSize mapSize, QRect region, double gainR, double gainG, double gainB,
                 int format) const;

    // Corrects an 8-bit picture in place (RadiometricCorrectionMap8::apply
    // rules, factors in R, G, B order): the picture shows region (a null
    // region: the whole map) of a frame of mapSize pixels (empty: the
    // picture's size), and must be as large as the region.
    void correctImage(QImage &image, QSize mapSize, QRect region, double factorR, double factorG, double factorB) const;
};

// Offsets exactly equal, factor and coefficients fuzzy-equal, centres equal.
bool operator==(const DSNUAllDevignetteModel &x, const DSNUAllDevignetteModel &y);
inline bool operator!=(const DSNUAllDevignetteModel &x, const DSNUAllDevignetteModel &y)
{
    return !(x == y);
}
// Combines all seven values; only identical parameters hash alike.
size_t qHash(const DSNUAllDevignetteModel &model, size_t seed = 0);
