#include "engine/SignalToolbox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;

int oddTapCount(int n)
{
    return n % 2 == 1 ? n : n + 1;
}

SignalToolbox::Taps centreImpulse(int n, int taps)
{
    SignalToolbox::Taps impulse(taps, SignalToolbox::Complex());
    impulse[(n - n % 2) / 2] = 1.0;
    return impulse;
}

SignalToolbox::Taps minus(SignalToolbox::Taps a, const SignalToolbox::Taps &b)
{
    if (a.size() != b.size())
        return {};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] -= b[i];
    return a;
}

// Overlap-add of a filtered block of N values whose first L (hop) are the
// next outputs: the old overlap is added to its first values before the new
// one is taken, which also keeps blocks shorter than twice the filter
// (L < M - 1) exact; the rest of the block is cleared for the next inputs.
template<typename T>
void carryOverlap(T *block, int N, int hop, std::vector<T> &tail)
{
    const int overlap = int(tail.size());
    for (int i = 0; i < overlap; ++i)
        block[i] += tail[i];
    for (int i = 0; i < overlap; ++i)
        tail[i] = block[hop + i];
    std::fill(block + hop, block + N, T());
}

// One sample of the streaming forms: filters the block once its L inputs are
// in, then hands out the output at the fill position and stores the input
// there. Without a usable block (L <= 0) the input passes unchanged.
template<typename T, typename Filter>
T exchangeSample(T in, std::vector<T> &block, int &position, int hop, Filter filter)
{
    if (hop <= 0)
        return in;
    if (position >= hop) {
        filter();
        position = 0;
    }
    const T out = block[position];
    block[position] = in;
    ++position;
    return out;
}

} // namespace

void FFT::dft(Complex *data, int count, int inverse)
{
    if (count < 1 || !data)
        return;
    // The table holds w^k, w = e^(-+2 pi i / count), each power computed from
    // its angle rather than by repeated products so that no error accumulates.
    std::vector<Complex> table(count);
    const double sign = inverse ? 1.0 : -1.0;
    for (int k = 0; k < count; ++k) {
        const double angle = sign * TwoPi * k / count;
        table[k] = Complex(std::cos(angle), std::sin(angle));
    }
    // The work buffer only grows: the real transforms rely on it holding n
    // values, and a larger buffer makes the next size check rebuild the tables.
    if (work.size() < std::size_t(count))
        work.resize(count);
    for (int j = 0; j < count; ++j) {
        Complex sum;
        std::int64_t index = 0; // (j k) mod count
        for (int k = 0; k < count; ++k) {
            sum += data[k] * table[index];
            index += j;
            if (index >= count)
                index -= count;
        }
        work[j] = sum;
    }
    const double scale = inverse ? 1.0 / count : 1.0;
    for (int j = 0; j < count; ++j)
        data[j] = work[j] * scale;
}

namespace SignalToolbox {

double sinc(double x)
{
    if (x == 0)
        return 1.0;
    return std::sin(Pi * x) / (Pi * x);
}

Taps designLowPass(double cutoff, double sampleRate, int n)
{
    if (n <= 0)
        return {};
    const int M = oddTapCount(n);
    const double relative = 2.0 * cutoff / sampleRate;
    Taps taps(M);
    for (int d = 1; d <= M; ++d) {
        const int i = d - 1 - (M - 1) / 2;
        const double w = (1.0 - std::cos(TwoPi * d / M)) / 2.0;
        taps[d - 1] = sinc(i * relative) * relative * w;
    }
    return taps;
}

Taps designHighPass(double cutoff, double sampleRate, int n)
{
    if (n <= 0)
        return {};
    return minus(centreImpulse(n, oddTapCount(n)), designLowPass(cutoff, sampleRate, n));
}

Taps designBandPass(double low, double high, double sampleRate, int n)
{
    if (n <= 0)
        return {};
    return minus(designLowPass(high, sampleRate, n), designLowPass(low, sampleRate, n));
}

Taps designBandStop(double low, double high, double sampleRate, int n)
{
    if (n <= 0)
        return {};
    return minus(centreImpulse(n, oddTapCount(n)), designBandPass(low, high, sampleRate, n));
}

void FftConvolver::setFilter(const Complex *taps, int count, int blockSize)
{
    if (!taps || count < 1) {
        // Nothing to convolve with: the input passes unchanged.
        *this = FftConvolver();
        return;
    }
    if (blockSize <= 0)
        blockSize = 4 * count;
    int N = 1;
    while (blockSize >= 2 && N < blockSize)
        N *= 2;

    blockLength = N;
    tapCount = count;
    response.assign(taps, taps + std::min(count, N));
    response.resize(N, Complex());
    block.assign(N, Complex());
    pos = 0;
    realPos = 0;
    blockPos = 0;
    hopLength = N - tapCount + 1;
    overlap = hopLength > 0 ? tapCount - 1 : 0;
    tail.assign(overlap, Complex());
    realBlock.assign(N, 0.0);
    realTail.assign(overlap, 0.0);
    scratch.assign(N, Complex());

    prepareTransform(N);
    fft.transform(response.data(), N, 0);
}

void FftConvolver::prepareTransform(int size)
{
    if (fft.size() != size)
        fft.init(size);
}

// The block holds L inputs followed by M - 1 zeros, so the linear convolution
// of L + M - 1 = N values fits without wrapping around.
void FftConvolver::filterBlock()
{
    const int N = blockLength;
    prepareTransform(N);
    Complex *b = block.data();
    fft.transform(b, N, 0);
    for (int k = 0; k < N; ++k)
        b[k] *= response[k];
    fft.transform(b, N, 1);
    carryOverlap(b, N, hopLength, tail);
}

void FftConvolver::filterRealBlock()
{
    const int N = blockLength;
    double *b = realBlock.data();
    if (N < 2) {
        b[0] *= response[0].real(); // a one-tap filter on one-sample blocks
    } else {
        prepareTransform(N / 2);
        fft.realForward(b, scratch.data());
        for (int k = 0; k <= N / 2; ++k)
            scratch[k] *= response[k];
        fft.realInverse(scratch.data(), b);
    }
    carryOverlap(b, N, hopLength, realTail);
}

Complex FftConvolver::process(Complex in)
{
    return exchangeSample(in, block, pos, hopLength, [this] { filterBlock(); });
}

double FftConvolver::processReal(double in)
{
    return exchangeSample(in, realBlock, realPos, hopLength, [this] { filterRealBlock(); });
}

void FftConvolver::processBlock(Complex *values, int count)
{
    if (hopLength <= 0 || !values)
        return;
    for (int b = 0; b < count;) {
        if (blockPos >= hopLength) {
            filterBlock();
            blockPos = 0;
        }
        const int n = std::min(count - b, hopLength - blockPos);
        std::swap_ranges(values + b, values + b + n, block.begin() + blockPos);
        blockPos += n;
        b += n;
    }
}

} // namespace SignalToolbox
