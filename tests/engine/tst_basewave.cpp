/*
 * Checks how the analyzer finds a star's frequency on its base ring, and the peak searches behind
 * that. The peak search runs on plain arrays with known turning points. For the base wave, a
 * synthetic signal goes straight into the ring lists, the test sets baseRing and calls
 * getBaseWave, then reads mean, normalised ring, padded FFT input, spectrum, cycles and base wave
 * from the analyzer's data. A cycle count of -1 stands for no star. Each test builds its own
 * analyzer, so no state passes between them.
 */
#include "EngineTestSupport.h"
#include "support/TestMain.h"

#include <QRandomGenerator>

#include <functional>
#include <limits>
#include <vector>

using D = SiemensStarData;

namespace {

// An analyzer whose base ring (the outermost of `rings`) holds the signal.
void setBaseRing(SiemensStarAnalyzer &a, int rings, const std::function<double(int)> &signal)
{
    // The ring lists are indexed only after initData and prepareMeasurement have run. The caller
    // still has to set baseRing to `rings`: it counts from 1, while the list index counts from 0.
    a.initData();
    MeasureOptions options;
    options.ringCount = rings;
    a.prepareMeasurement(options);
    // A reference, so that the samples land in the analyzer's own list.
    QList<double> &base = a.data->ringSignals[D::signalList(D::Bicubic, 1)][rings - 1];
    for (int k = 0; k < 3600; ++k)
        base[k] = signal(k);
}

// `periods` full cycles over `count` samples: 36 in 3600 puts the crests 100 samples apart.
std::vector<double> sinusoid(int count, double periods, double phase)
{
    std::vector<double> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = std::sin(2 * EngineTest::Pi * periods * i / count + phase);
    return v;
}

} // namespace

class TestBaseWave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void maxArgmax()
    {
        const double values[] = {0, 3, 3, 1};
        double max = 0;
        int index = 0;
        SiemensStarAnalyzer::maxArgmax(values, 4, max, index);
        QCOMPARE(max, 3.0);
        // Of equal maxima the first one counts: 3 stands at 1 and 2, and the index is 1.
        QCOMPARE(index, 1);
        const double zeros[] = {0, 0, 0};
        SiemensStarAnalyzer::maxArgmax(zeros, 3, max, index);
        // numeric_limits<double>::min() is the smallest positive normal number, not the most
        // negative one. Samples that don't exceed it leave the index at -1.
        QCOMPARE(max, std::numeric_limits<double>::min());
        QCOMPARE(index, -1);
    }

    void findPeaksOfASinusoid()
    {
        const double phase = 0.3;
        const std::vector<double> s = sinusoid(3600, 36, phase);
        const QList<double> maxima = SiemensStarAnalyzer::findPeaks(s.data(), 3600, 0, +1);
        const QList<double> minima = SiemensStarAnalyzer::findPeaks(s.data(), 3600, 0, -1);
        QCOMPARE(maxima.size(), 36);
        QCOMPARE(minima.size(), 36);
        // Crests where 2 pi 36 k / 3600 + phase = pi / 2 + 2 pi m.
        const double firstCrest = (EngineTest::Pi / 2 - phase) / (2 * EngineTest::Pi) * 100;
        // With phase 0.3 the first crest lies at 20.2 and the first trough at 70.2. Peaks are
        // sample positions, hence the half sample of tolerance.
        for (int m = 0; m < 36; ++m) {
            QCOMPARE_LE(std::abs(maxima[m] - (firstCrest + 100 * m)), 0.5);
            QCOMPARE_LE(std::abs(minima[m] - (firstCrest + 50 + 100 * m)), 0.5);
        }
    }

    void findPeaksByHand()
    {
        // Turning points 1 (5), 2 (1), 3 (3), 4 (2), 5 (4).
        const double s[] = {0, 5, 1, 3, 2, 4, 0};
        QCOMPARE(SiemensStarAnalyzer::findPeaks(s, 7, 0, +1), (QList<double>{1, 3, 5}));
        // The end samples have a neighbour on one side only and don't count, though both zeros lie
        // below theirs.
        QCOMPARE(SiemensStarAnalyzer::findPeaks(s, 7, 0, -1), (QList<double>{2, 4}));
    }

    void findPeaksWithoutTurningPoints()
    {
        const std::vector<double> flat(3600, 7.0);
        // No peaks gives a list holding the single entry -1, not an empty list, so a caller can't
        // go by the size alone.
        QCOMPARE(SiemensStarAnalyzer::findPeaks(flat.data(), 3600, 0, +1), QList<double>{-1});
        std::vector<double> hill(3600);
        for (int i = 0; i < 3600; ++i)
            hill[i] = -double(i - 1800) * (i - 1800);
        // The parabola does have one crest, at 1800, but a lone turning point is reported as none.
        QCOMPARE(SiemensStarAnalyzer::findPeaks(hill.data(), 3600, 0, +1), QList<double>{-1});
        QCOMPARE(SiemensStarAnalyzer::findPeaks(hill.data(), 3600, 0, -1), QList<double>{-1});
        // A flat top is no turning point.
        const double plateau[] = {0, 1, 1, 0, 1, 1, 0};
        QCOMPARE(SiemensStarAnalyzer::findPeaks(plateau, 7, 0, +1), QList<double>{-1});
    }

    void baseWaveOfA36CycleRing()
    {
        SiemensStarAnalyzer a;
        setBaseRing(a, 5, [](int k) { return 100 + 100 * std::cos(2 * EngineTest::Pi * 36 * k / 3600 + 0.7); });
        a.baseRing = 5;
        a.getBaseWave();
        const D &d = *a.data;
        double hi = -1e9;
        for (int k = 0; k < 3600; ++k)
            hi = std::max(hi, d.normalisedRing[k]);

        // 36 x 32768 / 3600 = 327.68: bin 328.
        QCOMPARE_LT(std::abs(d.cycles - 328 * 3600.0 / 32768), 1e-9);
        // The zero-padded transform has bins 3600 / 32768 = 0.11 cycles apart, so bin 328 reads as
        // 36.035 cycles rather than 36.
        QCOMPARE(d.spectrumPeakBin, 328);
        QCOMPARE(d.spectrumPeak, d.spectrum[328]);
        QCOMPARE(d.baseWaveFull.size(), 32768);

        // The base wave is a cosine of the star's frequency peaking at the
        // largest normalised sample.
        const QList<double> maxima = SiemensStarAnalyzer::findPeaks(d.baseWave.data(), 3600, 0, +1);
        const QList<double> minima = SiemensStarAnalyzer::findPeaks(d.baseWave.data(), 3600, 0, -1);
        QCOMPARE(maxima.size(), 36);
        QCOMPARE(minima.size(), 36);
        double peak = 0;
        for (double v : d.baseWave)
            peak = std::max(peak, v);
        QVERIFY(peak <= hi + 1e-9 && peak > 0.99 * hi);
        // Its crests stay within a few samples of the ring's crests.
        for (int m = 0; m < 36; ++m) {
            // The signal's first crest at a positive sample is where the angle reaches 2 pi, hence
            // m + 1: 88.9, then every 100 samples. At 36.035 cycles the base wave drifts about 3.5
            // samples against the ring over one turn, which the limit of 5 allows.
            const double crest = (2 * EngineTest::Pi * (m + 1) - 0.7) / (2 * EngineTest::Pi) * 100;
            QVERIFY2(std::abs(maxima[m] - crest) < 5, qPrintable(QString("%1 vs %2").arg(maxima[m]).arg(crest)));
        }
    }

    void normalisationOfTheBaseRing()
    {
        // Maximum 200, mean 100, minimum 0: normalised samples fill [-1, 1].
        SiemensStarAnalyzer a;
        setBaseRing(a, 2, [](int k) { return 100 + 100 * std::cos(2 * EngineTest::Pi * 36 * k / 3600); });
        a.baseRing = 2;
        a.getBaseWave();
        const D &d = *a.data;
        QCOMPARE_LT(std::abs(d.baseRingMean - 100), 1e-9);
        QCOMPARE(d.baseRingMax, 200.0);
        double lo = 1e9;
        double hi = -1e9;
        for (int k = 0; k < 3600; ++k) {
            lo = std::min(lo, d.normalisedRing[k]);
            hi = std::max(hi, d.normalisedRing[k]);
        }
        QCOMPARE_LT(std::abs(lo + 1), 1e-9);
        QCOMPARE_LT(std::abs(hi - 1), 1e-9);
        // Past the 3600 samples of the ring both the normalised ring and the FFT input hold zeros;
        // sample 20000 below lies in that padding.
        QCOMPARE(d.normalisedRing[3600], 0.0);
        QCOMPARE(d.fftInput.size(), 32768);
        QCOMPARE(d.fftInput[100], d.normalisedRing[100]);
        QCOMPARE(d.fftInput[20000], 0.0);
    }

    void baseWaveFromTheRectifiedPlane()
    {
        SiemensStarAnalyzer a;
        // The plain ring is left at zero, so 24 cycles can only come from the rectified list.
        setBaseRing(a, 3, [](int) { return 0.0; });
        QList<double> &rectified = a.data->ringSignalsHomography[D::signalList(D::Bicubic, 1)][2];
        for (int k = 0; k < 3600; ++k)
            rectified[k] = 500 + 400 * std::cos(2 * EngineTest::Pi * 24 * k / 3600);
        a.baseRing = 3;
        a.useHomography = true;
        a.getBaseWave();
        // 24 cycles fall between two bins (218.45); bin 218 reads as 23.95, hence the rounding.
        QCOMPARE(qRound(a.data->cycles), 24);
    }

    void baseRingWithoutSignal()
    {
        SiemensStarAnalyzer a;
        setBaseRing(a, 4, [](int) { return 0.0; });
        a.baseRing = 4;
        a.data->cycles = 12; // from an earlier measurement
        a.getBaseWave();
        const D &d = *a.data;
        // The 12 must not survive: a ring without signal overwrites it with -1.
        QCOMPARE(d.cycles, -1.0);
        QCOMPARE(d.baseRingMax, 0.0);
        for (int k = 0; k < 3600; ++k) {
            QCOMPARE(d.baseWave[k], 0.0);
            QCOMPARE(d.normalisedRing[k], 0.0);
        }
        QCOMPARE(d.spectrum[328], 0.0);
        QVERIFY(!a.hasUsableCycles());

        // A base ring index outside the lists gives no base wave either.
        a.baseRing = 9;
        a.getBaseWave();
        QCOMPARE(a.data->cycles, -1.0);
    }

    void constantBaseRingHasNoCycles()
    {
        SiemensStarAnalyzer a;
        setBaseRing(a, 2, [](int) { return 1234.0; });
        a.baseRing = 2;
        a.getBaseWave();
        QVERIFY(!a.hasUsableCycles());
        // Maximum and mean are equal here, so scaling by their difference would divide by zero; no
        // NaN or infinity may reach the base wave.
        for (double v : a.data->baseWave)
            QVERIFY(std::isfinite(v));
    }

    void starCyclesOnlyFromAStar_data()
    {
        QTest::addColumn<QList<double>>("ring");
        QTest::addColumn<int>("sampleBits"); // of the file the image came from; 0: not told
        QTest::addColumn<int>("cycles");     // -1: none
        const auto ring = [](const std::function<double(int)> &value) {
            QList<double> values(3600);
            for (int k = 0; k < 3600; ++k)
                values[k] = value(k);
            return values;
        };
        const auto square = [](int cycles, int k) {
            return std::cos(2 * EngineTest::Pi * cycles * k / 3600) > 0 ? 1.0 : -1.0;
        };
        // The noisy rows draw from this one generator in turn, so a noisy row added or moved
        // changes the rings of those after it.
        QRandomGenerator random(7);
        const auto noise = [&random](double sigma) {
            // Box-Muller from the seeded generator, so that every run sees the same ring.
            const double u = std::max(random.generateDouble(), 1e-12);
            // The lower bound on u keeps the logarithm finite, as generateDouble can return 0.
            return sigma * std::sqrt(-2 * std::log(u)) * std::cos(2 * EngineTest::Pi * random.generateDouble());
        };
        // A flat ring differs from its mean only by the arithmetic's rounding.
        QTest::newRow("flat, rounding noise")
            << ring([](int k) { return 30000 + 1e-11 * std::sin(0.37 * k * k); }) << 0 << -1;
        // This noise spans many 16-bit grey levels, so only the missing clear peak in the spectrum
        // can reject it.
        QTest::newRow("grey background, sensor noise") << ring([&](int) { return 30000 + noise(300); }) << 16 << -1;
        // One 8-bit level is 65535 / 255 = 257 on the 16-bit scale, and this ripple spans only
        // 200. The faint star below spans 8 levels of a 16-bit file and counts.
        QTest::newRow("8-bit grey, less than a grey level of ripple")
            << ring([](int k) { return 30000 + 100 * std::cos(2 * EngineTest::Pi * 36 * k / 3600); }) << 8 << -1;
        QTest::newRow("16-bit, a faint star")
            << ring([](int k) { return 30000 + 4 * std::cos(2 * EngineTest::Pi * 72 * k / 3600); }) << 16 << 72;
        QTest::newRow("a star under noise")
            << ring([&](int k) { return 30000 + 20000 * square(36, k) + noise(6000); }) << 16 << 36;
        QTest::newRow("8-bit star") << ring([&](int k) { return 30000 + 25600 * square(24, k); }) << 8 << 24;
    }

    // The base ring's largest spectral bin is the star's frequency only when
    // the ring shows a star: it spans at least a grey level of the file and
    // its peak stands clearly above the rest of the spectrum.
    void starCyclesOnlyFromAStar()
    {
        QFETCH(QList<double>, ring);
        QFETCH(int, sampleBits);
        QFETCH(int, cycles);
        SiemensStarAnalyzer a;
        setBaseRing(a, 3, [&ring](int k) { return ring[k]; });
        // The image is uniform grey and serves only to carry the bit depth; the star, if any, is
        // in the ring filled above. With sampleBits 0 the depth stays unset.
        QuorImage image(cv::Mat(8, 8, CV_16UC3, cv::Scalar::all(30000)), QuorImage::RGB);
        if (sampleBits > 0)
            image.setMetaData(QString::fromLatin1(QuorImage::BitDepthKey), sampleBits);
        a.setImage(image);
        a.baseRing = 3;
        a.getBaseWave();
        if (cycles < 0) {
            QVERIFY2(!a.hasUsableCycles(), qPrintable(QString("cycles %1").arg(a.data->cycles)));
            QCOMPARE(a.data->cycles, -1.0);
        } else {
            QCOMPARE(qRound(a.data->cycles), cycles);
        }
    }

    void getBaseWaveResetsThePerRingLists()
    {
        SiemensStarAnalyzer a;
        setBaseRing(a, 6, [](int k) { return 100 + 50 * std::cos(2 * EngineTest::Pi * 36 * k / 3600); });
        a.baseRing = 6;
        D &d = *a.data;
        // Leftovers as an earlier measurement would leave them, planted after the ring is prepared
        // and before getBaseWave.
        d.ringAmplitude[0] = {1, 2};
        d.mtf[2] = {0.5};
        d.baseMaxima = {3};
        d.ringMeanMax[1] = {9};
        a.getBaseWave();
        QVERIFY(d.ringAmplitude[0].isEmpty());
        QVERIFY(d.mtf[2].isEmpty());
        QVERIFY(d.baseMaxima.isEmpty());
        // This list is not emptied but set to one zero for each of the 6 rings.
        QCOMPARE(d.ringMeanMax[1], QList<double>(6, 0.0));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBaseWave)
#include "tst_basewave.moc"
