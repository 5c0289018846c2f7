/*
 * Checks filter design, Fourier transforms and block convolution against answers obtained another
 * way: closed formulas, direct sums and a slow transform. The helpers at the top supply a filter's
 * gain at one frequency, repeatable noise and a direct convolution. Design results are compared
 * tap by tap or through their gain. The plain transform is first tested on inputs with known
 * spectra, and then serves as the reference for the fast one. The convolver tests feed a stream
 * through and expect the direct result, late by one hop.
 */
#include "support/TestMain.h"

#include "engine/SignalToolbox.h"

#include <QRandomGenerator>

#include <cmath>
#include <complex>
#include <vector>

using namespace SignalToolbox;

namespace {

constexpr double pi = 3.14159265358979323846;

// Frequency response of taps centred on their middle index, at f cycles per sample.
Complex responseAt(const Taps &taps, double f)
{
    // For an odd length this is the true middle: 5 taps give index 2, 201 taps give 100.
    const int centre = int(taps.size() - 1) / 2;
    Complex sum;
    for (int k = 0; k < int(taps.size()); ++k)
        sum += taps[k] * std::polar(1.0, -2 * pi * f * (k - centre));
    return sum;
}

// The fixed seed gives the same values in every run, so a failing index can be reproduced. Real
// and imaginary parts lie in [-1, 1).
std::vector<Complex> randomComplex(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Complex> values(count);
    for (auto &v : values)
        v = Complex(random.bounded(2.0) - 1.0, random.bounded(2.0) - 1.0);
    return values;
}

// y[n] = sum_k h[k] x[n - k], the direct form the block convolver must match.
std::vector<Complex> directConvolution(const std::vector<Complex> &x, const Taps &h)
{
    std::vector<Complex> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        // Input before the first sample counts as zero. The k <= n limit expresses that and also
        // keeps the unsigned n - k from wrapping round.
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += h[k] * x[n - k];
    }
    return y;
}

} // namespace

// The slots share no members: each builds its own transforms and convolvers. Qt Test runs a slot
// once for every row of the matching _data slot.
class TestSignalToolbox : public QObject
{
    Q_OBJECT

private slots:
    void sincValues()
    {
        // sinc(x) is sin(pi x) / (pi x) with the gap at 0 filled by 1. At x = 1 rounded pi leaves
        // a tiny remainder instead of 0, hence a bound there and not an equality.
        QCOMPARE(sinc(0.0), 1.0);
        QCOMPARE_LT(std::abs(sinc(1.0)), 1e-15);
        QCOMPARE_LT(std::abs(sinc(0.5) - 2 / pi), 1e-15);
    }

    void lowPassTapsByHand()
    {
        // M = 5 taps at i = -2 ... 2: 0.5 sinc(0.5 i) w(d), w = (1 - cos(2 pi d / 5)) / 2.
        const Taps taps = designLowPass(0.25, 1.0, 4);
        QCOMPARE(int(taps.size()), 5);
        // d numbers the window from 1 and i the taps from the middle. For d = 2, i = -1 and x =
        // -0.5, so s = 2 / pi, the window weight is 0.905 and the tap about 0.288. Its mirror d =
        // 4 has the weight 0.345, so the taps are not symmetric.
        for (int d = 1; d <= 5; ++d) {
            const int i = d - 3;
            const double x = 0.5 * i;
            const double s = i == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double expected = 0.5 * s * (1 - std::cos(2 * pi * d / 5)) / 2;
            QVERIFY2(std::abs(taps[d - 1].real() - expected) < 1e-15, qPrintable(QString::number(d)));
            QCOMPARE(taps[d - 1].imag(), 0.0);
        }
        // Qt's fuzzy comparison is relative, so against 0.0 it accepts nothing but an exact zero.
        QCOMPARE(taps[4].real(), 0.0); // the last window weight is 0
    }

    // A count of zero or less gives an empty filter. An odd count is kept, while an even one grows
    // by one so that a middle tap exists: 8 becomes 9.
    void tapCounts()
    {
        QCOMPARE(int(designLowPass(0.1, 1.0, 0).size()), 0);
        QCOMPARE(int(designHighPass(0.1, 1.0, -3).size()), 0);
        QCOMPARE(int(designBandPass(0.1, 0.2, 1.0, 0).size()), 0);
        QCOMPARE(int(designBandStop(0.1, 0.2, 1.0, 0).size()), 0);
        QCOMPARE(int(designLowPass(0.1, 1.0, 7).size()), 7);
        QCOMPARE(int(designBandStop(0.1, 0.2, 1.0, 8).size()), 9);
    }

    // Long windowed-sinc designs approach the ideal responses away from their
    // edges: 1 in the pass band, 0 in the stop band. Cutoffs are given at a
    // sample rate of 1000 to check the scaling by the rate.
    void designResponses_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("frequency"); // cycles per sample
        QTest::addColumn<double>("ideal");
        // kind: 0 low-pass 100 Hz, 1 high-pass 100 Hz, 2 band-pass 150-300 Hz, 3 band-stop 150-300 Hz
        QTest::newRow("low pass band") << 0 << 0.0 << 1.0;
        // With the rate of 1000, the 100 Hz cutoff lies at 0.1 cycles per sample. The rows stay at
        // least 0.03 away from any cutoff, because near it the gain is still falling and matches
        // neither ideal value.
        QTest::newRow("low pass edge") << 0 << 0.07 << 1.0;
        QTest::newRow("low stop") << 0 << 0.14 << 0.0;
        QTest::newRow("low nyquist") << 0 << 0.5 << 0.0;
        QTest::newRow("high dc") << 1 << 0.0 << 0.0;
        QTest::newRow("high stop") << 1 << 0.06 << 0.0;
        QTest::newRow("high pass") << 1 << 0.15 << 1.0;
        QTest::newRow("high nyquist") << 1 << 0.5 << 1.0;
        QTest::newRow("band dc") << 2 << 0.0 << 0.0;
        QTest::newRow("band centre") << 2 << 0.225 << 1.0;
        QTest::newRow("band above") << 2 << 0.4 << 0.0;
        QTest::newRow("stop dc") << 3 << 0.0 << 1.0;
        QTest::newRow("stop centre") << 3 << 0.225 << 0.0;
        QTest::newRow("stop above") << 3 << 0.4 << 1.0;
    }
    void designResponses()
    {
        QFETCH(int, kind);
        QFETCH(double, frequency);
        QFETCH(double, ideal);
        Taps taps;
        switch (kind) {
        case 0:
            taps = designLowPass(100, 1000, 201);
            break;
        case 1:
            taps = designHighPass(100, 1000, 201);
            break;
        case 2:
            taps = designBandPass(150, 300, 1000, 201);
            break;
        default:
            taps = designBandStop(150, 300, 1000, 201);
            break;
        }
        QCOMPARE(int(taps.size()), 201);
        // Taking the magnitude drops the phase, so the index responseAt treats as the middle does
        // not affect the result.
        const double gain = std::abs(responseAt(taps, frequency));
        QVERIFY2(std::abs(gain - ideal) < 0.01, qPrintable(QString::number(gain)));
    }

    void dftSmallCases()
    {
        FFT fft;
        std::vector<Complex> x{1, 0, 0, 0};
        // The last argument selects the direction. Forward (0) is unscaled, so a unit impulse
        // gives 1 in every bin; inverse (1) divides by the length, giving 1/4 below.
        fft.dft(x.data(), 4, 0);
        for (const Complex &v : x)
            QCOMPARE_LT(std::abs(v - Complex(1, 0)), 1e-15);
        std::vector<Complex> y{1, 0, 0, 0};
        fft.dft(y.data(), 4, 1);
        for (const Complex &v : y)
            QCOMPARE_LT(std::abs(v - Complex(0.25, 0)), 1e-15);
        // A complex exponential of 3 cycles over 12 samples (not a power of two).
        std::vector<Complex> e(12);
        for (int m = 0; m < 12; ++m)
            e[m] = std::polar(1.0, 2 * pi * 3 * m / 12);
        // The twelve terms add up in phase in bin 3 and cancel in the others. With the opposite
        // sign in the exponent the peak would land in bin 9.
        fft.dft(e.data(), 12, 0);
        for (int k = 0; k < 12; ++k)
            QCOMPARE_LT(std::abs(e[k] - Complex(k == 3 ? 12 : 0, 0)), 1e-12);
    }

    void dftMatchesFft()
    {
        const std::vector<Complex> signal = randomComplex(256, 7);
        // Running both directions compares the scaling of the inverse as well as the sums.
        for (int inverse = 0; inverse <= 1; ++inverse) {
            std::vector<Complex> fast = signal;
            std::vector<Complex> plain = signal;
            FFT fft;
            int size = 256;
            fft.init(size);
            fft.transform(fast.data(), 256, inverse);
            fft.dft(plain.data(), 256, inverse);
            for (int k = 0; k < 256; ++k)
                QVERIFY2(std::abs(fast[k] - plain[k]) < 1e-11, qPrintable(QString::number(k)));
        }
    }

    void dftLeavesTheRealTransformsUsable()
    {
        // The plain transform shares the work buffer with the real transforms.
        FFT fft;
        QList<double> in(64, 0.0);
        in[0] = 1.0;
        QList<Complex> before;
        // Sets the object up for 64 points; the spectrum itself is not examined.
        fft.forward(in, before);
        std::vector<Complex> small{1, 2, 3};
        fft.dft(small.data(), 3, 0);
        std::vector<double> impulse(64, 0.0);
        impulse[0] = 1.0;
        std::vector<Complex> after(64);
        // No length is passed here, so the call depends on the 64-point setup surviving the
        // three-point transform. All 64 bins are checked, including the upper half that mirrors
        // the lower for real input.
        fft.realForward(impulse.data(), after.data());
        for (int k = 0; k < 64; ++k)
            QCOMPARE_LT(std::abs(after[k] - Complex(1, 0)), 1e-14);
    }

    void convolverSizes()
    {
        const Taps taps(16, Complex(0.1, 0));
        FftConvolver convolver;
        // A block size of 0 leaves the choice to the convolver. The hop is N - M + 1, the new
        // samples that fit beside M - 1 old ones: 64 - 16 + 1 = 49. A request for 100 is raised to
        // 128, giving 113.
        convolver.setFilter(taps.data(), 16, 0);
        QCOMPARE(convolver.blockSize(), 64);
        QCOMPARE(convolver.hop(), 49);
        convolver.setFilter(taps.data(), 16, 100);
        QCOMPARE(convolver.blockSize(), 128);
        QCOMPARE(convolver.hop(), 113);
    }

    void identityFilterDelays()
    {
        const Complex one(1.0, 0.0);
        FftConvolver convolver;
        convolver.setFilter(&one, 1, 8); // N = 8, L = 8
        const std::vector<Complex> x = randomComplex(50, 3);
        for (int n = 0; n < 50; ++n) {
            const Complex y = convolver.process(x[n]);
            // The convolver collects a full hop before it can answer, so the first 8 outputs are
            // zero and x[0] appears at n = 8.
            const Complex expected = n < 8 ? Complex() : x[n - 8];
            QVERIFY2(std::abs(y - expected) < 1e-14, qPrintable(QString::number(n)));
        }
    }

    // The three forms against the direct convolution, delayed by L; block
    // sizes include one shorter than twice the filter (L < M - 1).
    void convolverMatchesDirectForm_data()
    {
        QTest::addColumn<int>("tapCount");
        QTest::addColumn<int>("blockSize");
        QTest::newRow("default block") << 9 << 0;
        QTest::newRow("long block") << 5 << 64;
        // N = 8 and M = 7 leave a hop of 2, so the six past samples a result needs stretch over
        // three earlier hops.
        QTest::newRow("short block") << 7 << 8;
        QTest::newRow("one tap") << 1 << 1;
    }
    void convolverMatchesDirectForm()
    {
        QFETCH(int, tapCount);
        QFETCH(int, blockSize);
        const std::vector<Complex> h = randomComplex(tapCount, 11);
        const std::vector<Complex> x = randomComplex(300, 12);
        const std::vector<Complex> expected = directConvolution(x, h);
        Taps realTaps(tapCount);
        std::vector<Complex> realX(x.size());
        for (int k = 0; k < tapCount; ++k)
            realTaps[k] = h[k].real();
        for (std::size_t n = 0; n < x.size(); ++n)
            realX[n] = x[n].real();
        const std::vector<Complex> expectedReal = directConvolution(realX, realTaps);

        // Every form gets its own convolver, since a convolver keeps past samples between calls
        // and a shared one would mix the streams.
        FftConvolver sampleWise;
        sampleWise.setFilter(h.data(), tapCount, blockSize);
        FftConvolver real;
        real.setFilter(realTaps.data(), tapCount, blockSize);
        FftConvolver blockWise;
        blockWise.setFilter(h.data(), tapCount, blockSize);
        const int L = sampleWise.hop();
        // A hop of zero or less means pass-through, and a negative one would also make expected[n
        // - L] below read past the end.
        QVERIFY(L > 0);

        std::vector<Complex> blocks = x;
        // Uneven pieces, so that block boundaries fall anywhere.
        for (std::size_t b = 0, piece = 1; b < blocks.size(); b += piece, piece = piece % 37 + 5)
            blockWise.processBlock(blocks.data() + b, int(std::min(piece, blocks.size() - b)));

        for (int n = 0; n < int(x.size()); ++n) {
            const Complex want = n < L ? Complex() : expected[n - L];
            const double wantReal = n < L ? 0.0 : expectedReal[n - L].real();
            QVERIFY2(std::abs(sampleWise.process(x[n]) - want) < 1e-12, qPrintable(QString::number(n)));
            QVERIFY2(std::abs(real.processReal(realX[n].real()) - wantReal) < 1e-12, qPrintable(QString::number(n)));
            QVERIFY2(std::abs(blocks[n] - want) < 1e-12, qPrintable(QString::number(n)));
        }
    }

    // Seven taps do not fit a block of four, so no hop is possible and all three forms must hand
    // the input back unchanged. Filtering would show at once: the first output of 3 + i would be
    // scaled by 0.2 or still be zero.
    void filterLongerThanBlockPassesThrough()
    {
        const Taps taps(7, Complex(0.2, 0));
        FftConvolver convolver;
        convolver.setFilter(taps.data(), 7, 4); // N = 4, L = -2
        QCOMPARE(convolver.process(Complex(3, 1)), Complex(3, 1));
        QCOMPARE(convolver.processReal(2.5), 2.5);
        std::vector<Complex> values{1, 2, 3};
        convolver.processBlock(values.data(), 3);
        QCOMPARE(values, (std::vector<Complex>{1, 2, 3}));

        // A convolver without a filter passes samples through too, both before any setFilter call
        // and after one with a null pointer and no taps.
        FftConvolver unset;
        QCOMPARE(unset.process(Complex(1, 2)), Complex(1, 2));
        unset.setFilter(nullptr, 0, 0);
        QCOMPARE(unset.processReal(4.0), 4.0);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestSignalToolbox)
#include "tst_signaltoolbox.moc"
