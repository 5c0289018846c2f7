// Opening a 24-megapixel 16-bit RGB TIFF in the main window, from the open
// call to the picture painted in the view, against reading the same file
// with GDAL alone (all bands, pixel-interleaved, one RasterIO); over each
// opening and the 400 ms after it (the histogram's refresh), the GUI
// thread's longest stall (open_longest_stall_ms, the longest gap between
// ticks of a 5 ms timer on it, less the 5 ms) and its own CPU time
// (open_gui_cpu_ms, median), which the machine's load disturbs less; the
// longest render of a 3-D graph meanwhile, one event that cannot be split,
// and the longest stall less the renders within it
// (open_graph_render_longest_ms, open_longest_stall_less_renders_ms). Needs a
// display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_openimage [REPEAT [STAR_RADIUS]]
// Runs in a private settings folder. Prints key=value lines (milliseconds,
// medians over REPEAT runs, default 5). Then finds and measures the star of
// the large image as key A does (key_a_ms, its pauses included, and the
// GUI thread's longest stall meanwhile), opens a small star image and
// prints the resident memory against a fresh start of the program that opens
// only that image (this program started again with --small-only PATH), both
// after a second of idling, and how much of the difference is held in the C
// library's heap, by live blocks and free:
//   rss_small_after_large_mb, rss_small_fresh_mb, rss_over_fresh_mb,
//   heap_used_over_fresh_mb, heap_free_over_fresh_mb
// The system's one-minute load is printed at the start and the end (the
// machine may be shared).

#include "BoxAnswer.h"
#include "GraphRenderTiming.h"
#include "StallWatch.h"
#include "SystemLoad.h"
#include "WindowBenchSandbox.h"
#include "app/MainWindow.h"
#include "framework/core/MemoryTuning.h"
#include "framework/frame/ZelMainWindow.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "support/SyntheticStar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <gdal_priv.h>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

bool readWithGdal(const QString &path)
{
    GDALAllRegister();
    const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toLocal8Bit().constData(), GDAL_OF_RASTER));
    if (!dataset)
        return false;
    const int width = dataset->GetRasterXSize();
    const int height = dataset->GetRasterYSize();
    const int bands = dataset->GetRasterCount();
    std::vector<quint16> pixels(size_t(width) * height * bands);
    const int itemSize = int(sizeof(quint16));
    return dataset->RasterIO(GF_Read, 0, 0, width, height, pixels.data(), width, height, GDT_UInt16, bands, nullptr,
                             itemSize * bands, qint64(itemSize) * bands * width, itemSize, nullptr)
        == CE_None;
}

// The C library's heap: MB in use by live blocks, and MB free in it (held
// or not); mapped blocks apart. -1 where the library does not tell.
std::pair<double, double> heapMb()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks) / 1048576.0, double(info.fordblks) / 1048576.0};
#else
    return {-1, -1};
#endif
}

// Resident memory of this process, MB; -1 where the system does not tell.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1;
}

// CPU time of the calling thread, ms.
// The benchmark's clock for the stall watches, ms since its first call.
double benchMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return double(clock.nsecsElapsed()) / 1e6;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool writeStar(const QString &path, const KalvorTest::SyntheticStar &star)
{
    cv::Mat rgb;
    star.renderIntegrated().convertTo(rgb, CV_16U);
    return HugeImage::write(path, rgb);
}

// A 2-megapixel star: the small image of the memory comparison.
const KalvorTest::SyntheticStar smallStar{
    .width = 1600, .height = 1200, .centerX = 800.3, .centerY = 600.7, .sigma = {1.5, 1.75, 2.0}};

bool openInWindow(MainWindow &window, const QString &path)
{
    bool opened = false;
    QMetaObject::invokeMethod(&window, "openSDI", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                              Q_ARG(QString, path));
    // Painted: the view repaints now, with the new picture.
    window.centralWidget()->repaint();
    return opened;
}

} // namespace

int main(int argc, char **argv)
{
    MemoryTuning::configureAllocator();
    QTemporaryDir home;
    enterWindowBenchSandbox(home);
    RenderTimingApplication application(argc, argv, benchMs);
    const bool smallOnly = argc > 2 && qstrcmp(argv[1], "--small-only") == 0;
    const int repeat = smallOnly ? 0 : std::max(1, argc > 1 ? atoi(argv[1]) : 5);
    const double radius = !smallOnly && argc > 2 ? std::max(50, atoi(argv[2])) : 1500;

    MainWindow window;
    window.resize(1600, 1000);
    window.showMainWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    if (smallOnly) {
        if (!openInWindow(window, QString::fromLocal8Bit(argv[2])))
            return 1;
        QTest::qWait(1000);
        const auto [used, free] = heapMb();
        std::printf("%.0f %.0f %.0f\n", residentMb(), used, free);
        return 0;
    }

    std::printf("load_at_start=%.2f\n", oneMinuteLoad());
    const QString path = home.filePath("star24mp.tif");
    // A star on grey (radius 1500 by default), so that key A measures and scans it.
    const KalvorTest::SyntheticStar star{.width = 6000,
                                         .height = 4000,
                                         .centerX = 3000.3,
                                         .centerY = 2000.7,
                                         .sigma = {1.5, 1.75, 2.0},
                                         .outerRadius = radius};
    const QString smallPath = home.filePath("star2mp.tif");
    if (!writeStar(path, star) || !writeStar(smallPath, smallStar)) {
        std::fprintf(stderr, "cannot write the star images into %s\n", qPrintable(home.path()));
        return 1;
    }

    std::vector<double> gdal;
    std::vector<double> open;
    std::vector<double> openCpu;
    double openStall = 0;
    double openStallLessRenders = 0;
    double openRender = 0;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!readWithGdal(path))
            return 1;
        gdal.push_back(timer.nsecsElapsed() / 1e6);
        StallWatch stalls(benchMs);
        const double cpuBefore = threadCpuMs();
        const double openFrom = benchMs();
        stalls.start();
        timer.restart();
        if (!openInWindow(window, path))
            return 1;
        open.push_back(timer.nsecsElapsed() / 1e6);
        // Let the histogram's delayed refresh run outside the timed part.
        QTest::qWait(400);
        stalls.stop();
        const double openTo = benchMs();
        openStall = std::max(openStall, stalls.longest());
        openStallLessRenders = std::max(openStallLessRenders, stalls.longestIn(openFrom, openTo, application.renders));
        openRender = std::max(openRender, application.longestRenderIn(openFrom, openTo));
        openCpu.push_back(threadCpuMs() - cpuBefore);
    }
    const double gdalMs = median(gdal);
    const double openMs = median(open);
    std::printf(
        "gdal_read_ms=%.1f\nopen_painted_ms=%.1f\nratio=%.2f\nopen_longest_stall_ms=%.0f\nopen_gui_cpu_ms=%.0f\n",
        gdalMs, openMs, openMs / gdalMs, openStall, median(openCpu));
    std::printf("open_graph_render_longest_ms=%.0f\nopen_longest_stall_less_renders_ms=%.0f\n", openRender,
                openStallLessRenders);
    std::fflush(stdout);

    // A box the finding shows (a warning about the star) is answered.
    QTimer answer;
    answerMessageBoxes(answer);
    StallWatch stalls(benchMs);
    QElapsedTimer keyA;
    int found = 0;
    keyA.start();
    stalls.start();
    QMetaObject::invokeMethod(&window, "findStarautomatically", Qt::DirectConnection, Q_RETURN_ARG(int, found));
    const double keyAMs = keyA.nsecsElapsed() / 1e6;
    stalls.stop();
    const double keyAStall = stalls.longest();
    answer.stop();
    std::printf("key_a_result=%d\nkey_a_ms=%.0f\nkey_a_longest_stall_ms=%.0f\nrss_after_key_a_mb=%.0f\n", found, keyAMs,
                keyAStall, residentMb());
    if (!openInWindow(window, smallPath))
        return 1;
    QTest::qWait(1000);
    const double afterLarge = residentMb();
    const auto [heapUsed, heapFree] = heapMb();
    QProcess fresh;
    fresh.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--small-only"), smallPath});
    if (!fresh.waitForFinished(120000) || fresh.exitCode() != 0) {
        std::fprintf(stderr, "the fresh start with the small image failed\n");
        return 1;
    }
    const QList<QByteArray> freshFields = fresh.readAllStandardOutput().simplified().split(' ');
    const auto field = [&freshFields](int i) { return freshFields.value(i).toDouble(); };
    const double freshMb = field(0);
    std::printf("rss_small_after_large_mb=%.0f\nrss_small_fresh_mb=%.0f\nrss_over_fresh_mb=%.0f\n", afterLarge, freshMb,
                afterLarge - freshMb);
    std::printf("heap_used_over_fresh_mb=%.0f\nheap_free_over_fresh_mb=%.0f\n", heapUsed - field(1),
                heapFree - field(2));
    std::printf("load_at_end=%.2f\n", oneMinuteLoad());
    return 0;
}
