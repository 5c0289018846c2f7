#pragma once

#include "engine/FFT.h"

#include <complex>
#include <vector>

// One-dimensional filtering beside the FFT: windowed-sinc FIR designs and a
// streaming FIR filter that convolves block-wise by overlap-add.
//
// Taps are complex with imaginary parts 0, an odd count M, tap index i running
// from -(M - 1) / 2 to (M - 1) / 2 in vector order. Frequencies are in the unit
// of the sample rate. Every design returns an empty vector for n <= 0; an even
// n gives n + 1 taps.
namespace SignalToolbox {

using Complex = std::complex<double>;
using Taps = std::vector<Complex>;

// 1 at x = 0, otherwise sin(pi x) / (pi x).
double sinc(double x);

// The window is (1 - cos(2 pi d / M)) / 2 for d = 1 ... M: its last weight is
// 0, so the response is that of a Hann window shifted by half a tap.
Taps designLowPass(double cutoff, double sampleRate, int n);
// A unit impulse at the centre tap minus the low-pass.
Taps designHighPass(double cutoff, double sampleRate, int n);
// Low-pass at `high` minus low-pass at `low`.
Taps designBandPass(double low, double high, double sampleRate, int n);
// A unit impulse at the centre tap minus the band-pass.
Taps designBandStop(double low, double high, double sampleRate, int n);

// Streaming FIR filter by overlap-add through the FFT. Each block of N samples
// (a power of two) takes L = N - M + 1 new samples; the output lags the input
// by L samples, the first L outputs being zeros. Without taps, or when the
// block is shorter than the filter (L <= 0), the input passes unchanged.
// The three forms keep their own fill positions but share the block and the
// overlap; use one form per filter.
class FftConvolver
{
public:
    // A blockSize <= 0 means 4 x count; otherwise N is the smallest power of
    // two not below blockSize (1 for blockSize 1).
    void setFilter(const Complex *taps, int count, int blockSize);

    // One sample in, one sample out.
    Complex process(Complex in);
    // The same for real signals through the real transforms (real taps).
    double processReal(double in);
    // Filters `count` values in place, with the same lag as process.
    void processBlock(Complex *values, int count);

    int blockSize() const { return blockLength; }
    int hop() const { return hopLength; }

private:
    // Convolves the L input samples at the front of `block` with the filter
    // and turns them into the next L outputs, carrying the overlap.
    void filterBlock();
    void filterRealBlock();
    void prepareTransform(int size);

    FFT fft;
    std::vector<Complex> response;
    std::vector<Complex> block;
    std::vector<Complex> tail;
    int tapCount = 0;
    int overlap = 0;
    int hopLength = 0;
    int blockPos = 0;
    int blockLength = 0;
    int pos = 0;
    int realPos = 0;
    std::vector<double> realBlock;
    std::vector<double> realTail;
    std::vector<Complex> scratch; // spectrum of the real form
};

} // namespace SignalToolbox
