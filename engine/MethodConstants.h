#pragma once

// The truncated constants of the measuring method, together. They are not
// slips to be "corrected" to full precision: the method defines its results
// with these digits, and ring positions, frequencies, MTF values and the
// steep-pair test would all move in their last places without them.
namespace MethodConstants {

// pi to six decimals, as the method defines it for the ring geometry (sample k
// of a ring lies at k x SixDigitPi / 1800 radians), for the slanted-edge rays
// given in tenths of a degree and for the PSF sigma 1 / (pi s).
constexpr double SixDigitPi = 3.141592;

// pi to eight decimals, as the method defines it for the ring frequency:
// ring index k has round(cycles) / ((k + 1) x step x EightDigitPi) lines per pixel.
constexpr double EightDigitPi = 3.14159265;

// pi / 4 to six decimals, as the method defines it: the factor of Coltman's
// square-wave to sine conversion.
constexpr double ColtmanFactor = 0.785398;

// 45 and 135 degrees in radians, truncated as the method defines them: both
// lie just below the true angle, so that a pair of lines exactly 45 degrees
// apart counts as steep and one exactly 135 degrees apart does not.
constexpr double SteepAngle45 = 0.785398;
constexpr double SteepAngle135 = 2.35619;

} // namespace MethodConstants
