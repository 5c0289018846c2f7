#pragma once

#include <QtGlobal>

#include <algorithm>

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

template<typename Float>
inline quint16 truncTo16(Float v)
{
    return quint16(clamped(v, Float(65535)));
}

// Half away from zero; negative values clamp to 0 anyway.
template<typename Float>
inline quint16 roundTo16(Float v)
{
    return quint16(clamped(v, Float(65535)) + Float(0.5));
}

template<typename Float>
inline uchar truncTo8(Float v)
{
    return uchar(clamped(v, Float(255)));
}

template<typename Float>
inline uchar roundTo8(Float v)
{
    return uchar(clamped(v, Float(255)) + Float(0.5));
}

} // namespace SampleRounding
