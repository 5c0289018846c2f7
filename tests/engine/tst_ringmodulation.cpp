/*
 * Checks how getRingModulation turns ring signals of 3600 samples into extrema, amplitude,
 * modulation and frequency per ring. setUp writes a synthetic base wave and ring signals straight
 * into the analyzer's data, so no image is sampled; a test then calls getRingModulation and reads
 * the results from the same data object. The base wave decides where the windows lie, the ring
 * signals decide what is found in them. Result lists are indexed by channel first, then by ring
 * counted from 0. The static mean helpers are tested on literal lists.
 */
#include "EngineTestSupport.h"
#include "support/TestMain.h"

using D = SiemensStarData;

namespace {

// A record with `rings` rings, a base wave cos(2 pi n (k - shift) / 3600) and
// the given cycle count; every ring signal of every list filled by `ring`.
void setUp(SiemensStarAnalyzer &a, int rings, double cycles, double n, double shift,
           const std::function<double(int ring, int k)> &ring)
{
    // initData has to run before data is dereferenced, and prepareMeasurement before the lists are
    // filled: the loops below index rings and samples directly and do not grow the lists.
    a.initData();
    MeasureOptions options;
    options.ringCount = rings;
    a.prepareMeasurement(options);
    D &d = *a.data;
    d.cycles = cycles;
    for (int k = 0; k < 3600; ++k)
        d.baseWave[k] = std::cos(2 * EngineTest::Pi * n * (k - shift) / 3600);
    // The lists receive identical values, so a test that relies on setUp alone cannot tell which
    // interpolation was read; signalChoice overwrites them for that purpose.
    for (auto &list : d.ringSignals) {
        for (int i = 0; i < rings; ++i) {
            for (int k = 0; k < 3600; ++k)
                list[i][k] = ring(i, k);
        }
    }
}

// Neighbouring samples differ by 2916 modulo 5003, so a window one sample too wide or too narrow
// tends to find another extremum. Values stay within 1000 ... 6002, and the largest product, 3599
// * 7919, still fits an int.
double hashed(int ring, int k)
{
    return 1000 + ((k * 7919 + ring * 104729) % 5003);
}

} // namespace

class TestRingModulation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With 36.03 cycles the half-window is 3: maxima over P - 3 ... P + 1,
    // minima over P - 3 ... P + 2.
    void windowsAroundTheBaseExtrema()
    {
        // The 36 waves put the extrema 100 samples apart, maxima starting near 10 and minima near
        // 60, so no window reaches an end of the record.
        SiemensStarAnalyzer a;
        setUp(a, 3, 36.03, 36, 10.37, hashed);
        a.getRingModulation();
        const D &d = *a.data;
        QCOMPARE(d.baseMaxima.size(), 36);
        QCOMPARE(d.baseMinima.size(), 36);
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 3; ++i) {
                double sumMax = 0;
                for (double position : d.baseMaxima) {
                    const int p = int(position);
                    // The start values -1 and 1e9 lie outside the range of hashed, so the first
                    // sample of the window replaces them.
                    double best = -1;
                    for (int k = p - 3; k <= p + 1; ++k)
                        best = std::max(best, hashed(i, k));
                    sumMax += best;
                }
                double sumMin = 0;
                for (double position : d.baseMinima) {
                    const int p = int(position);
                    double best = 1e9;
                    for (int k = p - 3; k <= p + 2; ++k)
                        best = std::min(best, hashed(i, k));
                    sumMin += best;
                }
                // A ring's mean is the average of its 36 window extremes, not the extreme of the
                // whole ring.
                const double meanMax = sumMax / 36;
                const double meanMin = sumMin / 36;
                QCOMPARE_LT(std::abs(d.ringMeanMax[c][i] - meanMax), 1e-9);
                QCOMPARE_LT(std::abs(d.ringMeanMin[c][i] - meanMin), 1e-9);
                QCOMPARE(d.ringMaxValues[c][i].size(), 36);
                QCOMPARE_LT(std::abs(d.ringAmplitude[c][i] - std::max(meanMax - meanMin, 0.0)), 1e-9);
                const double modulation = meanMax > meanMin ? (meanMax - meanMin) / (meanMax + meanMin) : 0.0;
                QCOMPARE_LT(std::abs(d.ringModulation[c][i] - modulation), 1e-12);
            }
        }
    }

    void extremumNearTheStartTakesItsOwnValue()
    {
        // A base maximum at position 2 lies closer than the half-window to the start.
        SiemensStarAnalyzer a;
        // With the window cut off at the start, the signal is read at the position itself:
        // hashed(0, 2) is 1829. The neighbours 3916 at sample 1 and 4745 at sample 3 are larger,
        // so a maximum over a window would show up here.
        setUp(a, 1, 36.03, 36, 2, hashed);
        a.getRingModulation();
        const D &d = *a.data;
        QCOMPARE(d.baseMaxima.first(), 2.0);
        QCOMPARE(d.ringMaxValues[1][0].first(), hashed(0, 2));
    }

    void modulationOfKnownLevels()
    {
        // Bright 30000 where the base wave is high, dark 10000 where it is low.
        SiemensStarAnalyzer a;
        // Half a cycle is 50 samples long, so a window of a few samples around a crest or trough
        // stays on one level. The expected modulation is (30000 - 10000) / (30000 + 10000) = 0.5.
        setUp(a, 2, 36.0, 36, 0.3,
              [](int, int k) { return std::cos(2 * EngineTest::Pi * 36 * (k - 0.3) / 3600) > 0 ? 30000.0 : 10000.0; });
        a.getRingModulation();
        QCOMPARE(a.data->ringAmplitude[0][1], 20000.0);
        QCOMPARE(a.data->ringModulation[2][0], 0.5);

        // Inverted: minima above maxima give amplitude and modulation 0.
        SiemensStarAnalyzer b;
        setUp(b, 2, 36.0, 36, 0.3,
              [](int, int k) { return std::cos(2 * EngineTest::Pi * 36 * (k - 0.3) / 3600) > 0 ? 10000.0 : 30000.0; });
        b.getRingModulation();
        QCOMPARE(b.data->ringAmplitude[0][1], 0.0);
        QCOMPARE(b.data->ringModulation[1][0], 0.0);
    }

    // Stars of 113 and more cycles would get an empty window and modulation 0.
    void manyCyclesKeepAWindow()
    {
        // One cycle is 3600 / 120 = 30 samples here, and the window must still hold at least one
        // of them.
        SiemensStarAnalyzer a;
        setUp(a, 2, 120.0, 120, 5.3,
              [](int, int k) { return std::cos(2 * EngineTest::Pi * 120 * (k - 5.3) / 3600) > 0 ? 50000.0 : 10000.0; });
        a.getRingModulation();
        QCOMPARE(a.data->baseMaxima.size(), 120);
        QCOMPARE_LT(std::abs(a.data->ringModulation[1][1] - 40000.0 / 60000.0), 1e-12);
    }

    void noCyclesNoWindowsNoFrequencies()
    {
        // The base wave still has 36 crests, so the empty results come from the cycle count of 0.5
        // and not from missing extrema.
        SiemensStarAnalyzer a;
        setUp(a, 4, 0.5, 36, 0.3, hashed);
        a.getRingModulation();
        const D &d = *a.data;
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(d.ringModulation[c], QList<double>(4, 0.0));
            QCOMPARE(d.ringAmplitude[c], QList<double>(4, 0.0));
            QVERIFY(d.ringFrequency[c].isEmpty());
            QVERIFY(d.ringMaxValues[c][0].isEmpty());
        }
        // Without windows both means take the same value, which is what makes the amplitude 0.
        QCOMPARE(d.ringMeanMax[0][2], d.ringMeanMin[0][2]);
    }

    void flatBaseWaveFallsBackToTheMean()
    {
        SiemensStarAnalyzer a;
        setUp(a, 2, 36.0, 0, 0, hashed); // cos(0): no turning points
        a.getRingModulation();
        const D &d = *a.data;
        // A single -1 stands for "no extremum found", so code that reads the positions must test
        // for it; the list is not empty in that case.
        QCOMPARE(d.baseMaxima, QList<double>{-1});
        QCOMPARE(d.ringModulation[0], QList<double>(2, 0.0));
        // List 6 is interpolation 2, channel 0 in the mode * 3 + c layout.
        QCOMPARE_LT(std::abs(d.ringMeanMax[0][1] - SiemensStarAnalyzer::signalMean(d.ringSignals[6][1])), 1e-9);
    }

    void ringFrequencies()
    {
        SiemensStarAnalyzer a;
        setUp(a, 42, 36.03, 36, 0.3, hashed);
        a.getRingModulation();
        const D &d = *a.data;
        for (int c = 0; c < 3; ++c) {
            // Rings 1 ... 5 lie at 2 lines per pixel or above.
            QCOMPARE(d.ringFrequency[c].size(), 37);
            // The whole number 36 enters the frequency, not 36.03. Ring 5 would give 36 / (5 pi) =
            // 2.29 and is dropped, ring 6 gives 1.91 and comes first.
            QCOMPARE_LT(std::abs(d.ringFrequency[c].first() - 36 / (6 * 3.14159265)), 1e-12);
            QCOMPARE_LT(std::abs(d.ringFrequency[c].last() - 36 / (42 * 3.14159265)), 1e-12);
        }
        QCOMPARE(a.plotRing, 42);
        QCOMPARE(a.plotRingFirst, 41);
        QCOMPARE(a.plotRingLast, 42);

        // The limit depends on the radius in pixels, not on the ring number: at step 2.5 ring 2
        // still gives 2.29, so ring 3 with 1.53 is the first one kept.
        a.ringStep = 2.5;
        setUp(a, 10, 36.03, 36, 0.3, hashed);
        a.getRingModulation();
        QCOMPARE_LT(std::abs(a.data->ringFrequency[0].first() - 36 / (3 * 2.5 * 3.14159265)), 1e-12);
    }

    void signalChoice_data()
    {
        QTest::addColumn<bool>("nearest");
        QTest::addColumn<bool>("bilinear");
        QTest::addColumn<bool>("bicubic");
        QTest::addColumn<bool>("scan");
        QTest::addColumn<int>("expected");
        QTest::newRow("nearest") << true << false << false << false << int(D::Nearest);
        QTest::newRow("bilinear") << false << true << false << false << int(D::Bilinear);
        QTest::newRow("bicubic") << false << false << true << false << int(D::Bicubic);
        // The bilinear flag is set and bicubic is not, so this row passes only if the running scan
        // overrides the flags.
        QTest::newRow("scan forces bicubic") << false << true << false << true << int(D::Bicubic);
    }

    void signalChoice()
    {
        QFETCH(bool, nearest);
        QFETCH(bool, bilinear);
        QFETCH(bool, bicubic);
        QFETCH(bool, scan);
        QFETCH(int, expected);
        SiemensStarAnalyzer a;
        setUp(a, 2, 36.0, 36, 0.3, [](int, int) { return 1000.0; });
        // Each interpolation's lists get a different contrast.
        for (int mode = 0; mode < 3; ++mode) {
            // The bright level names the interpolation: 2000 for mode 0, 3000 for mode 1, 4000 for
            // mode 2. The final check relies on the enum values being equal to these mode numbers.
            const double bright = 2000.0 + 1000 * mode;
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 2; ++i) {
                    for (int k = 0; k < 3600; ++k) {
                        a.data->ringSignals[mode * 3 + c][i][k] =
                            std::cos(2 * EngineTest::Pi * 36 * (k - 0.3) / 3600) > 0 ? bright : 1000.0;
                    }
                }
            }
        }
        a.useNearest = nearest;
        a.useBilinear = bilinear;
        a.useBicubic = bicubic;
        a.scanRunning = scan;
        a.getRingModulation();
        QCOMPARE(a.data->ringMeanMax[1][0], 2000.0 + 1000 * expected);
    }

    void ownExtremaOfEveryRing()
    {
        // These extrema come from the ring's own signal, not from the base wave, which has 36
        // crests for both rings.
        SiemensStarAnalyzer a;
        setUp(a, 2, 36.0, 36, 0.3, [](int ring, int k) {
            return ring == 0 ? 5000.0 : 5000 + 3000 * std::sin(2 * EngineTest::Pi * 36 * k / 3600 + 0.2);
        });
        a.getRingModulation();
        const D &d = *a.data;
        QCOMPARE(d.ringMaxima[2][0], QList<double>{-1}); // flat ring
        QCOMPARE(d.ringMinima[2][0], QList<double>{-1});
        QCOMPARE(d.ringMaxima[2][1].size(), 36);
        QCOMPARE(d.ringMinima[0][1].size(), 36);
    }

    void signalMeans()
    {
        QCOMPARE(SiemensStarAnalyzer::signalMean({1, 2, 3, 6}), 3.0);
        double lo = 0, hi = 0, mean = 0;
        SiemensStarAnalyzer::signalMinMaxMean({4, -2, 7}, lo, hi, mean);
        QCOMPARE(lo, -2.0);
        QCOMPARE(hi, 7.0);
        QCOMPARE(mean, 3.0);
        // An empty list leaves the start values in place, so lo > hi tells the caller that there
        // were no samples.
        SiemensStarAnalyzer::signalMinMaxMean({}, lo, hi, mean);
        QCOMPARE(lo, 99999.0);
        QCOMPARE(hi, -99999.0);
    }
};

// Q_OBJECT is used in a .cpp file, so the generated .moc has to be included after the class
// definition; without it the meta-object code would be missing at link time.
KALVOR_TEST_GUILESS_MAIN(TestRingModulation)
#include "tst_ringmodulation.moc"
