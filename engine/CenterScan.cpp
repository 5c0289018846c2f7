#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"

#include <QThread>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace {

const char *const channelNames[3] = {"R", "G", "B"};
constexpr unsigned long ScanPauseMs = 250;

// Puts back what the scan changes for its own purpose, however it ends.
class ScanStateGuard
{
public:
    explicit ScanStateGuard(SiemensStarAnalyzer &analyzer)
        : analyzer(analyzer)
        , useHomography(analyzer.useHomography)
    {}
    ~ScanStateGuard()
    {
        analyzer.scanRunning = false;
        analyzer.useHomography = useHomography;
        if (!committed)
            analyzer.center = analyzer.savedCenter;
    }
    ScanStateGuard(const ScanStateGuard &) = delete;
    ScanStateGuard &operator=(const ScanStateGuard &) = delete;

    void commit() { committed = true; }

private:
    SiemensStarAnalyzer &analyzer;
    bool useHomography;
    bool committed = false;
};

// The candidates of a scan: side columns (x steps, E) of side candidates (y
// steps, J) around (cx, cy), 1 / subpx pixel apart; index E x side + J is
// the scan order.
struct CandidateGrid
{
    double cx = 0;
    double cy = 0;
    double halfWidth = 0;
    int subpx = 1;
    int side = 1;

    int count() const { return side * side; }
    int column(int index) const { return index / side; }
    QPointF at(int index) const
    {
        const int E = index / side;
        const int J = index % side;
        return QPointF(cx - halfWidth + double(E) / subpx, cy - halfWidth + double(J) / subpx);
    }
};

// Progress and cancellation of a scan. Column E is reported once columns
// 0 ... E - 1 are measured, in order and once each, and the reporter is asked
// for cancellation at every poll. Polls come from the scan's own thread only
// (the reporter serves one worker); candidates may be counted from any thread.
class ScanProgress
{
public:
    ScanProgress(ProgressReporter *reporter, int columns)
        : reporter(reporter)
        , columns(columns)
        , measured(std::size_t(columns))
    {}

    // Any thread.
    void candidateMeasured(int column)
    {
        measured[std::size_t(column)].fetch_add(1, std::memory_order_release);
        news.notify_one();
    }
    void workerFinished()
    {
        {
            std::lock_guard lock(mutex);
            ++finishedWorkers;
        }
        news.notify_one();
    }
    // The scan's thread: waits until a candidate is measured or a worker
    // finishes, at most the interval; true once `workers` have finished.
    bool waitForWorkers(int workers, std::chrono::milliseconds interval)
    {
        std::unique_lock lock(mutex);
        if (finishedWorkers < workers)
            news.wait_for(lock, interval);
        return finishedWorkers >= workers;
    }

    // Columns 0 ... k - 1 are fully measured: k. The grid is square, a
    // column holds as many candidates as there are columns.
    int completeColumns() const
    {
        int k = 0;
        while (k < columns && measured[std::size_t(k)].load(std::memory_order_acquire) == columns)
            ++k;
        return k;
    }

    // The scan's thread: reports the columns reached; true when cancelled.
    bool poll()
    {
        if (!reporter)
            return false;
        const int reached = std::min(completeColumns(), columns - 1);
        for (; reported <= reached; ++reported)
            reporter->setProgress(reported, columns);
        return reporter->isCanceled();
    }

private:
    ProgressReporter *reporter;
    int columns;
    int reported = 0;
    std::vector<std::atomic<int>> measured;
    std::mutex mutex;
    std::condition_variable news;
    int finishedWorkers = 0;
};

// Memory the candidates' working copies may hold together; fewer copies
// than threads beyond it.
constexpr double WorkerBudgetBytes = 1024.0 * 1024.0 * 1024.0;

// A working copy of the analyzer for one thread's candidates: the scan's
// settings and image and a copy of the record (start values, limits,
// clamps), without its ring signals and maps, which a candidate read as the
// scan reads it (readCandidate) does not need.
std::unique_ptr<SiemensStarAnalyzer> candidateWorker(const SiemensStarAnalyzer &scan)
{
    auto worker = std::make_unique<SiemensStarAnalyzer>();
    worker->data = std::make_unique<SiemensStarData>(*scan.data);
    SiemensStarData &d = *worker->data;
    for (auto &list : d.ringSignals)
        list.clear();
    for (auto &list : d.ringSignalsHomography)
        list.clear();
    d.mtf2D.clear();
    d.scanMTF10.clear();
    d.scanPhase.clear();
    worker->setImage(scan.getImage());
    worker->ringStep = scan.ringStep;
    worker->setRingCount(scan.ringCount);
    worker->useNearest = scan.useNearest;
    worker->useBilinear = scan.useBilinear;
    worker->useBicubic = scan.useBicubic;
    worker->useHomography = scan.useHomography;
    worker->scanRunning = scan.scanRunning;
    return worker;
}

struct ScanCandidate
{
    double mtf10 = -1;
    double phaseShift = 100;
    qint64 samples = 0; // ring samples interpolated
};

// How a candidate is measured: as the scan reads it (readCandidate), or whole
// (measureAtCenter, getPhaseShift), the record then holding its results.
enum class Candidate {
    Read,
    Whole
};

// One candidate on the given analyzer (the scan's own or a working copy),
// its fits' record set to fitStart whatever the candidate before left.
ScanCandidate measureCandidate(SiemensStarAnalyzer &analyzer, const QPointF &at, const std::array<double, 4> &fitStart,
                               Candidate how)
{
    analyzer.data->fitStart = fitStart;
    if (how == Candidate::Read) {
        const SiemensStarAnalyzer::CandidateReading reading = analyzer.readCandidate(at.x(), at.y());
        return {reading.mtf10, reading.phaseShift, reading.samples};
    }
    analyzer.measureAtCenter(at.x(), at.y());
    analyzer.getPhaseShift();
    return {analyzer.data->mtf10[SiemensStarData::Green], analyzer.data->phaseShift[1],
            qint64(analyzer.ringCount) * SiemensStarData::SamplesPerRing};
}

// Threads measuring candidates at once: all, unless their working copies
// would exceed the budget. A copy holds the record's fixed part, the base
// ring's samples, a ring's samples per thread it runs, and per ring the
// values its modulation read near the base extrema (two per star cycle) in
// lists of their own.
int scanWorkers(const SiemensStarAnalyzer &scan)
{
    const double cycles = scan.hasUsableCycles() ? scan.data->cycles : 1.0;
    const double perRing = (2 * cycles + 64) * sizeof(double);
    const double perWorker = double(scan.ringCount) * perRing + 2.0 * SiemensStarData::SamplesPerRing * sizeof(double)
        + double(sizeof(SiemensStarData));
    const int affordable = int(std::max(1.0, WorkerBudgetBytes / perWorker));
    return std::min(omp_get_max_threads(), affordable);
}

// How often the scan's thread asks the reporter while the workers measure.
constexpr std::chrono::milliseconds PollInterval(20);

// Measures the grid's candidates and returns those of the columns measured
// completely, in scan order. Every candidate starts with the fits' record
// (CurveFit.h) as the measurement left it, so that no result depends on the
// order or the thread that measured it.
//
// All but the last candidate are read as the scan reads them by worker
// threads, each on a working copy of the analyzer, while the scan's own
// thread reports progress and polls for cancellation every PollInterval; a
// cancel stops the candidates in progress within a ring. The last candidate
// is measured whole on the scan's analyzer, with its rings in parallel, so
// that the record ends with the last candidate's results as after a
// candidate-by-candidate scan. On one thread every candidate runs on the
// analyzer, polled before each, the last whole. A cancelled scan leaves the
// record with the measurement before the scan. Throws what a candidate or
// the reporter threw.
std::vector<ScanCandidate> measureCandidates(SiemensStarAnalyzer &scan, const CandidateGrid &grid,
                                             ProgressReporter *reporter, bool &cancelled)
{
    const std::array<double, 4> fitStart = scan.data->fitStart;
    const int count = grid.count();
    std::vector<ScanCandidate> results(static_cast<std::size_t>(count));
    ScanProgress progress(reporter, grid.side);
    cancelled = progress.poll();
    std::atomic<bool> stop{cancelled};

    const int workers = scanWorkers(scan);
    const int onWorkers = workers > 1 && count > 1 ? count - 1 : 0;
    std::atomic<int> next{0};
    if (!stop && onWorkers > 0) {
        std::exception_ptr failure;
        const auto fail = [&] {
#pragma omp critical(kalvorScanFailure)
            if (!failure)
                failure = std::current_exception();
            stop = true;
        };
        // One thread more than the workers: the scan's own, which mostly waits.
#pragma omp parallel num_threads(workers + 1)
        {
            if (omp_get_thread_num() == 0) {
                const int team = omp_get_num_threads() - 1;
                try {
                    while (!progress.waitForWorkers(team, PollInterval)) {
                        if (!stop && progress.poll()) {
                            cancelled = true;
                            stop = true;
                        }
                    }
                } catch (...) {
                    fail();
                }
            } else {
                try {
                    std::unique_ptr<SiemensStarAnalyzer> worker;
                    for (int i = next++; i < onWorkers && !stop; i = next++) {
                        if (!worker) {
                            worker = candidateWorker(scan);
                            worker->candidateStop = &stop;
                        }
                        const ScanCandidate result = measureCandidate(*worker, grid.at(i), fitStart, Candidate::Read);
                        if (stop)
                            break; // perhaps cut short
                        results[std::size_t(i)] = result;
                        progress.candidateMeasured(grid.column(i));
                    }
                } catch (...) {
                    fail();
                }
                progress.workerFinished();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }
    // The last candidate, or all of them when no worker ran.
    for (int i = std::min(next.load(), onWorkers); i < count && !stop; ++i) {
        if (i > 0 && progress.poll()) {
            cancelled = true;
            break;
        }
        results[std::size_t(i)] =
            measureCandidate(scan, grid.at(i), fitStart, i + 1 < count ? Candidate::Read : Candidate::Whole);
        progress.candidateMeasured(grid.column(i));
    }
    // A partly measured column is dropped.
    results.resize(std::size_t(progress.completeColumns()) * std::size_t(grid.side));
    return results;
}

} // namespace

double SiemensStarAnalyzer::getMTFForScan()
{
    if (!data)
        return -1;
    SiemensStarData &d = *data;
    clearMtfResults(false);

    // The n-factors of the scan are the outermost ring's modulation.
    const int outermost = d.ringCount - 1;
    const std::array<bool, 3> channels = analysedChannels();
    for (int c = 0; c < 3; ++c) {
        if (!channels[c])
            continue;
        const QList<double> &modulation = d.ringModulation[c];
        nFactor[c] = outermost >= 0 && outermost < modulation.size() ? modulation.at(outermost) : 0.0;
        if (!std::isfinite(nFactor[c]) || !(nFactor[c] > 0))
            LogStream(Log::Warning) << "Centre scan: the outermost ring of channel" << channelNames[c]
                                    << "has no contrast: the channel is not measured";
    }
    const std::array<bool, 3> measured = convertModulation();

    constexpr int G = SiemensStarData::Green;
    if (measured[G]) {
        const double mtf10 = mtf10Crossing(d.mtf[G], d.ringFrequency[G]);
        // Above the Nyquist frequency a candidate has no number, as a measurement has none.
        d.mtf10[G] = mtf10 > NyquistFrequency ? -1 : mtf10;
    }
    return d.mtf10[G];
}

double SiemensStarAnalyzer::measureAtCenter(double x, double y)
{
    if (!data)
        return -1;
    center = QPointF(x, y);
    sampleRingsSelected();
    if (candidateStop && candidateStop->load(std::memory_order_relaxed))
        return -1;
    getBaseWave();
    getRingModulation();
    return getMTFForScan();
}

SiemensStarAnalyzer::CandidateReading SiemensStarAnalyzer::readCandidate(double x, double y)
{
    CandidateReading reading;
    if (!data)
        return reading;
    SiemensStarData &d = *data;
    center = QPointF(x, y);
    const auto stopped = [this] { return candidateStop && candidateStop->load(std::memory_order_relaxed); };
    if (!canSample("A scan candidate"))
        return reading;
    // The base ring whole: its wave places the windows of every other ring.
    sampleRing(baseRing);
    std::atomic<qint64> samples{SiemensStarData::SamplesPerRing};
    reading.samples = samples;
    if (stopped())
        return reading;
    getBaseWave();
    const RingSampler sample = [this, &samples](int ringIndex, std::span<const int> indices, double *out) {
        sampleCandidateRing(ringIndex + 1, indices, out);
        samples.fetch_add(qint64(indices.size()), std::memory_order_relaxed);
    };
    modulateRings(nullptr, &sample);
    reading.mtf10 = getMTFForScan();
    // The rings the phase shift reads, whole, for their own extrema.
    std::vector<int> phaseRings;
    for (int k = 0; k < ringCount; ++k) {
        if (phaseShiftReads(k))
            phaseRings.push_back(k);
    }
    findRingExtrema(SiemensStarData::Green, phaseRings, sample);
    getPhaseShift();
    reading.phaseShift = d.phaseShift[1];
    reading.samples = samples.load();
    return reading;
}

int SiemensStarAnalyzer::scanAroundCenter(ProgressReporter *reporter, const QPointF &c, int roiHalf, bool moveToBest)
{
    if (!data || !hasSampleableImage()) {
        LogStream(Log::Warning) << "Centre scan: no 16-bit RGB image has been opened";
        return -1;
    }
    const double rings = isValidRingStep(ringStep) ? std::floor(roiHalf / ringStep) : 0.0;
    if (!std::isfinite(c.x()) || !std::isfinite(c.y()) || !isValidRingCount(rings) || gridSize < 1 || subpx < 1) {
        LogStream(Log::Warning) << "Centre scan refused: centre" << c.x() << c.y() << "region half" << roiHalf
                                << "ring step" << ringStep << "grid size" << gridSize << "subdivisions" << subpx;
        return -1;
    }

    SiemensStarData &d = *data;
    savedCenter = center;
    canceled = false;
    scanSamples = 0;
    // c is usually the analyzer's own centre, which every candidate moves.
    const CandidateGrid grid{c.x(), c.y(), (gridSize - 1) * 0.5, subpx, subpx * (gridSize - 1) + 1};
    ScanStateGuard guard(*this);
    try {
        if (reporter) {
            reporter->setLabelText("Initializing");
            reporter->setProgress(0, -1);
        }
        QThread::msleep(ScanPauseMs);
        if (reporter)
            reporter->setLabelText("Processing");

        d.scanMTF10.clear();
        d.scanPhase.clear();
        setRingCount(int(rings));
        const QList<double> zeros(SiemensStarData::SamplesPerRing, 0.0);
        for (auto &list : d.ringSignals) {
            if (list.size() < ringCount)
                list.resize(ringCount, zeros);
        }

        // The candidates move the centre on the image plane; the rectified
        // plane keeps the markers' centre, so its signals would not follow.
        useHomography = false;
        scanRunning = true;
        bool stopped = false;
        const std::vector<ScanCandidate> candidates = measureCandidates(*this, grid, reporter, stopped);
        canceled = stopped;
        scanRunning = false;

        if (reporter) {
            reporter->setLabelText("Finalizing");
            reporter->setProgress(0, -1);
        }
        QThread::msleep(ScanPauseMs);
        if (reporter)
            reporter->setProgress(1, 1);

        // Extremes in scan order, the first candidate winning a tie.
        double minMTF10 = 999;
        double maxMTF10 = -1;
        double minPhase = 999;
        double maxPhase = -1;
        QPointF minMTF10At(-1, -1);
        QPointF minPhaseAt(-1, -1);
        for (const ScanCandidate &candidate : candidates)
            scanSamples += candidate.samples;
        const int columns = int(candidates.size()) / grid.side;
        for (int E = 0; E < columns; ++E) {
            QList<double> columnMTF10;
            QList<double> columnPhase;
            columnMTF10.reserve(grid.side);
            columnPhase.reserve(grid.side);
            for (int J = 0; J < grid.side; ++J) {
                const int index = E * grid.side + J;
                const QPointF at = grid.at(index);
                const double m = candidates[std::size_t(index)].mtf10;
                const double p = candidates[std::size_t(index)].phaseShift;
                columnMTF10.append(m);
                columnPhase.append(p);
                // A candidate without an MTF10 takes no part in its extremes.
                if (m >= 0) {
                    maxMTF10 = std::max(maxMTF10, m);
                    if (m < minMTF10) {
                        minMTF10 = m;
                        minMTF10At = at;
                    }
                }
                maxPhase = std::max(maxPhase, p);
                if (p < minPhase) {
                    minPhase = p;
                    minPhaseAt = at;
                }
            }
            d.scanMTF10.append(columnMTF10);
            d.scanPhase.append(columnPhase);
        }

        d.scanSummary = {minMTF10, maxMTF10, minMTF10At.x(), minMTF10At.y(),
                         minPhase, maxPhase, minPhaseAt.x(), minPhaseAt.y()};
        // Without a measured candidate there is no best one: the centre stays.
        if (moveToBest && minPhase < 999) {
            center = minPhaseAt;
            guard.commit();
        }
    } catch (const std::exception &e) {
        LogStream(Log::Error) << "Centre scan failed:" << e.what();
        return -1;
    }
    // A fixed code for every scan, cancelled or not, as the method defines it.
    return 23;
}
