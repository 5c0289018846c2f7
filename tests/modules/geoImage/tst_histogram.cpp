/*
 * Pins down the arithmetic of a binned value distribution: how a value finds its bin, how
 * percentages turn into value bounds and back, and how two distributions are added, subtracted and
 * compared. The slots build small histograms whose results can be worked out by hand, and the
 * class holds no fields, so no slot leaves a histogram behind for the next. A slot ending in _data
 * fills a table, and the slot of the same name runs once per row of it. The stream format, broken
 * input and type registration come last.
 */
#include "modules/geoImage/Histogram.h"

#include "support/TestMain.h"

#include <QDataStream>
#include <QVariant>

class TestHistogram : public QObject
{
    Q_OBJECT

private:
    // Gives bins of width 1, (255.5 + 0.5) / 256, so bin i is centred on the integer i and the
    // expected bounds below can be read as bin numbers. Bins that are not listed stay 0, and a
    // listed index has to lie in 0..255 because it is used unchecked.
    static Histogram histogram256(const QList<QPair<int, quint64>> &counts)
    {
        Histogram h(256, -0.5, 255.5);
        for (const auto &[bin, count] : counts)
            h.bins[bin] = count;
        return h;
    }

private Q_SLOTS:
    void defaults()
    {
        // The bounds are those of 8-bit data even though there are no bins, so countAt(3) is
        // within the range and still has to give 0 instead of indexing an empty list.
        const Histogram h;
        QVERIFY(h.bins.isEmpty());
        QCOMPARE(h.min, -0.5);
        QCOMPARE(h.max, 255.5);
        QVERIFY(h.isEmpty());
        QCOMPARE(h.total(), 0u);
        QCOMPARE(h.countAt(3), 0u);
    }

    void constructorsShareAndFill()
    {
        const QList<quint64> bins{1, 2, 3};
        const Histogram shared(bins, 0, 3);
        // The list is taken over by implicit sharing, not copied element by element, so building a
        // histogram from a long list stays cheap until one side is modified.
        QVERIFY(shared.bins.isSharedWith(bins));
        QCOMPARE(Histogram(4, 0, 1).bins, QList<quint64>(4, 0));
        // Byte counts are widened value by value; 255 has to arrive as 255 and not as a negative
        // number.
        QCOMPARE(Histogram(QList<quint8>{7, 255}, 0, 2).bins, (QList<quint64>{7, 255}));
    }

    void emptiness_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<bool>("empty");
        // Three independent reasons make a histogram empty: no bins, no counts, or a range without
        // width. The third holds even with a count present, as the "min == max" row shows.
        QTest::newRow("no bins") << Histogram() << true;
        QTest::newRow("zero counts") << Histogram(8, 0, 8) << true;
        QTest::newRow("min == max") << Histogram(QList<quint64>{1}, 2, 2) << true;
        QTest::newRow("counted") << Histogram(QList<quint64>{0, 1}, 0, 2) << false;
    }

    void emptiness()
    {
        QFETCH(Histogram, histogram);
        QFETCH(bool, empty);
        QCOMPARE(histogram.isEmpty(), empty);
    }

    void countAtUsesFactorNMinusOne()
    {
        // The last two bins carry different counts so that the truncation shows: value 255 scales
        // to 254.5 and reads bin 254, not 255. Value 0 gives 0.5 / 256 · 255 = 0.498, hence bin 0.
        // Values beyond the range and NaN count as 0 and are not moved to the nearest bin.
        Histogram h = histogram256({{0, 11}, {254, 22}, {255, 33}});
        QCOMPARE(h.countAt(0), 11u);
        QCOMPARE(h.countAt(255), 22u); // 255.5 / 256 · 255 = 254.5
        QCOMPARE(h.countAt(-5), 0u);
        QCOMPARE(h.countAt(300), 0u);
        QCOMPARE(h.countAt(qQNaN()), 0u);

        // min >= max: one bin per integer 0 .. n - 1
        const Histogram degenerate(QList<quint64>{5, 6, 7}, 1, 1);
        QCOMPARE(degenerate.countAt(0), 5u); // 0.5 / 3 · 2 = 0.33
        QCOMPARE(degenerate.countAt(2), 6u); // 2.5 / 3 · 2 = 1.67
        // The substitute range is -0.5 .. 2.5, so its upper end gives 3 / 3 · 2 = 2 and is the
        // value that reaches the last bin.
        QCOMPARE(degenerate.countAt(2.5), 7u);
    }

    void binAtIsLimitedAndDetaches()
    {
        // Unlike countAt, binAt moves a value outside the range to the nearest end bin: -100 goes
        // to bin 0 and 100 to bin 3. The copy b shares the list with a until the first write, so b
        // staying at zero proves that binAt detaches.
        Histogram a(4, 0, 4);
        const Histogram b = a;
        a.binAt(-100) += 1;
        a.binAt(100) += 2;
        a.binAt(2) += 3; // 2 / 4 · 3 = 1.5 -> 1
        QCOMPARE(a.bins, (QList<quint64>{1, 3, 0, 2}));
        QCOMPARE(b.bins, QList<quint64>(4, 0));

        Histogram none;
        none.binAt(1) = 9; // no bin to hold it, but no crash either
        QVERIFY(none.bins.isEmpty());
    }

    void cumulativeAndTotal()
    {
        // Entry i includes bin i itself: 3, 3 + 0, 3 + 4, 7 + 1. The last entry therefore equals
        // total().
        const Histogram h(QList<quint64>{3, 0, 4, 1}, 0, 4);
        QCOMPARE(h.cumulative(), (QList<quint64>{3, 3, 7, 8}));
        QCOMPARE(h.total(), 8u);
    }

    void percentileBounds_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<double>("lowerPercent");
        QTest::addColumn<double>("upperPercent");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");

        // The counts add up to 100 and both end bins are empty, so a percentage is also the
        // cumulative count to look for. The lower bound is taken one bin before the bin that
        // reaches its target, the upper bound at the bin itself.
        Histogram tens = histogram256({});
        for (int i = 10; i <= 19; ++i)
            tens.bins[i] = 10;
        // targets 1 and 99: cum first reaches 1 at bin 10 (minus one: 9) and 99 at bin 19
        QTest::newRow("1/99") << tens << 1.0 << 99.0 << true << 9.0 << 19.0;
        // 0 %: target is the first bin's count, reached at bin 0
        QTest::newRow("0/100") << tens << 0.0 << 100.0 << true << 0.0 << 19.0;
        // 50 %: target 50, reached at bin 14 (cum 50)
        QTest::newRow("50/50") << tens << 50.0 << 50.0 << true << 13.0 << 14.0;
        // out-of-range percentages are held to the counted span
        QTest::newRow("-10/150") << tens << -10.0 << 150.0 << true << 0.0 << 19.0;

        // 10 bins over 0 .. 1000 (width 100), the bin edges are not half-integers
        Histogram wide(QList<quint64>{100, 1, 1, 1, 1, 1, 1, 1, 1, 100}, 0, 1000);
        // inner total 8; 25 % -> target 100 + 2, first reached at bin 2 -> index 1;
        // 75 % -> target 106 at bin 6
        QTest::newRow("wide") << wide << 25.0 << 75.0 << true << 100.5 << 600.5;

        // The first and last bin are left out of the total, as they may hold clipped values. With
        // fewer than three bins, or with counts in the end bins alone, nothing remains to take a
        // percentage of and the call reports false.
        QTest::newRow("no bins") << Histogram() << 1.0 << 99.0 << false << 0.0 << 0.0;
        QTest::newRow("single bin") << Histogram(QList<quint64>{5}, 0, 1) << 1.0 << 99.0 << false << 0.0 << 0.0;
        QTest::newRow("two bins") << Histogram(QList<quint64>{5, 5}, 0, 2) << 1.0 << 99.0 << false << 0.0 << 0.0;
        QTest::newRow("only clipped") << histogram256({{0, 50}, {255, 50}}) << 1.0 << 99.0 << false << 0.0 << 0.0;
    }

    void percentileBounds()
    {
        QFETCH(Histogram, histogram);
        QFETCH(double, lowerPercent);
        QFETCH(double, upperPercent);
        QFETCH(bool, ok);
        double lower = -1, upper = -1;
        QCOMPARE(histogram.percentileBounds(&lower, &upper, lowerPercent, upperPercent), ok);
        // The bounds in the failing rows are mere fillers for the table columns and are not
        // compared.
        if (ok) {
            QTEST(lower, "lower");
            QTEST(upper, "upper");
        }
    }

    void boundsToPercentiles_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("lowerPercent");
        QTest::addColumn<double>("upperPercent");

        // The end bins hold 7 and 9 to show that they do not enter the divisor, which is the inner
        // total of 100. For 12 the cumulative count is 7 + 30 = 37, less the first bin's 7 gives
        // 30 %.
        Histogram tens = histogram256({{0, 7}, {255, 9}});
        for (int i = 10; i <= 19; ++i)
            tens.bins[i] = 10;
        // bin of v = nearest(v · 256 / 256) = v; (cum - first) / 100
        QTest::newRow("inside") << tens << 12.0 << 19.0 << true << 30.0 << 100.0;
        QTest::newRow("below") << tens << 0.0 << 9.0 << true << 0.0 << 0.0;
        // Both bounds are held to the end bins. At bin 255 the cumulative count is 116, and 116 -
        // 7 = 109, so the upper percentage can exceed 100 when the last bin has counts.
        QTest::newRow("limited") << tens << -50.0 << 1000.0 << true << 0.0 << 109.0;
        QTest::newRow("nothing inner") << histogram256({{0, 1}}) << 1.0 << 2.0 << false << 0.0 << 0.0;
        QTest::newRow("single bin") << Histogram(QList<quint64>{4}, 0, 1) << 0.0 << 1.0 << false << 0.0 << 0.0;
    }

    void boundsToPercentiles()
    {
        QFETCH(Histogram, histogram);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(bool, ok);
        double lowerPercent = -1, upperPercent = -1;
        QCOMPARE(histogram.boundsToPercentiles(lower, upper, &lowerPercent, &upperPercent), ok);
        if (ok) {
            QTEST(lowerPercent, "lowerPercent");
            QTEST(upperPercent, "upperPercent");
        } else {
            // On failure the output keeps what the caller had stored in it, here the -1 set above.
            QCOMPARE(lowerPercent, -1.0);
        }
    }

    void additionOfEqualLayouts()
    {
        Histogram a(QList<quint64>{1, 2, 3}, 0, 3);
        // A lower bound of 1e-14 against 0 is rounding noise: the counts must still be added index
        // by index.
        const Histogram b(QList<quint64>{10, 20, 30}, 1e-14, 3);
        a += b;
        QCOMPARE(a.bins, (QList<quint64>{11, 22, 33}));
    }

    void additionRebins()
    {
        Histogram narrow = histogram256({});
        Histogram wide(256, -0.5, 65535.5);
        for (int i = 0; i < 256; ++i) {
            narrow.bins[i] = 1;
            wide.bins[i] = 1000;
        }
        // The left side keeps its layout and the right side's counts are moved into it. Starting
        // from 1000 per bin shows that the old counts survive, and 192 + 64 = 256 that none of the
        // added ones are lost.
        wide += narrow;
        QCOMPARE(wide.bins.size(), 256);
        QCOMPARE(wide.min, -0.5);
        QCOMPARE(wide.max, 65535.5);
        // lower edge i - 0.5 -> nearest(i / 256 - 0.25): bins 0..191 -> 0, 192..255 -> 1
        QCOMPARE(wide.bins[0], 1000u + 192u);
        QCOMPARE(wide.bins[1], 1000u + 64u);
        for (int i = 2; i < 256; ++i)
            QCOMPARE(wide.bins[i], 1000u);
    }

    void additionWithEmpty()
    {
        const Histogram full(QList<quint64>{1, 2}, 0, 2);
        // Four zero bins over 0..9 count as empty, so the sum takes over the other histogram's
        // bins and range instead of rebinning into its own.
        Histogram empty(4, 0, 9);
        empty += full;
        QCOMPARE(empty, full);
        Histogram unchanged = full;
        unchanged += Histogram();
        QCOMPARE(unchanged, full);
    }

    void subtraction()
    {
        Histogram a(QList<quint64>{5, 5, 5}, 0, 3);
        a -= Histogram(QList<quint64>{1, 5, 9}, 0, 3);
        QCOMPARE(a.bins, (QList<quint64>{4, 0, 0})); // saturates instead of wrapping

        Histogram b(QList<quint64>{5, 5}, 0, 2);
        // The expected warning has to be announced before the call that emits it. The range is
        // 0..2 on both sides; the differing bin count, 2 against 3, is enough for the refusal, and
        // b stays as it was.
        QTest::ignoreMessage(QtWarningMsg,
                             "Histogram::operator-= is not supported for histograms with "
                             "different ranges");
        b -= Histogram(QList<quint64>{1, 1, 1}, 0, 2);
        QCOMPARE(b.bins, (QList<quint64>{5, 5}));
    }

    void equality()
    {
        // Without bins the range does not matter for equality: -0.5 .. 255.5 equals 3 .. 4. With
        // bins, the bounds are compared with a tolerance and the counts exactly.
        QCOMPARE(Histogram(), Histogram(QList<quint64>{}, 3, 4));
        QVERIFY(Histogram() != Histogram(1, 0, 1));
        QCOMPARE(Histogram(QList<quint64>{1, 2}, 0, 100), Histogram(QList<quint64>{1, 2}, 1e-13, 100));
        QVERIFY(Histogram(QList<quint64>{1, 2}, 0, 100) != Histogram(QList<quint64>{1, 2}, 0, 101));
        QVERIFY(Histogram(QList<quint64>{1, 2}, 0, 100) != Histogram(QList<quint64>{1, 3}, 0, 100));
    }

    void profile()
    {
        // A profile needs at least 256 bins; one fewer gives an empty list. Zero counts give 256
        // zeros, so a largest entry of 0 must not become a divisor.
        QVERIFY(Histogram(255, 0, 1).profile256().isEmpty());

        const QList<quint8> zeros = Histogram(256, 0, 1).profile256();
        QCOMPARE(zeros, QList<quint8>(256, 0));

        // 512 bins fold two by two, entry i adding bins 2i and 2i + 1, so bin 21 belongs to entry
        // 10. The largest entry is scaled to 255 and the rest is truncated: 2 · 255 / 8 = 63 and 3
        // · 255 / 8 = 95.
        Histogram h(512, 0, 512);
        h.bins[0] = 1;
        h.bins[1] = 1;  // entry 0 = 2
        h.bins[10] = 8; // entry 5 = 8 (the largest)
        h.bins[21] = 3; // entry 10 = 3
        const QList<quint8> p = h.profile256();
        QCOMPARE(p.size(), 256);
        QCOMPARE(p[0], quint8(2 * 255 / 8));
        QCOMPARE(p[5], quint8(255));
        QCOMPARE(p[10], quint8(3 * 255 / 8));
        QCOMPARE(p[1], quint8(0));
    }

    void streamRoundTrip()
    {
        // 1 << 40 does not fit into 32 bits, so a narrowed count would show up after reading.
        const Histogram h(QList<quint64>{0, 1, 1ull << 40}, -3.25, 17.5);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << h;
        }
        // A 4-byte length, three 8-byte counts and two 8-byte bounds make 44 bytes. Changing the
        // layout makes stored streams unreadable.
        QCOMPARE(bytes.size(), 4 + 3 * 8 + 2 * 8);
        QDataStream in(bytes);
        Histogram back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back, h);
        // Compared separately because the equality of histograms tolerates small differences in
        // the bounds.
        QCOMPARE(back.min, -3.25);
        QCOMPARE(back.max, 17.5);
    }

    void streamOfCorruptData()
    {
        // claims 4 billion counts but carries two
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << quint32(0xFFFFFFF0u) << quint64(1) << quint64(2);
        }
        QDataStream in(bytes);
        // Starts with a count so that the test can tell a cleared histogram from an untouched one:
        // after a failed read the old bins are gone.
        Histogram h(QList<quint64>{9}, 0, 1);
        in >> h;
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(h.bins.isEmpty());
    }

    void metaTypes()
    {
        const QMetaType histogramType = QMetaType::fromName("Histogram");
        QVERIFY(histogramType.isValid());
        QCOMPARE(histogramType, QMetaType::fromType<Histogram>());
        QVERIFY(QMetaType::fromName("HistogramSettings").isValid());
        // Custom type ids are given out in the order of registration, so this fixes that Histogram
        // is registered before HistogramSettings.
        QVERIFY(histogramType.id() < QMetaType::fromName("HistogramSettings").id());

        const Histogram h(QList<quint64>{1, 2}, 0, 2);
        QCOMPARE(QVariant::fromValue(h), QVariant::fromValue(Histogram(QList<quint64>{1, 2}, 0, 2)));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestHistogram)
#include "tst_histogram.moc"
