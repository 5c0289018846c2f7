// Whole-file read of a 24-megapixel 16-bit RGB TIFF through the raster image
// (GDAL, all bands in one transfer into the interleaved matrix) against a
// plain cv::imread of the same file. Items per second are pixels per second.
#include "modules/geoImage/hugeImage/HugeImage.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// compression: 1 none, 5 LZW (libtiff's codes).
std::string fixture(int compression)
{
    const std::string name = folder().filePath(QStringLiteral("frame%1.tif").arg(compression)).toStdString();
    static bool written[8] = {};
    if (!written[compression]) {
        cv::Mat mat(kHeight, kWidth, CV_16UC3);
        std::mt19937 random(1);
        std::uniform_int_distribution<int> noise(-300, 300);
        for (int y = 0; y < kHeight; ++y) {
            quint16 *row = mat.ptr<quint16>(y);
            for (int x = 0; x < kWidth * 3; ++x)
                row[x] = quint16(20000 + 10 * (x % 600) + 5 * (y % 400) + noise(random));
        }
        cv::imwrite(name, mat, {cv::IMWRITE_TIFF_COMPRESSION, compression});
        written[compression] = true;
    }
    return name;
}

void BM_HugeImageRead(benchmark::State &state)
{
    const QString file = QString::fromStdString(fixture(int(state.range(0))));
    for (auto _ : state) {
        cv::Mat m = HugeImage::read(file);
        if (m.type() != CV_16UC3 || m.rows != kHeight)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_CvImread(benchmark::State &state)
{
    const std::string file = fixture(int(state.range(0)));
    for (auto _ : state) {
        cv::Mat m = cv::imread(file, cv::IMREAD_UNCHANGED);
        if (m.type() != CV_16UC3 || m.rows != kHeight)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m.data);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

} // namespace

BENCHMARK(BM_HugeImageRead)->Arg(1)->Arg(5)->ArgName("compression")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvImread)->Arg(1)->Arg(5)->ArgName("compression")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
