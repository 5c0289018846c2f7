// The radiometric, sample and picture kernels of the image library on a
// 24-megapixel frame (6000 x 4000), each against one memory pass over the same
// buffers, measured in the same run: the pass reads every buffer the kernel
// reads and writes every buffer it writes, once, with the same threading
// (parallel kernels against a parallel pass, calling-thread kernels against a
// sequential one). Prints one key=value line per kernel with the medians:
//
//   bench_kernels [--repeat K] [--only TEXT]
//
// ratio is kernel time over pass time; the goal is 3 or less.
// Thread count: OMP_NUM_THREADS.
#include "modules/geoImage/DSNUAllDevignetteModel.h"
#include "modules/geoImage/HalfSize.h"
#include "modules/geoImage/PictureUtilities.h"
#include "modules/geoImage/RadiometricCorrectionMap.h"
#include "modules/geoImage/RadiometricCorrectionMap8.h"
#include "modules/geoImage/SampleKernels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// A table of cases in main describes each kernel by functions that restore its input, run it and
// name the buffers it touches. For each selected case, measure() times the kernel and then
// memoryPass() over those buffers, and prints both medians and their ratio. The cases share sample
// vectors and pictures owned by main and change them in place, so the restoring step has to come
// before each run. The pass overwrites or flips what it is given, and therefore runs after the
// kernel.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr qsizetype kPixels = qsizetype(kWidth) * kHeight;

// A view without ownership: the pointer holds only while the container or picture behind it keeps
// its storage. That is why cases return buffers from functions instead of storing them.
struct Buffer
{
    const void *data;
    qsizetype bytes;
};

// Works for containers with data(), size() and indexing. 24,000,000 quint16 samples give
// 48,000,000 bytes.
template<typename Container>
Buffer bufferOf(const Container &c)
{
    return {c.data(), qsizetype(c.size() * sizeof(c[0]))};
}

// constBits() does not detach, so the view shows the picture's present pixels instead of forcing a
// copy. The size includes any padding at the row ends.
Buffer bufferOf(const QImage &image)
{
    return {image.constBits(), image.sizeInBytes()};
}

// Every 64-bit word of the read buffers loaded once, every word of the
// written buffers stored once (read-modify-write for buffers changed in place).
quint64 g_sink = 0;

// Writes go through the const pointer and so bypass Qt's copy-on-write: a picture listed in writes
// must not share its pixels with one that has to stay intact.
void memoryPass(const std::vector<Buffer> &reads, const std::vector<Buffer> &writes, bool inPlace, bool parallel)
{
    quint64 sum = 0;
    for (const Buffer &b : reads) {
        const auto *words = static_cast<const quint64 *>(b.data);
        // Only whole words count, so up to 7 bytes at the end are left out. A grey picture of
        // 24,000,000 bytes makes 3,000,000 words.
        const qsizetype n = b.bytes / 8;
#pragma omp parallel for schedule(static) reduction(^ : sum) if (parallel)
        for (qsizetype i = 0; i < n; ++i)
            sum ^= words[i];
    }
    for (const Buffer &b : writes) {
        auto *words = static_cast<quint64 *>(const_cast<void *>(b.data));
        const qsizetype n = b.bytes / 8;
        // The XOR loads and stores each word, matching a kernel that changes its buffer; the other
        // branch only stores.
        if (inPlace) {
#pragma omp parallel for schedule(static) if (parallel)
            for (qsizetype i = 0; i < n; ++i)
                words[i] ^= 0x0001000100010001ull;
        } else {
#pragma omp parallel for schedule(static) if (parallel)
            for (qsizetype i = 0; i < n; ++i)
                words[i] = quint64(i);
        }
    }
    // Carries the sum out of the function, so that the compiler cannot drop the read loops as
    // unused.
    g_sink ^= sum;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with an
// even count the upper middle value is returned, index 2 of 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// prepare and reads may be empty and are checked before use; run and writes must be set, since
// calling an empty std::function throws. The functions refer to locals of main, which must outlive
// the case.
struct Case
{
    const char *name;
    bool parallel;                               // the kernel divides its work among threads
    std::function<void()> prepare;               // untimed: restores the input
    std::function<void()> run;                   // timed
    std::function<std::vector<Buffer>()> reads;  // buffers read only
    std::function<std::vector<Buffer>()> writes; // buffers written
    bool inPlace;                                // writes are read-modify-write
};

// Runs repeat + 1 rounds and drops the first, so 5 repeats mean 6 rounds and 5 kept times. Kernel
// and pass alternate within a round, which exposes both to similar machine conditions.
void measure(const Case &c, int repeat)
{
    std::vector<double> kernel, pass;
    for (int i = 0; i < repeat + 1; ++i) {
        if (c.prepare)
            c.prepare();
        QElapsedTimer timer;
        timer.start();
        c.run();
        const double kernelMs = timer.nsecsElapsed() / 1e6;
        // Buffers are asked for after the kernel has run, because some kernels assign a new result
        // picture whose address is unknown before. Doing it ahead of the restart keeps the lookup
        // out of the pass time.
        const std::vector<Buffer> reads = c.reads ? c.reads() : std::vector<Buffer>();
        const std::vector<Buffer> writes = c.writes();
        timer.restart();
        memoryPass(reads, writes, c.inPlace, c.parallel);
        const double passMs = timer.nsecsElapsed() / 1e6;
        if (i > 0) { // the first run warms caches and pages up
            kernel.push_back(kernelMs);
            pass.push_back(passMs);
        }
    }
    const double k = median(kernel);
    const double p = median(pass);
    std::printf("kernel=%s threads=%s kernel_ms=%.2f pass_ms=%.2f ratio=%.2f\n", c.name,
                c.parallel ? "parallel" : "calling", k, p, k / p);
    // Makes each line appear as soon as its kernel is done, even when the output goes to a pipe.
    std::fflush(stdout);
}

// The fixed seed gives the same samples on each run of the program. maximum is inclusive: 16383
// yields values from 0 to 16383.
std::vector<quint16> randomSamples(qsizetype count, int maximum)
{
    std::vector<quint16> samples(static_cast<size_t>(count));
    std::mt19937 random(1);
    for (quint16 &s : samples)
        s = quint16(random() % (maximum + 1));
    return samples;
}

// Fills byte by byte, alpha included, with values from 30 to 229. No channel reaches 0 or 255,
// which leaves stretchContrast a range to widen.
QImage randomPicture(QImage::Format format)
{
    QImage image(kWidth, kHeight, format);
    std::mt19937 random(2);
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i)
        image.bits()[i] = uchar(30 + random() % 200);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    // Kernels that return a new picture would otherwise map fresh pages for
    // every result and time the page faults; keep freed memory for reuse. (A
    // mapping threshold above 32 MB is refused by the C library: only
    // switching mapping off reaches a 24-megapixel picture.)
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--repeat")));
    // A missing value leaves 5 repeats. Text that is not a number converts to 0 and is raised to
    // 1, so at least one time is kept for the median.
    const int repeat = at >= 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : 5;
    const int onlyAt = int(args.indexOf(QStringLiteral("--only")));
    const QString only = onlyAt >= 0 && onlyAt + 1 < args.size() ? args[onlyAt + 1] : QString();

    // The 14-bit maximum leaves headroom: shifted left by 2, 16383 becomes 65532, which still fits
    // in 16 bits.
    const std::vector<quint16> original = randomSamples(kPixels, 16383);
    const std::vector<quint16> originalRgb = randomSamples(kPixels * 3, 65535);
    std::vector<quint16> samples = original;
    std::vector<quint16> rgb = originalRgb;
    std::vector<quint16> target(static_cast<size_t>(kPixels));
    const auto restore = [&] { std::memcpy(samples.data(), original.data(), size_t(kPixels) * 2); };
    // Empty on purpose: samples changed in place are already read by the XOR of the write pass,
    // and listing them here would count that read twice.
    const auto sampleReads = [&] { return std::vector<Buffer>{}; };
    const auto sampleWrites = [&] { return std::vector<Buffer>{bufferOf(samples)}; };

    // Radiometric correction: a lens model on a frame of this size.
    DSNUAllDevignetteModel model;
    model.dsnuOffset = 64;
    model.dsnuFactor = 1.1;
    model.a = -0.3;
    model.b = 0.05;
    model.c = -0.01;
    const QSize size(kWidth, kHeight);
    RadiometricCorrectionMap floatMap;
    // Uses the same offset, factor and coefficients as the model, so the floating-point map, the
    // fixed-point map and the model work on the same correction.
    floatMap.setBayerPositionDevignetting(64, model.a, model.b, model.c, QPointF(), size, 1.1, 4);
    RadiometricCorrectionMap fixedMap(RadiometricCorrectionMap::FixedPointGains);
    fixedMap.setBayerPositionDevignetting(64, model.a, model.b, model.c, QPointF(), size, 1.1, 4);
    // Kept as named lists because the buffers point into them for the whole run. floatGains also
    // stands for the gains read in the DSNUAllDevignetteModel::correct case.
    const QList<float> floatGains = floatMap.gains();
    const QList<quint16> fixedGains = fixedMap.fixedGains();
    // Returns the function that Case::reads expects. It holds a reference to the list, so the list
    // must outlive the cases; the generic parameter accepts float, double and quint16 gains alike.
    const auto gainsOf = [&](const auto &gains) { return [&] { return std::vector<Buffer>{bufferOf(gains)}; }; };
    // This call also alters samples, which does no harm because restore copies the original back
    // before each timed run.
    model.correct(samples.data(), size, QRect(), 1.2, 1.0, 0.8, 0); // builds the cached map

    QList<double> gains(kPixels);
    // Gains repeat every 1000 samples, from 0.5 up to 1.499, so samples are both darkened and
    // brightened.
    for (qsizetype i = 0; i < kPixels; ++i)
        gains[i] = 0.5 + double(i % 1000) / 1000;
    QList<quint16> fixedSampleGains;
    int shift = 0;
    // Fills the gains and the shift together; applyFixedPointGains later needs both from the same
    // call.
    toFixedPointGains(gains, fixedSampleGains, shift);

    const QImage argbOriginal = randomPicture(QImage::Format_ARGB32);
    const QImage greyOriginal = randomPicture(QImage::Format_Grayscale8);
    const QImage rgb888Original = randomPicture(QImage::Format_RGB888);
    // copy() makes deep copies, so the kernels and the pass can overwrite these while the
    // originals stay intact for restoring.
    QImage argb = argbOriginal.copy();
    QImage grey = greyOriginal.copy();
    QImage rgb888 = rgb888Original.copy();
    QImage result;
    // Copies raw bytes, so both pictures must have the same size and format.
    const auto restorePicture = [](QImage &image, const QImage &from) {
        std::memcpy(image.bits(), from.constBits(), size_t(from.sizeInBytes()));
    };
    const auto pictureWrites = [](const QImage &image) {
        return [&image] { return std::vector<Buffer>{bufferOf(image)}; };
    };
    // result is still a null picture here; the function reads it only when called, after the
    // kernel has assigned it.
    const auto resultWrites = [&] { return std::vector<Buffer>{bufferOf(result)}; };
    RadiometricCorrectionMap8 map8;
    // Gains run from 1.0 to 1.3 in a diagonal pattern: row 3, column 5 gives 8 % 7 = 1 and so
    // 1.05.
    map8.setGains(2, size, [](int row, int column) { return 1.0f + float((row + column) % 7) / 20; });
    const QList<float> map8Gains = map8.gains();

    // In-place kernels come with a restoring step and true at the end. Kernels that write
    // elsewhere have no restoring step and end in false, so their pass only stores to the target.
    // The histogram case writes no buffer, so its pass consists of reading alone.
    const std::vector<Case> cases = {
        {"RadiometricCorrectionMap::apply(float)", true, restore, [&] { floatMap.apply(samples.data(), size); },
         gainsOf(floatGains), sampleWrites, true},
        {"RadiometricCorrectionMap::apply(fixed)", true, restore, [&] { fixedMap.apply(samples.data(), size); },
         gainsOf(fixedGains), sampleWrites, true},
        {"DSNUAllDevignetteModel::correct", true, restore,
         [&] { model.correct(samples.data(), size, QRect(), 1.2, 1.0, 0.8, 0); }, gainsOf(floatGains), sampleWrites,
         true},
        {"DSNUAllDevignetteModel::correctImage(ARGB32)", true, [&] { restorePicture(argb, argbOriginal); },
         [&] { model.correctImage(argb, QSize(), QRect(), 1.0, 1.0, 1.0); }, gainsOf(map8Gains), pictureWrites(argb),
         true},
        {"RadiometricCorrectionMap8::apply(Grayscale8)", true, [&] { restorePicture(grey, greyOriginal); },
         [&] { map8.apply(grey, 1, 1, 1); }, gainsOf(map8Gains), pictureWrites(grey), true},
        {"applyColorCorrection(RGB888)", true, [&] { restorePicture(rgb888, rgb888Original); },
         [&] { applyColorCorrection(rgb888, 1.2, 1.0, 0.8); }, nullptr, pictureWrites(rgb888), true},
        {"applyColorCorrection(Bayer)", false, restore,
         [&] { applyColorCorrection(samples.data(), kWidth, kHeight, 0, 1.9, 1.0, 1.4); }, nullptr, sampleWrites, true},
        {"applyColorCorrection(RGB)", false, [&] { std::memcpy(rgb.data(), originalRgb.data(), rgb.size() * 2); },
         [&] { applyColorCorrection(rgb.data(), kWidth, kHeight, 3, 1.9, 1.0, 1.4); }, nullptr,
         [&] { return std::vector<Buffer>{bufferOf(rgb)}; }, true},
        {"applyGains", true, restore, [&] { applyGains(samples.data(), int(kPixels), gains); }, gainsOf(gains),
         sampleWrites, true},
        {"applyFixedPointGains", true, restore,
         [&] { applyFixedPointGains(samples.data(), int(kPixels), fixedSampleGains, shift); },
         gainsOf(fixedSampleGains), sampleWrites, true},
        {"applyGamma(in place)", true, restore, [&] { applyGamma(samples.data(), int(kPixels), 0.45); }, sampleReads,
         sampleWrites, true},
        {"applyGamma(to target)", true, nullptr,
         [&] { applyGamma(original.data(), target.data(), int(kPixels), 0.45); },
         [&] { return std::vector<Buffer>{bufferOf(original)}; }, [&] { return std::vector<Buffer>{bufferOf(target)}; },
         false},
        {"shiftLeft", true, restore, [&] { shiftLeft(samples.data(), int(kPixels), 2); }, sampleReads, sampleWrites,
         true},
        {"shiftRight", true, restore, [&] { shiftRight(samples.data(), int(kPixels), 2); }, sampleReads, sampleWrites,
         true},
        {"rescale", true, restore, [&] { rescale(samples.data(), int(kPixels), 1000, 15000); }, sampleReads,
         sampleWrites, true},
        {"halfSized_mono8(parallel)", true, nullptr, [&] { result = halfSized_mono8(greyOriginal, true); },
         [&] { return std::vector<Buffer>{bufferOf(greyOriginal)}; }, resultWrites, false},
        {"halfSized(Grayscale8)", false, nullptr, [&] { result = halfSized(greyOriginal); },
         [&] { return std::vector<Buffer>{bufferOf(greyOriginal)}; }, resultWrites, false},
        {"halfSized_mono8_nosse", false, nullptr, [&] { result = halfSized_mono8_nosse(greyOriginal, false); },
         [&] { return std::vector<Buffer>{bufferOf(greyOriginal)}; }, resultWrites, false},
        {"halfSized_rgb32(parallel)", true, nullptr, [&] { result = halfSized_rgb32(argbOriginal, true); },
         [&] { return std::vector<Buffer>{bufferOf(argbOriginal)}; }, resultWrites, false},
        {"halfSized(ARGB32)", false, nullptr, [&] { result = halfSized(argbOriginal); },
         [&] { return std::vector<Buffer>{bufferOf(argbOriginal)}; }, resultWrites, false},
        {"halfSized_rgb32_nosse", false, nullptr, [&] { result = halfSized_rgb32_nosse(argbOriginal, false); },
         [&] { return std::vector<Buffer>{bufferOf(argbOriginal)}; }, resultWrites, false},
        {"toGrayscale", true, nullptr, [&] { result = toGrayscale(argbOriginal); },
         [&] { return std::vector<Buffer>{bufferOf(argbOriginal)}; }, resultWrites, false},
        {"makeGrayscale", true, [&] { restorePicture(argb, argbOriginal); }, [&] { makeGrayscale(argb); }, nullptr,
         pictureWrites(argb), true},
        {"histograms(ARGB32)", true, nullptr, [&] { g_sink += histograms(argbOriginal).size(); },
         [&] { return std::vector<Buffer>{bufferOf(argbOriginal)}; }, [] { return std::vector<Buffer>{}; }, false},
        {"stretchContrast", true, [&] { restorePicture(argb, argbOriginal); },
         [&] { stretchContrast(argb, true, true); }, nullptr, pictureWrites(argb), true},
        {"flipVertically", false, [&] { restorePicture(argb, argbOriginal); }, [&] { flipVertically(argb); }, nullptr,
         pictureWrites(argb), true},
    };
    for (const Case &c : cases) {
        // A case-sensitive substring match: "halfSized" selects six cases, and an empty text
        // matches every name, so all cases run without --only.
        if (QString::fromLatin1(c.name).contains(only))
            measure(c, repeat);
    }
    // Letting the exit code depend on g_sink keeps the sums gathered by the passes in use up to
    // the end.
    return g_sink == 42 ? 1 : 0;
}
