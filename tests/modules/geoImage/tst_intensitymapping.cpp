#include "modules/geoImage/IntensityMapping.h"
#include "support/TestMain.h"

#include <QImage>

#include <vector>

// Expected values are worked out by hand from the mapping's definition:
// linear entry i = round((i - lo) * 65535 / (hi - lo)), gamma entry
// round(((i - lo) / (hi - lo))^g * 65535), halves away from zero, clamped.
namespace {

HistogramSettings bounds(double lo, double hi, double gamma = 1, double min = 0, double max = 65535)
{
    HistogramSettings s(min, max, gamma);
    s.channelRanges = {Range<double>{lo, hi}};
    return s;
}

std::vector<quint16> mapped(const std::vector<quint16> &in, const HistogramSettings &s, int keepFourth = 0)
{
    std::vector<quint16> out(in.size(), 0xDEAD);
    applyIntensityTable(in.data(), out.data(), int(in.size()), s, keepFourth);
    return out;
}

HistogramSettings tableKey()
{
    IntensityTable &t = intensityTable();
    QReadLocker locker(&t.lock);
    return t.key;
}

quint16 tableEntry(int i)
{
    IntensityTable &t = intensityTable();
    QReadLocker locker(&t.lock);
    return t.table.at(i);
}

} // namespace

class TestIntensityMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void values_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("expected");

        QTest::newRow("linear below") << 1000.0 << 5000.0 << 1.0 << 999 << 0;
        QTest::newRow("linear at lo") << 1000.0 << 5000.0 << 1.0 << 1000 << 0;
        // 2000 * 65535 / 4000 = 32767.5, rounded up
        QTest::newRow("linear half") << 1000.0 << 5000.0 << 1.0 << 3000 << 32768;
        // 1 * 65535 / 4000 = 16.38
        QTest::newRow("linear 1001") << 1000.0 << 5000.0 << 1.0 << 1001 << 16;
        // 3 * 65535 / 4000 = 49.15125
        QTest::newRow("linear 1003") << 1000.0 << 5000.0 << 1.0 << 1003 << 49;
        QTest::newRow("linear at hi") << 1000.0 << 5000.0 << 1.0 << 5000 << 65535;
        QTest::newRow("linear above") << 1000.0 << 5000.0 << 1.0 << 60000 << 65535;
        // 0.25 * 65535 = 16383.75
        QTest::newRow("gamma 2 mid") << 1000.0 << 5000.0 << 2.0 << 3000 << 16384;
        QTest::newRow("gamma 2 below") << 1000.0 << 5000.0 << 2.0 << 500 << 0;
        QTest::newRow("gamma 3 at lo") << 1000.0 << 5000.0 << 3.0 << 1000 << 0;
        QTest::newRow("gamma 0.5 below") << 1000.0 << 5000.0 << 0.5 << 999 << 0;
        // sqrt(0.25) * 65535 = 32767.5
        QTest::newRow("gamma 0.5 quarter") << 1000.0 << 5000.0 << 0.5 << 2000 << 32768;
        QTest::newRow("gamma 2 above") << 1000.0 << 5000.0 << 2.0 << 6000 << 65535;
        // Narrower than two grey levels: saturates, no wrap-around.
        QTest::newRow("narrow at hi") << 1000.0 << 1001.0 << 1.0 << 1001 << 65535;
        QTest::newRow("narrow above") << 1000.0 << 1001.0 << 1.0 << 65535 << 65535;
        QTest::newRow("narrow below") << 1000.0 << 1001.0 << 1.0 << 999 << 0;
        // Equal bounds: the constant hi, whatever the gamma and sample.
        QTest::newRow("degenerate") << 1000.0 << 1000.0 << 2.2 << 65535 << 1000;
        QTest::newRow("degenerate fraction") << 1000.7 << 1000.7 << 1.0 << 3 << 1000;
        QTest::newRow("degenerate zero") << 0.0 << 0.0 << 1.0 << 12345 << 0;
        QTest::newRow("degenerate beyond") << 70000.0 << 70000.0 << 1.0 << 5 << 65535;
        QTest::newRow("degenerate negative") << -5.0 << -5.0 << 1.0 << 5 << 0;
        // Reversed bounds are defined, too.
        QTest::newRow("reversed") << 5000.0 << 1000.0 << 1.0 << 3000 << 32768;
        // (-0.25)^2 * 65535 = 4095.9375; a fractional power of a negative base
        // has no value and maps to 0.
        QTest::newRow("reversed gamma 2") << 5000.0 << 1000.0 << 2.0 << 6000 << 4096;
        QTest::newRow("reversed gamma 2.2") << 5000.0 << 1000.0 << 2.2 << 6000 << 0;
    }

    void values()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(double, gamma);
        QFETCH(int, sample);
        QFETCH(int, expected);
        // Long enough for several parallel chunks; the sample at both ends.
        std::vector<quint16> in(40001, quint16(sample));
        const std::vector<quint16> out = mapped(in, bounds(lo, hi, gamma));
        QCOMPARE(int(out.front()), expected);
        QCOMPARE(int(out.back()), expected);
        QCOMPARE(int(out[20000]), expected);
    }

    void wholeLinearTable()
    {
        // Every entry against the rule in exact integer arithmetic:
        // round(k * 65535 / 4000) for k = i - 1000, halves up.
        std::vector<quint16> in(65536);
        for (int i = 0; i < 65536; ++i)
            in[i] = quint16(i);
        const std::vector<quint16> out = mapped(in, bounds(1000, 5000));
        for (int i = 0; i < 65536; ++i) {
            const qint64 k = std::clamp(i - 1000, 0, 4000);
            const int expected = int((k * 65535 * 2 + 4000) / 8000);
            QCOMPARE(int(out[i]), expected);
        }
    }

    void identityIsCopied()
    {
        const HistogramSettings before = tableKey();
        const quint16 entry = tableEntry(1234);
        std::vector<quint16> in = {0, 1, 2, 32767, 65534, 65535, 4321};
        QCOMPARE(mapped(in, HistogramSettings(0, 65535, 1)), in);
        QCOMPARE(mapped(in, HistogramSettings(0, 65535, 1), 1), in);
        // The table was neither used nor rebuilt.
        QVERIFY(tableKey() == before);
        QCOMPARE(tableEntry(1234), entry);

        // In place.
        std::vector<quint16> buffer = in;
        applyIntensityTable(buffer.data(), buffer.data(), int(buffer.size()), HistogramSettings(0, 65535, 1), 0);
        QCOMPARE(buffer, in);
    }

    void shiftedRangeOfEqualWidthIsMapped()
    {
        // Bounds 1000..5000 shown on an axis of the same width (the histogram's
        // "bounds as visible area"): the bounds must still stretch the picture.
        const std::vector<quint16> in = {1000, 3000, 5000};
        const std::vector<quint16> out = mapped(in, bounds(1000, 5000, 1, 1000, 5000));
        QCOMPARE(out, (std::vector<quint16>{0, 32768, 65535}));
    }

    void keepFourthChannel()
    {
        const std::vector<quint16> in = {3000, 3000, 3000, 3000, 1000, 1000, 1000, 1000};
        const HistogramSettings s = bounds(1000, 5000);
        QCOMPARE(mapped(in, s, 1), (std::vector<quint16>{32768, 32768, 32768, 3000, 0, 0, 0, 1000}));
        QCOMPARE(mapped(in, s, 0), (std::vector<quint16>{32768, 32768, 32768, 32768, 0, 0, 0, 0}));
        // Other values than 1 map everything.
        QCOMPARE(mapped(in, s, 2), mapped(in, s, 0));
        // The constant of a degenerate range keeps the fourth channel too.
        QCOMPARE(mapped(in, bounds(7, 7), 1), (std::vector<quint16>{7, 7, 7, 3000, 7, 7, 7, 1000}));

        // Across parallel chunks every fourth sample, counted from the start.
        std::vector<quint16> big(100000, 3000);
        const std::vector<quint16> out = mapped(big, s, 1);
        for (size_t i = 0; i < big.size(); ++i)
            QCOMPARE(int(out[i]), (i % 4 == 3) ? 3000 : 32768);
    }

    void inPlace()
    {
        std::vector<quint16> buffer = {999, 1000, 3000, 5000, 60000};
        applyIntensityTable(buffer.data(), buffer.data(), int(buffer.size()), bounds(1000, 5000), 0);
        QCOMPARE(buffer, (std::vector<quint16>{0, 0, 32768, 65535, 65535}));
    }

    void tableRebuildsOnlyOnChange()
    {
        const HistogramSettings a = bounds(100, 200);
        const HistogramSettings b = bounds(100, 300);
        const std::vector<quint16> in = {150};
        QCOMPARE(mapped(in, a).front(), quint16(32768)); // 50 * 65535 / 100 = 32767.5
        QVERIFY(tableKey() == a);
        QCOMPARE(tableEntry(150), quint16(32768));
        QCOMPARE(mapped(in, b).front(), quint16(16384)); // 50 * 65535 / 200 = 16383.75
        QVERIFY(tableKey() == b);

        // A bound off by 1e-13 is the same key: the table is not rebuilt, which
        // shows as the key keeping the old value.
        HistogramSettings c = b;
        c.channelRanges[0].min += 1e-13;
        mapped(in, c);
        QCOMPARE(tableKey().channelRanges.first().min, 100.0);

        // A different number of ranges is a different key.
        HistogramSettings d = b;
        d.channelRanges.append(Range<double>{0, 1});
        mapped(in, d);
        QCOMPARE(tableKey().channelRanges.size(), 2);
    }

    void badSettingsAreDefined()
    {
        const std::vector<quint16> in = {0, 1000, 65535};
        // No channel ranges (as read from text): the overall range stands in.
        HistogramSettings none = HistogramSettings::fromString(QStringLiteral("1000,5000,1"));
        QVERIFY(none.channelRanges.isEmpty());
        QCOMPARE(mapped(in, none), (std::vector<quint16>{0, 0, 65535}));
        // NaN anywhere must neither hang nor crash; a NaN bound maps to 0.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(mapped(in, bounds(nan, 5000)), (std::vector<quint16>{0, 0, 0}));
        QCOMPARE(mapped(in, bounds(0, 5000, nan)), (std::vector<quint16>{0, 0, 0}));
        HistogramSettings nanMin = bounds(1000, 5000);
        nanMin.min = nan;
        QCOMPARE(mapped(in, nanMin), (std::vector<quint16>{0, 0, 65535}));
        // Count 0 or negative and null pointers write nothing.
        quint16 x = 77;
        applyIntensityTable(&x, &x, 0, bounds(1000, 5000), 0);
        applyIntensityTable(&x, &x, -4, bounds(1000, 5000), 0);
        applyIntensityTable(nullptr, &x, 1, bounds(1000, 5000), 0);
        QCOMPARE(x, quint16(77));
    }

    void mapperRowsMatchWholeBuffer()
    {
        std::vector<quint16> in(3 * 1001);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = quint16(i * 21);
        const HistogramSettings s = bounds(2000, 40000, 0.7);
        const std::vector<quint16> whole = mapped(in, s);
        std::vector<quint16> rows(in.size());
        {
            const IntensityMapper mapper(s);
            QVERIFY(!mapper.isIdentity());
            for (int r = 0; r < 3; ++r)
                mapper.map(in.data() + r * 1001, rows.data() + r * 1001, 1001);
        }
        QCOMPARE(rows, whole);
        QVERIFY(IntensityMapper(HistogramSettings(0, 65535, 1)).isIdentity());
    }

    void eightBit_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("expected");
        for (int i : {0, 1, 2, 127, 128, 200, 254, 255})
            QTest::addRow("full %d", i) << 0.0 << 65535.0 << 1.0 << i << i;
        QTest::newRow("upper half 128") << 32768.0 << 65535.0 << 1.0 << 128 << 0;
        // trunc(72 * 65535 / 32767) = trunc(144.004...)
        QTest::newRow("upper half 200") << 32768.0 << 65535.0 << 1.0 << 200 << 144;
        QTest::newRow("upper half 255") << 32768.0 << 65535.0 << 1.0 << 255 << 254;
        QTest::newRow("upper half 100") << 32768.0 << 65535.0 << 1.0 << 100 << 0;
        // ((64 / 256)^2 * 65535 / 256) = 15.99..., truncated
        QTest::newRow("gamma 2") << 0.0 << 65536.0 << 2.0 << 64 << 15;
        // Equal bounds: the high byte of the constant.
        QTest::newRow("degenerate") << 5000.0 << 5000.0 << 1.0 << 3 << (5000 >> 8);
    }

    void eightBit()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(double, gamma);
        QFETCH(int, in);
        QFETCH(int, expected);
        QImage grey(5, 3, QImage::Format_Grayscale8);
        grey.fill(in);
        const QImage out = applyIntensityTable8(grey, bounds(lo, hi, gamma));
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        QCOMPARE(out.size(), grey.size());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(int(out.constScanLine(y)[x]), expected);
    }

    void eightBitFormats()
    {
        QImage indexed(2, 2, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
        indexed.fill(1);
        const QImage out = applyIntensityTable8(indexed, bounds(32768, 65535));
        QCOMPARE(out.format(), QImage::Format_Indexed8);
        QCOMPARE(out.colorTable(), indexed.colorTable());
        QCOMPARE(int(out.constScanLine(1)[1]), 0);

        // 32-bit pictures: every byte mapped, alpha included.
        QImage argb(1, 1, QImage::Format_ARGB32);
        argb.setPixel(0, 0, qRgba(200, 128, 255, 200));
        QCOMPARE(applyIntensityTable8(argb, bounds(32768, 65535)).pixel(0, 0), qRgba(144, 0, 254, 144));

        QTest::ignoreMessage(QtWarningMsg, "applyIntensityTable8: the picture has no 8-bit samples");
        QVERIFY(applyIntensityTable8(QImage(2, 2, QImage::Format_Grayscale16), bounds(0, 1)).isNull());
        QVERIFY(applyIntensityTable8(QImage(), bounds(0, 1)).isNull());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestIntensityMapping)
#include "tst_intensitymapping.moc"
