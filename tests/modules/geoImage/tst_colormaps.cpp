#include "framework/core/NamedEnum.h"
#include "modules/geoImage/ColorMapApply.h"
#include "modules/geoImage/ColorMaps.h"
#include "support/TestMain.h"

#include <QFuture>
#include <QtConcurrent>

#include <cmath>
#include <set>

// Expected entries are worked out here from the maps' defining formulas and
// stops, independently of the table builder.
namespace {

using CM = NamedEnum::ColorMap;

int byteOf(double v)
{
    return int(std::lround(float(v) * 255.0f));
}

QRgb rgbOf(double r, double g, double b)
{
    return qRgb(byteOf(r), byteOf(g), byteOf(b));
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Jet's stop at position x.
QRgb jetAt(double x)
{
    const auto j = [](double u) { return clamp01(1.5 - std::abs(u)); };
    return rgbOf(j(4 * x - 3), j(4 * x - 2), j(4 * x - 1));
}

QString hex(QRgb c)
{
    return QString::number(c, 16);
}

} // namespace

class TestColorMaps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rampsAndTheirLengths()
    {
        const std::vector<quint16> grey = colorMap16(CM::GrayScale);
        QCOMPARE(grey.size(), size_t(65536 * 3));
        QCOMPARE(grey[3000], quint16(1000));
        QCOMPARE(grey[3001], quint16(1000));
        QCOMPARE(grey[3002], quint16(1000));
        const std::vector<quint16> inverted = colorMap16(CM::MinIsWhite);
        QCOMPARE(inverted[0], quint16(65535));
        QCOMPARE(inverted[65535 * 3], quint16(0));

        QCOMPARE(colorMap16(CM::AlphaBlack).size(), size_t(65536 * 4));
        QCOMPARE(colorMap16(CM::AlphaBlack)[4 * 700 + 3], quint16(700));

        QCOMPARE(colorMapRgb(CM::MinIsWhite, 1024).size(), size_t(256));
        QCOMPARE(colorMapRgb(CM::MinIsWhite, 1024)[0], qRgb(255, 255, 255));
        QCOMPARE(colorMapRgb(CM::AlphaWhite, 7)[10], qRgba(255, 255, 255, 10));
        QCOMPARE(colorMapRgb(CM::AlphaBlack, 256)[200], qRgba(0, 0, 0, 200));
        // Values outside the enumeration are grey.
        QCOMPARE(colorMapRgb(99, 1024), colorMapRgb(CM::GrayScale, 1024));
        QCOMPARE(colorMap16(-3), colorMap16(CM::GrayScale));
    }

    void stopsAtTheirOwnLength()
    {
        const std::vector<QRgb> jet = colorMapRgb(CM::Jet, 256);
        QCOMPARE(jet.size(), size_t(256));
        QCOMPARE(hex(jet[0]), hex(0xFF000080));
        for (int k : {0, 37, 128, 200, 255})
            QCOMPARE(hex(jet[size_t(k)]), hex(jetAt(k / 255.0)));

        // Turbo's published first, middle and last entries.
        const std::vector<QRgb> turbo = colorMapRgb(CM::Turbo, 256);
        QCOMPARE(hex(turbo[0]), hex(rgbOf(0.18995, 0.07176, 0.23217)));
        QCOMPARE(hex(turbo[128]), hex(rgbOf(0.64362, 0.98999, 0.23356)));
        QCOMPARE(hex(turbo[255]), hex(rgbOf(0.47960, 0.01583, 0.01055)));
        QCOMPARE(colorMapRgb(CM::Rainbow, 100), colorMapRgb(CM::Turbo, 100));
        QCOMPARE(colorMap16(CM::Rainbow), colorMap16(CM::Turbo));
    }

    void resampledTables_data()
    {
        QTest::addColumn<int>("map");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QRgb>("expected");
        // Winter: 11 stops (0, x, 1 - x/2); 22 entries step 2 between stops.
        const auto winter = [](double x) { return rgbOf(0, x, 1 - x / 2); };
        QTest::newRow("winter stop 0") << int(CM::Winter) << 22 << 0 << winter(0);
        const double mid = 0.5 * 0.0 + 0.5 * 0.1; // halfway between stops 0 and 1
        QTest::newRow("winter midpoint") << int(CM::Winter) << 22 << 1 << rgbOf(0, mid, 1 - mid / 2);
        QTest::newRow("winter last") << int(CM::Winter) << 22 << 21 << winter(1);
        QTest::newRow("winter before last") << int(CM::Winter) << 22 << 20 << winter(1);
        // Autumn: 64 stops (1, x, 0) sampled at 16 entries: entry 0 sits at
        // d = 1.5, halfway between stops 1 and 2.
        QTest::newRow("autumn shrunk") << int(CM::Autumn) << 16 << 0 << rgbOf(1, 1.5 / 63, 0);
        QTest::newRow("autumn shrunk last") << int(CM::Autumn) << 16 << 15 << rgbOf(1, 61.5 / 63, 0);
        // Parula's first of nine stops.
        QTest::newRow("parula") << int(CM::Parula) << 9 << 0 << rgbOf(0.2078, 0.1647, 0.5294);
        // Summer at its own 64 entries.
        QTest::newRow("summer") << int(CM::Summer) << 64 << 63 << rgbOf(1, 1, 0.4);
        QTest::newRow("hot") << int(CM::Hot) << 64 << 0 << rgbOf(0, 0, 0);
        QTest::newRow("hsv start is red") << int(CM::HSV) << 64 << 0 << rgbOf(1, 0, 0);
    }

    void resampledTables()
    {
        QFETCH(int, map);
        QFETCH(int, size);
        QFETCH(int, entry);
        QFETCH(QRgb, expected);
        const std::vector<QRgb> table = colorMapRgb(map, size);
        QCOMPARE(int(table.size()), size);
        const QRgb got = table[size_t(entry)];
        // One byte of slack: the midpoint is formed in the table's own float arithmetic.
        QCOMPARE_LE(std::abs(qRed(got) - qRed(expected)), 1);
        QCOMPARE_LE(std::abs(qGreen(got) - qGreen(expected)), 1);
        QCOMPARE_LE(std::abs(qBlue(got) - qBlue(expected)), 1);
        QCOMPARE(qAlpha(got), 255);
    }

    void sixteenBitStops()
    {
        // Jet has 256 stops: step 256, so entry 256 * k is stop k and entry
        // 256 * k + 128 the midpoint of stops k and k + 1.
        const std::vector<quint16> jet = colorMap16(CM::Jet);
        QCOMPARE(jet.size(), size_t(65536 * 3));
        const auto j = [](double u) { return clamp01(1.5 - std::abs(u)); };
        const auto at = [&](double x, int c) { return j(4 * x - 3 + c); };
        for (int k : {0, 100, 254}) {
            for (int c = 0; c < 3; ++c) {
                const double stop = float(at(k / 255.0, c));
                QCOMPARE(int(jet[size_t(256 * k) * 3 + size_t(c)]), int(std::lround(stop * 65535.0)));
                const double next = float(at((k + 1) / 255.0, c));
                const double midpoint = (stop + next) / 2 * 65535.0;
                QCOMPARE_LE(std::abs(jet[size_t(256 * k + 128) * 3 + size_t(c)] - midpoint), 1.0);
            }
        }
        // Past the last stop the table holds it.
        QCOMPARE(int(jet[size_t(65535) * 3 + 2]), int(std::lround(double(float(at(1.0, 2))) * 65535.0)));
    }

    void palettes()
    {
        const std::vector<QRgb> royal = colorMapRgb(CM::WesRoyal1, 256);
        QCOMPARE(royal.size(), size_t(256));
        const QRgb colours[] = {0xFF899DA4, 0xFFC93312, 0xFFFAEFD1, 0xFFDC863B};
        for (int k = 0; k < 256; ++k)
            QCOMPARE(hex(royal[size_t(k)]), hex(colours[k / 64]));
        QCOMPARE(colorMapRgb(CM::WesRoyal1, 100).size(), size_t(1024));

        // 16-bit: five colours over 65536 entries, components scaled by 256.
        const std::vector<quint16> zissou = colorMap16(CM::WesZissou1);
        QCOMPARE(zissou[0], quint16(0x3B * 256));
        QCOMPARE(zissou[size_t(65535) * 3 + 1], quint16(0x1A * 256));
    }

    void pseudoRandom()
    {
        const std::vector<QRgb> small = colorMapRgb(CM::PseudoRandom, 256);
        const std::vector<QRgb> large = colorMapRgb(CM::PseudoRandom, 17);
        QCOMPARE(small.size(), size_t(256));
        QCOMPARE(large.size(), size_t(1024));
        for (int k = 0; k < 1024; ++k)
            QCOMPARE(large[size_t(k)], small[size_t(k % 256)]);
        // Drawn without repetition from the 269 colours.
        QCOMPARE(std::set<QRgb>(small.begin(), small.end()).size(), size_t(256));
        for (QRgb c : small)
            QCOMPARE(qAlpha(c), 255);
        const std::vector<quint16> table16 = colorMap16(CM::PseudoRandom);
        QCOMPARE(table16.size(), size_t(65536 * 3));
        // Every value is a byte scaled by 256.
        for (size_t i = 0; i < table16.size(); i += 997)
            QCOMPARE(table16[i] % 256, 0);
        QCOMPARE(colorMap16(CM::PseudoRandom), table16); // built once, stable
    }

    void emptyAndConcurrent()
    {
        QVERIFY(colorMapRgb(CM::Jet, 0).empty());
        QVERIFY(colorMapRgb(CM::Ocean, -4).empty());
        QList<QFuture<std::vector<quint16>>> runs;
        for (int i = 0; i < 4; ++i)
            runs.append(QtConcurrent::run([] { return colorMap16(CM::Bone); }));
        for (auto &run : runs)
            QCOMPARE(run.result(), runs.first().result());
    }

    void applyToBuffers()
    {
        // A 2 x 1 grey source (0, 65535) gets the table's first and last entries.
        const std::vector<quint16> jet = colorMap16(CM::Jet);
        const quint16 source[2] = {0, 65535};
        quint16 target[6] = {};
        applyColorMap16(source, target, CM::Jet, 2, 1, 0, 0);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(target[c], jet[size_t(c)]);
            QCOMPARE(target[3 + c], jet[size_t(65535) * 3 + size_t(c)]);
        }

        // A destination stride of width x 8: four samples per pixel, the fourth kept.
        quint16 wide[8] = {9, 9, 9, 1234, 9, 9, 9, 4321};
        applyColorMap16(source, wide, CM::GrayScale, 2, 1, 0, 16);
        QCOMPARE(wide[0], quint16(0));
        QCOMPARE(wide[3], quint16(1234));
        QCOMPARE(wide[4], quint16(65535));
        QCOMPARE(wide[7], quint16(4321));

        // Four-sample source pixels indexed by their first sample.
        const quint16 four[8] = {1000, 7, 7, 7, 2000, 7, 7, 7};
        quint16 fourOut[8] = {0, 0, 0, 55, 0, 0, 0, 66};
        applyColorMap16x4(four, fourOut, CM::MinIsWhite, 2, 1, 0, 0);
        QCOMPARE(fourOut[0], quint16(64535));
        QCOMPARE(fourOut[3], quint16(55));
        QCOMPARE(fourOut[6], quint16(63535));
        QCOMPARE(fourOut[7], quint16(66));

        // 8-bit: the last colour of grey is white, stored unscaled.
        const uchar bytes[3] = {0, 128, 255};
        quint16 out8[9] = {};
        applyColorMap8(bytes, out8, CM::GrayScale, 3, 1, 0, 0);
        QCOMPARE(out8[3], quint16(128));
        QCOMPARE(out8[6], quint16(255));
        QCOMPARE(out8[8], quint16(255));

        // Padded rows on both sides: row 1 starts at its stride.
        const quint16 padded[2 * 3] = {10, 20, 0xEEEE, 30, 40, 0xEEEE};
        quint16 paddedOut[2 * 8] = {};
        applyColorMap16(padded, paddedOut, CM::GrayScale, 2, 2, 6, 16);
        QCOMPARE(paddedOut[8], quint16(30));
        QCOMPARE(paddedOut[12], quint16(40));
    }
};

KALVOR_TEST_GUI_MAIN(TestColorMaps)
#include "tst_colormaps.moc"
