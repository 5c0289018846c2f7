#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"

#include <QThread>

#include <cmath>
#include <exception>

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

} // namespace

double SiemensStarAnalyzer::getMTFForScan()
{
    if (!data)
        return -1;
    SiemensStarData &d = *data;
    clearMtfResults(false);

    // The n-factors of the scan are the outermost ring's modulation.
    const int outermost = d.ringCount - 1;
    for (int c = 0; c < 3; ++c) {
        const QList<double> &modulation = d.ringModulation[c];
        nFactor[c] = outermost >= 0 && outermost < modulation.size() ? modulation.at(outermost) : 0.0;
        if (!std::isfinite(nFactor[c]) || !(nFactor[c] > 0))
            LogStream(Log::Warning) << "Centre scan: the outermost ring of channel" << channelNames[c]
                                    << "has no contrast: the channel is not measured";
    }
    const std::array<bool, 3> measured = convertModulation();

    constexpr int G = SiemensStarData::Green;
    if (measured[G])
        d.mtf10[G] = mtf10Crossing(d.mtf[G], d.ringFrequency[G]);
    return d.mtf10[G];
}

double SiemensStarAnalyzer::measureAtCenter(double x, double y)
{
    if (!data)
        return -1;
    center = QPointF(x, y);
    sampleRingsSelected();
    getBaseWave();
    getRingModulation();
    return getMTFForScan();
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
    // c is usually the analyzer's own centre, which every candidate moves.
    const double cx = c.x();
    const double cy = c.y();
    ScanStateGuard guard(*this);
    try {
        double minMTF10 = 999;
        double maxMTF10 = -1;
        double minPhase = 999;
        double maxPhase = -1;
        QPointF minMTF10At(-1, -1);
        QPointF minPhaseAt(-1, -1);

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

        const double w = (gridSize - 1) * 0.5;
        const int N = subpx * (gridSize - 1);
        // The candidates move the centre on the image plane; the rectified
        // plane keeps the markers' centre, so its signals would not follow.
        useHomography = false;
        scanRunning = true;
        for (int E = 0; E <= N; ++E) {
            if (reporter) {
                reporter->setProgress(E, N + 1);
                if (reporter->isCanceled()) {
                    canceled = true;
                    break;
                }
            }
            QList<double> columnMTF10;
            QList<double> columnPhase;
            columnMTF10.reserve(N + 1);
            columnPhase.reserve(N + 1);
            const double x = cx - w + double(E) / subpx;
            for (int J = 0; J <= N; ++J) {
                const double y = cy - w + double(J) / subpx;
                measureAtCenter(x, y);
                getPhaseShift();
                const double m = d.mtf10[SiemensStarData::Green];
                const double p = d.phaseShift[1];
                columnMTF10.append(m);
                columnPhase.append(p);
                // A candidate without an MTF10 takes no part in its extremes.
                if (m >= 0) {
                    maxMTF10 = std::max(maxMTF10, m);
                    if (m < minMTF10) {
                        minMTF10 = m;
                        minMTF10At = QPointF(x, y);
                    }
                }
                maxPhase = std::max(maxPhase, p);
                if (p < minPhase) {
                    minPhase = p;
                    minPhaseAt = QPointF(x, y);
                }
            }
            d.scanMTF10.append(columnMTF10);
            d.scanPhase.append(columnPhase);
        }
        scanRunning = false;

        if (reporter) {
            reporter->setLabelText("Finalizing");
            reporter->setProgress(0, -1);
        }
        QThread::msleep(ScanPauseMs);
        if (reporter)
            reporter->setProgress(1, 1);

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
