// One centre scan without the window, as the batch runs its second one: a star
// measured at a point with as many rings as the region's half side (the
// batch's star radius), then a grid of 3 pixels with S subdivisions around
// it, moving to the best candidate. Prints key=value lines: the candidate
// chosen and the extremes of the grids, the scan's wall time less its two
// pauses, the process's CPU time over the scan and per candidate, the ring
// samples a candidate interpolated, the scan's page faults and context
// switches, and the system's one-minute load before and after. The CPU time per candidate is less disturbed by a loaded
// machine than the wall time.
//
//   bench_centerscan IMAGE --center X,Y [--rings N] [--subpx S] [--grid G] [--repeat K]
//
// The rings default to 1500, the subdivisions to 5 and the grid to 3: the
// batch's second scan of a star of radius 1500, as bench_batch draws, which
//   measure_star --synthetic star.tif --radius 1500
// writes (its centre is printed). OMP_NUM_THREADS=1 measures the candidates
// on one thread, one after another, the last whole as the scan does; under
// valgrind --tool=callgrind the inclusive cost of readCandidate over its calls
// is then the instructions of one candidate as the scan reads it, that of
// measureAtCenter those of a whole one.
#include "PointArgument.h"
#include "SystemLoad.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/LoggingDelegate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The scan's fixed pauses, before and after its candidates (CenterScan.cpp).
constexpr double ScanPausesMs = 2 * 250;

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Usage
{
    double cpuMs = 0;
    long minorFaults = 0;
    long majorFaults = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
};

Usage usageNow()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {processCpuMs(), r.ru_minflt, r.ru_majflt, r.ru_nvcsw, r.ru_nivcsw};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // As the application itself allows: camera frames exceed Qt's default.
    QImageReader::setAllocationLimit(0);
    QCommandLineParser parser;
    parser.addPositionalArgument("image", "16-bit star image");
    parser.addOption({"center", "point to measure and scan around", "x,y"});
    parser.addOption({"rings", "ring count (and region half side)", "n", "1500"});
    parser.addOption({"subpx", "subdivisions of a pixel", "s", "5"});
    parser.addOption({"grid", "grid side in pixels", "g", "3"});
    parser.addOption({"repeat", "scans to take the median of", "k", "1"});
    parser.process(app);
    QPointF point;
    const int rings = parser.value("rings").toInt();
    const int subpx = parser.value("subpx").toInt();
    const int grid = parser.value("grid").toInt();
    const int repeat = std::max(1, parser.value("repeat").toInt());
    if (parser.positionalArguments().size() != 1 || !parsePoint(parser.value("center"), point) || rings < 1 || subpx < 1
        || grid < 1) {
        std::fprintf(stderr,
                     "usage: bench_centerscan IMAGE --center X,Y [--rings N] [--subpx S] [--grid G] "
                     "[--repeat K]\n");
        return 2;
    }

    SiemensStarAnalyzer analyzer(parser.positionalArguments().first());
    analyzer.setImage(analyzer.getImage().toWorkingRgb());
    if (analyzer.getImage().isNull()) {
        std::fprintf(stderr, "cannot read the image\n");
        return 1;
    }
    analyzer.initData();
    Logger::addDelegate(NullLoggingDelegate::instance());

    MeasureOptions options;
    options.ringCount = rings;
    options.roiHalf = int(std::floor(rings * analyzer.ringStep));
    options.neighbourhood = (grid - 1) / 2;
    options.subpx = subpx;
    // The scan goes around the point asked, as the batch's scans do around
    // the centre the measurement before them left.
    options.keepPoint = true;
    analyzer.measureAt(point, options);

    const double loadBefore = oneMinuteLoad();
    std::vector<double> wall;
    std::vector<double> cpu;
    Usage first{};
    Usage last{};
    int candidates = 0;
    for (int i = 0; i < repeat; ++i) {
        analyzer.center = point;
        analyzer.gridSize = grid;
        analyzer.subpx = subpx;
        const Usage before = usageNow();
        QElapsedTimer clock;
        clock.start();
        const int result = analyzer.scanAroundCenter(nullptr, point, options.roiHalf, true);
        wall.push_back(clock.nsecsElapsed() / 1e6 - ScanPausesMs);
        const Usage after = usageNow();
        if (result != 23) {
            std::fprintf(stderr, "the scan failed\n");
            return 1;
        }
        cpu.push_back(after.cpuMs - before.cpuMs);
        if (i == 0)
            first = before;
        last = after;
        const SiemensStarData &d = *analyzer.data;
        candidates = 0;
        for (const auto &column : d.scanPhase)
            candidates += int(column.size());
    }
    const SiemensStarData &d = *analyzer.data;
    std::printf("rings=%d\nsubpx=%d\ngrid=%d\ncandidates=%d\n", rings, subpx, grid, candidates);
    std::printf("scan_best_x=%.6f\nscan_best_y=%.6f\n", analyzer.center.x(), analyzer.center.y());
    std::printf("scan_min_mtf10=%.9g\nscan_max_mtf10=%.9g\nscan_min_phase=%.9g\nscan_max_phase=%.9g\n",
                d.scanSummary[0], d.scanSummary[1], d.scanSummary[4], d.scanSummary[5]);
    const double cpuMs = median(cpu);
    std::printf("scan_wall_ms=%.0f\nscan_cpu_ms=%.0f\ncpu_ms_per_candidate=%.1f\n", median(wall), cpuMs,
                candidates > 0 ? cpuMs / candidates : -1.0);
    std::printf("samples_per_candidate=%.0f\n", candidates > 0 ? double(analyzer.scanSamples) / candidates : -1.0);
    const double scans = repeat;
    std::printf("minor_faults_per_scan=%.0f\nmajor_faults_per_scan=%.0f\n",
                (last.minorFaults - first.minorFaults) / scans, (last.majorFaults - first.majorFaults) / scans);
    std::printf("voluntary_switches_per_scan=%.0f\ninvoluntary_switches_per_scan=%.0f\n",
                (last.voluntarySwitches - first.voluntarySwitches) / scans,
                (last.involuntarySwitches - first.involuntarySwitches) / scans);
    std::printf("load_before=%.2f\nload_after=%.2f\n", loadBefore, oneMinuteLoad());
    return 0;
}
