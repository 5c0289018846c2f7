#pragma once

// Turning values into display text and back. Stateless apart from constant
// tables created once; every function may be called from any thread and
// none of them throws.

#include <QByteArray>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>

namespace Basics {

// One "key: value" line per entry in key order; nested maps follow their key's
// line, indented by four more blanks.
QString toPrettyString(const QVariantMap &map);

// Binary units (1 kB = 1024 B) up to TB, one decimal: "1.5 MB". With
// dropZeroDecimal a ".0" is left out: "1 MB".
QString byteSizeText(quint64 bytes, bool dropZeroDecimal = false);
// The size of that many bytes in bits: "12 kbit" (still binary units).
QString bitSizeText(quint64 bytes);
// Finds the first "<number> <unit>" (B, KB, MB, GB, TB, any case) in the text;
// 0 when there is none or the size does not fit into 64 bits.
qint64 parseByteSize(const QString &text);

// "2.50m", "5.00cm", "12.3km": precision shrinks as the value grows.
QString lengthText(double metres);
// "1.25 km²"; below 100000 m² in whole square metres.
QString areaText(double squareMetres);

// A time of day in its largest non-zero unit: "123 msec", "42 sec", "5 min".
QString timeText(QTime time, bool precise = false);
// A span of time, coarse or precise: "25h", "25:1h", "6d". Empty when negative
// (a span that is not known).
QString durationText(qint64 milliseconds, bool precise = false);
// A span of time rounded to whole seconds: "42 sec", "1:05 min", "1d 1:1:01 h".
// Empty when negative.
QString elapsedTimeText(qint64 milliseconds);

// "Lat: 52°0'000.000"N Lon: 13°24'000.000"E". Empty when either value is not
// a finite number.
QString latLonText(double latitude, double longitude);

// Fixed notation in the English (United States) locale: "1,234,567.89".
QString englishNumber(double value, int decimals);
QString englishNumber(quint64 value);
// The shortest text of the value, cut to at most maxDecimals decimals with
// trailing zeros removed: (1.23456, 2) → "1.23", (2.0004, 3) → "2.".
QString formatDecimals(double value, int maxDecimals);

// Upper-case digits, zero-padded to width, a blank between groups of four
// from the right: 0xABCDEF, 8 → "00AB CDEF".
QString toGroupedHex(quint64 value, int width);
QString toGroupedBase36(quint64 value, int width);
// "(3 Bytes) 0a ff 41".
QString hexDump(const QByteArray &data);

// Sums of count bytes from start (to the end when count is negative or too
// large). checksum16 adds the bytes as signed values. 0 when start lies
// outside the array.
quint16 checksum16(const QByteArray &data, int start = 0, int count = -1);
quint8 checksum8(const QByteArray &data, int start = 0, int count = -1);

// Packs the data into 7-bit groups, each byte of the result with bit 7 set,
// for channels that only pass such bytes; n bytes give ceil(8n / 7) bytes.
QByteArray encodeSevenBit(const QByteArray &data);
// Undoes encodeSevenBit; bit 7 of the input is ignored.
QByteArray decodeSevenBit(const QByteArray &data);

// ASCII case mapping; other bytes are left alone.
std::string toLower(std::string text);
std::string toUpper(std::string text);
// Base-10 number at the start of the text (leading white space skipped, any
// rest ignored), independent of the process locale; empty when there is no
// number or it is out of range.
std::optional<double> toDouble(const std::string &text);
std::optional<qint64> toInt64(const std::string &text);

// The metatype id of the value, or of the registered type of that name
// (0 when no such type is registered).
int metaTypeId(const QVariant &value);
int metaTypeId(const QString &typeName);

} // namespace Basics
