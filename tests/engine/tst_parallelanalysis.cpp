#include "EngineTestSupport.h"
#include "ScanReporter.h"

#include "engine/SiemensStarAnalyzer.h"
#include "support/TestMain.h"

#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <set>

// The parallel loops of the analysis and the centre scan's parallel
// candidates against the same work on one thread: every result must be the
// same bit for bit, whatever the thread count.

using D = SiemensStarData;

namespace {

constexpr double StarX = 120.3;
constexpr double StarY = 119.7;

// Runs the work with the given OpenMP thread count, then restores the count.
template<typename Work>
void withThreads(int threads, Work work)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    work();
    omp_set_num_threads(before);
}

// The kernel's ids of the threads of the current team.
std::set<pid_t> teamThreads()
{
    std::set<pid_t> ids;
#pragma omp parallel
    {
        const pid_t id = gettid();
#pragma omp critical(teamThreadIds)
        ids.insert(id);
    }
    return ids;
}

#define COMPARE_BITS(actual, expected)                                                                                 \
    do {                                                                                                               \
        const QString difference = EngineTest::bitDifference((actual), (expected));                                    \
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral(#actual ": ") + difference));                         \
    } while (false)

QList<double> flattened(const QList<QList<std::pair<double, double>>> &pairs)
{
    QList<double> values;
    for (const auto &ring : pairs) {
        values.append(-1e300); // ring separator
        for (const auto &[base, position] : ring)
            values << base << position;
    }
    return values;
}

QList<double> listOf(const auto &values)
{
    return QList<double>(values.begin(), values.end());
}

// Every result of a measurement that the analysis of the rings produces.
void compareRingResults(const SiemensStarAnalyzer &a, const SiemensStarAnalyzer &b, const std::array<bool, 3> &channels)
{
    const D &x = *a.data;
    const D &y = *b.data;
    QCOMPARE(x.cycles, y.cycles);
    COMPARE_BITS(x.baseMaxima, y.baseMaxima);
    COMPARE_BITS(x.baseMinima, y.baseMinima);
    for (int c = 0; c < 3; ++c) {
        if (!channels[c])
            continue;
        COMPARE_BITS(x.ringModulation[c], y.ringModulation[c]);
        COMPARE_BITS(x.ringAmplitude[c], y.ringAmplitude[c]);
        COMPARE_BITS(x.ringMeanMax[c], y.ringMeanMax[c]);
        COMPARE_BITS(x.ringMeanMin[c], y.ringMeanMin[c]);
        COMPARE_BITS(x.ringMaxValues[c], y.ringMaxValues[c]);
        COMPARE_BITS(x.ringMinValues[c], y.ringMinValues[c]);
        COMPARE_BITS(x.ringMaxima[c], y.ringMaxima[c]);
        COMPARE_BITS(x.ringMinima[c], y.ringMinima[c]);
        COMPARE_BITS(x.ringFrequency[c], y.ringFrequency[c]);
        COMPARE_BITS(x.normModulation[c], y.normModulation[c]);
        COMPARE_BITS(x.mtf[c], y.mtf[c]);
        QCOMPARE(std::bit_cast<quint64>(x.mtf10[c]), std::bit_cast<quint64>(y.mtf10[c]));
        COMPARE_BITS(flattened(a.phaseExtrema[2 * c]), flattened(b.phaseExtrema[2 * c]));
        COMPARE_BITS(flattened(a.phaseExtrema[2 * c + 1]), flattened(b.phaseExtrema[2 * c + 1]));
    }
    COMPARE_BITS(listOf(x.phaseShift), listOf(y.phaseShift));
}

} // namespace

class TestParallelAnalysis : public QObject
{
    Q_OBJECT

    cv::Mat starImage;

    static MeasureOptions options(int rings)
    {
        MeasureOptions o;
        o.ringCount = rings;
        o.roiHalf = rings;
        o.nFactorRule = NFactorRule::OutermostRing;
        return o;
    }

    // A scanned analyzer: measured at start, then scanned with the given
    // grid (one inner list per column) on the given number of threads.
    void scan(SiemensStarAnalyzer &a, int threads, int subpx, EngineTest::ScanReporter &reporter)
    {
        EngineTest::setUpAnalyzer(a, starImage);
        QCOMPARE(a.measureAt(QPointF(StarX + 0.4, StarY - 0.3), options(40)), MeasureStatus::Measured);
        a.gridSize = 3;
        a.subpx = subpx;
        withThreads(threads, [&] { QCOMPARE(a.scanAroundCenter(&reporter, a.center, 40, true), 23); });
    }

private Q_SLOTS:
    void initTestCase() { starImage = EngineTest::smallStar(1.2, 1.5, 1.8).render(); }

    // Ring modulation, ring extrema and phase pairing write each ring's own
    // entries from parallel loops.
    void ringAnalysisIndependentOfThreads()
    {
        SiemensStarAnalyzer one;
        SiemensStarAnalyzer four;
        EngineTest::setUpAnalyzer(one, starImage);
        EngineTest::setUpAnalyzer(four, starImage);
        withThreads(1, [&] { QCOMPARE(one.measureAt(QPointF(StarX, StarY), options(110)), MeasureStatus::Measured); });
        withThreads(4, [&] { QCOMPARE(four.measureAt(QPointF(StarX, StarY), options(110)), MeasureStatus::Measured); });
        compareRingResults(one, four, {true, true, true});
        COMPARE_BITS(one.data->mtf2D, four.data->mtf2D);
        // The phase shift measured rings: it is not the "none" value.
        QVERIFY2(one.data->phaseShift[1] < 100, qPrintable(QString::number(one.data->phaseShift[1])));
    }

    // Measurements run on the threads the team started with: a loop with a
    // smaller team would end the others, and the next start them afresh,
    // each start costing more than the loop.
    void measurementsKeepTheTeam()
    {
        withThreads(4, [&] {
            SiemensStarAnalyzer a;
            EngineTest::setUpAnalyzer(a, starImage);
            QCOMPARE(a.measureAt(QPointF(StarX, StarY), options(110)), MeasureStatus::Measured);
            const std::set<pid_t> team = teamThreads();
            QCOMPARE(team.size(), std::size_t(4));
            for (int k = 0; k < 2; ++k)
                QCOMPARE(a.measureAt(QPointF(StarX, StarY), options(110)), MeasureStatus::Measured);
            QCOMPARE(teamThreads(), team);
        });
    }

    // Every candidate starts its fits from the same values, so that the
    // candidates may run in any order on any thread.
    void scanIndependentOfThreads()
    {
        SiemensStarAnalyzer one;
        SiemensStarAnalyzer four;
        EngineTest::ScanReporter reporterOne;
        EngineTest::ScanReporter reporterFour;
        scan(one, 1, 2, reporterOne);
        scan(four, 4, 2, reporterFour);
        QCOMPARE(one.data->scanMTF10.size(), 5);
        COMPARE_BITS(one.data->scanMTF10, four.data->scanMTF10);
        COMPARE_BITS(one.data->scanPhase, four.data->scanPhase);
        COMPARE_BITS(listOf(one.data->scanSummary), listOf(four.data->scanSummary));
        QCOMPARE(one.center, four.center);
        // The record holds the last candidate's results either way.
        compareRingResults(one, four, {false, true, false});
        QCOMPARE(reporterOne.progress, reporterFour.progress);
    }

    void reporterHearsFromTheScanThreadOnly()
    {
        SiemensStarAnalyzer a;
        EngineTest::ScanReporter reporter;
        scan(a, 4, 3, reporter);
        QVERIFY(!reporter.calledFromOtherThread);
        // Every column reported once, in order, between the busy phases.
        QList<QPair<qint64, qint64>> expected{{0, -1}};
        for (int E = 0; E < 7; ++E)
            expected.append({E, 7});
        expected << QPair<qint64, qint64>{0, -1} << QPair<qint64, qint64>{1, 1};
        QCOMPARE(reporter.progress, expected);
        // Polled before the candidates, not once per column only.
        QVERIFY2(reporter.polls > 7, qPrintable(QString::number(reporter.polls)));
    }

    // On one thread the scan polls before every candidate: a cancel in the
    // middle of the second column stops the scan before the next candidate,
    // and the partly measured column is dropped.
    void cancelStopsBeforeTheNextCandidate()
    {
        SiemensStarAnalyzer a;
        // Poll 0 comes before the first candidate, poll k before candidate k:
        // candidates 0 ... 6 are measured, column 1 (candidates 5 ... 9) is not complete.
        EngineTest::ScanReporter reporter({.atPoll = 7});
        scan(a, 1, 2, reporter);
        QVERIFY(a.canceled);
        QCOMPARE(reporter.polls, 8);
        QCOMPARE(a.data->scanMTF10.size(), 1);
        QCOMPARE(a.data->scanPhase.size(), 1);
        QCOMPARE(a.data->scanPhase[0].size(), 5);
    }

    // With several threads the columns measured when the cancel comes are
    // kept, each whole and equal to the same column of a complete scan.
    void cancelKeepsWholeColumns()
    {
        SiemensStarAnalyzer complete;
        EngineTest::ScanReporter quiet;
        scan(complete, 1, 3, quiet);

        SiemensStarAnalyzer a;
        EngineTest::ScanReporter reporter({.atColumn = 2});
        scan(a, 4, 3, reporter);
        QVERIFY(a.canceled);
        const auto &kept = a.data->scanPhase;
        QVERIFY2(kept.size() >= 2 && kept.size() < 7, qPrintable(QString::number(kept.size())));
        for (qsizetype E = 0; E < kept.size(); ++E) {
            COMPARE_BITS(kept[E], complete.data->scanPhase[E]);
            COMPARE_BITS(a.data->scanMTF10[E], complete.data->scanMTF10[E]);
        }
    }

    // A scan candidate samples and analyses green alone; its green results
    // are those of a candidate measured in all channels.
    void greenCandidateMatchesFullCandidate()
    {
        SiemensStarAnalyzer full;
        SiemensStarAnalyzer green;
        for (SiemensStarAnalyzer *a : {&full, &green}) {
            EngineTest::setUpAnalyzer(*a, starImage);
            a->prepareMeasurement(options(40));
        }
        const QPointF at(StarX + 0.2, StarY - 0.4);
        full.measureAtCenter(at.x(), at.y());
        full.getPhaseShift();
        // The green fit of the full candidate started where the red one ended.
        green.data->fitStart[2] = full.data->modulationGauss[D::Red].A;
        green.data->fitStart[3] = full.data->modulationGauss[D::Red].s;
        green.scanRunning = true;
        green.measureAtCenter(at.x(), at.y());
        green.getPhaseShift();

        const int greenBicubic = D::signalList(D::Bicubic, D::Green);
        COMPARE_BITS(green.data->ringSignals[greenBicubic], full.data->ringSignals[greenBicubic]);
        compareRingResults(green, full, {false, true, false});
        QCOMPARE(green.nFactor[D::Green], full.nFactor[D::Green]);
        QVERIFY(full.data->mtf10[D::Green] > 0);
        // Red and blue are neither sampled nor analysed.
        for (int c : {D::Red, D::Blue}) {
            QVERIFY(green.data->ringModulation[c].isEmpty());
            QVERIFY(green.data->ringMaxima[c].isEmpty());
            QCOMPARE(green.data->mtf10[c], -1.0);
            for (double v : green.data->ringSignals[D::signalList(D::Bicubic, c)].at(39))
                QCOMPARE(v, 0.0);
        }
    }

    // What the scan's candidates leave behind does not reach the measurement
    // after it.
    void measurementAfterAScanIsUnchanged()
    {
        SiemensStarAnalyzer fresh;
        EngineTest::setUpAnalyzer(fresh, starImage);
        const QPointF at(StarX - 0.3, StarY + 0.2);
        QCOMPARE(fresh.measureAt(at, options(40)), MeasureStatus::Measured);

        SiemensStarAnalyzer scanned;
        EngineTest::ScanReporter reporter;
        scan(scanned, 4, 2, reporter);
        QCOMPARE(scanned.measureAt(at, options(40)), MeasureStatus::Measured);

        compareRingResults(scanned, fresh, {true, true, true});
        for (int list = 0; list < 9; ++list)
            COMPARE_BITS(scanned.data->ringSignals[list], fresh.data->ringSignals[list]);
        COMPARE_BITS(scanned.data->mtf2D, fresh.data->mtf2D);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(scanned.nFactor[c], fresh.nFactor[c]);
            QCOMPARE(scanned.data->mtf10Poly[c], fresh.data->mtf10Poly[c]);
            QCOMPARE(scanned.data->psfGauss[c].psfSigma, fresh.data->psfGauss[c].psfSigma);
            QCOMPARE(scanned.data->mtf10GaussOf(c), fresh.data->mtf10GaussOf(c));
        }
    }
};

KALVOR_TEST_GUILESS_MAIN(TestParallelAnalysis)
#include "tst_parallelanalysis.moc"
