#pragma once

#include <QString>

struct SiemensStarData;

// The record's MTF10 values as the window shows them and key C copies them:
// a measured value with three decimals, and where the record holds its -1
// marker, why there is no value. The marker is no value on screen: read as
// a number, -1.000 passes for a result. The protocol files keep the marker,
// as stored files rely on it.
namespace ResultText {

inline constexpr int Decimals = 3;

// The channel's curve was measured, but does not cross a tenth within the
// frequencies of its rings.
QString notReached();
// The channel has no such value: its MTF, or the polynomial or Gaussian fit
// to it, could not be determined.
QString notMeasured();

// A measured value (SiemensStarData::isMeasured) with Decimals decimals, else
// missing.
QString number(double value, const QString &missing);

// Per channel, R, G, B: where the MTF crosses a tenth, measured between the
// rings, on the polynomial fit, and on the Gaussian fit.
QString mtf10(const SiemensStarData &data, int channel);
QString mtf10Poly(const SiemensStarData &data, int channel);
QString mtf10Gauss(const SiemensStarData &data, int channel);

} // namespace ResultText
