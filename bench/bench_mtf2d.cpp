// The 2-D MTF map of a measurement with many rings (1001 x 1001 cells for 500
// rings) and the phase shift of a default measurement.
#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A star of 36 cycles; only its structure matters for timing.
cv::Mat star(int size)
{
    const KalvorTest::SyntheticStar star{
        .width = size, .height = size, .centerX = size / 2.0 + 0.3, .centerY = size / 2.0 + 0.3};
    cv::Mat image;
    star.renderIntegrated().convertTo(image, CV_16U);
    return image;
}

SiemensStarAnalyzer &measured(int rings)
{
    static SiemensStarAnalyzer analyzer;
    static int measuredRings = 0;
    if (measuredRings != rings) {
        const int size = 2 * rings + 40;
        analyzer.initData();
        analyzer.setImage(QuorImage(star(size), QuorImage::RGB));
        analyzer.fixedRadius = true;
        MeasureOptions options;
        options.ringCount = rings;
        options.roiHalf = rings;
        options.nFactorRule = NFactorRule::One;
        analyzer.measureAt(QPointF(size / 2.0 + 0.3, size / 2.0 + 0.3), options);
        measuredRings = rings;
    }
    return analyzer;
}

void BM_Mtf2D(benchmark::State &state)
{
    SiemensStarAnalyzer &analyzer = measured(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzer.getMTF2D());
}
BENCHMARK(BM_Mtf2D)->Arg(42)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PhaseShift(benchmark::State &state)
{
    SiemensStarAnalyzer &analyzer = measured(int(state.range(0)));
    for (auto _ : state)
        analyzer.getPhaseShift();
}
BENCHMARK(BM_PhaseShift)->Arg(42)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
