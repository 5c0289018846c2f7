#include "engine/FFT.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr double Pi = TwoPi / 2.0;

// Smallest power of two not below `size`, and its exponent; 1 for size <= 1.
std::pair<int, int> powerOfTwoAtLeast(int size)
{
    int value = 1;
    int exponent = 0;
    while (value < size) {
        value *= 2;
        ++exponent;
    }
    return {value, exponent};
}

// Plain complex product: std::complex's operator* guards against infinities
// through a library call that costs more than the butterflies themselves.
inline FFT::Complex mul(const FFT::Complex &a, const FFT::Complex &b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline FFT::Complex mulConj(const FFT::Complex &a, const FFT::Complex &b) // a * conj(b)
{
    return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

std::uint32_t reverseBits32(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

} // namespace

FFT::FFT() = default;

void FFT::init(int &size)
{
    const auto [value, exponent] = powerOfTwoAtLeast(size);
    size = value;
    if (value == n && work.size() == std::size_t(n))
        return; // tables of this size are ready: repeated calls cost nothing

    n = value;
    log2n = exponent;
    forwardTwiddles.assign(n, Complex());
    inverseTwiddles.assign(n, Complex());
    splitA.resize(n);
    splitB.resize(n);
    work.assign(n, Complex());

    // (cos, sin) of pi k / n for k < n, in the work buffer for the moment. The
    // sine and cosine are computed for the first half only; the second half
    // follows by cos(pi - a) = -cos a, sin(pi - a) = sin a.
    Complex *trig = work.data();
    const int half = n / 2;
    for (int k = 0; k <= half && k < n; ++k) {
        const double angle = Pi * k / n;
        trig[k] = Complex(std::cos(angle), std::sin(angle));
    }
    for (int k = half + 1; k < n; ++k)
        trig[k] = Complex(-trig[n - k].real(), trig[n - k].imag());

    // Split factors A = (1 - i W^k) / 2, B = (1 + i W^k) / 2 with W = e^(-i pi / n).
    for (int k = 0; k < n; ++k) {
        const double cosine = trig[k].real();
        const double sine = trig[k].imag(); // sin(-pi k / n) = -sine
        splitA[k] = Complex((1.0 - sine) / 2.0, -cosine / 2.0);
        splitB[k] = Complex((1.0 + sine) / 2.0, cosine / 2.0);
    }

    // Stage of span s (length 2s) keeps its s twiddles e^(-+2 pi i m / 2s)
    // from index s - 1. Entry m of the largest stage (s = n / 2) is W^(2m); a
    // smaller stage takes every (n / 2s)-th of those.
    for (int s = 1; s < n; s *= 2) {
        const int stride = n / s;
        for (int m = 0; m < s; ++m) {
            const Complex &t = trig[m * stride];
            forwardTwiddles[s - 1 + m] = Complex(t.real(), -t.imag());
            inverseTwiddles[s - 1 + m] = t;
        }
    }
    std::fill(work.begin(), work.end(), Complex());
}

void FFT::butterflies(Complex *data, int direction)
{
    const Complex *twiddles = direction == 0 ? forwardTwiddles.data() : inverseTwiddles.data();
    for (int s = 1; s < n; s *= 2) {
        const Complex *stage = twiddles + (s - 1);
        for (int group = 0; group < n; group += 2 * s) {
            Complex *lower = data + group;
            Complex *upper = lower + s;
            for (int m = 0; m < s; ++m) {
                const Complex t = mul(stage[m], upper[m]);
                upper[m] = lower[m] - t;
                lower[m] += t;
            }
        }
    }
    if (direction != 0) {
        const double scale = 1.0 / n;
        for (int i = 0; i < n; ++i)
            data[i] *= scale;
    }
}

void FFT::transform(Complex *data, int /*count*/, int direction)
{
    if (n <= 1)
        return; // one point is its own transform
    const int shift = 32 - log2n;
    for (int i = 0; i < n; ++i) {
        const int r = int(reverseBits32(std::uint32_t(i)) >> shift);
        if (i < r)
            std::swap(data[i], data[r]);
    }
    butterflies(data, direction);
}

void FFT::transformShiftReversal(Complex *data, int /*count*/, int direction)
{
    if (n <= 1)
        return;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int bit = 0, v = i; bit < log2n; ++bit, v >>= 1)
            r = (r << 1) | (v & 1);
        if (i < r)
            std::swap(data[i], data[r]);
    }
    butterflies(data, direction);
}

void FFT::realForward(const double *in, Complex *out)
{
    if (n < 1)
        return;
    Complex *z = work.data();
    for (int k = 0; k < n; ++k)
        z[k] = Complex(in[2 * k], in[2 * k + 1]);
    transform(z, n, 0);

    out[0] = mul(z[0], splitA[0]) + mul(std::conj(z[0]), splitB[0]);
    out[n] = mul(z[0], splitB[0]) + mul(std::conj(z[0]), splitA[0]);
    for (int k = 1; k < n; ++k) {
        out[k] = mul(z[k], splitA[k]) + mul(std::conj(z[n - k]), splitB[k]);
        out[2 * n - k] = std::conj(out[k]);
    }
}

void FFT::realInverse(const Complex *in, double *out)
{
    if (n < 1)
        return;
    Complex *z = work.data();
    for (int k = 0; k < n; ++k)
        z[k] = mulConj(in[k], splitA[k]) + mulConj(std::conj(in[n - k]), splitB[k]);
    transform(z, n, 1);
    for (int k = 0; k < n; ++k) {
        out[2 * k] = z[k].real();
        out[2 * k + 1] = z[k].imag();
    }
}

namespace {

// The real list and vector forms, alike for both container kinds.
template<typename Reals, typename Spectrum>
void forwardReal(FFT &fft, Reals &in, Spectrum &out)
{
    if (in.size() < 2) {
        out.clear();
        return;
    }
    // An odd count rounds the half size up so that the last sample is kept.
    int half = int((in.size() + 1) / 2);
    fft.init(half);
    if (std::size_t(in.size()) < std::size_t(2 * half))
        in.resize(2 * half);
    out.resize(in.size());
    fft.realForward(std::as_const(in).data(), out.data());
}

template<typename Spectrum, typename Reals>
void inverseReal(FFT &fft, Spectrum &in, Reals &out)
{
    if (in.size() < 2) {
        out.clear();
        return;
    }
    int half = int(in.size() / 2);
    fft.init(half);
    if (std::size_t(in.size()) < std::size_t(2 * half))
        in.resize(2 * half);
    out.resize(in.size());
    fft.realInverse(std::as_const(in).data(), out.data());
}

void transformVector(FFT &fft, std::vector<FFT::Complex> &data, int direction)
{
    int size = int(data.size());
    fft.init(size);
    data.resize(size);
    fft.transform(data.data(), size, direction);
}

} // namespace

void FFT::forward(QList<double> &in, QList<Complex> &out)
{
    forwardReal(*this, in, out);
}

void FFT::inverse(QList<Complex> &in, QList<double> &out)
{
    inverseReal(*this, in, out);
}

void FFT::forward(std::vector<Complex> &data)
{
    transformVector(*this, data, 0);
}

void FFT::inverse(std::vector<Complex> &data)
{
    transformVector(*this, data, 1);
}

void FFT::forward(std::vector<double> &in, std::vector<Complex> &out)
{
    forwardReal(*this, in, out);
}

void FFT::inverse(std::vector<Complex> &in, std::vector<double> &out)
{
    inverseReal(*this, in, out);
}

void FFT::spectrumMagnitudes(QList<Complex> spectrum, double *out, int count)
{
    const qsizetype limit = std::min<qsizetype>(count, spectrum.size());
    const Complex *values = spectrum.constData();
    for (qsizetype i = 0; i < limit; ++i)
        out[i] = std::sqrt(values[i].real() * values[i].real() + values[i].imag() * values[i].imag());
}
