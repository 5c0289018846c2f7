#pragma once

#include <QDataStream>
#include <QDebug>
#include <QtNumeric>

#include <type_traits>

// A closed interval. A min above max means "not set".
template<typename T>
struct Range
{
    T min{};
    T max{};
};

// Floating-point bounds compare fuzzily with an offset of 1, so that bounds at
// or near 0 compare sensibly (0 and 1e-13 are equal).
template<typename T>
bool operator==(const Range<T> &a, const Range<T> &b)
{
    if constexpr (std::is_floating_point_v<T>)
        return qFuzzyCompare(a.min + 1, b.min + 1) && qFuzzyCompare(a.max + 1, b.max + 1);
    else
        return a.min == b.min && a.max == b.max;
}

template<typename T>
bool operator!=(const Range<T> &a, const Range<T> &b)
{
    return !(a == b);
}

template<typename T>
QDataStream &operator<<(QDataStream &out, const Range<T> &r)
{
    return out << r.min << r.max;
}

template<typename T>
QDataStream &operator>>(QDataStream &in, Range<T> &r)
{
    return in >> r.min >> r.max;
}

template<typename T>
QDebug operator<<(QDebug debug, const Range<T> &r)
{
    debug << "Range[" << r.min << ";" << r.max << "]";
    return debug;
}
