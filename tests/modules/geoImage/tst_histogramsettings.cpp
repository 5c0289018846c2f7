/*
 * Checks a display setting made of min, max, gamma and a list of per-channel ranges: its tolerant
 * equality, its merge, and its text and binary forms. The text form rounds to six significant
 * digits while the stream keeps full doubles, and the two round-trip slots hold that difference in
 * place. Faulty input is handled differently too: text is read as far as it makes sense, a broken
 * stream leaves the target unchanged. The last slots look at the process-wide intensity table,
 * which is read under its lock, and at the type registration.
 */
#include "modules/geoImage/HistogramSettings.h"

#include "support/TestMain.h"

#include <QDataStream>
#include <QVariant>

using Ranges = QList<Range<double>>;

class TestHistogramSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultValue()
    {
        // The default maximum lies below the minimum, and the list already holds one channel range
        // with the same inverted bounds.
        const HistogramSettings s;
        QCOMPARE(s.min, 0.0);
        QCOMPARE(s.max, -1.0);
        QCOMPARE(s.gamma, 1.0);
        QCOMPARE(s.channelRanges.size(), 1);
        QCOMPARE(s.channelRanges[0].min, 0.0);
        QCOMPARE(s.channelRanges[0].max, -1.0);
    }

    void fuzzyEquality_data()
    {
        QTest::addColumn<HistogramSettings>("a");
        QTest::addColumn<HistogramSettings>("b");
        QTest::addColumn<bool>("equal");

        // A purely relative comparison such as qFuzzyCompare never accepts 1e-14 as equal to 0, so
        // values near zero need their own tolerance. The constructor also creates one channel
        // range from min and max, which therefore takes part in these comparisons.
        QTest::newRow("tiny offset at 0")
            << HistogramSettings(0, 65535, 1) << HistogramSettings(1e-14, 65535, 1) << true;
        QTest::newRow("gamma 1.0001") << HistogramSettings(0, 65535, 1) << HistogramSettings(0, 65535, 1.0001) << false;
        QTest::newRow("max differs") << HistogramSettings(0, 65535, 1) << HistogramSettings(0, 65534, 1) << false;
        HistogramSettings twoRanges(0, 65535, 1);
        twoRanges.channelRanges.append({0, 65535});
        QTest::newRow("range count") << HistogramSettings(0, 65535, 1) << twoRanges << false;
        HistogramSettings otherRange(0, 65535, 1);
        // Only the channel range changes here, so the overall bounds and gamma alone cannot decide
        // equality.
        otherRange.channelRanges[0].max = 1000;
        QTest::newRow("range bound") << HistogramSettings(0, 65535, 1) << otherRange << false;
        HistogramSettings nearRange(0, 65535, 1);
        nearRange.channelRanges[0].min = 1e-13;
        QTest::newRow("range near 0") << HistogramSettings(0, 65535, 1) << nearRange << true;
    }

    void fuzzyEquality()
    {
        QFETCH(HistogramSettings, a);
        QFETCH(HistogramSettings, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(a != b, !equal);
        // QVariant has to reach the same tolerant operator, otherwise settings kept in variants
        // would compare differently from plain ones.
        QCOMPARE(QVariant::fromValue(a) == QVariant::fromValue(b), equal);
    }

    void toText_data()
    {
        QTest::addColumn<HistogramSettings>("settings");
        QTest::addColumn<QString>("text");
        // The group of min, max and gamma comes first, then one pair per channel range, separated
        // by semicolons. Without ranges there is no trailing semicolon.
        QTest::newRow("default") << HistogramSettings() << "0,-1,1;0,-1";
        QTest::newRow("16 bit") << HistogramSettings(0, 65535, 1) << "0,65535,1;0,65535";
        QTest::newRow("gamma") << HistogramSettings(0, 65535, 2.2) << "0,65535,2.2;0,65535";
        QTest::newRow("six digits") << HistogramSettings(0, 1, 1.23456789) << "0,1,1.23457;0,1";
        HistogramSettings none(-3.5, 1e7, 0.5);
        none.channelRanges.clear();
        QTest::newRow("no ranges") << none << "-3.5,1e+07,0.5";
    }

    void toText()
    {
        QFETCH(HistogramSettings, settings);
        QTEST(settings.toString(), "text");
    }

    void fromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<Ranges>("ranges");
        QTest::newRow("round") << "0,65535,2.2;0,65535" << 0.0 << 65535.0 << 2.2 << Ranges{{0, 65535}};
        QTest::newRow("no ranges") << "100,200,1" << 100.0 << 200.0 << 1.0 << Ranges{};
        // Groups are told apart by their number of fields, not by position: three set min, max and
        // gamma, two append a channel range.
        QTest::newRow("any order") << "1,2;3,4;5,6,7" << 5.0 << 6.0 << 7.0 << Ranges{{1, 2}, {3, 4}};
        // Empty text keeps the default numbers but leaves no channel range, so the result differs
        // from a default-constructed object, which has one.
        QTest::newRow("empty") << "" << 0.0 << -1.0 << 1.0 << Ranges{};
        // Fields that are not numbers read as 0, so "a,b,c" sets all three values to 0 and "x,2"
        // becomes the range 0..2. Groups of four fields or none are skipped.
        QTest::newRow("junk") << "a,b,c;1,2,3,4;;x,2" << 0.0 << 0.0 << 0.0 << Ranges{{0, 2}};
    }

    void fromText()
    {
        QFETCH(QString, text);
        const HistogramSettings s = HistogramSettings::fromString(text);
        QTEST(s.min, "min");
        QTEST(s.max, "max");
        QTEST(s.gamma, "gamma");
        QFETCH(Ranges, ranges);
        // The sizes must agree before the loop indexes both lists.
        QCOMPARE(s.channelRanges.size(), ranges.size());
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            QCOMPARE(s.channelRanges[i].min, ranges[i].min);
            QCOMPARE(s.channelRanges[i].max, ranges[i].max);
        }
    }

    void textRoundTrip()
    {
        HistogramSettings s(-12.5, 4095, 0.45);
        s.channelRanges.append({100, 2000});
        QCOMPARE(HistogramSettings::fromString(s.toString()), s);

        // 1.23456789 is written as 1.23457; the difference of about 2e-6 is far beyond the
        // tolerance of the comparison.
        const HistogramSettings precise(0, 1, 1.23456789);
        QVERIFY(HistogramSettings::fromString(precise.toString()) != precise);
    }

    void streamRoundTrip()
    {
        HistogramSettings s(-12.5, 4095.25, 1.23456789);
        s.channelRanges.append({100, 2000});
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << s;
        }
        QDataStream in(bytes);
        HistogramSettings back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back, s);
        QCOMPARE(back.gamma, 1.23456789); // full precision, unlike the text form
        QCOMPARE(back.channelRanges.size(), 2);
        QCOMPARE(back.channelRanges[1].max, 2000.0);
    }

    void streamOfCorruptData()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // After two doubles comes a count that promises billions of ranges with eight bytes
            // left. The read has to fail and leave all of s as it was, whereas a Histogram ends up
            // without bins in the same situation.
            out << 1.0 << 2.0 << quint32(0xFFFFFFF0u) << 3.0;
        }
        QDataStream in(bytes);
        HistogramSettings s(5, 6, 7);
        in >> s;
        QVERIFY(in.status() != QDataStream::Ok);
        QCOMPARE(s, HistogramSettings(5, 6, 7));
    }

    void rangeForms()
    {
        // The bounds are deliberately in the wrong order: neither the stream nor the debug output
        // may swap them.
        const Range<double> r{1.5, -2};
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << r;
        }
        QCOMPARE(bytes.size(), 16);
        Range<double> back;
        QDataStream in(bytes);
        in >> back;
        QCOMPARE(back.min, 1.5);
        QCOMPARE(back.max, -2.0);

        QString text;
        // The QDebug object is a temporary, so its output is complete before the comparison. The
        // trailing space is part of the expected text.
        QDebug(&text) << r;
        QCOMPARE(text, QStringLiteral("Range[ 1.5 ; -2 ] "));
    }

    void unite()
    {
        // The outer bounds grow to cover both sides and gamma stays that of a. Channel ranges are
        // merged by index: 10..20 with 11..30 gives 10..30.
        HistogramSettings a(10, 20, 2);
        a.channelRanges.append({12, 18});
        HistogramSettings b(5, 15, 1);
        b.channelRanges[0] = {11, 30};
        a.unite(b);
        QCOMPARE(a.min, 5.0);
        QCOMPARE(a.max, 20.0);
        QCOMPARE(a.gamma, 2.0);
        QCOMPARE(a.channelRanges.size(), 2);
        QCOMPARE(a.channelRanges[0].min, 10.0);
        QCOMPARE(a.channelRanges[0].max, 30.0);
        QCOMPARE(a.channelRanges[1].min, 12.0); // present only in a: kept
        QCOMPARE(a.channelRanges[1].max, 18.0);
    }

    void intensityTableStatics()
    {
        IntensityTable &t = intensityTable();
        QCOMPARE(&t, &intensityTable());
        // Table and key belong together, so both are read under one lock, held until the end of
        // the slot. The key is still the default one as long as nothing in this process has filled
        // the table for other settings.
        QReadLocker lock(&t.lock);
        QCOMPARE(t.table.size(), 65536);
        QCOMPARE(t.key, HistogramSettings());
    }

    void metaTypeRegistered()
    {
        const QMetaType type = QMetaType::fromName("HistogramSettings");
        QVERIFY(type.isValid());
        QCOMPARE(type, QMetaType::fromType<HistogramSettings>());
        // A variant made from the type alone holds a default-constructed value, which needs no
        // knowledge of the C++ type at this point.
        QVariant v(type);
        QCOMPARE(v.value<HistogramSettings>(), HistogramSettings());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestHistogramSettings)
#include "tst_histogramsettings.moc"
