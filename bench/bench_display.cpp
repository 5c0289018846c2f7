// Display conversion and colour-map application of a 24-megapixel 16-bit
// frame against one memory pass over the same buffers (read the source, write
// a destination of the same size), measured in the same run. Items per second
// are pixels per second.
#include "framework/core/NamedEnum.h"
#include "modules/geoImage/ColorMapApply.h"
#include "modules/geoImage/DisplayConversion.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <random>
#include <vector>

namespace {

// Each benchmark fetches a cached random frame, runs either a plain per-pixel loop or a library
// conversion over it, and reports 24,000,000 items per iteration. Frames, parameters and output
// vectors are made ahead of the timed loop, so their cost stays out of the figures. The
// conversions through matToDisplayImage start from the same stretched range and differ in channel
// count, gamma or colour map.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Builds the frame for a channel count on its first request and hands out the same matrix
// afterwards. The channel count is the array index, so it must lie between 0 and 3.
const cv::Mat &frame(int channels)
{
    static cv::Mat frames[4];
    cv::Mat &m = frames[channels];
    if (m.empty()) {
        m.create(kHeight, kWidth, CV_MAKETYPE(CV_16U, channels));
        // The upper bound of randu is exclusive: 65536 lets samples reach 65535.
        cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(65536));
    }
    return m;
}

// Of evenly spread samples, about 3% fall below 2000 and 24% above 50000, so both ends of the
// range are met.
DisplayParameters stretched()
{
    DisplayParameters p;
    p.ranges = {Range<double>{2000, 50000}};
    return p;
}

// Reads every source pixel and writes one destination word: the floor any
// conversion between these buffers pays.
template<typename Out>
void memoryPass(const cv::Mat &source, Out *target, int channels, int outStep)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < source.rows; ++y) {
        const quint16 *in = source.ptr<quint16>(y);
        // Widening y first keeps the offset in size_t; with outStep 3, row 2 starts at element
        // 36000.
        Out *out = target + size_t(y) * kWidth * outStep;
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < outStep; ++c)
                out[size_t(x) * outStep + c] = Out(in[size_t(x) * channels + (channels == 1 ? 0 : c)]);
    }
}

void passRgbToRgb32(benchmark::State &state)
{
    const cv::Mat &m = frame(3);
    // The vector zero-fills itself, so its pages are already touched when timing starts.
    std::vector<quint32> out(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        memoryPass(m, out.data(), 3, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void displayRgb(benchmark::State &state)
{
    const cv::Mat &m = frame(3);
    const DisplayParameters p = stretched();
    for (auto _ : state)
        benchmark::DoNotOptimize(matToDisplayImage(m, p));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void displayRgbGamma(benchmark::State &state)
{
    const cv::Mat &m = frame(3);
    DisplayParameters p = stretched();
    p.gamma = 0.7;
    for (auto _ : state)
        benchmark::DoNotOptimize(matToDisplayImage(m, p));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void passGreyToRgb32(benchmark::State &state)
{
    const cv::Mat &m = frame(1);
    std::vector<quint32> out(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        memoryPass(m, out.data(), 1, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void displayGreyJet(benchmark::State &state)
{
    const cv::Mat &m = frame(1);
    DisplayParameters p = stretched();
    p.colorMap = NamedEnum::Jet;
    for (auto _ : state)
        benchmark::DoNotOptimize(matToDisplayImage(m, p));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void passGreyToRgb16(benchmark::State &state)
{
    const cv::Mat &m = frame(1);
    // Three 16-bit words per pixel, the layout that outStep 3 fills by repeating the grey sample.
    std::vector<quint16> out(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        memoryPass(m, out.data(), 1, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void colorMap16Jet(benchmark::State &state)
{
    const cv::Mat &m = frame(1);
    std::vector<quint16> out(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        // Passing only the first row's pointer relies on the rows lying without gaps, which a
        // matrix made by create() guarantees.
        applyColorMap16(m.ptr<quint16>(0), out.data(), NamedEnum::Jet, kWidth, kHeight, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

} // namespace

// Wall time is used because OpenMP spreads the work over threads whose CPU time the calling
// thread's clock would miss.
BENCHMARK(passRgbToRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(displayRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(displayRgbGamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(passGreyToRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(displayGreyJet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(passGreyToRgb16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(colorMap16Jet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
