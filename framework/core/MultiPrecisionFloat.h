#pragma once

#include <QMetaType>
#include <QString>

class QDataStream;

// A double that remembers how precisely it was written, so that a number read
// from text is written back with the same digits. For fixed notation
// `decimals` counts the digits after the point, for scientific notation the
// significant digits of the mantissa; -1 means no precision and no text form.
class MultiPrecisionFloat
{
public:
    MultiPrecisionFloat();
    // With trimTrailingZeros, trailing fraction zeros of the fixed text form are
    // dropped and the value is rounded to the digits that remain.
    MultiPrecisionFloat(double value, int decimals, bool trimTrailingZeros = false);

    // Text that is no number gives an invalid number (decimals -1).
    static MultiPrecisionFloat fromString(const QString &text);
    // Empty for an invalid number.
    QString toString() const;

    double value() const { return m_value; }
    int decimals() const { return m_decimals; }
    bool isScientific() const { return m_scientific; }
    bool isValid() const { return m_decimals >= 0; }

    // Equal when the precisions match and the values differ by less than half a
    // unit of the last decimal; two invalid numbers are always equal.
    bool operator==(const MultiPrecisionFloat &other) const;
    bool operator!=(const MultiPrecisionFloat &other) const { return !(*this == other); }

    bool operator<(double other) const { return m_value < other; }
    bool operator>(double other) const { return m_value > other; }

private:
    double m_value = 0.0;
    int m_decimals = -1;
    bool m_scientific = false;
};

inline bool operator<(double left, const MultiPrecisionFloat &right)
{
    return left < right.value();
}
inline bool operator>(double left, const MultiPrecisionFloat &right)
{
    return left > right.value();
}

// Value and decimals only: a number read back is always in fixed notation. A
// failed read leaves the target unchanged.
QDataStream &operator<<(QDataStream &stream, const MultiPrecisionFloat &number);
QDataStream &operator>>(QDataStream &stream, MultiPrecisionFloat &number);

Q_DECLARE_METATYPE(MultiPrecisionFloat)
