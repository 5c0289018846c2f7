/*
 * Checks the FFT class against a slow direct transform, against signals whose spectrum is known in
 * closed form, and by transforming forth and back. Random inputs come from fixed seeds, so a
 * failing row repeats with the same numbers. Slots ending in _data build the rows for the slot
 * named without that suffix. Real input of N samples runs on an object whose size() is N/2, which
 * is why many checks expect half the list length. Lengths that do not fit are rounded up, and the
 * real forward transform extends the caller's list with zeros to match.
 */
#include "support/TestMain.h"

#include "engine/FFT.h"

#include <QRandomGenerator>

#include <cmath>
#include <complex>
#include <vector>

using Complex = std::complex<double>;

namespace {

// Textbook O(N^2) transform in long double: the reference the fast one must match.
std::vector<Complex> naiveDft(const std::vector<Complex> &x, bool inverse)
{
    const std::size_t count = x.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    // The forward transform has the negative exponent, the inverse the positive one. With the
    // signs swapped, bin k would trade places with bin count - k and the comparisons would fail.
    const long double sign = inverse ? 1.0L : -1.0L;
    // The angle of a product k * m matters only modulo a full turn, so count table entries cover
    // all count * count terms. It also keeps the angles small, where sine and cosine lose less
    // precision.
    std::vector<long double> cosines(count), sines(count);
    for (std::size_t j = 0; j < count; ++j) {
        const long double angle = sign * 2.0L * pi * (long double)j / count;
        cosines[j] = std::cos(angle);
        sines[j] = std::sin(angle);
    }
    std::vector<Complex> result(count);
    for (std::size_t k = 0; k < count; ++k) {
        long double re = 0, im = 0;
        std::size_t j = 0; // (k * m) mod count
        for (std::size_t m = 0; m < count; ++m) {
            re += x[m].real() * cosines[j] - x[m].imag() * sines[j];
            im += x[m].real() * sines[j] + x[m].imag() * cosines[j];
            // Both j and k are below count, so the sum stays below 2 * count and one subtraction
            // brings it back into the table. With count 4 and k 3 the index runs 0, 3, 2, 1.
            j += k;
            if (j >= count)
                j -= count;
        }
        // The factor 1/count sits wholly on the inverse, so the forward result grows with the
        // length while a forward and an inverse together restore the input.
        if (inverse) {
            re /= count;
            im /= count;
        }
        // The sums stay in long double up to here, so the reference is rounded to double once per
        // component.
        result[k] = Complex(double(re), double(im));
    }
    return result;
}

// Both parts of a value lie in [-1, 1). The same count and seed give the same list again.
std::vector<Complex> randomComplex(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Complex> values(count);
    for (auto &v : values)
        v = Complex(random.bounded(2.0) - 1.0, random.bounded(2.0) - 1.0);
    return values;
}

QList<double> randomReal(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<double> values(count);
    for (auto &v : values)
        v = random.bounded(2.0) - 1.0;
    return values;
}

// Largest distance in the complex plane between elements of equal index. Both arrays must hold at
// least count elements; a count of 0 gives 0.
double maxDifference(const Complex *a, const Complex *b, int count)
{
    double worst = 0;
    for (int i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

} // namespace

class TestFFT : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sizes below 1 become 1, a power of two stays as it is, and anything else goes to the next
    // power: 3600 becomes 4096, and 16385 becomes 32768.
    void initRoundsUpToPowerOfTwo_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("log2n");
        QTest::newRow("negative") << -5 << 1 << 0;
        QTest::newRow("zero") << 0 << 1 << 0;
        QTest::newRow("one") << 1 << 1 << 0;
        QTest::newRow("two") << 2 << 2 << 1;
        QTest::newRow("three") << 3 << 4 << 2;
        QTest::newRow("ring") << 3600 << 4096 << 12;
        QTest::newRow("power stays") << 16384 << 16384 << 14;
        QTest::newRow("one above power") << 16385 << 32768 << 15;
    }

    void initRoundsUpToPowerOfTwo()
    {
        QFETCH(int, size);
        QFETCH(int, n);
        QFETCH(int, log2n);
        FFT fft;
        // An object that has not been initialised reports size 0, which sets it apart from the
        // smallest usable size, 1.
        QCOMPARE(fft.size(), 0);
        int requested = size;
        // init takes its argument by reference and writes the rounded size back, so a variable is
        // passed here and compared afterwards.
        fft.init(requested);
        QCOMPARE(requested, n);
        QCOMPARE(fft.size(), n);
        QCOMPARE(fft.log2Size(), log2n);
    }

    void complexTransformMatchesDft_data()
    {
        QTest::addColumn<int>("size");
        for (int size = 1; size <= 4096; size *= 2)
            QTest::addRow("%d", size) << size;
        // These sizes are no powers of two. The slot draws its input after init has rounded the
        // size, so a row of 3 transforms four random values, not three and a zero.
        for (int size : {3, 5, 7, 100, 1000, 3600})
            QTest::addRow("%d rounded up", size) << size;
    }

    void complexTransformMatchesDft()
    {
        QFETCH(int, size);
        FFT fft;
        int n = size;
        fft.init(n);
        const std::vector<Complex> input = randomComplex(n, quint32(size));
        // An unscaled bin sums n terms, so the permitted absolute error grows with n: at 4096 it
        // is about 4.1e-9.
        const double tolerance = 1e-12 * std::max(1, n);
        for (int direction : {0, 1}) {
            const std::vector<Complex> expected = naiveDft(input, direction == 1);
            std::vector<Complex> data = input;
            fft.transform(data.data(), n, direction);
            QVERIFY2(maxDifference(data.data(), expected.data(), n) < tolerance,
                     qPrintable(QStringLiteral("direction %1").arg(direction)));
            // The transform works in place, so the input has to be restored before the second
            // routine runs on it.
            data = input;
            fft.transformShiftReversal(data.data(), n, direction);
            QCOMPARE_LT(maxDifference(data.data(), expected.data(), n), tolerance);
        }
    }

    void realForwardMatchesDft_data()
    {
        QTest::addColumn<int>("count");
        for (int count = 2; count <= 4096; count *= 2)
            QTest::addRow("%d", count) << count;
        QTest::newRow("odd half rounds up") << 6;
        QTest::newRow("odd count keeps its last sample") << 9;
    }

    void realForwardMatchesDft()
    {
        QFETCH(int, count);
        FFT fft;
        QList<double> in = randomReal(count, quint32(count) + 7);
        const QList<double> original = in;
        QList<Complex> out;
        fft.forward(in, out);

        // Follows the length through the real transform: 9 samples give half 5, rounded to 8,
        // hence 16 in total. Plain count / 2 would give 4, a total of 8, and lose the ninth
        // sample.
        int half = (count + 1) / 2;
        fft.init(half); // the same size again: no change
        const int total = 2 * fft.size();
        QVERIFY(total >= count);
        QCOMPARE(in.size(), total);
        QCOMPARE(out.size(), in.size());
        for (qsizetype i = 0; i < in.size(); ++i)
            QCOMPARE(in[i], i < original.size() ? original[i] : 0.0);

        // The reference transforms the padded signal, because the added zeros change the number of
        // bins and their spacing.
        std::vector<Complex> padded(total);
        for (int i = 0; i < total; ++i)
            padded[i] = in[i];
        const std::vector<Complex> expected = naiveDft(padded, false);
        QCOMPARE_LT(maxDifference(out.constData(), expected.data(), total), 1e-12 * total);
        // A real signal has a spectrum with conjugate symmetry. The loop starts at 1 because bin 0
        // would pair with index total, past the end; at k = total / 2 the bin meets itself, so its
        // imaginary part must be zero.
        for (int k = 1; k < total; ++k)
            QCOMPARE(out[total - k], std::conj(out[k]));
    }

    void realRoundTrip_data()
    {
        QTest::addColumn<int>("count");
        // Powers of two need no padding, so the list that comes back has exactly count samples.
        for (int count : {2, 4, 16, 256, 4096, 32768})
            QTest::addRow("%d", count) << count;
    }

    void realRoundTrip()
    {
        QFETCH(int, count);
        FFT fft;
        QList<double> in = randomReal(count, 99);
        const QList<double> original = in;
        QList<Complex> spectrum;
        QList<double> back;
        fft.forward(in, spectrum);
        fft.inverse(spectrum, back);
        QCOMPARE(back.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE_LT(std::abs(back[i] - original[i]), 1e-12);
    }

    void realInverseReadsOnlyLowerHalf()
    {
        // One non-zero bin k below n: a cosine of amplitude 2|X|/N, whatever the
        // upper half of the spectrum holds.
        const int total = 64;
        const int k = 5;
        const Complex bin = std::polar(3.0, 0.7);
        QList<Complex> spectrum(total);
        spectrum[k] = bin;
        // Fills bins 33 to 63 with large values that are no mirror of the lower half. If the
        // inverse read one of them, the output would miss the expected cosine by far.
        for (int i = total / 2 + 1; i < total; ++i)
            spectrum[i] = Complex(1e6 * i, -3e5);
        FFT fft;
        QList<double> out;
        fft.inverse(spectrum, out);
        QCOMPARE(fft.size(), total / 2);
        QCOMPARE(out.size(), total);
        for (int m = 0; m < total; ++m) {
            // Bin k and its implied conjugate at total - k add up to twice the real part, and the
            // inverse divides by total. Here the amplitude is 2 * 3 / 64 = 0.09375.
            const double expected = 2.0 / total * std::abs(bin) * std::cos(2 * M_PI * k * m / total + std::arg(bin));
            QCOMPARE_LT(std::abs(out[m] - expected), 1e-14);
        }
    }

    void impulseGivesFlatSpectrum()
    {
        FFT fft;
        QList<double> in(32768, 0.0);
        // At sample 0 the exponent is zero for all bins, so each sum is exactly the impulse's
        // height, 1.
        in[0] = 1.0;
        QList<Complex> out;
        fft.forward(in, out);
        QCOMPARE(fft.size(), 16384);
        QList<double> magnitudes(out.size());
        FFT::spectrumMagnitudes(out, magnitudes.data(), int(out.size()));
        for (double m : magnitudes)
            QCOMPARE_LT(std::abs(m - 1.0), 1e-14);
    }

    void cosineGivesTwoLines()
    {
        const int total = 32768;
        QList<double> in(total);
        for (int m = 0; m < total; ++m)
            in[m] = std::cos(2 * M_PI * 10 * m / total);
        FFT fft;
        QList<Complex> out;
        fft.forward(in, out);
        QList<double> magnitudes(total);
        FFT::spectrumMagnitudes(out, magnitudes.data(), total);
        for (int k = 0; k < total; ++k) {
            // The cosine splits evenly between bin 10 and its mirror at 32758, each with half of
            // the 32768 samples' sum: 16384.
            const double expected = (k == 10 || k == total - 10) ? total / 2.0 : 0.0;
            QVERIFY2(std::abs(magnitudes[k] - expected) < 1e-8, qPrintable(QString::number(k)));
        }
    }

    void ringLengthIsPadded()
    {
        FFT fft;
        QList<double> in = randomReal(3600, 3);
        QList<Complex> out;
        fft.forward(in, out);
        // 3600 samples make 1800 complex pairs, rounded up to 2048, so the lists grow to 4096.
        QCOMPARE(fft.size(), 2048);
        QCOMPARE(in.size(), 4096);
        QCOMPARE(out.size(), 4096);
        QCOMPARE(in[3600], 0.0);
        QCOMPARE(in[4095], 0.0);

        // A second list of another length re-initialises the object correctly.
        QList<double> small = randomReal(16, 4);
        const std::vector<Complex> expected = naiveDft(std::vector<Complex>(small.begin(), small.end()), false);
        fft.forward(small, out);
        QCOMPARE(fft.size(), 8);
        QCOMPARE(out.size(), 16);
        QCOMPARE_LT(maxDifference(out.constData(), expected.data(), 16), 1e-13);
    }

    void tooShortInputWritesNothing()
    {
        FFT fft;
        QList<double> in{4.0};
        // The output starts with three elements so that the check shows it is emptied, not merely
        // left alone. One sample is too short for a transform, and the input stays as it was.
        QList<Complex> out(3);
        fft.forward(in, out);
        QVERIFY(out.isEmpty());
        QCOMPARE(in, QList<double>{4.0});

        QList<Complex> spectrum;
        QList<double> back{1.0, 2.0};
        fft.inverse(spectrum, back);
        QVERIFY(back.isEmpty());
        QVERIFY(spectrum.isEmpty());
    }

    void spectrumMagnitudesStopsAtCount()
    {
        const QList<Complex> spectrum{{3, 4}, {0, -2}, {-1, 0}, {5, 12}};
        // The -7 entries are markers: a magnitude cannot be negative, so a changed one shows a
        // write past the limit.
        double out[4] = {-7, -7, -7, -7};
        FFT::spectrumMagnitudes(spectrum, out, 3);
        QCOMPARE(out[0], 5.0);
        QCOMPARE(out[1], 2.0);
        QCOMPARE(out[2], 1.0);
        QCOMPARE(out[3], -7.0);

        double longer[6] = {0, 0, 0, 0, -7, -7};
        // The count exceeds the four bins, so the list's length is the limit and entries 4 and 5
        // stay untouched.
        FFT::spectrumMagnitudes(spectrum, longer, 6); // never past the list
        QCOMPARE(longer[3], 13.0);
        QCOMPARE(longer[4], -7.0);
    }

    void vectorForms()
    {
        FFT fft;
        const std::vector<Complex> input = randomComplex(5, 11);
        std::vector<Complex> data = input;
        fft.forward(data);
        QCOMPARE(data.size(), std::size_t(8));
        std::vector<Complex> padded = input;
        padded.resize(8);
        const std::vector<Complex> expected = naiveDft(padded, false);
        QCOMPARE_LT(maxDifference(data.data(), expected.data(), 8), 1e-13);
        // The inverse restores the padded eight values, not the original five; the caller has to
        // remember the earlier length.
        fft.inverse(data);
        QCOMPARE_LT(maxDifference(data.data(), padded.data(), 8), 1e-14);

        const QList<double> realList = randomReal(100, 12);
        std::vector<double> real(realList.begin(), realList.end());
        std::vector<Complex> spectrum;
        fft.forward(real, spectrum);
        // 100 samples make 50 pairs, rounded up to 64, so both vectors hold 128 elements.
        QCOMPARE(real.size(), std::size_t(128));
        QCOMPARE(spectrum.size(), std::size_t(128));
        std::vector<double> back;
        fft.inverse(spectrum, back);
        QCOMPARE(back.size(), std::size_t(128));
        for (std::size_t i = 0; i < back.size(); ++i)
            QCOMPARE_LT(std::abs(back[i] - (i < 100 ? realList[i] : 0.0)), 1e-13);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestFFT)
#include "tst_fft.moc"
