#pragma once

#include <QList>

#include <complex>
#include <vector>

// Iterative radix-2 fast Fourier transform. The transform size is always a
// power of two; the twiddle and split tables are kept between calls and rebuilt
// only when the size changes, so repeated transforms of one size allocate
// nothing.
//
// Conventions:
//   forward  X[k] = sum_m x[m] e^(-2 pi i k m / N)          (not scaled)
//   inverse  x[m] = 1/N sum_k X[k] e^(+2 pi i k m / N)
// A real signal of 2n samples is transformed through one complex transform of
// n points. Its spectrum is stored as 2n complex values with the conjugate
// mirror X[2n - k] = conj(X[k]); the real inverse reads only X[0] ... X[n] and
// takes the upper half to be that mirror.
//
// An object is used by one thread at a time.
class FFT
{
public:
    using Complex = std::complex<double>;

    FFT();

    // Rounds `size` up to the next power of two (1 for size <= 1), writes it
    // back into `size` and prepares the tables for it; the tables of the
    // current size are kept.
    void init(int &size);

    // Current complex transform size n (0 before the first init) and log2 n.
    int size() const { return n; }
    int log2Size() const { return log2n; }

    // In-place complex transform of the current n points; `count` is not used,
    // the buffer must hold n values. direction 0 forward, 1 inverse (scaled by
    // 1/n).
    void transform(Complex *data, int count, int direction);
    // The same transform with a bit reversal that shifts the index bit by bit
    // instead of swapping masks; results are identical.
    void transformShiftReversal(Complex *data, int count, int direction);

    // 2n real samples to 2n spectrum values (n = current size).
    void realForward(const double *in, Complex *out);
    // 2n spectrum values (of which X[0] ... X[n] are read) to 2n real samples.
    void realInverse(const Complex *in, double *out);

    // List forms of the real transforms. The transform size follows the input:
    // forward takes n = ceil(in.size() / 2), inverse n = in.size() / 2 (it reads
    // X[0] ... X[n]), each rounded up to a power of two; `in` is padded with
    // zeros to 2n values in place and `out` gets as many values as `in` then
    // holds. Fewer than two input values give an empty `out`, and `in` stays
    // as it is.
    void forward(QList<double> &in, QList<Complex> &out);
    void inverse(QList<Complex> &in, QList<double> &out);

    // Vector forms. The complex ones resize `data` to the next power of two
    // (zero padding) and transform it in place, the inverse scaled by 1/size.
    // The real ones follow the rules of the list forms.
    void forward(std::vector<Complex> &data);
    void inverse(std::vector<Complex> &data);
    void forward(std::vector<double> &in, std::vector<Complex> &out);
    void inverse(std::vector<Complex> &in, std::vector<double> &out);

    // Plain O(count^2) discrete transform of `count` values in place, through
    // the work buffer; inverse != 0 runs the inverse, scaled by 1/count. Any
    // count >= 1, not only powers of two. Defined with the signal toolbox.
    void dft(Complex *data, int count, int inverse);

    // out[i] = |spectrum[i]| for i < count (count is limited to the list size).
    static void spectrumMagnitudes(QList<Complex> spectrum, double *out, int count);

private:
    void butterflies(Complex *data, int direction);

    int log2n = 0;
    int n = 0;
    std::vector<Complex> splitA;
    std::vector<Complex> splitB;
    std::vector<Complex> forwardTwiddles;
    std::vector<Complex> inverseTwiddles;
    std::vector<Complex> work;
};
