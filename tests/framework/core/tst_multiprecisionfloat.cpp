/*
 * Checks a number type that carries a double together with its count of decimals and its notation,
 * so that text such as "3.140" is written back with its trailing zero. Values are made from text,
 * from a double with a count of decimals, or through QVariant, and are then compared, trimmed and
 * streamed. A count of -1 marks an invalid number, which is written as empty text. The notation
 * takes no part in comparison and is lost in a data stream, whereas value and decimals survive.
 */
#include "support/TestMain.h"

#include "framework/core/MultiPrecisionFloat.h"

#include <QBuffer>
#include <QDataStream>
#include <QVariant>

class TestMultiPrecisionFloat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultIsInvalid()
    {
        const MultiPrecisionFloat number;
        QCOMPARE(number.value(), 0.0);
        QCOMPARE(number.decimals(), -1);
        QVERIFY(!number.isScientific());
        QVERIFY(!number.isValid());
        QCOMPARE(number.toString(), QString());
    }

    // In fixed notation decimals counts the digits after the point. In scientific notation it
    // counts all digits of the mantissa, without minus and point: "-2.50e3" has 3 and is written
    // with two after the point. A mantissa without a point counts as 0. The exponent is written
    // with a lower-case e, a sign and at least two digits.
    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("scientific");
        QTest::addColumn<QString>("written");
        QTest::newRow("fixed keeps trailing zero") << "3.140" << 3.14 << 3 << false << "3.140";
        QTest::newRow("integer") << "42" << 42.0 << 0 << false << "42";
        QTest::newRow("negative fixed") << "-0.50" << -0.5 << 2 << false << "-0.50";
        QTest::newRow("scientific") << "1.5e2" << 150.0 << 2 << true << "1.5e+02";
        QTest::newRow("minus not counted") << "-2.50e3" << -2500.0 << 3 << true << "-2.50e+03";
        QTest::newRow("upper-case exponent") << "6.022E23" << 6.022e23 << 4 << true << "6.022e+23";
        QTest::newRow("exponent without point") << "2e3" << 2000.0 << 0 << true << "2e+03";
        QTest::newRow("small scientific") << "1.25e-7" << 1.25e-7 << 3 << true << "1.25e-07";
        QTest::newRow("no number") << "abc" << 0.0 << -1 << false << "";
        QTest::newRow("empty") << "" << 0.0 << -1 << false << "";
        // The point is the decimal separator; a comma makes the whole text invalid instead of
        // being cut off at 3.
        QTest::newRow("comma is no point") << "3,14" << 0.0 << -1 << false << "";
    }

    void textRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, scientific);
        QFETCH(QString, written);
        const MultiPrecisionFloat number = MultiPrecisionFloat::fromString(text);
        QCOMPARE(number.value(), value);
        QCOMPARE(number.decimals(), decimals);
        QCOMPARE(number.isScientific(), scientific);
        QCOMPARE(number.toString(), written);
    }

    // Equal means the same decimals and a difference below half a unit of the last one: 0.5 for no
    // decimals, 0.005 for two. The relation is not transitive: with no decimals 1.0 equals 1.25
    // and 1.25 equals 1.5, but 1.0 does not equal 1.5. Two invalid numbers are equal whatever
    // their values.
    void equality_data()
    {
        QTest::addColumn<MultiPrecisionFloat>("a");
        QTest::addColumn<MultiPrecisionFloat>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("within half a unit") << MultiPrecisionFloat(1.0, 0) << MultiPrecisionFloat(1.25, 0) << true;
        QTest::newRow("limit is strict") << MultiPrecisionFloat(1.0, 0) << MultiPrecisionFloat(1.5, 0) << false;
        QTest::newRow("two decimals") << MultiPrecisionFloat(1.004, 2) << MultiPrecisionFloat(1.0, 2) << true;
        QTest::newRow("two decimals apart") << MultiPrecisionFloat(1.006, 2) << MultiPrecisionFloat(1.0, 2) << false;
        QTest::newRow("different precision") << MultiPrecisionFloat(1.0, 1) << MultiPrecisionFloat(1.0, 2) << false;
        QTest::newRow("both invalid") << MultiPrecisionFloat(1.0, -1) << MultiPrecisionFloat(7.0, -1) << true;
        // "1.00" has two digits after the point and "1.0e0" two in its mantissa, so both count 2
        // decimals and can be equal.
        QTest::newRow("notation not compared")
            << MultiPrecisionFloat::fromString("1.00") << MultiPrecisionFloat::fromString("1.0e0") << true;
    }

    void equality()
    {
        QFETCH(MultiPrecisionFloat, a);
        QFETCH(MultiPrecisionFloat, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(a != b, !equal);
        // A variant compares through the type's own operator, so the tolerance holds there too.
        QCOMPARE(QVariant::fromValue(a) == QVariant::fromValue(b), equal);
    }

    // Ordering against a double uses the bare value, without the tolerance of ==, and is strict:
    // 2.5 is neither below nor above 2.5. Both orders of the operands are covered.
    void comparesValueWithDouble()
    {
        const MultiPrecisionFloat number(2.5, 1);
        QVERIFY(number < 3.0);
        QVERIFY(!(number < 2.5));
        QVERIFY(number > 2.0);
        QVERIFY(3.0 > number);
        QVERIFY(2.0 < number);
        QVERIFY(!(2.5 < number));
    }

    // The value is first rounded to its decimals, then zeros at the end of the fraction are
    // dropped: 0.199 with 2 decimals becomes 0.20 and then 0.2 with 1. Zeros before the point
    // stay, so 100 remains 100. An invalid number keeps its value and its -1.
    void trimTrailingZeros_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("trimmedValue");
        QTest::addColumn<int>("trimmedDecimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("one zero") << 2.5 << 2 << 2.5 << 1 << "2.5";
        QTest::newRow("integer keeps zeros") << 100.0 << 0 << 100.0 << 0 << "100";
        QTest::newRow("rounds to the decimals") << 3.14159 << 2 << 3.14 << 2 << "3.14";
        QTest::newRow("only the point left") << 1.0 << 3 << 1.0 << 0 << "1";
        QTest::newRow("rounding makes zeros") << 0.199 << 2 << 0.2 << 1 << "0.2";
        QTest::newRow("invalid stays invalid") << 4.0 << -1 << 4.0 << -1 << "";
    }

    void trimTrailingZeros()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, trimmedValue);
        QFETCH(int, trimmedDecimals);
        QFETCH(QString, text);
        // The third argument asks for the trimming; without it the decimals stay as given.
        const MultiPrecisionFloat number(value, decimals, true);
        QCOMPARE(number.value(), trimmedValue);
        QCOMPARE(number.decimals(), trimmedDecimals);
        QVERIFY(!number.isScientific());
        QCOMPARE(number.toString(), text);
    }

    void dataStreamRoundTrip()
    {
        const MultiPrecisionFloat scientific = MultiPrecisionFloat::fromString("-2.50e3");
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << scientific;
        }
        // Eight bytes for the double and four for the decimals; the notation is not stored.
        QCOMPARE(bytes.size(), 12);
        // Big-endian double, then the decimals as a signed 32-bit integer.
        QCOMPARE(bytes.right(4), QByteArray::fromHex("00000003"));
        MultiPrecisionFloat back;
        QDataStream in(bytes);
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back.value(), -2500.0);
        QCOMPARE(back.decimals(), 3);
        QVERIFY(!back.isScientific());
        // The 3 mantissa digits of "-2.50e3" come back as 3 digits after the point, because
        // without the stored notation the number counts as fixed.
        QCOMPARE(back.toString(), QStringLiteral("-2500.000"));
    }

    void truncatedStreamLeavesTargetUnchanged()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << MultiPrecisionFloat(9.0, 1);
        }
        // Leaves 11 of 12 bytes: the double is complete but the decimals are one byte short. The
        // target must therefore not take the new value until both parts have been read.
        bytes.chop(1);
        MultiPrecisionFloat target(1.25, 2);
        QDataStream in(bytes);
        in >> target;
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
        QCOMPARE(target.value(), 1.25);
        QCOMPARE(target.decimals(), 2);
    }

    void variantConversions()
    {
        QCOMPARE(QMetaType::fromName("MultiPrecisionFloat"), QMetaType::fromType<MultiPrecisionFloat>());

        const QVariant fromDouble = QVariant(0.1);
        QVERIFY(fromDouble.canConvert<MultiPrecisionFloat>());
        const MultiPrecisionFloat tenth = fromDouble.value<MultiPrecisionFloat>();
        // A double does not say how many decimals were meant, so the conversion takes 16, and 0.1
        // is written with all of them.
        QCOMPARE(tenth.decimals(), 16);
        QVERIFY(!tenth.isScientific());
        QCOMPARE(tenth.toString(), QStringLiteral("0.1000000000000000"));

        const QVariant fromText = QVariant(QStringLiteral("1.5e2"));
        // Text in a variant is read as fromString() reads it, notation included.
        const MultiPrecisionFloat parsed = fromText.value<MultiPrecisionFloat>();
        QCOMPARE(parsed.decimals(), 2);
        QVERIFY(parsed.isScientific());

        const QVariant held = QVariant::fromValue(MultiPrecisionFloat::fromString("3.140"));
        QCOMPARE(held.toString(), QStringLiteral("3.140"));
        QCOMPARE(held.toDouble(), 3.14);
    }

    // A variant writes the name of its type ahead of the content, so reading back needs the type
    // registered under that name as well as its stream operators. The number is in fixed notation,
    // which survives the stream.
    void variantStreamRoundTrip()
    {
        const QVariant original = QVariant::fromValue(MultiPrecisionFloat::fromString("12.500"));
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << original;
        }
        QVariant back;
        QDataStream in(bytes);
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back.metaType(), QMetaType::fromType<MultiPrecisionFloat>());
        QCOMPARE(back.value<MultiPrecisionFloat>().toString(), QStringLiteral("12.500"));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestMultiPrecisionFloat)
#include "tst_multiprecisionfloat.moc"
