#pragma once

#include <QtGlobal>

// Conversions of computed sample values to integer samples. Clamping happens in
// floating point before the conversion, so that values beyond any integer range
// and NaN (from bad factors or degenerate maps) are defined: NaN gives 0.
namespace SampleRounding {

template<typename Float>
inline quint16 truncTo16(Float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 65535)
        return 65535;
    return quint16(v);
}

// Half away from zero; negative values clamp to 0 anyway.
template<typename Float>
inline quint16 roundTo16(Float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 65535)
        return 65535;
    return quint16(v + Float(0.5));
}

template<typename Float>
inline uchar truncTo8(Float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return uchar(v);
}

template<typename Float>
inline uchar roundTo8(Float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return uchar(v + Float(0.5));
}

} // namespace SampleRounding
