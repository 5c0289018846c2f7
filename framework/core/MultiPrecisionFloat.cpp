/*
 * Keeps a double together with the precision of its text, so that parsing and printing agree.
 * Parsing derives digit count and notation from the text, and printing picks its format from these
 * two. The trimming constructor goes through both: it prints, cuts zeros and parses again.
 * Converters registered during static initialisation give QVariant the same conversions to and
 * from double and QString.
 */
#include "framework/core/MultiPrecisionFloat.h"

#include <QDataStream>
#include <QLocale>

#include <cmath>

namespace {

// Registered before main so that variant-only code (settings editor, QSettings
// round trips) can convert the type; living in this file, the registration is
// linked in with every user of the class.
const int metaTypeId = qRegisterMetaType<MultiPrecisionFloat>("MultiPrecisionFloat");
const bool toDoubleRegistered = QMetaType::registerConverter<MultiPrecisionFloat, double>(
    [](const MultiPrecisionFloat &number) { return number.value(); });
const bool fromDoubleRegistered = QMetaType::registerConverter<double, MultiPrecisionFloat>(
    [](double value) { return MultiPrecisionFloat(value, 16, false); });
const bool fromStringRegistered = QMetaType::registerConverter<QString, MultiPrecisionFloat>(
    [](const QString &text) { return MultiPrecisionFloat::fromString(text); });
const bool toStringRegistered = QMetaType::registerConverter<MultiPrecisionFloat, QString>(
    [](const MultiPrecisionFloat &number) { return number.toString(); });

} // namespace

MultiPrecisionFloat::MultiPrecisionFloat() = default;

MultiPrecisionFloat::MultiPrecisionFloat(double value, int decimals, bool trimTrailingZeros)
    : m_value(value)
    , m_decimals(decimals)
{
    // An invalid number has no text form to trim.
    if (!trimTrailingZeros || decimals < 0)
        return;
    // 1.500 with 3 decimals prints as "1.500", is cut to "1.5" and comes back with 1 decimal;
    // 2.000 is cut to "2." and comes back with 0. Without a point the zeros belong to the integer
    // and must stay.
    QString text = toString();
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
    }
    *this = fromString(text);
}

MultiPrecisionFloat MultiPrecisionFloat::fromString(const QString &text)
{
    MultiPrecisionFloat number;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return number;
    number.m_value = value;
    const qsizetype exponent = text.indexOf(u'e', 0, Qt::CaseInsensitive);
    number.m_scientific = exponent >= 0;
    // In "-1.50e3" the e is at index 5, and taking off sign and point leaves 3 significant digits.
    // "-1.50" has 5 characters with the point at index 2, which leaves 2 decimals.
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        number.m_decimals = 0;
    else if (number.m_scientific)
        // Mantissa characters without the point and the minus sign.
        number.m_decimals = int(exponent - (text.startsWith(u'-') ? 2 : 1));
    else
        number.m_decimals = int(text.size() - point - 1);
    return number;
}

QString MultiPrecisionFloat::toString() const
{
    if (m_decimals < 0)
        return QString();
    if (m_scientific) {
        QLocale locale(QLocale::C);
        // By default 'g' drops trailing zeros: 1.50e10 with 3 digits would print as 1.5e+10 and
        // lose a digit when parsed again.
        locale.setNumberOptions(locale.numberOptions() | QLocale::IncludeTrailingZeroesAfterDot);
        return locale.toString(m_value, 'g', m_decimals);
    }
    return QStringLiteral("%1").arg(m_value, 0, 'f', m_decimals, u' ');
}

bool MultiPrecisionFloat::operator==(const MultiPrecisionFloat &other) const
{
    if (m_decimals != other.m_decimals)
        return false;
    if (m_decimals < 0)
        return true;
    // With 2 decimals the limit is 0.005, so 1.234 equals 1.238 but not 1.240. The notation is not
    // compared.
    return std::fabs(m_value - other.m_value) < 0.5 / std::pow(10.0, m_decimals);
}

QDataStream &operator<<(QDataStream &stream, const MultiPrecisionFloat &number)
{
    return stream << number.value() << qint32(number.decimals());
}

QDataStream &operator>>(QDataStream &stream, MultiPrecisionFloat &number)
{
    double value = 0.0;
    qint32 decimals = -1;
    stream >> value >> decimals;
    if (stream.status() == QDataStream::Ok)
        number = MultiPrecisionFloat(value, decimals, false);
    return stream;
}
