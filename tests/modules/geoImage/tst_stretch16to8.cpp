#include "modules/geoImage/Stretch16To8.h"
#include "support/TestMain.h"

#include <algorithm>
#include <vector>

// Expected bytes come from the two rules written out here: the fixed-point
// rule for full blocks of 16 and the exact division for the tail.
namespace {

int blockRule(int v, int low, int width)
{
    const int factor = 0xFFFFFF / width;
    return std::min(255, (std::max(v - low, 0) * factor) >> 16);
}

int tailRule(int v, int low, int width)
{
    if (width <= 1)
        return v > low ? 255 : 0;
    return std::clamp((v - low) * 256 / width, 0, 255);
}

std::vector<uchar> run(const std::vector<quint16> &in, quint16 lower, quint16 upper, bool sequential = false)
{
    std::vector<uchar> out(in.size() + 1, 0xAB); // one guard byte
    if (sequential)
        stretch16To8Sequential(in.data(), out.data(), int(in.size()), lower, upper);
    else
        stretch16To8(in.data(), out.data(), int(in.size()), lower, upper);
    return out;
}

} // namespace

class TestStretch16To8 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullRangeIsHighByte()
    {
        // Every value, once in a block and once in the tail (65536 + 7 samples).
        std::vector<quint16> in(65536 + 7);
        for (int v = 0; v < 65536; ++v)
            in[v] = quint16(v);
        for (int i = 0; i < 7; ++i)
            in[65536 + i] = quint16(i * 9362 + 255);
        const std::vector<uchar> out = run(in, 0, 65535);
        for (size_t i = 0; i < in.size(); ++i)
            QCOMPARE(int(out[i]), in[i] >> 8);
        QCOMPARE(int(out.back()), 0xAB);

        // The tail rule matches the high byte for every value too.
        for (int v = 0; v < 65536; ++v)
            QCOMPARE(tailRule(v, 0, 65535), v >> 8);
    }

    void examples_data()
    {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("inBlock");
        QTest::addColumn<int>("inTail");

        QTest::newRow("full 0") << 0 << 65535 << 0 << 0 << 0;
        QTest::newRow("full 255") << 0 << 65535 << 255 << 0 << 0;
        QTest::newRow("full 256") << 0 << 65535 << 256 << 1 << 1;
        QTest::newRow("full 32768") << 0 << 65535 << 32768 << 128 << 128;
        QTest::newRow("full 65535") << 0 << 65535 << 65535 << 255 << 255;
        // Truncated fixed-point factor: one less in a block than in the tail.
        QTest::newRow("1000-2000 mid") << 1000 << 2000 << 1500 << 127 << 128;
        QTest::newRow("1000-2000 low") << 1000 << 2000 << 1000 << 0 << 0;
        QTest::newRow("1000-2000 below") << 1000 << 2000 << 3 << 0 << 0;
        QTest::newRow("1000-2000 high") << 1000 << 2000 << 2000 << 255 << 255;
        QTest::newRow("1000-2000 above") << 1000 << 2000 << 65535 << 255 << 255;
        // Narrow ranges use the division everywhere.
        QTest::newRow("100-300") << 100 << 300 << 200 << 128 << 128;
        QTest::newRow("500-500 at") << 500 << 500 << 500 << 0 << 0;
        QTest::newRow("500-500 above") << 500 << 500 << 501 << 255 << 255;
        QTest::newRow("500-501 at") << 500 << 501 << 500 << 0 << 0;
        QTest::newRow("500-501 above") << 500 << 501 << 501 << 255 << 255;
        // Lower above upper collapses to the upper value.
        QTest::newRow("2000-1000 at") << 2000 << 1000 << 1000 << 0 << 0;
        QTest::newRow("2000-1000 above") << 2000 << 1000 << 1001 << 255 << 255;
        QTest::newRow("2000-1000 mid") << 2000 << 1000 << 1500 << 255 << 255;
    }

    void examples()
    {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, sample);
        QFETCH(int, inBlock);
        QFETCH(int, inTail);
        const std::vector<quint16> in(20, quint16(sample));
        const std::vector<uchar> out = run(in, quint16(lower), quint16(upper));
        for (int i = 0; i < 16; ++i)
            QCOMPARE(int(out[i]), inBlock);
        for (int i = 16; i < 20; ++i)
            QCOMPARE(int(out[i]), inTail);
    }

    void pathsFollowTheirRules_data()
    {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::newRow("1000-2000") << 1000 << 2000;
        QTest::newRow("0-4095") << 0 << 4095;
        QTest::newRow("4096-65535") << 4096 << 65535;
        QTest::newRow("width 512") << 300 << 812;
        QTest::newRow("width 511") << 300 << 811;
        QTest::newRow("0-65534") << 0 << 65534;
        QTest::newRow("1-65535") << 1 << 65535;
    }

    void pathsFollowTheirRules()
    {
        QFETCH(int, lower);
        QFETCH(int, upper);
        const int width = upper - lower;
        // Every value in a block position, and every value in a tail position
        // (runs of 16 + 15 samples: one block, then a 15-sample tail).
        std::vector<quint16> in;
        for (int v = 0; v < 65536; v += 15) {
            for (int k = 0; k < 31; ++k)
                in.push_back(quint16(std::min(65535, v + k % 15)));
        }
        // Blocks and tails of the whole run: only the last count % 16 are tail.
        const std::vector<uchar> out = run(in, quint16(lower), quint16(upper));
        const size_t tailStart = in.size() - in.size() % 16;
        for (size_t i = 0; i < in.size(); ++i) {
            const int expected =
                i >= tailStart || width < 512 ? tailRule(in[i], lower, width) : blockRule(in[i], lower, width);
            QCOMPARE(int(out[i]), expected);
        }
        // Per short run the tail rule applies beyond the first block.
        for (int v = 0; v < 65536; v += 4097) {
            std::vector<quint16> run31(31);
            for (int k = 0; k < 31; ++k)
                run31[k] = quint16(std::min(65535, v + k * 3));
            const std::vector<uchar> o = run(run31, quint16(lower), quint16(upper));
            for (int k = 0; k < 31; ++k) {
                const int expected =
                    k >= 16 || width < 512 ? tailRule(run31[k], lower, width) : blockRule(run31[k], lower, width);
                QCOMPARE(int(o[k]), expected);
            }
        }
    }

    void sequentialMatchesParallel()
    {
        std::vector<quint16> in(200003);
        quint32 x = 12345;
        for (auto &v : in) {
            x = x * 1664525u + 1013904223u;
            v = quint16(x >> 16);
        }
        for (auto [lo, hi] : {std::pair<int, int>{0, 65535}, {1000, 2000}, {100, 300}}) {
            QCOMPARE(run(in, quint16(lo), quint16(hi)), run(in, quint16(lo), quint16(hi), true));
        }
    }

    void shortRuns()
    {
        std::vector<uchar> out(4, 0x55);
        const quint16 one = 40000;
        stretch16To8(&one, out.data(), 0, 0, 65535);
        QCOMPARE(int(out[0]), 0x55);
        stretch16To8(&one, out.data(), -3, 0, 65535);
        QCOMPARE(int(out[0]), 0x55);

        // 15 samples: all by the division rule.
        const std::vector<quint16> in(15, 1500);
        const std::vector<uchar> o = run(in, 1000, 2000);
        for (int i = 0; i < 15; ++i)
            QCOMPARE(int(o[i]), 128);
        QCOMPARE(int(o[15]), 0xAB);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStretch16To8)
#include "tst_stretch16to8.moc"
