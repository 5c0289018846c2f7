/*
 * Pins down the exact text that Basics makes of sizes, lengths, times, coordinates and numbers,
 * and what it reads back from text, along with checksums, seven-bit packing, case mapping and type
 * ids. Most of it is in tables: an x_data() slot adds the rows, and Qt Test calls x once for each.
 * Many rows sit on or right beside a limit where the unit, the number of decimals or the rounding
 * changes, so a changed limit shows up as a named row. The class has no fields and the slots share
 * only constants, so they can run in any order or alone.
 */
#include "framework/core/BasicsFormat.h"

#include "support/TestMain.h"

#include <QPoint>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The largest inputs are where a multiplication by eight or an added rounding half would overflow.
constexpr quint64 maxU64 = std::numeric_limits<quint64>::max();
constexpr qint64 maxI64 = std::numeric_limits<qint64>::max();
// Given by code point, so the expected texts do not depend on the encoding of this source.
const QChar degree(0x00B0);
const QChar squared(0x00B2);

// Takes int because a value such as 0xFF does not fit a signed char, and a braced list refuses to
// narrow it. The cast keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray data;
    for (int v : values)
        data.append(char(v));
    return data;
}

} // namespace

class TestBasicsFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void byteSize_data()
    {
        QTest::addColumn<quint64>("bytes");
        // Dropping removes a decimal of zero only: "1.0 kB" becomes "1 kB", while "10.5 kB" stays.
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << quint64(0) << false << u"0.0 B"_s;
        QTest::newRow("zero dropped") << quint64(0) << true << u"0 B"_s;
        QTest::newRow("512") << quint64(512) << false << u"512.0 B"_s;
        QTest::newRow("512 dropped") << quint64(512) << true << u"512 B"_s;
        // The step between units is 1024, so 1023 is still given in bytes.
        QTest::newRow("below kilo") << quint64(1023) << false << u"1023.0 B"_s;
        QTest::newRow("one kilo") << quint64(1024) << false << u"1.0 kB"_s;
        QTest::newRow("one kilo dropped") << quint64(1024) << true << u"1 kB"_s;
        QTest::newRow("one and a half") << quint64(1536) << false << u"1.5 kB"_s;
        QTest::newRow("half kept") << quint64(10752) << true << u"10.5 kB"_s;
        QTest::newRow("ten kilo dropped") << quint64(10240) << true << u"10 kB"_s;
        // 1126 / 1024 = 1.0996 and 1075 / 1024 = 1.0498
        QTest::newRow("rounds up") << quint64(1126) << false << u"1.1 kB"_s;
        // The text is rounded first and the zero dropped after: 1.0498 becomes 1.0 and then 1.
        QTest::newRow("rounds down") << quint64(1075) << true << u"1 kB"_s;
        // Quotient 1023 stays in kB, one decimal rounds 1023.999 up.
        QTest::newRow("just below mega") << quint64(1048575) << false << u"1024.0 kB"_s;
        QTest::newRow("mega") << quint64(1048576) << false << u"1.0 MB"_s;
        QTest::newRow("mega dropped") << quint64(1048576) << true << u"1 MB"_s;
        QTest::newRow("giga") << (quint64(1) << 30) << false << u"1.0 GB"_s;
        QTest::newRow("tera") << (quint64(1) << 40) << false << u"1.0 TB"_s;
        // TB is the last unit; 2^50 / 2^40 = 1024 stays there instead of moving on.
        QTest::newRow("beyond tera") << (quint64(1) << 50) << false << u"1024.0 TB"_s;
        // (2^64 - 1) / 2^40 = 16777215.9999999999991
        QTest::newRow("largest") << maxU64 << false << u"16777216.0 TB"_s;
    }
    void byteSize()
    {
        QFETCH(quint64, bytes);
        QFETCH(bool, drop);
        QFETCH(QString, expected);
        QCOMPARE(Basics::byteSizeText(bytes, drop), expected);
    }

    void bitSize_data()
    {
        // Bits climb in steps of 1024 as bytes do, and a decimal of zero is dropped.
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << quint64(0) << u"0 bit"_s;
        QTest::newRow("one byte") << quint64(1) << u"8 bit"_s;
        QTest::newRow("kilobit") << quint64(128) << u"1 kbit"_s;
        // 192 * 8 = 1536 bits, and 1536 / 1024 = 1.5.
        QTest::newRow("one and a half") << quint64(192) << u"1.5 kbit"_s;
        QTest::newRow("12 kbit") << quint64(1536) << u"12 kbit"_s;
        QTest::newRow("megabit") << quint64(131072) << u"1 Mbit"_s;
        // 2^61 bytes are 2^64 bits: must not wrap to 0.
        QTest::newRow("2^64 bits") << (quint64(1) << 61) << u"16777216 Tbit"_s;
        // (2^67 - 8) / 2^40 = 134217727.99999999999
        QTest::newRow("largest") << maxU64 << u"134217728 Tbit"_s;
    }
    void bitSize()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(Basics::bitSizeText(bytes), expected);
    }

    void parseByteSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");
        // The unit ignores case and counts in steps of 1024: 1.5 * 1024 = 1536.
        QTest::newRow("lower-case kb") << u"1.5 kb"_s << qint64(1536);
        QTest::newRow("embedded, no blank") << u"size: 10B"_s << qint64(10);
        // The comma ends nothing and starts nothing: the number found is the 5 right before the
        // unit, and 5 * 1048576 = 5242880.
        QTest::newRow("comma is no decimal") << u"1,5 MB"_s << qint64(5242880);
        QTest::newRow("tera") << u"2 tb"_s << qint64(2199023255552);
        QTest::newRow("giga") << u"3GB"_s << qint64(3221225472);
        // 512 * 1048576 = 536870912; the size that follows is not looked at.
        QTest::newRow("first match counts") << u"free 512 MB of 2 GB"_s << qint64(536870912);
        QTest::newRow("half rounds up") << u"0.5 B"_s << qint64(1);
        QTest::newRow("fraction of kB") << u"0.1 KB"_s << qint64(102); // 102.4
        // Zero is a valid size and also the answer to text without one, so the result alone does
        // not tell them apart.
        QTest::newRow("zero") << u"0 B"_s << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("unknown unit") << u"12 PB"_s << qint64(0);
        QTest::newRow("no number") << u"MB"_s << qint64(0);
        // (2^23 - 1) TB = 2^63 - 2^40 still fits, 2^23 TB = 2^63 does not.
        QTest::newRow("largest fitting") << u"8388607 TB"_s << qint64(9223370937343148032);
        // 2^63 is one more than a qint64 holds. The answer is 0, neither wrapped nor cut to the
        // largest value.
        QTest::newRow("too large") << u"8388608 TB"_s << qint64(0);
        // Four hundred nines are beyond the largest double, about 1.8e308, so this must be caught
        // before any conversion to an integer.
        QTest::newRow("absurdly long") << QString(400, u'9') + u" B"_s << qint64(0);
    }
    void parseByteSize()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        QCOMPARE(Basics::parseByteSize(text), expected);
    }

    void byteSizeRoundTrip()
    {
        // Only sizes that one decimal gives exactly survive the way there and back. 1536 is "1.5
        // kB", but 1075 would become 1.0 kB and return as 1024.
        for (quint64 size : {quint64(1), quint64(1536), quint64(1048576), quint64(1) << 40})
            QCOMPARE(Basics::parseByteSize(Basics::byteSizeText(size)), qint64(size));
    }

    void lengthText_data()
    {
        // Decimals shrink as the number grows within a unit. Metres show two below 10, one below
        // 100 and none from there on; kilometres do the same.
        QTest::addColumn<double>("metres");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << u"0.000mm"_s;
        // A negative length lies below the first limit, so it stays in millimetres with three
        // decimals whatever its size.
        QTest::newRow("negative") << -2.5 << u"-2500.000mm"_s;
        QTest::newRow("tiny") << 0.00005 << u"0.050mm"_s;
        QTest::newRow("0.1 mm boundary") << 0.0001 << u"0.10mm"_s;
        QTest::newRow("half mm") << 0.0005 << u"0.50mm"_s;
        QTest::newRow("5 mm") << 0.005 << u"5.00mm"_s;
        QTest::newRow("1 cm boundary") << 0.01 << u"1.00cm"_s;
        QTest::newRow("5 cm") << 0.05 << u"5.00cm"_s;
        QTest::newRow("25 cm") << 0.25 << u"25.0cm"_s;
        QTest::newRow("1 m boundary") << 1.0 << u"1.00m"_s;
        QTest::newRow("2.5 m") << 2.5 << u"2.50m"_s;
        QTest::newRow("10 m boundary") << 10.0 << u"10.0m"_s;
        QTest::newRow("25 m") << 25.0 << u"25.0m"_s;
        QTest::newRow("100 m boundary") << 100.0 << u"100m"_s;
        // 250.5 is exact in a double, so this is a true half. Rounding halves to even would give
        // 250.
        QTest::newRow("half metre rounds away") << 250.5 << u"251m"_s;
        // The unit is chosen before rounding: 999.6 is below 1000, so it stays in metres although
        // it then shows as 1000.
        QTest::newRow("rounds to 1000") << 999.6 << u"1000m"_s;
        QTest::newRow("1 km boundary") << 1000.0 << u"1.00km"_s;
        QTest::newRow("10 km boundary") << 10000.0 << u"10.0km"_s;
        QTest::newRow("12345 m") << 12345.0 << u"12.3km"_s;
        QTest::newRow("100 km boundary") << 100000.0 << u"100km"_s;
        QTest::newRow("150 km") << 150000.0 << u"150km"_s;
        QTest::newRow("half km rounds away") << 150500.0 << u"151km"_s;
        // 1e21 m are 1e18 km, far past a 32-bit integer, and must still come out as plain digits
        // without an exponent.
        QTest::newRow("huge") << 1e21 << u"1000000000000000000km"_s;
    }
    void lengthText()
    {
        QFETCH(double, metres);
        QFETCH(QString, expected);
        QCOMPARE(Basics::lengthText(metres), expected);
    }

    void areaText_data()
    {
        QTest::addColumn<double>("squareMetres");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << u"0 m"_s + squared;
        // Below the limit like each negative area, so it is shown in square metres.
        QTest::newRow("negative") << -5.0 << u"-5 m"_s + squared;
        QTest::newRow("below limit") << 99999.4 << u"99999 m"_s + squared;
        // From 100000 square metres on the unit is km, so the first value shown is 0.10.
        QTest::newRow("limit") << 100000.0 << u"0.10 km"_s + squared;
        QTest::newRow("1.25 km2") << 1250000.0 << u"1.25 km"_s + squared;
        QTest::newRow("100 km2 boundary") << 100000000.0 << u"100.0 km"_s + squared;
        QTest::newRow("250 km2") << 250000000.0 << u"250.0 km"_s + squared;
        QTest::newRow("1000 km2 boundary") << 1e9 << u"1000 km"_s + squared;
        // 2500.5 is a true half again; rounding to even would give 2500.
        QTest::newRow("half rounds away") << 2500500000.0 << u"2501 km"_s + squared;
    }
    void areaText()
    {
        QFETCH(double, squareMetres);
        QFETCH(QString, expected);
        QCOMPARE(Basics::areaText(squareMetres), expected);
    }

    void timeText_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("coarse");
        QTest::addColumn<QString>("precise");
        // The largest unit that is not zero decides the form. The coarse text shows that unit
        // alone, the precise one adds the next smaller.
        QTest::newRow("midnight") << QTime(0, 0) << u"0 msec"_s << u"0 msec"_s;
        QTest::newRow("123 ms") << QTime(0, 0, 0, 123) << u"123 msec"_s << u"123 msec"_s;
        // Milliseconds are a count, not a fraction, so the last zero of 120 has to stay.
        QTest::newRow("trailing zero ms") << QTime(0, 0, 0, 120) << u"120 msec"_s << u"120 msec"_s;
        QTest::newRow("5 ms") << QTime(0, 0, 0, 5) << u"5 msec"_s << u"5 msec"_s;
        QTest::newRow("one second") << QTime(0, 0, 1) << u"1 sec"_s << u"1.000 sec"_s;
        QTest::newRow("42 s") << QTime(0, 0, 42, 123) << u"42 sec"_s << u"42.123 sec"_s;
        QTest::newRow("one minute") << QTime(0, 1) << u"1 min"_s << u"1:00 min"_s;
        QTest::newRow("5:07") << QTime(0, 5, 7) << u"5 min"_s << u"5:07 min"_s;
        // Times are cut, not rounded: one millisecond before the hour is still 59 minutes.
        QTest::newRow("59:59.999") << QTime(0, 59, 59, 999) << u"59 min"_s << u"59:59 min"_s;
        QTest::newRow("one hour") << QTime(1, 0) << u"1 h"_s << u"1:00 h"_s;
        QTest::newRow("13:05:30") << QTime(13, 5, 30) << u"13 h"_s << u"13:05 h"_s;
        QTest::newRow("last ms of day") << QTime(23, 59, 59, 999) << u"23 h"_s << u"23:59 h"_s;
    }
    void timeText()
    {
        QFETCH(QTime, time);
        QFETCH(QString, coarse);
        QFETCH(QString, precise);
        QCOMPARE(Basics::timeText(time, false), coarse);
        QCOMPARE(Basics::timeText(time, true), precise);
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("coarse");
        QTest::addColumn<QString>("precise");
        // A negative duration means unknown and gives no text.
        QTest::newRow("unknown") << qint64(-1) << QString() << QString();
        QTest::newRow("zero") << qint64(0) << u"0 sec"_s << u"0 sec"_s;
        QTest::newRow("499 ms") << qint64(499) << u"0 sec"_s << u"0 sec"_s;
        QTest::newRow("500 ms") << qint64(500) << u"1 sec"_s << u"1 sec"_s;
        // The unit is chosen first, from 59600 ms, and the rounding comes after, so this reads 60
        // sec and not 1 min.
        QTest::newRow("rounds to 60 sec") << qint64(59600) << u"60 sec"_s << u"60 sec"_s;
        QTest::newRow("one minute") << qint64(60000) << u"1 min"_s << u"1:00 min"_s;
        // The coarse text rounds and the precise one cuts. 89.999 s are just under 1.5 minutes and
        // give 1; the next row, at 90 s, gives 2.
        QTest::newRow("1:29.999") << qint64(89999) << u"1 min"_s << u"1:29 min"_s;
        QTest::newRow("1:30") << qint64(90000) << u"2 min"_s << u"1:30 min"_s;
        QTest::newRow("rounds to 60 min") << qint64(3599999) << u"60 min"_s << u"59:59 min"_s;
        QTest::newRow("one hour") << qint64(3600000) << u"1h"_s << u"1:00 h"_s;
        QTest::newRow("1:30 h") << qint64(5400000) << u"2h"_s << u"1:30 h"_s;
        QTest::newRow("last ms of day") << qint64(86399999) << u"24h"_s << u"23:59 h"_s;
        // From one day on the hours simply count further, up to four days, and the minutes are no
        // longer padded: 24:0 and not 24:00.
        QTest::newRow("one day") << qint64(86400000) << u"24h"_s << u"24:0h"_s;
        QTest::newRow("1d 1h 1m 1s") << qint64(90061000) << u"25h"_s << u"25:1h"_s;
        QTest::newRow("1d 1h 30m") << qint64(91800000) << u"26h"_s << u"25:30h"_s;
        QTest::newRow("26h 5m") << qint64(93900000) << u"26h"_s << u"26:5h"_s;
        // 345540 s are 95 h 59 min, the last minute before days take over. The coarse text rounds
        // up to 96h but keeps the hours.
        QTest::newRow("3d 23:59") << qint64(345540000) << u"96h"_s << u"95:59h"_s;
        QTest::newRow("four days") << qint64(345600000) << u"4d"_s << u"4d 0h"_s;
        // 5 days and 11:59 h are 5.4993 days, so the coarse text rounds down. The precise one cuts
        // the 59 minutes.
        QTest::newRow("5d 11:59") << qint64(475140000) << u"5d"_s << u"5d 11h"_s;
        QTest::newRow("5d 13h") << qint64(478800000) << u"6d"_s << u"5d 13h"_s;
        // 2^63 - 1 ms = 106751991167 days 7:12:55.807
        QTest::newRow("largest") << maxI64 << u"106751991167d"_s << u"106751991167d 7h"_s;
    }
    void durationText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, coarse);
        QFETCH(QString, precise);
        QCOMPARE(Basics::durationText(ms, false), coarse);
        QCOMPARE(Basics::durationText(ms, true), precise);
    }

    void elapsedTimeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown") << qint64(-1) << QString();
        QTest::newRow("zero") << qint64(0) << u"0 sec"_s;
        QTest::newRow("499 ms") << qint64(499) << u"0 sec"_s;
        QTest::newRow("500 ms") << qint64(500) << u"1 sec"_s;
        QTest::newRow("59.499 s") << qint64(59499) << u"59 sec"_s;
        // Here the milliseconds are rounded to whole seconds before the unit is chosen: 59500
        // becomes 60 s and so 1:00 min. durationText() would show 60 sec for it.
        QTest::newRow("rounds to a minute") << qint64(59500) << u"1:00 min"_s;
        QTest::newRow("59.7 s") << qint64(59700) << u"1:00 min"_s;
        QTest::newRow("12:34.321") << qint64(754321) << u"12:34 min"_s;
        QTest::newRow("59:59.499") << qint64(3599499) << u"59:59 min"_s;
        QTest::newRow("rounds to an hour") << qint64(3599700) << u"1:00:00 h"_s;
        QTest::newRow("1:02:03") << qint64(3723000) << u"1:02:03 h"_s;
        QTest::newRow("23:59:59.499") << qint64(86399499) << u"23:59:59 h"_s;
        // 86399500 ms round to 86400 s, exactly one day. From here on hours and minutes lose their
        // padding, while the seconds keep it.
        QTest::newRow("rounds to a day") << qint64(86399500) << u"1d 0:0:00 h"_s;
        QTest::newRow("1d 1:01:01") << qint64(90061000) << u"1d 1:1:01 h"_s;
        // 2^63 - 1 + 500 ms = 106751991167 days 7:12:56.307; must not overflow.
        QTest::newRow("largest") << maxI64 << u"106751991167d 7:12:56 h"_s;
    }
    void elapsedTimeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(Basics::elapsedTimeText(ms), expected);
    }

    void latLonText_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("expected");
        // Builds the expected text with a "d" in place of the degree sign. Every "d" is replaced,
        // which works because the rest of the text has none.
        const auto text = [](const char *lat, const char *lon) {
            QString full = u"Lat: "_s + QString::fromUtf8(lat) + u" Lon: "_s + QString::fromUtf8(lon);
            return full.replace(u'd', degree);
        };
        // The half degree is 30 minutes. The sign turns into S or W, and the seconds are padded to
        // three digits before the point.
        QTest::newRow("south west") << -33.5 << -70.25 << text("33d30'000.000\"S", "70d15'000.000\"W");
        QTest::newRow("zero is north and east") << 52.0 << 0.0 << text("52d0'000.000\"N", "0d0'000.000\"E");
        // 0.1375 * 60 = 8.25 minutes, which are 8 minutes and 15 seconds.
        QTest::newRow("seconds") << 48.1375 << 11.575 << text("48d8'015.000\"N", "11d34'030.000\"E");
        // 0.3456789 deg = 20' 44.44404"
        QTest::newRow("fractional seconds") << 12.3456789 << -179.999 << text("12d20'044.444\"N", "179d59'056.400\"W");
        // 0.0001 * 3600 = 0.36 seconds. Degrees and minutes are 0, so the S must come from the
        // value itself and not from the whole degrees.
        QTest::newRow("tiny negative") << -0.0001 << 0.0 << text("0d0'000.360\"S", "0d0'000.000\"E");
        // 10.2 is stored slightly below; its seconds must not show as 60.
        QTest::newRow("carry into minutes") << 10.2 << -0.5 << text("10d12'000.000\"N", "0d30'000.000\"W");
        // 89.9999999 deg = 89d 59' 59.99964"
        QTest::newRow("carry into degrees") << 89.9999999 << 1.0 << text("90d0'000.000\"N", "1d0'000.000\"E");
        // One coordinate that is not finite empties the whole text, not just its own half.
        QTest::newRow("not a number") << qQNaN() << 1.0 << QString();
        QTest::newRow("infinite") << 1.0 << qInf() << QString();
    }
    void latLonText()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QString, expected);
        QCOMPARE(Basics::latLonText(lat, lon), expected);
    }

    void englishNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped") << 1234567.891 << 2 << u"1,234,567.89"_s;
        QTest::newRow("zero") << 0.0 << 0 << u"0"_s;
        QTest::newRow("negative") << -1234.5 << 1 << u"-1,234.5"_s;
        // Rounding comes before grouping: 999.999 turns into 1000.00, which then needs a comma.
        QTest::newRow("rounds into a new group") << 999.999 << 2 << u"1,000.00"_s;
        QTest::newRow("three decimals") << 1234.5678 << 3 << u"1,234.568"_s;
        QTest::newRow("no grouping below 1000") << 999.0 << 1 << u"999.0"_s;
    }
    void englishNumber()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(Basics::englishNumber(value, decimals), expected);
    }

    void englishInteger_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << quint64(0) << u"0"_s;
        QTest::newRow("999") << quint64(999) << u"999"_s;
        QTest::newRow("1000") << quint64(1000) << u"1,000"_s;
        QTest::newRow("1234567") << quint64(1234567) << u"1,234,567"_s;
        QTest::newRow("largest") << maxU64 << u"18,446,744,073,709,551,615"_s;
    }
    void englishInteger()
    {
        QFETCH(quint64, value);
        QFETCH(QString, expected);
        // The value goes in as a quint64. On a way through double the largest one would become
        // 2^64 and end in 616.
        QCOMPARE(Basics::englishNumber(value), expected);
    }

    void formatDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("maxDecimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cut") << 1.23456 << 2 << u"1.23"_s;
        QTest::newRow("short enough") << 1.5 << 3 << u"1.5"_s;
        QTest::newRow("exactly as many") << 1.25 << 2 << u"1.25"_s;
        // Rounded to 2.000, then the zeros go but the point is kept. 10.04 with one decimal ends
        // as "10." in the same way.
        QTest::newRow("point stays") << 2.0004 << 3 << u"2."_s;
        QTest::newRow("rounds up to integer") << 1.999 << 2 << u"2."_s;
        QTest::newRow("no decimals") << 100.25 << 0 << u"100"_s;
        // A number that needs no decimals gets no point at all, unlike one that was rounded to an
        // integer.
        QTest::newRow("integer") << 3.0 << 2 << u"3"_s;
        QTest::newRow("trailing zero dropped") << 10.04 << 1 << u"10."_s;
        QTest::newRow("negative") << -0.1256 << 2 << u"-0.13"_s;
        QTest::newRow("integer part kept") << 123456.789 << 1 << u"123456.8"_s;
        // The short form of the number has an exponent and no point, so there is nothing to cut.
        QTest::newRow("exponent form") << 1e20 << 2 << u"1e+20"_s;
    }
    void formatDecimals()
    {
        QFETCH(double, value);
        QFETCH(int, maxDecimals);
        QFETCH(QString, expected);
        QCOMPARE(Basics::formatDecimals(value, maxDecimals), expected);
    }

    void groupedNumbers_data()
    {
        // Chooses between the two functions, which share the padding and the groups of four.
        QTest::addColumn<bool>("base36");
        QTest::addColumn<quint64>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        // The width counts digits, not blanks: six digits are padded to 00ABCDEF and then split in
        // fours from the right.
        QTest::newRow("hex padded") << false << quint64(0xABCDEF) << 8 << u"00AB CDEF"_s;
        QTest::newRow("hex unpadded") << false << quint64(0x1ABCDEF) << 0 << u"1AB CDEF"_s;
        QTest::newRow("hex zero") << false << quint64(0) << 1 << u"0"_s;
        QTest::newRow("hex zero, no width") << false << quint64(0) << 0 << u"0"_s;
        // A full group must not get a blank in front of it; the fifth digit, in the next row,
        // starts a new one.
        QTest::newRow("four digits, no blank") << false << quint64(0xFFFF) << 4 << u"FFFF"_s;
        QTest::newRow("five digits") << false << quint64(0x10000) << 0 << u"1 0000"_s;
        QTest::newRow("nine digits") << false << quint64(0x12) << 9 << u"0 0000 0012"_s;
        QTest::newRow("hex largest") << false << maxU64 << 0 << u"FFFF FFFF FFFF FFFF"_s;
        QTest::newRow("base36 Z") << true << quint64(35) << 0 << u"Z"_s;
        QTest::newRow("base36 10") << true << quint64(36) << 0 << u"10"_s;
        QTest::newRow("base36 36^4") << true << quint64(1679616) << 0 << u"1 0000"_s;
        QTest::newRow("base36 padded zero") << true << quint64(0) << 6 << u"00 0000"_s;
        QTest::newRow("base36 largest") << true << maxU64 << 0 << u"3 W5E1 1264 SGSF"_s;
    }
    void groupedNumbers()
    {
        QFETCH(bool, base36);
        QFETCH(quint64, value);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(base36 ? Basics::toGroupedBase36(value, width) : Basics::toGroupedHex(value, width), expected);
    }

    void hexDump()
    {
        // Without bytes the text ends at the bracket, with no blank after it.
        QCOMPARE(Basics::hexDump(QByteArray()), u"(0 Bytes)"_s);
        QCOMPARE(Basics::hexDump(bytes({0x00})), u"(1 Bytes) 00"_s);
        // Each byte takes two digits. 0xff is negative where char is signed and must not be
        // widened to ffffffff.
        QCOMPARE(Basics::hexDump(bytes({0x0a, 0xff, 0x41})), u"(3 Bytes) 0a ff 41"_s);
    }

    void checksums_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("sum16");
        QTest::addColumn<int>("sum8");
        const QByteArray abc = bytes({1, 2, 3});
        QTest::newRow("empty") << QByteArray() << 0 << -1 << 0 << 0;
        // Bytes count as signed: -1 is 65535 in 16 bits and 255 in 8.
        QTest::newRow("0xFF is -1") << bytes({0xFF}) << 0 << -1 << 65535 << 255;
        QTest::newRow("small") << abc << 0 << -1 << 6 << 6;
        // Twice -128 is -256, which is 65280 in 16 bits and 0 in 8.
        QTest::newRow("signed bytes") << bytes({0x80, 0x80}) << 0 << -1 << 65280 << 0;
        QTest::newRow("range") << abc << 1 << 1 << 2 << 2;
        // A count of -1 means up to the end: 2 + 3 = 5.
        QTest::newRow("to the end") << abc << 1 << -1 << 5 << 5;
        QTest::newRow("count past the end") << abc << 1 << 100 << 5 << 5;
        // Start plus count would overflow an int here, so the count has to be held against the
        // bytes left after the start.
        QTest::newRow("count at int limit") << abc << 1 << std::numeric_limits<int>::max() << 5 << 5;
        QTest::newRow("start at the end") << abc << 3 << -1 << 0 << 0;
        QTest::newRow("start past the end") << abc << 4 << -1 << 0 << 0;
        // A start outside the data gives 0 and is not counted from the end.
        QTest::newRow("negative start") << abc << -1 << 2 << 0 << 0;
        // 300 * 127 = 38100; 600 * 127 = 76200 = 65536 + 10664
        QTest::newRow("300 x 0x7F") << QByteArray(300, 0x7F) << 0 << -1 << 38100 << 212;
        // The sum keeps its low bits only: 10664 = 41 * 256 + 168.
        QTest::newRow("600 x 0x7F wraps") << QByteArray(600, 0x7F) << 0 << -1 << 10664 << 168;
    }
    void checksums()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(int, sum16);
        QFETCH(int, sum8);
        // QCOMPARE needs the same type on both sides, and the columns hold int.
        QCOMPARE(int(Basics::checksum16(data, start, count)), sum16);
        QCOMPARE(int(Basics::checksum8(data, start, count)), sum8);
    }

    void sevenBit_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("packed");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Each packed byte carries seven bits, lowest first, with its high bit set. The low seven
        // ones give 0xFF, the eighth goes alone into 0x81.
        QTest::newRow("0xFF") << bytes({0xFF}) << bytes({0xFF, 0x81});
        QTest::newRow("bit 0") << bytes({0x01}) << bytes({0x81, 0x80});
        QTest::newRow("bit 7") << bytes({0x80}) << bytes({0x80, 0x81});
        // 0x3412 in 7-bit digits from the least significant: 0x12, 0x68, 0x00
        QTest::newRow("two bytes") << bytes({0x12, 0x34}) << bytes({0x92, 0xE8, 0x80});
        // Seven bytes are 56 bits and fill eight packed bytes exactly, so no ninth may follow.
        QTest::newRow("block of zeros") << QByteArray(7, 0) << QByteArray(8, char(0x80));
        QTest::newRow("block of ones") << QByteArray(7, char(0xFF)) << QByteArray(8, char(0xFF));
    }
    void sevenBit()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, packed);
        QCOMPARE(Basics::encodeSevenBit(plain), packed);
        QCOMPARE(Basics::decodeSevenBit(packed), plain);
    }

    // These are the digits of the "two bytes" row without their high bits: 0x12 + (0x68 << 7) =
    // 0x3412, low byte first.
    void sevenBitIgnoresHighBit() { QCOMPARE(Basics::decodeSevenBit(bytes({0x12, 0x68, 0x00})), bytes({0x12, 0x34})); }

    void sevenBitRoundTrip()
    {
        // A fixed start value gives the same bytes in each run, so a failure can be repeated.
        quint32 state = 12345;
        // Lengths 0 to 30 meet each remainder of a division by 7, so each size of the last, partly
        // filled block occurs.
        for (int n = 0; n <= 30; ++n) {
            QByteArray data;
            for (int i = 0; i < n; ++i) {
                state = state * 1103515245u + 12345u;
                // Takes the top byte, as the low bits of such a generator repeat after a few
                // steps.
                data.append(char(state >> 24));
            }
            const QByteArray packed = Basics::encodeSevenBit(data);
            // 8n bits in groups of seven, rounded up: 1 byte takes 14 / 7 = 2, 7 bytes take 62 / 7
            // = 8, and none take 0.
            QCOMPARE(packed.size(), (8 * n + 6) / 7);
            for (const char c : packed)
                QVERIFY(uchar(c) & 0x80);
            // The length has to match as well, so the padding bits of the last packed byte must
            // not turn into an extra byte.
            QCOMPARE(Basics::decodeSevenBit(packed), data);
        }
    }

    void prettyString()
    {
        const QVariantMap map{{u"a"_s, 1}, {u"b"_s, QVariantMap{{u"c"_s, u"x"_s}}}};
        // A nested map leaves its own line empty after "b: " and puts its entries below, four
        // blanks further in.
        QCOMPARE(Basics::toPrettyString(map), u"a: 1\nb: \n    c: x\n"_s);
        QCOMPARE(Basics::toPrettyString({}), QString());

        // A QVariantMap sorts by key, so p comes before z. QVariant has no text for a QPoint,
        // which leaves the value empty.
        const QVariantMap deep{{u"z"_s, QVariantMap{{u"y"_s, QVariantMap{{u"x"_s, 2.5}}}}}, {u"p"_s, QPoint(1, 2)}};
        QCOMPARE(Basics::toPrettyString(deep), u"p: \nz: \n    y: \n        x: 2.5\n"_s);
    }

    void caseMapping()
    {
        QCOMPARE(Basics::toLower("Hello World 123"), std::string("hello world 123"));
        QCOMPARE(Basics::toUpper("Hello World 123"), std::string("HELLO WORLD 123"));
        // Bytes outside ASCII stay, whatever the locale says.
        QCOMPARE(Basics::toLower("\xC4PFEL\xE4"), std::string("\xC4pfel\xE4"));
        // 0xE4 is a letter in Latin-1 and would get a capital there; only a to z may change.
        QCOMPARE(Basics::toUpper("\xE4pfel"), std::string("\xE4PFEL"));
        QCOMPARE(Basics::toUpper(""), std::string());
    }

    void toDouble_data()
    {
        QTest::addColumn<QByteArray>("text");
        // False stands for an empty optional; the expected value of such a row is a filler and is
        // not compared.
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << QByteArray("1.5") << true << 1.5;
        // White space in front is skipped and reading stops at the first character that does not
        // fit: -2.25e3 is -2250.
        QTest::newRow("white space and rest") << QByteArray("  -2.25e3xyz") << true << -2250.0;
        QTest::newRow("leading point") << QByteArray(".5") << true << 0.5;
        QTest::newRow("comma ends the number") << QByteArray("3,75") << true << 3.0;
        QTest::newRow("letters") << QByteArray("abc") << false << 0.0;
        QTest::newRow("empty") << QByteArray() << false << 0.0;
        QTest::newRow("blanks only") << QByteArray("   ") << false << 0.0;
        // Too large for a double gives no value, not infinity.
        QTest::newRow("overflow") << QByteArray("1e999") << false << 0.0;
    }
    void toDouble()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(double, expected);
        const std::optional<double> value = Basics::toDouble(text.toStdString());
        QCOMPARE(value.has_value(), valid);
        // Reading an empty optional would be undefined, so the value is compared only where one is
        // expected.
        if (valid)
            QCOMPARE(*value, expected);
    }

    void toInt64_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("plain") << QByteArray("123") << true << qint64(123);
        QTest::newRow("white space and rest") << QByteArray(" -42abc") << true << qint64(-42);
        QTest::newRow("plus sign") << QByteArray("+7") << true << qint64(7);
        // Reading stops at the point, so the number is cut and not rounded to 13.
        QTest::newRow("decimal part ignored") << QByteArray("12.7") << true << qint64(12);
        // The base is always ten; a leading zero does not switch to octal, which would give 8.
        QTest::newRow("no octal") << QByteArray("010") << true << qint64(10);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << maxI64;
        // Taken from numeric_limits because the digits without their minus sign do not fit a
        // qint64 literal.
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        // One past either end gives no value instead of the nearest limit.
        QTest::newRow("too large") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("too small") << QByteArray("-9223372036854775809") << false << qint64(0);
        QTest::newRow("letters first") << QByteArray("x1") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
    }
    void toInt64()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(qint64, expected);
        const std::optional<qint64> value = Basics::toInt64(text.toStdString());
        QCOMPARE(value.has_value(), valid);
        if (valid)
            QCOMPARE(*value, expected);
    }

    void metaTypeIds()
    {
        QCOMPARE(Basics::metaTypeId(QVariant(5)), int(QMetaType::Int));
        // The QVariant is spelled out because a bare QString would choose the overload that looks
        // a type up by its name.
        QCOMPARE(Basics::metaTypeId(QVariant(u"x"_s)), int(QMetaType::QString));
        QCOMPARE(Basics::metaTypeId(QVariant(QVariantMap())), int(QMetaType::QVariantMap));
        // Id 0 is what QMetaType uses for an unknown type; an invalid QVariant, an unknown name
        // and an empty name all give it.
        QCOMPARE(Basics::metaTypeId(QVariant()), 0);
        QCOMPARE(Basics::metaTypeId(u"int"_s), int(QMetaType::Int));
        QCOMPARE(Basics::metaTypeId(u"QString"_s), int(QMetaType::QString));
        QCOMPARE(Basics::metaTypeId(u"NoSuchType"_s), 0);
        QCOMPARE(Basics::metaTypeId(QString()), 0);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBasicsFormat)
#include "tst_basicsformat.moc"
