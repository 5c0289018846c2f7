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
// GUI thread's longest stall meanwhile, with and without the renders in it).
// The longest event the GUI thread handled meanwhile without running an
// event loop, renders left out (open_longest_event_ms,
// key_a_longest_event_ms): a longer stall lies between events; the slowest
// few go to the error output.
// Over the openings and key A the GUI thread's waits on locks are sampled
// (GuiWaitSampler): the longest outside the renders, the longest and the
// total of those in the memory allocator (*_gui_lock_wait_longest_ms,
// *_gui_allocator_wait_longest_ms, *_gui_allocator_wait_total_ms; the
// stack of the longest goes to the error output), and the most threads the
// process had meanwhile (threads_peak). The resident memory after 30 s of
// idling after key A (rss_idle_after_key_a_mb; key A measured key_a_rings
// rings) is compared with fresh starts of the program that open only the
// large image or only a small star image and idle as long (this program started again with --only PATH;
// rss_idle_after_key_a_over_fresh_mb, what key A leaves beyond the image,
// and rss_idle_after_key_a_over_fresh_small_mb), beside the allocator's own
// account then: its live blocks and what it holds resident
// (allocator_*_mb). Then it opens that small image and prints the resident
// memory against the fresh start's, both after a second of idling:
//   rss_small_after_large_mb, rss_small_fresh_mb, rss_over_fresh_mb
// The system's one-minute load is printed at the start and the end (the
// machine may be shared).
//
// Over the openings and key A, another client of the X server pings the
// window every 50 ms and times its answers, which the GUI thread's event
// loop gives (XAnswerProbe): the longest answer time, with and without the
// renders in it, and how many answers took longer than 100 ms less the
// renders (open_x_*, key_a_x_*; x_probe=0 where the window is not on an X
// server). The nice values of the GUI thread and of the work thread show
// the work's lowered priority (gui_thread_nice, work_thread_nice).
//
// --busy N (anywhere on the line) starts N processes that keep a core busy
// each, at the priority of the benchmark's GUI thread, for the openings and
// key A (busy_processes), as other programs on the machine would:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_openimage 3 1500 --busy 8

#include "BoxAnswer.h"
#include "GraphRenderTiming.h"
#include "GuiWaitSampler.h"
#include "StallWatch.h"
#include "SystemLoad.h"
#include "WindowBenchSandbox.h"
#include "XAnswerProbe.h"
#include "app/MainWindow.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/WorkPriority.h"
#include "framework/core/WorkThread.h"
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
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <gdal_priv.h>
#include <memory>
#include <thread>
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

// The allocator's own account, MB: bytes in live blocks and bytes it holds
// resident; -1 where the allocator does not tell (jemalloc does).
std::pair<double, double> allocatorMb()
{
    using Control = int (*)(const char *, void *, size_t *, void *, size_t);
    const auto control = reinterpret_cast<Control>(dlsym(RTLD_DEFAULT, "mallctl"));
    if (!control)
        return {-1, -1};
    uint64_t epoch = 1;
    size_t size = sizeof epoch;
    control("epoch", &epoch, &size, &epoch, size);
    size_t live = 0;
    size_t resident = 0;
    size = sizeof live;
    if (control("stats.allocated", &live, &size, nullptr, 0) != 0
        || control("stats.resident", &resident, &size, nullptr, 0) != 0)
        return {-1, -1};
    return {double(live) / 1048576.0, double(resident) / 1048576.0};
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

// How long the program idles before its resident memory is compared.
constexpr int IdleMs = 30000;

// The GUI thread's waits on locks over [from, to), printed under prefix; the
// stack of the longest outside the renders goes to the error output.
void printLockWaits(const char *prefix, const GuiWaitSampler &waits, double from, double to,
                    const std::vector<std::pair<double, double>> &renders)
{
    std::printf("%s_gui_lock_wait_longest_ms=%.1f\n%s_gui_allocator_wait_longest_ms=%.1f\n"
                "%s_gui_allocator_wait_total_ms=%.1f\n",
                prefix, waits.longestIn(from, to, false, renders), prefix, waits.longestIn(from, to, true), prefix,
                waits.allocatorTotalIn(from, to));
    if (const GuiWaitSampler::Wait *longest = waits.longestWaitIn(from, to, renders))
        std::fprintf(stderr, "%s: the GUI thread's longest lock wait outside renders (%.1f ms%s):\n%s", prefix,
                     longest->end - longest->begin + GuiWaitSampler::SampleUs / 1000.0,
                     longest->allocator ? ", in the allocator" : "", GuiWaitSampler::describe(*longest).c_str());
}

// The argument that makes this program one of the busy processes.
constexpr char spinArgument[] = "--spin";

// A busy process: keeps one core busy until killed, or until the benchmark
// that started it (parent) ends.
int spin(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Ended before the line above took effect.
    if (getppid() != parent)
        return 0;
    volatile unsigned long long turns = 0;
    for (;;)
        turns = turns + 1;
}

// Takes "--busy N" out of the arguments: N, or 0 without it.
// The longest event the GUI thread handled within [from, to) without running
// a loop, renders left out (a stall longer than it lies outside events: work
// done between them), and the slowest few to the error output.
void printSlowEvents(const char *prefix, const RenderTimingApplication &application, double from, double to)
{
    const std::vector<RenderTimingApplication::SlowEvent> slow = application.slowEventsIn(from, to);
    std::printf("%s_longest_event_ms=%.0f\n", prefix, slow.empty() ? 0.0 : slow.front().end - slow.front().begin);
    for (std::size_t i = 0; i < std::min<std::size_t>(slow.size(), 5); ++i) {
        const RenderTimingApplication::SlowEvent &e = slow[i];
        std::fprintf(stderr, "%s: slow event %.0f ms at %.0f ms, depth %d: %s\n", prefix, e.end - e.begin,
                     e.begin - from, e.depth, qPrintable(e.what));
    }
}

int takeBusyCount(int &argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--busy") != 0)
            continue;
        const int count = std::max(0, atoi(argv[i + 1]));
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        return count;
    }
    return 0;
}

// The busy processes, started from the GUI thread (so at its priority),
// killed when this goes.
class BusyProcesses
{
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QCoreApplication::applicationFilePath(),
                           {QString::fromLatin1(spinArgument), QString::number(getpid())});
            if (process->waitForStarted())
                m_processes.push_back(std::move(process));
        }
    }
    ~BusyProcesses() { stop(); }
    int count() const { return int(m_processes.size()); }
    void stop()
    {
        for (const std::unique_ptr<QProcess> &process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
        m_processes.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The nice value of the work thread, as it sees its own.
int workThreadNice()
{
    std::promise<int> nice;
    WorkThread::pool()->start([&nice] { nice.set_value(WorkPriority::niceOf(WorkPriority::currentThreadId())); });
    return nice.get_future().get();
}

// The X probe's answers to the pings sent within the windows [from, to).
void printAnswers(const char *prefix, const XAnswerProbe &answers,
                  const std::vector<std::pair<double, double>> &windows,
                  const std::vector<std::pair<double, double>> &renders)
{
    constexpr double SlowMs = 100;
    const XAnswerProbe::Summary all = answers.summaryIn(windows, SlowMs);
    const XAnswerProbe::Summary lessRenders = answers.summaryIn(windows, SlowMs, renders);
    std::printf("%s_x_pings=%d\n%s_x_answer_longest_ms=%.0f\n%s_x_answer_longest_less_renders_ms=%.0f\n"
                "%s_x_answers_over_100ms_less_renders=%d\n",
                prefix, all.sent, prefix, all.longest, prefix, lessRenders.longest, prefix, lessRenders.over);
}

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
    if (argc > 2 && qstrcmp(argv[1], spinArgument) == 0)
        return spin(pid_t(atoi(argv[2])));
    const int busyCount = takeBusyCount(argc, argv);
    QTemporaryDir home;
    enterWindowBenchSandbox(home);
    RenderTimingApplication application(argc, argv, benchMs);
    const bool smallOnly = argc > 2 && qstrcmp(argv[1], "--only") == 0;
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
        const double afterSecond = residentMb();
        QTest::qWait(IdleMs - 1000);
        std::printf("%.0f %.0f\n", afterSecond, residentMb());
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
    // Drawn on a thread that ends: the OpenMP team that drawing starts ends
    // with it, and the threads counted are the program's.
    bool written = false;
    std::thread([&] { written = writeStar(path, star) && writeStar(smallPath, smallStar); }).join();
    if (!written) {
        std::fprintf(stderr, "cannot write the star images into %s\n", qPrintable(home.path()));
        return 1;
    }

    std::printf("gui_thread_nice=%d\nwork_thread_nice=%d\n", WorkPriority::niceOf(WorkPriority::currentThreadId()),
                workThreadNice());
    BusyProcesses busy(busyCount);
    std::printf("busy_processes=%d\n", busy.count());
    XAnswerProbe answers(std::uint32_t(window.winId()), benchMs);
    std::printf("x_probe=%d\n", answers.start() ? 1 : 0);
    std::fflush(stdout);
    GuiWaitSampler lockWaits(benchMs);
    lockWaits.start();
    const double openingsFrom = benchMs();
    std::vector<std::pair<double, double>> openings;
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
        // Without the benchmark's own reading with GDAL, on the GUI thread.
        openings.push_back({openFrom, openTo});
        // That reading holds the GUI thread for seconds: a ping sent just
        // before it would be answered after it, and charged to the opening.
        const int sent = answers.sentCount();
        if (!QTest::qWaitFor([&answers, sent] { return answers.answeredCount() >= sent; }, 5000))
            std::fprintf(stderr, "pings of opening %d went unanswered for 5 s\n", i + 1);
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
    const double openingsTo = benchMs();
    std::fflush(stdout);

    // A box the finding shows (a warning about the star) is answered.
    QTimer answer;
    answerMessageBoxes(answer);
    StallWatch stalls(benchMs);
    QElapsedTimer keyA;
    int found = 0;
    keyA.start();
    const double keyAFrom = benchMs();
    stalls.start();
    QMetaObject::invokeMethod(&window, "findStarautomatically", Qt::DirectConnection, Q_RETURN_ARG(int, found));
    const double keyAMs = keyA.nsecsElapsed() / 1e6;
    stalls.stop();
    const double keyATo = benchMs();
    lockWaits.stop();
    answers.stop();
    busy.stop();
    const double keyAStall = stalls.longest();
    answer.stop();
    std::printf("key_a_result=%d\nkey_a_rings=%d\nkey_a_ms=%.0f\nkey_a_longest_stall_ms=%.0f\n"
                "key_a_longest_stall_less_renders_ms=%.0f\nkey_a_graph_render_longest_ms=%.0f\n",
                found, window.analyzer().ringCount, keyAMs, keyAStall,
                stalls.longestIn(keyAFrom, keyATo, application.renders), application.longestRenderIn(keyAFrom, keyATo));
    printSlowEvents("open", application, openingsFrom, openingsTo);
    printSlowEvents("key_a", application, keyAFrom, keyATo);
    printLockWaits("open", lockWaits, openingsFrom, openingsTo, application.renders);
    printLockWaits("key_a", lockWaits, keyAFrom, keyATo, application.renders);
    printAnswers("open", answers, openings, application.renders);
    printAnswers("key_a", answers, {{keyAFrom, keyATo}}, application.renders);
    std::printf("x_pings_unanswered=%d\nload_after_key_a=%.2f\n", answers.unanswered(), oneMinuteLoad());
    std::printf("threads_peak=%d\nrss_after_key_a_mb=%.0f\n", lockWaits.peakThreadCount(), residentMb());
    std::fflush(stdout);
    QTest::qWait(IdleMs);
    const double idleAfterKeyA = residentMb();
    const auto [allocatorLive, allocatorResident] = allocatorMb();
    if (!openInWindow(window, smallPath))
        return 1;
    QTest::qWait(1000);
    const double afterLarge = residentMb();
    // The resident memory of a fresh start with the image alone: after a
    // second and after IdleMs; empty when it failed.
    const auto freshStart = [](const QString &image) -> QList<double> {
        QProcess fresh;
        fresh.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--only"), image});
        if (!fresh.waitForFinished(120000 + IdleMs) || fresh.exitCode() != 0)
            return {};
        QList<double> fields;
        for (const QByteArray &field : fresh.readAllStandardOutput().simplified().split(' '))
            fields << field.toDouble();
        return fields.size() == 2 ? fields : QList<double>();
    };
    const QList<double> freshLarge = freshStart(path);
    const QList<double> freshSmall = freshStart(smallPath);
    if (freshLarge.isEmpty() || freshSmall.isEmpty()) {
        std::fprintf(stderr, "a fresh start with one image failed\n");
        return 1;
    }
    const double freshMb = freshSmall.at(0);
    std::printf("rss_idle_after_key_a_mb=%.0f\nrss_fresh_large_idle_mb=%.0f\nrss_idle_after_key_a_over_fresh_mb=%.0f\n"
                "rss_fresh_small_idle_mb=%.0f\nrss_idle_after_key_a_over_fresh_small_mb=%.0f\n",
                idleAfterKeyA, freshLarge.at(1), idleAfterKeyA - freshLarge.at(1), freshSmall.at(1),
                idleAfterKeyA - freshSmall.at(1));
    std::printf("allocator_live_idle_after_key_a_mb=%.0f\nallocator_resident_idle_after_key_a_mb=%.0f\n", allocatorLive,
                allocatorResident);
    std::printf("rss_small_after_large_mb=%.0f\nrss_small_fresh_mb=%.0f\nrss_over_fresh_mb=%.0f\n", afterLarge, freshMb,
                afterLarge - freshMb);
    std::printf("load_at_end=%.2f\n", oneMinuteLoad());
    return 0;
}
