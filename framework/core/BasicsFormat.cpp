/*
 * Turns numbers, sizes, times, coordinates and bytes into display text, and parses some of it
 * back. Many public functions only choose a unit, pattern or range and leave the work to the
 * helpers at the top: byte and bit sizes share one unit search, hexadecimal and base 36 share one
 * digit grouping, and both checksums share one range check. No call depends on an earlier one. The
 * only state kept between calls is a handful of function-local statics, built on first use and
 * constant afterwards.
 */
#include "framework/core/BasicsFormat.h"

#include <QHash>
#include <QLocale>
#include <QMetaType>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// Recurses only into values whose type is exactly QVariantMap. Any other value goes through
// QVariant::toString(), so a type without a text conversion leaves nothing after the colon. The
// caller's stream is shared by all levels, which keeps nested lines directly below their key.
void writePretty(const QVariantMap &map, int indentation, QTextStream &out)
{
    const QString indent(indentation, QLatin1Char(' '));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out << indent << it.key() << ": ";
        if (it.value().metaType() == QMetaType::fromType<QVariantMap>()) {
            out << "\n";
            writePretty(it.value().toMap(), indentation + 4, out);
        } else {
            out << it.value().toString() << "\n";
        }
    }
}

// The counting works on 128 bits so that bit counts of the largest byte
// counts (up to 2^67) come out right.
using SizeCount = unsigned __int128;

// Divides by 1024 until less than 1024 whole units remain or TB is reached, so sizes beyond that
// stay in TB. For 1536 the loop runs once: unit 1, divisor 1024, whole part 1, remainder 512,
// hence 1.5 and "1.5 kB".
QString sizeText(SizeCount count, bool dropZeroDecimal)
{
    static const char *const units[] = {"%1 B", "%1 kB", "%1 MB", "%1 GB", "%1 TB"};
    int unit = 0;
    SizeCount divisor = 1;
    if (count >= 1024) {
        do {
            ++unit;
            divisor *= 1024;
        } while (count / divisor >= 1024 && unit < 4);
    }
    // Whole part and remainder separately: a double of the whole count would
    // lose the low bits of large counts.
    const double value = double(count / divisor) + double(count % divisor) / double(divisor);
    QString text = QString::fromLatin1(units[unit]).arg(value, 0, 'f', 1);
    // With one decimal a ".0" can only stand at the end of the number, so removing the text cannot
    // touch other digits: "10.0 kB" becomes "10 kB".
    if (dropZeroDecimal)
        text.remove(QStringLiteral(".0"));
    return text;
}

// Text of a value and a unit pattern, with a fixed number of decimals or,
// for decimals < 0, rounded half away from zero to a whole number.
QString unitText(const char *pattern, double value, int decimals)
{
    // Negative decimals ask for std::round, which takes 2.5 to 3; the value is then whole and
    // printing it with no decimals changes nothing more.
    if (decimals < 0)
        return QString::fromLatin1(pattern).arg(std::round(value), 0, 'f', 0);
    return QString::fromLatin1(pattern).arg(value, 0, 'f', decimals);
}

// The argument must lie within one day. Callers pass a remainder of 86400000, which also
// guarantees that the cast to int loses nothing.
QTime timeOfDay(qint64 milliseconds)
{
    return QTime::fromMSecsSinceStartOfDay(int(milliseconds));
}

// Splits the absolute value into degrees, minutes and seconds, so the sign survives only in the
// closing letter; zero takes the positive one. The value must be finite, which latLonText() checks
// beforehand.
QString coordinateText(const char *prefix, double value, char positive, char negative)
{
    const double v = std::abs(value);
    double degrees = std::trunc(v);
    const double minutesExact = (v - degrees) * 60.0;
    double minutes = std::trunc(minutesExact);
    double seconds = (minutesExact - minutes) * 60.0;
    // Seconds just below 60 would be shown as 60.000 after rounding to three
    // decimals; carry them into the minutes (and degrees) instead.
    if (std::round(seconds * 1000.0) >= 60000.0) {
        // Example: 12.9999999999 splits into 12 degrees, 59 minutes and about 59.9999996 seconds.
        // The seconds round to 60.000, so they become 0, the minutes reach 60 and become 0 too,
        // and 13 degrees are shown.
        seconds = 0.0;
        minutes += 1.0;
        if (minutes >= 60.0) {
            minutes = 0.0;
            degrees += 1.0;
        }
    }
    // The seconds are padded with zeros to seven characters including the point, so 5.25 is
    // written as 005.250.
    return QString::fromLatin1(prefix) + QString::number(degrees, 'f', 0) + QChar(0x00B0)
        + QString::number(minutes, 'f', 0) + QLatin1Char('\'')
        + QStringLiteral("%1").arg(seconds, 7, 'f', 3, QLatin1Char('0')) + QLatin1Char('"')
        + QLatin1Char(value >= 0 ? positive : negative);
}

const QLocale &englishLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The width counts digits, not the blanks added later, and a longer number is never shortened.
QString groupDigits(QString digits, int width)
{
    digits = digits.toUpper().rightJustified(width, QLatin1Char('0'));
    // Working from the right keeps the positions still to come valid, because each insertion
    // shifts only what lies behind it. Stopping at 0 avoids a leading blank: eight digits get one
    // blank at position 4, four digits get none.
    for (qsizetype pos = digits.size() - 4; pos > 0; pos -= 4)
        digits.insert(pos, QLatin1Char(' '));
    return digits;
}

// The bytes [start, start + count) of data, cut at its end; empty when start
// lies outside.
QByteArrayView byteRange(const QByteArray &data, int start, int count)
{
    // A start equal to the size is allowed and gives an empty range. The view returned borrows the
    // bytes, so data must outlive it.
    if (start < 0 || start > data.size())
        return {};
    // The sum is formed in 64 bits because start + count may exceed an int. With 10 bytes, start 8
    // and count 5, the end is 13, gets cut to 10, and two bytes remain.
    qint64 end = count < 0 ? data.size() : qint64(start) + count;
    if (end > data.size())
        end = data.size();
    return QByteArrayView(data).sliced(start, qsizetype(end - start));
}

// Number parsing must not depend on the process locale (a German locale
// would otherwise read "1.5" as 1).
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

namespace Basics {

QString toPrettyString(const QVariantMap &map)
{
    QString result;
    QTextStream out(&result);
    writePretty(map, 0, out);
    out.flush();
    return result;
}

QString byteSizeText(quint64 bytes, bool dropZeroDecimal)
{
    return sizeText(bytes, dropZeroDecimal);
}

QString bitSizeText(quint64 bytes)
{
    // Widening has to come before the multiplication, or counts from 2^61 bytes on would wrap.
    // Each unit text has a single "B", so the replacement turns "12 kB" into "12 kbit" and touches
    // nothing else.
    return sizeText(SizeCount(bytes) * 8, true).replace(QLatin1Char('B'), QStringLiteral("bit"));
}

qint64 parseByteSize(const QString &text)
{
    // The optional decimals form group 2, which puts the unit in group 3. The pattern is not
    // anchored, so text around the size is ignored.
    static const QRegularExpression pattern(QStringLiteral("([0-9]+(\\.[0-9]+)?) ?([KMGT]?B)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    static const QHash<QString, double> factors = {
        {QStringLiteral("B"), 1.0},
        {QStringLiteral("KB"), 1024.0},
        {QStringLiteral("MB"), 1048576.0},
        {QStringLiteral("GB"), 1073741824.0},
        {QStringLiteral("TB"), 1099511627776.0},
    };
    // The unit is matched in any case, but the table has upper-case keys, hence toUpper(). "1.5
    // kB" gives 1.5 * 1024 = 1536.
    const double bytes = std::round(match.captured(1).toDouble() * factors.value(match.captured(3).toUpper()));
    // 2^63 itself does not fit; a size beyond it is no size.
    if (!(bytes < 9223372036854775808.0))
        return 0;
    return qint64(bytes);
}

// The limits are compared with the unrounded metres, each branch relying on the ones before it
// having failed. For 0.05 the first branch that holds is x < 0.1, giving "5.00cm"; 12345 gives
// "12.3km".
QString lengthText(double x)
{
    if (x < 0.0001)
        return unitText("%1mm", x * 1000, 3);
    if (x < 0.01)
        return unitText("%1mm", x * 1000, 2);
    if (x < 0.1)
        return unitText("%1cm", x * 100, 2);
    if (x < 1)
        return unitText("%1cm", x * 100, 1);
    if (x < 10)
        return unitText("%1m", x, 2);
    if (x < 100)
        return unitText("%1m", x, 1);
    if (x < 1000)
        return unitText("%1m", x, -1);
    if (x < 10000)
        return unitText("%1km", x / 1000, 2);
    if (x < 100000)
        return unitText("%1km", x / 1000, 1);
    return unitText("%1km", x / 1000, -1);
}

QString areaText(double a)
{
    const QChar squared(0x00B2);
    if (a < 100000)
        return unitText("%1 m", a, 0) + squared;
    if (a < 100000000)
        return unitText("%1 km", a / 1000000, 2) + squared;
    if (a < 1000000000)
        return unitText("%1 km", a / 1000000, 1) + squared;
    return unitText("%1 km", a / 1000000, -1) + squared;
}

QString timeText(QTime t, bool precise)
{
    // An invalid QTime compares as less than any valid one, so it lands in this branch too and
    // must be told apart from a real time below one second.
    if (t < QTime(0, 0, 1))
        // The plain millisecond count: QTime's "z" writes a decimal fraction
        // (120 ms as "12").
        return t.isValid() ? QStringLiteral("%1 msec").arg(t.msec()) : QString();
    if (t < QTime(0, 1))
        return t.toString(precise ? QStringLiteral("s.zzz' sec'") : QStringLiteral("s' sec'"));
    if (t < QTime(1, 0))
        return t.toString(precise ? QStringLiteral("m:ss' min'") : QStringLiteral("m' min'"));
    return t.toString(precise ? QStringLiteral("h:mm' h'") : QStringLiteral("h' h'"));
}

// The coarse form rounds half up at the next smaller unit, while the precise form shows that unit
// and cuts off the rest. For 5 days and 13 hours this gives "6d" or "5d 13h"; for 25 hours and 1
// minute, "25h" or "25:1h".
QString durationText(qint64 milliseconds, bool precise)
{
    if (milliseconds < 0)
        return QString();
    const qint64 days = milliseconds / 86400000;
    const QTime t = timeOfDay(milliseconds % 86400000);
    if (days >= 4) {
        if (precise)
            return QStringLiteral("%1d %2h").arg(days).arg(t.hour());
        return QStringLiteral("%1d").arg(days + (t.hour() >= 12 ? 1 : 0));
    }
    if (days >= 1) {
        // From one day up to four, the days are folded into the hours, so the count goes past 24.
        const qint64 hours = days * 24 + t.hour();
        if (precise)
            return QStringLiteral("%1:%2h").arg(hours).arg(t.minute());
        return QStringLiteral("%1h").arg(hours + (t.minute() >= 30 ? 1 : 0));
    }
    // Below a minute the precise flag has no effect.
    if (t < QTime(0, 1))
        return QStringLiteral("%1 sec").arg(t.second() + (t.msec() >= 500 ? 1 : 0));
    if (t < QTime(1, 0)) {
        if (precise)
            return t.toString(QStringLiteral("m:ss' min'"));
        return QStringLiteral("%1 min").arg(t.minute() + (t.second() >= 30 ? 1 : 0));
    }
    if (precise)
        return t.toString(QStringLiteral("h:mm' h'"));
    return QStringLiteral("%1h").arg(t.hour() + (t.minute() >= 30 ? 1 : 0));
}

QString elapsedTimeText(qint64 milliseconds)
{
    if (milliseconds < 0)
        return QString();
    // Unsigned, so that adding the half second cannot overflow.
    const quint64 rounded = quint64(milliseconds) + 500;
    // The unit is chosen after rounding, so 59600 ms becomes 60100 and shows as "1:00 min" rather
    // than as 60 seconds.
    const quint64 days = rounded / 86400000;
    const QTime t = timeOfDay(qint64(rounded % 86400000));
    if (rounded < 60000)
        return QStringLiteral("%1 sec").arg(t.second());
    if (rounded < 3600000)
        return t.toString(QStringLiteral("m:ss' min'"));
    // This must come before the plain hour format, as t holds only the part within the last day.
    if (days >= 1)
        return QStringLiteral("%1d ").arg(days) + t.toString(QStringLiteral("h:m:ss' h'"));
    return t.toString(QStringLiteral("h:mm:ss' h'"));
}

QString latLonText(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return QString();
    return coordinateText("Lat: ", latitude, 'N', 'S') + QLatin1Char(' ')
        + coordinateText("Lon: ", longitude, 'E', 'W');
}

QString englishNumber(double value, int decimals)
{
    return englishLocale().toString(value, 'f', decimals);
}

QString englishNumber(quint64 value)
{
    return englishLocale().toString(qulonglong(value));
}

QString formatDecimals(double value, int maxDecimals)
{
    maxDecimals = std::max(maxDecimals, 0);
    const QString shortest = QVariant(value).toString();
    const qsizetype point = shortest.indexOf(QLatin1Char('.'));
    // The difference counts the point as well as the decimals, so this returns early only when the
    // text is clearly short enough; borderline cases go on and have their added zeros trimmed. A
    // text without a point comes back as it is.
    if (point < 0 || shortest.size() - point < maxDecimals)
        return shortest;
    QString fixed = QString::number(value, 'f', maxDecimals);
    const qsizetype fixedPoint = fixed.indexOf(QLatin1Char('.'));
    if (fixedPoint >= 0) {
        qsizetype end = fixed.size();
        // The loop stops right behind the point, so the point itself stays: 2.0004 with three
        // decimals becomes "2.000" and then "2.".
        while (end > fixedPoint + 1 && fixed.at(end - 1) == QLatin1Char('0'))
            --end;
        fixed.truncate(end);
    }
    return fixed;
}

QString toGroupedHex(quint64 value, int width)
{
    return groupDigits(QString::number(value, 16), width);
}

QString toGroupedBase36(quint64 value, int width)
{
    return groupDigits(QString::number(value, 36), width);
}

QString hexDump(const QByteArray &data)
{
    QString text = QStringLiteral("(%1 Bytes)").arg(data.size());
    text.reserve(text.size() + data.size() * 3);
    // The cast to uchar keeps bytes from 0x80 on at two digits instead of turning them into
    // negative numbers.
    for (const char byte : data)
        text += QStringLiteral(" %1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
    return text;
}

quint16 checksum16(const QByteArray &data, int start, int count)
{
    quint16 sum = 0;
    // The byte is sign-extended before it is added, and the sum wraps at 16 bits: 0xFF counts as
    // -1, so the bytes FF 02 give 1.
    for (const char byte : byteRange(data, start, count))
        sum = quint16(sum + quint16(qint16(qint8(byte))));
    return sum;
}

quint8 checksum8(const QByteArray &data, int start, int count)
{
    quint8 sum = 0;
    // Wraps modulo 256, so the bytes FF 02 give 1 here as well.
    for (const char byte : byteRange(data, start, count))
        sum = quint8(sum + uchar(byte));
    return sum;
}

// Collects the bits lowest first and emits a group whenever seven are waiting. At most 6 bits are
// left over when the next 8 arrive, so no more than 14 are ever held. The single byte FF gives FF
// for its lower seven bits and 81 for the remaining one.
QByteArray encodeSevenBit(const QByteArray &data)
{
    QByteArray out;
    out.reserve((data.size() * 8 + 6) / 7);
    quint32 bits = 0;
    int bitCount = 0;
    for (const char byte : data) {
        bits |= quint32(uchar(byte)) << bitCount;
        bitCount += 8;
        while (bitCount >= 7) {
            out.append(char((bits & 0x7F) | 0x80));
            bits >>= 7;
            bitCount -= 7;
        }
    }
    // The last group is filled up with zero bits; decodeSevenBit() drops them again.
    if (bitCount > 0)
        out.append(char((bits & 0x7F) | 0x80));
    return out;
}

QByteArray decodeSevenBit(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() * 7 / 8);
    quint32 bits = 0;
    int bitCount = 0;
    for (const char byte : data) {
        bits |= quint32(uchar(byte) & 0x7F) << bitCount;
        bitCount += 7;
        // At most 7 bits wait when 7 more arrive, so one byte per step is enough and no loop is
        // needed.
        if (bitCount >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    }
    // Fewer than 8 bits may remain here. They are the filling of the last group and are dropped:
    // FF 81 yields 14 bits, one byte FF and six unused zeros.
    return out;
}

std::string toLower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

std::string toUpper(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

std::optional<double> toDouble(const std::string &text)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    // The C functions set errno on failure but do not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's result.
    errno = 0;
    const double value = strtod_l(begin, &end, cLocale());
    // An unmoved end pointer means that no number was found; it tells "abc" from a genuine "0".
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<qint64> toInt64(const std::string &text)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    const long long value = strtoll_l(begin, &end, 10, cLocale());
    // Out of range, strtoll returns the nearest limit, so only errno tells 9223372036854775808
    // from the largest valid value.
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    return qint64(value);
}

int metaTypeId(const QVariant &value)
{
    return value.metaType().id();
}

int metaTypeId(const QString &typeName)
{
    return QMetaType::fromName(typeName.toLatin1()).id();
}

} // namespace Basics
