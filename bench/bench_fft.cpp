// Real forward and inverse transform of one base-ring analysis: 32768 samples.

#include "engine/FFT.h"

#include <benchmark/benchmark.h>

#include <cmath>

// Two benchmarks time a forward transform of 32768 (2^15) real samples and the inverse of the
// resulting spectrum. This one keeps the FFT object and both result lists across iterations, so
// whatever they retain is set up once.
static void realForwardInverse32768(benchmark::State &state)
{
    const int total = 32768;
    QList<double> samples(total);
    for (int i = 0; i < total; ++i)
        samples[i] = std::sin(0.0631 * i) + 0.25 * std::cos(0.517 * i);
    FFT fft;
    QList<std::complex<double>> spectrum;
    QList<double> back;
    for (auto _ : state) {
        fft.forward(samples, spectrum);
        fft.inverse(spectrum, back);
        benchmark::DoNotOptimize(back.constData());
    }
}
BENCHMARK(realForwardInverse32768)->Unit(benchmark::kMicrosecond);

static void freshObjectPerAnalysis(benchmark::State &state)
{
    // A new object per analysis, tables included: what keeping one saves.
    const int total = 32768;
    QList<double> samples(total, 0.0);
    samples[1] = 1.0;
    for (auto _ : state) {
        // The object and both lists are built and destroyed inside the timed loop, so setup and
        // allocation count in every iteration.
        FFT fft;
        QList<std::complex<double>> spectrum;
        QList<double> back;
        fft.forward(samples, spectrum);
        fft.inverse(spectrum, back);
        benchmark::DoNotOptimize(back.constData());
    }
}
BENCHMARK(freshObjectPerAnalysis)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
