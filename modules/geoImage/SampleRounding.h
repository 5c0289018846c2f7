#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>

// Conversions of computed sample values to integer samples. Clamping happens in
// floating point before the conversion, so that values beyond any integer range
// and NaN (from bad factors or degenerate maps) are defined: NaN gives 0.
namespace SampleRounding {

// Clamped to 0..limit; NaN gives 0. Written with min and max so that loops
// over many samples vectorise.
template<typename Float>
inline Float clamped(Float v, Float limit)
{
    return std::min(std::max(Float(0), v), limit);
}

// Truncated toward zero, or rounded half away from zero (negative values clamp
// to 0 anyway), into the range of the unsigned integer type.
template<typename Int, typename Float>
inline Int truncated(Float v)
{
    return Int(clamped(v, Float(std::numeric_limits<Int>::max())));
}

template<typename Int, typename Float>
inline Int rounded(Float v)
{
    return Int(clamped(v, Float(std::numeric_limits<Int>::max())) + Float(0.5));
}

template<typename Float>
inline quint16 truncTo16(Float v)
{
    return truncated<quint16>(v);
}

template<typename Float>
inline quint16 roundTo16(Float v)
{
    return rounded<quint16>(v);
}

template<typename Float>
inline uchar truncTo8(Float v)
{
    return truncated<uchar>(v);
}

} // namespace SampleRounding
