/*
 * Checks the removal of dark offset, lens vignetting and channel gains from flat frames. The
 * helpers vignette a flat scene with a formula of their own, and DSNUAllDevignetteModel has to
 * bring it back to one level, for whole frames, regions and 8-bit pictures. The later slots test
 * the per-pixel maps directly: RadiometricCorrectionMap with float or fixed-point gains on 16-bit
 * samples, and RadiometricCorrectionMap8 on a QImage. Buffers are corrected in place, so refused
 * calls are checked by comparing the samples with their old values.
 */
#include "modules/geoImage/DSNUAllDevignetteModel.h"
#include "modules/geoImage/RadiometricCorrectionMap.h"
#include "modules/geoImage/RadiometricCorrectionMap8.h"
#include "support/TestMain.h"

#include <cmath>
#include <vector>

// Flat frames are vignetted here by the radial model written out in double
// precision; the corrections must take them back to flat.
namespace {

// The centre is counted in half frame sizes from the middle: (0, 0) is the middle of the frame and
// (1, 1) its lower right corner.
struct Vignetting
{
    double a, b, c;
    QPointF centre;
};

// Polynomial in r2, the squared distance from the lens centre over the squared radius. For kLens
// on 64 x 48 the centre is column 35.2, row 19.2 and the squared radius 2048, so pixel (0, 0) has
// r2 = 0.785 and a falloff of about 0.79.
double falloff(const Vignetting &v, QSize size, int row, int column)
{
    // The sides are halved as integers before the conversion: a width of 37 gives 18, not 18.5.
    // The centre expected for odd frames depends on this.
    const double halfW = size.width() / 2;
    const double halfH = size.height() / 2;
    const double cx = halfW * v.centre.x() + halfW;
    const double cy = halfH * v.centre.y() + halfH;
    // The longer side sets the radius. In a square frame of even size with a centred lens, r2 is
    // exactly 1 at pixel (0, 0).
    const double radius = std::sqrt(2.0) * (std::max(size.width(), size.height()) / 2);
    const double r2 = ((row - cy) * (row - cy) + (column - cx) * (column - cx)) / (radius * radius);
    return 1 + v.a * r2 + v.b * r2 * r2 + v.c * r2 * r2 * r2;
}

DSNUAllDevignetteModel modelOf(const Vignetting &v, int offset, double factor)
{
    DSNUAllDevignetteModel model;
    model.dsnuOffset = offset;
    model.dsnuFactor = factor;
    model.radiometricCenterNormalized = v.centre;
    model.a = v.a;
    model.b = v.b;
    model.c = v.c;
    return model;
}

// What the sensor delivers of a flat scene at level: dark offset plus the
// vignetted signal, rounded to samples.
std::vector<quint16> vignettedFlat(const Vignetting &v, QSize size, int offset, double factor, double level)
{
    // The correction has to undo this as (sample - offset) x factor / falloff. With offset 200,
    // factor 1.25, level 10000 and falloff 0.7905 the sample is 200 + 6324 = 6524, and 6324 x 1.25
    // / 0.7905 is 10000 again.
    std::vector<quint16> frame;
    for (int row = 0; row < size.height(); ++row) {
        for (int column = 0; column < size.width(); ++column)
            frame.push_back(quint16(std::lround(offset + level * falloff(v, size, row, column) / factor)));
    }
    return frame;
}

// The centre is off the middle by a different amount and sign on each axis, so swapped or mirrored
// axes would not come out flat.
const Vignetting kLens{-0.3, 0.05, -0.01, QPointF(0.1, -0.2)};

// Colour (0 R, 1 G, 2 B) of the working image's Bayer formats, spelled out.
int bayerColourOf(int format, int row, int column)
{
    static const int grbg[2][2] = {{1, 0}, {2, 1}};
    static const int bggr[2][2] = {{2, 1}, {1, 0}};
    return format == 0 ? grbg[row % 2][column % 2] : bggr[row % 2][column % 2];
}

// Zero coefficients make the falloff 1 everywhere and the factor is 1 too, so what remains is
// subtracting the offset.
DSNUAllDevignetteModel identityModel(int offset)
{
    return modelOf(Vignetting{0, 0, 0, QPointF()}, offset, 1.0);
}

} // namespace

class TestRadiometricCorrection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void propertiesOfANewModel()
    {
        DSNUAllDevignetteModel model;
        QVERIFY(!model.isActive());
        model.setProperties(PropertyList());
        const PropertyList list = model.properties();
        QCOMPARE(list.names(),
                 (QStringList{"DSNU offset", "DSNU factor", "RadiometricCenterNormalized", "a", "b", "c"}));
        QCOMPARE(list.value("DSNU offset").toInt(), 0);
        QCOMPARE(list.value("DSNU factor").toDouble(), 1.0);
        QCOMPARE(list.value("RadiometricCenterNormalized").toPointF(), QPointF(0, 0));
        QCOMPARE(list.value("a").toDouble(), DSNUAllDevignetteModel::Unset);
    }

    void coefficientsFromProperties_data()
    {
        QTest::addColumn<PropertyList>("list");
        QTest::addColumn<double>("a");
        // The four colour keys replace a by their mean, (1 + 2 + 3 + 4) / 4 = 2.5, but just as a
        // full set: without G2 the earlier value -7 stays. A key named a goes before the mean.
        PropertyList four;
        four.insert("G1 a", 1.0);
        four.insert("R a", 2.0);
        four.insert("B a", 3.0);
        four.insert("G2 a", 4.0);
        QTest::newRow("mean of four") << four << 2.5;
        PropertyList three = four;
        three.remove("G2 a");
        QTest::newRow("three of four keep") << three << -7.0;
        PropertyList direct = four;
        direct.insert("a", 0.125);
        QTest::newRow("own key wins") << direct << 0.125;
    }

    void coefficientsFromProperties()
    {
        QFETCH(PropertyList, list);
        QFETCH(double, a);
        DSNUAllDevignetteModel model;
        model.a = -7;
        // Success is expected even for the incomplete set, which leaves a as it was.
        QVERIFY(model.setProperties(list));
        QCOMPARE(model.a, a);
    }

    void setPropertyGoesThroughTheList()
    {
        DSNUAllDevignetteModel model;
        QVERIFY(model.setProperty("DSNU offset", 300));
        QCOMPARE(model.dsnuOffset, 300);
        QVERIFY(!model.setProperty("no such", 1));
    }

    void inactiveModelChangesNothing()
    {
        DSNUAllDevignetteModel model = identityModel(100);
        // One Unset coefficient switches off the whole correction, the dark offset included;
        // otherwise 1000 would become 900.
        model.c = DSNUAllDevignetteModel::Unset;
        std::vector<quint16> samples(16, 1000);
        // The null rectangle stands for the whole frame, the three ones are the red, green and
        // blue gains, and 2 is the grey format.
        model.correct(samples.data(), QSize(4, 4), QRect(), 1, 1, 1, 2);
        QCOMPARE(samples, std::vector<quint16>(16, 1000));
    }

    void offsetOnlyModel()
    {
        std::vector<quint16> samples(16, 1000);
        // 50 lies below the offset of 100 and has to stop at 0, where unsigned wrap-around would
        // give 65486.
        samples[5] = 50;
        identityModel(100).correct(samples.data(), QSize(4, 4), QRect(), 1, 1, 1, 2);
        std::vector<quint16> expected(16, 900);
        expected[5] = 0;
        QCOMPARE(samples, expected);
    }

    void flatFrameComesOutFlat_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("64 x 48") << QSize(64, 48);
        QTest::newRow("odd 37 x 51") << QSize(37, 51);
    }

    void flatFrameComesOutFlat()
    {
        QFETCH(QSize, size);
        const int offset = 200;
        const double factor = 1.25;
        const double level = 10000;
        std::vector<quint16> frame = vignettedFlat(kLens, size, offset, factor, level);
        QVERIFY(frame.front() != frame[frame.size() / 2]); // really vignetted
        modelOf(kLens, offset, factor).correct(frame.data(), size, QRect(), 1, 1, 1, 2);
        // Input rounding (half a sample) times gains up to 1.25 / 0.7.
        for (quint16 v : frame)
            QCOMPARE_LE(std::abs(v - level), 1.0);
    }

    void cacheTellsSizesApart()
    {
        // The same model on frames of two sizes: each needs its own map.
        const DSNUAllDevignetteModel model = modelOf(kLens, 0, 1.0);
        // The first size comes back after another one, so a map picked without regard to the size
        // fails in the second or third round.
        for (QSize size : {QSize(8, 8), QSize(16, 12), QSize(8, 8)}) {
            std::vector<quint16> frame = vignettedFlat(kLens, size, 0, 1.0, 5000);
            model.correct(frame.data(), size, QRect(), 1, 1, 1, 2);
            for (quint16 v : frame)
                QCOMPARE_LE(std::abs(v - 5000.0), 1.0);
        }
    }

    void channelGainsFollowTheBayerPosition_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("gainR");
        QTest::addColumn<double>("gainB");
        QTest::newRow("format 0") << 0 << 2.0 << 0.5;
        QTest::newRow("format 1") << 1 << 2.0 << 0.5;
        QTest::newRow("format 0, gains swapped") << 0 << 0.5 << 2.0;
        QTest::newRow("format 1, gains swapped") << 1 << 0.5 << 2.0;
    }

    void channelGainsFollowTheBayerPosition()
    {
        // Odd width: a linear index's parity is not the column's.
        QFETCH(int, format);
        QFETCH(double, gainR);
        QFETCH(double, gainB);
        const QSize size(5, 3);
        const double gains[3] = {gainR, 1.0, gainB};
        // With rows of 5, index 5 is row 1, column 0: an odd index in an even column. In format 0
        // that pixel is blue, so a gainB of 0.5 must turn it into 500.
        std::vector<quint16> samples(15, 1000);
        identityModel(0).correct(samples.data(), size, QRect(), gainR, 1.0, gainB, format);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 5; ++column) {
                const double expected = 1000 * gains[bayerColourOf(format, row, column)];
                QCOMPARE(double(samples[size_t(row * 5 + column)]), expected);
            }
        }
    }

    void unitGainsAndGreyTakeNoChannelGains()
    {
        // The cache has maps with channel gains for this model by now (or
        // gets them here); unit gains and grey frames must not reuse them.
        const DSNUAllDevignetteModel model = identityModel(0);
        std::vector<quint16> samples(15, 1000);
        model.correct(samples.data(), QSize(5, 3), QRect(), 2.0, 1.0, 0.5, 0);
        for (int format : {0, 2, -1}) {
            std::vector<quint16> plain(15, 1000);
            // Format 0 gets unit gains. Formats 2 and -1 get 2.0 and 0.5, which must have no
            // effect on them.
            model.correct(plain.data(), QSize(5, 3), QRect(), format == 0 ? 1.0 : 2.0, 1.0, format == 0 ? 1.0 : 0.5,
                          format);
            QCOMPARE(plain, std::vector<quint16>(15, 1000));
        }
    }

    void multiChannelFormatsAreRefused()
    {
        // Four pixels of three channels each. The warning has to be announced before the call, and
        // Qt Test fails the slot if it does not arrive. Unchanged samples show that not even the
        // offset was taken off.
        std::vector<quint16> samples(12, 1000);
        QTest::ignoreMessage(QtWarningMsg,
                             "DSNUAllDevignetteModel::correct(): one sample per pixel expected, format 3 has more");
        identityModel(100).correct(samples.data(), QSize(2, 2), QRect(), 1, 1, 1, 3);
        QCOMPARE(samples, std::vector<quint16>(12, 1000));
    }

    void singlePixelFrameIsLeftAlone()
    {
        quint16 sample = 1000;
        QTest::ignoreMessage(QtWarningMsg, "DSNUAllDevignetteModel: a 1x1 frame has no radius to devignette");
        // Half of a side of 1 is 0 in integers, so the radius would be 0 and r2 a division by
        // zero. The offset of 100 is not subtracted either.
        identityModel(100).correct(&sample, QSize(1, 1), QRect(), 1, 1, 1, 2);
        QCOMPARE(sample, quint16(1000));
    }

    void regionOfTheFrame()
    {
        const QSize size(40, 30);
        const std::vector<quint16> frame = vignettedFlat(kLens, size, 100, 1.0, 3000);
        // Columns 7 to 19 of rows 11 to 15. QRect::right() and bottom() name the last column and
        // row inside, hence the <= in the loops.
        const QRect region(7, 11, 13, 5);
        std::vector<quint16> part;
        for (int row = region.top(); row <= region.bottom(); ++row) {
            for (int column = region.left(); column <= region.right(); ++column)
                part.push_back(frame[size_t(row * size.width() + column)]);
        }
        // The size stays that of the whole frame, because it fixes the lens centre and the radius;
        // the buffer holds just the region, packed.
        modelOf(kLens, 100, 1.0).correct(part.data(), size, region, 1, 1, 1, 2);
        for (quint16 v : part)
            QCOMPARE_LE(std::abs(v - 3000.0), 1.0);
    }

    void flatPictureComesOutFlat()
    {
        const QSize size(30, 20);
        const double factor = 1.1;
        QImage grey(size, QImage::Format_Grayscale8);
        QImage colour(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Dark offset 2560 in 16-bit units is 10 in 8 bits.
                const int v = int(std::lround(10 + 150 * falloff(kLens, size, y, x) / factor));
                grey.scanLine(y)[x] = uchar(v);
                // ARGB32 is not premultiplied, so the half alpha leaves the stored colours alone,
                // and the correction must leave the alpha alone.
                colour.setPixel(x, y, qRgba(v, v, v, 0x80));
            }
        }
        const DSNUAllDevignetteModel model = modelOf(kLens, 2560, factor);
        model.correctImage(grey, QSize(), QRect(), 1, 1, 1);
        // The blue gain comes on top of the devignetting, so blue ends near 75 while red stays
        // near 150.
        model.correctImage(colour, QSize(), QRect(), 1.0, 1.0, 0.5);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                QCOMPARE_LE(std::abs(grey.scanLine(y)[x] - 150), 1);
                const QRgb pixel = colour.pixel(x, y);
                QCOMPARE_LE(std::abs(qRed(pixel) - 150), 1);
                QCOMPARE_LE(std::abs(qBlue(pixel) - 75), 1);
                QCOMPARE(qAlpha(pixel), 0x80);
            }
        }
    }

    void floatMapCorrection()
    {
        RadiometricCorrectionMap map;
        map.setInverseGains(100, QList<double>(4, 0.5), QSize(2, 2));
        QCOMPARE(map.gains(), QList<float>(4, 2.0f));
        QCOMPARE(map.dark(), QList<quint16>{100});
        QList<quint16> samples = {1000, 40000, 50, 101};
        QVERIFY(map.apply(samples.data(), QSize(2, 2)));
        // (1000 - 100) x 2 is 1800, (40000 - 100) x 2 = 79800 is cut to 65535, and 50 is below the
        // offset and gives 0.
        QCOMPARE(samples, (QList<quint16>{1800, 65535, 0, 2}));
    }

    void fixedPointMapCorrection_data()
    {
        QTest::addColumn<int>("dark");
        QTest::addColumn<QList<quint16>>("samples");
        QTest::addColumn<QList<quint16>>("expected");
        // Fixed-point results come in steps of 8: the product with the gain keeps its high 16 bits
        // and is then multiplied by 8. 1003 x 16384 / 65536 is cut to 250, which gives 2000 and
        // not 2006.
        QTest::newRow("no dark") << 0 << QList<quint16>{1000, 1003, 1000, 1000}
                                 << QList<quint16>{2000, 2000, 2000, 2000};
        QTest::newRow("common dark") << 100 << QList<quint16>{1000, 50, 1000, 1000}
                                     << QList<quint16>{1800, 0, 1800, 1800};
        // 40000 x 2 does not fit 16 bits: saturates as the float mode clamps.
        QTest::newRow("saturation") << 0 << QList<quint16>{40000, 32767, 32768, 0}
                                    << QList<quint16>{65535, 65528, 65535, 0};
    }

    void fixedPointMapCorrection()
    {
        QFETCH(int, dark);
        QFETCH(QList<quint16>, samples);
        QFETCH(QList<quint16>, expected);
        RadiometricCorrectionMap map(RadiometricCorrectionMap::FixedPointGains);
        map.setInverseGains(quint16(dark), QList<double>(4, 0.5), QSize(2, 2));
        // A gain of 1 is stored as 8192, so 2 is 16384 and the largest value, 65535, is just under
        // 8. For the saturation row, 32767 gives 8191 x 8 = 65528, while 32768 gives 65536 and is
        // cut to 65535.
        QCOMPARE(map.fixedGains(), QList<quint16>(4, 16384));
        QVERIFY(map.apply(samples.data(), QSize(2, 2)));
        QCOMPARE(samples, expected);
    }

    void fixedPointWithoutWholeBlocks()
    {
        // 5 x 3: neither the frame nor its rows fill blocks of eight.
        RadiometricCorrectionMap map(RadiometricCorrectionMap::FixedPointGains);
        // A gain of 4 is stored as 32768, and 1000 x 32768 / 65536 x 8 is 4000 with nothing cut
        // off, so the samples left over from a block must match those inside it exactly.
        map.setInverseGains(0, QList<double>(15, 0.25), QSize(5, 3));
        QList<quint16> samples(15, 1000);
        QVERIFY(map.apply(samples.data(), QSize(5, 3)));
        QCOMPARE(samples, QList<quint16>(15, 4000));
        QList<quint16> part(6, 1000);
        QVERIFY(map.applyRegion(part.data(), QRect(1, 1, 3, 2)));
        QCOMPARE(part, QList<quint16>(6, 4000));
    }

    void wrongSizesChangeNothing()
    {
        RadiometricCorrectionMap map;
        map.setInverseGains(0, QList<double>(4, 0.5), QSize(2, 2));
        QList<quint16> samples(6, 1000);
        QVERIFY(!map.apply(samples.data(), QSize(3, 2)));
        QVERIFY(!map.applyRegion(samples.data(), QRect(1, 0, 2, 2)));
        // Unlike DSNUAllDevignetteModel::correct, the map does not take a null rectangle for the
        // whole frame.
        QVERIFY(!map.applyRegion(samples.data(), QRect()));
        QCOMPARE(samples, QList<quint16>(6, 1000));
        QVERIFY(!RadiometricCorrectionMap().apply(samples.data(), QSize(2, 2)));
    }

    void regionUsesItsMapEntries_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("float") << int(RadiometricCorrectionMap::FloatGains);
        QTest::newRow("fixed point") << int(RadiometricCorrectionMap::FixedPointGains);
    }

    void regionUsesItsMapEntries()
    {
        // A 4 x 3 map whose pixel i has gain (i + 1) / 4 and dark offset i.
        QFETCH(int, mode);
        QList<double> inverse;
        QList<quint16> dark;
        for (int i = 0; i < 12; ++i) {
            inverse.append(4.0 / (i + 1));
            dark.append(quint16(i));
        }
        RadiometricCorrectionMap map(mode);
        map.setDarkFrameInverseGains(dark, inverse, QSize(4, 3));
        QList<quint16> samples(4, 20);
        QVERIFY(map.applyRegion(samples.data(), QRect(1, 1, 2, 2)));
        // Row 1, column 1 of a map 4 wide is entry 1 x 4 + 1 = 5. The second row of the region
        // starts at entry 9, although its samples are packed two to a row.
        const int entries[4] = {5, 6, 9, 10};
        for (int k = 0; k < 4; ++k) {
            const int i = entries[k];
            const int x = 20 - i;
            // For entry 5, x is 15 and the gain 1.5: float mode gives 22.5, rounded to 23, and
            // fixed point gives 15 x 6 / 32 = 2, times 8 = 16. Dividing before multiplying by 8 is
            // what drops the low bits here.
            const int expected = mode == RadiometricCorrectionMap::FloatGains ? int(std::lround(x * (i + 1) / 4.0))
                                                                              : x * (i + 1) / 32 * 8;
            QCOMPARE(int(samples[k]), expected);
        }
    }

    void bayerInverseGainsByRowParityFirst()
    {
        RadiometricCorrectionMap map;
        // Pixel (1, 0) is position 2, so it takes the inverse gain 0.25 and gets gain 4. The odd
        // width again makes the parity of a linear index differ from that of the column.
        map.setBayerInverseGains(0, {1.0, 0.5, 0.25, 0.125}, QSize(5, 3));
        const QList<float> gains = map.gains();
        // Position 2 * (row % 2) + column % 2 has gain 1, 2, 4, 8.
        const float expected[3][5] = {{1, 2, 1, 2, 1}, {4, 8, 4, 8, 4}, {1, 2, 1, 2, 1}};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 5; ++column)
                QCOMPARE(gains[row * 5 + column], expected[row][column]);
        }
    }

    void devignettingOfOneBayerPosition()
    {
        const QSize size(6, 4);
        RadiometricCorrectionMap map;
        // The last argument is the Bayer position, here even row and odd column, and 2.0 is the
        // factor that is divided by the falloff. The other three positions of this new map get
        // gain 1.
        map.setBayerPositionDevignetting(0, kLens.a, kLens.b, kLens.c, kLens.centre, size, 2.0, 1);
        const QList<float> gains = map.gains();
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 6; ++column) {
                const bool red = row % 2 == 0 && column % 2 == 1;
                const double expected = red ? 2.0 / falloff(kLens, size, row, column) : 1.0;
                QCOMPARE_LE(std::abs(gains[row * 6 + column] - expected), 1e-5);
            }
        }
    }

    void flatFieldGains()
    {
        const QList<quint16> flat = {2048, 0, 4096, 1};
        RadiometricCorrectionMap fixed(RadiometricCorrectionMap::FixedPointGains);
        // The gain is 4096 / flat sample: 2048 gives 2, stored as 16384. A sample of 0 counts as
        // 1, and the resulting 4096 does not fit the fixed-point range, so both end at 65535.
        fixed.setFlatField(flat, QSize(2, 2), 4096);
        QCOMPARE(fixed.fixedGains(), (QList<quint16>{16384, 65535, 8192, 65535}));
        QVERIFY(fixed.dark().isEmpty());
        RadiometricCorrectionMap floating;
        floating.setFlatField(7, flat, QSize(2, 2), 4096);
        QCOMPARE(floating.gains(), (QList<float>{2.0f, 4096.0f, 1.0f, 4096.0f}));
        QCOMPARE(floating.dark(), QList<quint16>{7});
    }

    void weightedFlatFieldGains()
    {
        const QList<quint16> dark = {1, 2, 3, 4};
        const QList<quint16> flat = {2048, 2048, 1, 4096};
        const QList<quint16> weights = {100, 0, 0, 300};
        RadiometricCorrectionMap fixed(RadiometricCorrectionMap::FixedPointGains);
        // A scale this large overflows 32-bit products.
        fixed.setDarkFrameFlatFieldWeighted(dark, flat, weights, QSize(2, 2), 100, 4096);
        // The gain is 4096 / flat x 100 / (100 + weight). Pixel 0 has 2 x 100 / 200 = 1, stored as
        // 8192, and pixel 3 has 1 x 100 / 400 = 0.25, stored as 2048.
        QCOMPARE(fixed.fixedGains(), (QList<quint16>{8192, 16384, 65535, 2048}));
        QCOMPARE(fixed.dark(), dark);
        fixed.setDarkFrameFlatFieldWeighted(dark, flat, weights, QSize(2, 2), 1000000, 65535);
        QCOMPARE(fixed.fixedGains()[2], quint16(65535));
        // The numerator is about 5.4e14, so the expected value is computed in 64 bits as well. The
        // gain comes to about 32 and saturates.
        QCOMPARE(fixed.fixedGains()[0],
                 quint16(std::min<qint64>(65535, 1000000LL * 65535 * 8192 / (1000100LL * 2048))));
        RadiometricCorrectionMap floating;
        floating.setDarkFrameFlatFieldWeighted(dark, flat, weights, QSize(2, 2), 100, 4096);
        QCOMPARE(floating.gains(), (QList<float>{1.0f, 2.0f, 4096.0f, 0.25f}));
    }

    void buildersRefuseShortInput()
    {
        RadiometricCorrectionMap map;
        QTest::ignoreMessage(QtWarningMsg, "RadiometricCorrectionMap::setInverseGains(): 3 values for 4 pixels");
        map.setInverseGains(QList<double>(3, 1.0), QSize(2, 2));
        QVERIFY(!map.isValid());
        // QSize() is -1 x -1, whose product is 1, so a check for too few values would not catch
        // it; an invalid size has to be refused for itself.
        map.setInverseGains(QList<double>(3, 1.0), QSize());
        QVERIFY(!map.isValid());
    }

    void clearKeepsTheMode()
    {
        RadiometricCorrectionMap map(RadiometricCorrectionMap::FixedPointGains);
        map.setInverseGains(5, QList<double>(4, 1.0), QSize(2, 2));
        const RadiometricCorrectionMap copy = map;
        map.clear();
        QVERIFY(!map.isValid());
        QVERIFY(map.fixedGains().isEmpty() && map.dark().isEmpty());
        QCOMPARE(map.mode(), int(RadiometricCorrectionMap::FixedPointGains));
        QCOMPARE(copy.fixedGains().size(), 4); // copies do not share changes
    }

    void pictureMap()
    {
        RadiometricCorrectionMap8 map;
        // The function receives row and column and returns the gain, 2 on the left and 0.5 on the
        // right. The offset of 10 is in 8-bit units.
        map.setGains(10, QSize(2, 1), [](int, int column) { return column == 0 ? 2.0f : 0.5f; });
        QImage colour(2, 1, QImage::Format_ARGB32);
        colour.setPixel(0, 0, qRgba(60, 50, 20, 0x80));
        colour.setPixel(1, 0, qRgba(250, 5, 111, 0xFF));
        QVERIFY(map.apply(colour, 1.5, 1.0, 0.5));
        // Red is (60 - 10) x 2 x 1.5 = 150, green 40 x 2 = 80 and blue 10 x 2 x 0.5 = 10, with the
        // alpha passed on.
        QCOMPARE(colour.pixel(0, 0), qRgba(150, 80, 10, 0x80));
        // (250 - 10) x 0.5 x 1.5 = 180; 5 below the offset; (111 - 10) x 0.25 = 25.25.
        QCOMPARE(colour.pixel(1, 0), qRgba(180, 0, 25, 0xFF));

        QImage grey(2, 1, QImage::Format_Grayscale8);
        grey.scanLine(0)[0] = 200;
        grey.scanLine(0)[1] = 15;
        QVERIFY(map.apply(grey, 9, 9, 9)); // factors do not apply to grey
        // (200 - 10) x 2 = 380 is cut to 255.
        QCOMPARE(int(grey.scanLine(0)[0]), 255);
        QCOMPARE(int(grey.scanLine(0)[1]), 3); // 2.5 rounds up

        QImage other(3, 1, QImage::Format_Grayscale8);
        other.fill(100);
        QVERIFY(!map.apply(other, 1, 1, 1));
        QCOMPARE(int(other.scanLine(0)[0]), 100);
    }
};

KALVOR_TEST_GUI_MAIN(TestRadiometricCorrection)
#include "tst_radiometriccorrection.moc"
