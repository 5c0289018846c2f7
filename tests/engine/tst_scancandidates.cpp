#include "EngineTestSupport.h"
#include "ScanReporter.h"

#include "engine/SiemensStarAnalyzer.h"
#include "support/CameraChart.h"
#include "support/TestMain.h"

#include <omp.h>

#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

// A centre scan reads two numbers of each candidate, the green MTF10 and the
// phase shift, and takes its candidates' rings only where those numbers look
// (SiemensStarAnalyzer::readCandidate). Each candidate must give, bit for
// bit, what the whole measurement of that candidate gives (measureAtCenter,
// then getPhaseShift), and the scan must choose the candidate that whole
// measurements would choose. Checked on charts drawn at random over what
// cameras make of them (blur, astigmatism, shake, cycles, printed marks,
// tilt, light, noise, mosaic, encoding, ring counts past the rim and the
// image edge, candidates on and off the centre), the seed printed; a seed
// that fails becomes a fixed row.

using namespace KalvorTest;

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
constexpr int G = SiemensStarData::Green;

// One chart as a camera recorded it, the ring count of its scan and the
// candidates to read.
struct Draw
{
    cv::Mat image;
    cv::Point2d centre;
    int rings = 0;
    std::vector<QPointF> candidates;
    QString description;
};

double uniform(QRandomGenerator &random, double from, double to)
{
    return from + (to - from) * random.generateDouble();
}

bool chance(QRandomGenerator &random, double probability)
{
    return random.generateDouble() < probability;
}

Draw drawChart(quint32 seed)
{
    QRandomGenerator random(seed);
    CameraChart chart;
    ChartPrint &print = chart.print;
    const int cycleChoices[] = {12, 24, 36, 48, 72, 96, 144};
    print.cycles = cycleChoices[random.bounded(7)];
    print.radius = uniform(random, 40, 130);
    // Room around the rim, or so little that the outer rings leave the image.
    const double margin = chance(random, 0.2) ? uniform(random, 2, 8) : uniform(random, 12, 40);
    chart.sensor.width = int(2 * (print.radius + margin)) + random.bounded(30);
    chart.sensor.height = int(2 * (print.radius + margin)) + random.bounded(30);
    print.centerX = chart.sensor.width / 2.0 + uniform(random, -3, 3);
    print.centerY = chart.sensor.height / 2.0 + uniform(random, -3, 3);
    print.phase = uniform(random, 0, 6.28);
    print.brightShare = uniform(random, 0.44, 0.56);
    print.dark = uniform(random, 0.02, 0.2);
    print.bright = uniform(random, 0.6, 0.95);
    if (chance(random, 0.25))
        print.discShare = uniform(random, 0.04, 0.2);
    if (chance(random, 0.15))
        print.crossWidth = uniform(random, 1, 3);
    if (chance(random, 0.15))
        print.labelShare = uniform(random, 0.05, 0.2);
    if (chance(random, 0.25)) {
        print.perspective =
            SyntheticStar::tiltedBy(uniform(random, -40, 40), uniform(random, -40, 40), 11 * print.radius);
    }
    for (ChartPsf &psf : chart.lens.psf) {
        const double sigma = uniform(random, 0.5, 4.5);
        psf = ChartPsf::gaussian(sigma);
        if (chance(random, 0.25))
            psf = ChartPsf::astigmatic(sigma, sigma * uniform(random, 0.5, 1.0), uniform(random, 0, 180));
        else if (chance(random, 0.15))
            psf = ChartPsf::motionBlur(uniform(random, 1, 6), uniform(random, 0, 180));
    }
    if (chance(random, 0.2))
        chart.lens.magnification = {1 + uniform(random, 0, 0.004), 1, 1 - uniform(random, 0, 0.004)};
    chart.sensor.black = uniform(random, 0, 3000);
    chart.sensor.white = uniform(random, 20000, 62000);
    if (chance(random, 0.25)) {
        chart.sensor.gradient = uniform(random, 0, 0.3);
        chart.sensor.gradientAngle = uniform(random, 0, 360);
    }
    if (chance(random, 0.2))
        chart.sensor.vignetting = uniform(random, 0, 0.4);
    chart.sensor.noise = chance(random, 0.6) ? uniform(random, 0, 600) : 0;
    chart.sensor.shotNoise = chance(random, 0.3) ? uniform(random, 0, 300) : 0;
    chart.sensor.seed = seed;
    chart.sensor.bayer = chance(random, 0.2);
    const double encoding = random.generateDouble();
    chart.output.encoding = encoding < 0.7 ? ChartOutput::Encoding::Linear16
        : encoding < 0.9                   ? ChartOutput::Encoding::Gamma8
                                           : ChartOutput::Encoding::Jpeg;

    Draw draw;
    const cv::Mat photo = chart.photograph();
    draw.image = chart.output.encoding == ChartOutput::Encoding::Linear16 ? photo : chart.measured(photo);
    draw.centre = chart.trueCenter(G);
    // Inside the rim, across it, or beyond it.
    draw.rings = std::max(8, int(print.radius * uniform(random, 0.3, 1.3)));
    // Where a scan puts its candidates: within a pixel or two of the centre,
    // now and then farther off.
    for (int k = 0; k < 3; ++k) {
        const double reach = k == 2 && chance(random, 0.5) ? print.radius / 4 : 2.0;
        draw.candidates.emplace_back(draw.centre.x + uniform(random, -reach, reach),
                                     draw.centre.y + uniform(random, -reach, reach));
    }
    draw.description = QString("seed %1: %2 cycles, radius %3 in %4 x %5, %6 rings, disc %7, cross %8, label %9, "
                               "green sigma %10, noise %11, bayer %12, encoding %13")
                           .arg(seed)
                           .arg(print.cycles)
                           .arg(print.radius, 0, 'f', 1)
                           .arg(chart.sensor.width)
                           .arg(chart.sensor.height)
                           .arg(draw.rings)
                           .arg(print.discShare, 0, 'f', 2)
                           .arg(print.crossWidth, 0, 'f', 1)
                           .arg(print.labelShare, 0, 'f', 2)
                           .arg(chart.lens.psf[G].sigmaAlong, 0, 'f', 2)
                           .arg(chart.sensor.noise, 0, 'f', 0)
                           .arg(chart.sensor.bayer)
                           .arg(int(chart.output.encoding));
    return draw;
}

// The draws of this run: the fixed seeds, then fresh ones from a seed that
// is printed (KALVOR_TEST_SEED sets it, to run a failure again).
QList<quint32> seedsOfThisRun(int fresh)
{
    // Seeds that once failed, run every time.
    QList<quint32> seeds;
    bool given = false;
    const quint32 first = quint32(qEnvironmentVariableIntValue("KALVOR_TEST_SEED", &given));
    const quint32 start = given ? first : QRandomGenerator::global()->generate();
    qInfo("Random charts from seed %u (KALVOR_TEST_SEED=%u runs them again)", start, start);
    for (int k = 0; k < fresh; ++k)
        seeds.append(start + quint32(k));
    return seeds;
}

// The seed column of a test's table and its rows: this run's draws.
void addSeedRows(int fresh)
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : seedsOfThisRun(fresh))
        QTest::addRow("seed %u", seed) << seed;
}

// An analyzer measured at the chart's centre with the scan's rings, as a
// scan finds it, then set as the scan sets it for its candidates.
void prepareForCandidates(SiemensStarAnalyzer &analyzer, const Draw &draw)
{
    EngineTest::setUpAnalyzer(analyzer, draw.image);
    analyzer.fixedRadius = false;
    MeasureOptions options;
    options.ringCount = draw.rings;
    options.roiHalf = draw.rings;
    options.keepPoint = true;
    analyzer.measureAt(QPointF(draw.centre.x, draw.centre.y), options);
    analyzer.setRingCount(draw.rings);
    analyzer.useHomography = false;
    analyzer.scanRunning = true;
}

struct Numbers
{
    double mtf10 = -1;
    double phaseShift = 100;
};

// A candidate measured whole, from the given start values of the fits.
Numbers wholeCandidate(SiemensStarAnalyzer &analyzer, const QPointF &at, const std::array<double, 4> &fitStart)
{
    analyzer.data->fitStart = fitStart;
    analyzer.measureAtCenter(at.x(), at.y());
    analyzer.getPhaseShift();
    return {analyzer.data->mtf10[G], analyzer.data->phaseShift[1]};
}

bool sameBits(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

QString numbersText(const char *what, const Numbers &n)
{
    return QString("%1 MTF10 %2, phase shift %3").arg(what).arg(n.mtf10, 0, 'g', 17).arg(n.phaseShift, 0, 'g', 17);
}

} // namespace

class TestScanCandidates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each candidate read as the scan reads it gives the whole measurement's
    // numbers, on the analyzer the scan measured on (rings of the
    // measurement before it left in its lists) as on one whose lists are
    // empty (the scan's working copies).
    void readCandidateGivesTheWholeNumbers_data() { addSeedRows(8); }
    void readCandidateGivesTheWholeNumbers()
    {
        QFETCH(quint32, seed);
        const Draw draw = drawChart(seed);
        SiemensStarAnalyzer whole;
        SiemensStarAnalyzer read;
        SiemensStarAnalyzer copy;
        prepareForCandidates(whole, draw);
        prepareForCandidates(read, draw);
        prepareForCandidates(copy, draw);
        for (auto &list : copy.data->ringSignals)
            list.clear();
        const std::array<double, 4> fitStart = whole.data->fitStart;
        for (const QPointF &at : draw.candidates) {
            const Numbers expected = wholeCandidate(whole, at, fitStart);
            for (SiemensStarAnalyzer *analyzer : {&read, &copy}) {
                analyzer->data->fitStart = fitStart;
                const SiemensStarAnalyzer::CandidateReading reading = analyzer->readCandidate(at.x(), at.y());
                const Numbers actual{reading.mtf10, reading.phaseShift};
                QVERIFY2(sameBits(actual.mtf10, expected.mtf10) && sameBits(actual.phaseShift, expected.phaseShift),
                         qPrintable(QString("%1; candidate (%2, %3): %4 against %5")
                                        .arg(draw.description)
                                        .arg(at.x(), 0, 'f', 3)
                                        .arg(at.y(), 0, 'f', 3)
                                        .arg(numbersText("read", actual), numbersText("whole", expected))));
            }
        }
    }

    // A scan on several threads chooses as whole measurements of its
    // candidates would, with each candidate's numbers in its grids.
    void scanChoosesAsWholeMeasurementsWould_data() { addSeedRows(2); }
    void scanChoosesAsWholeMeasurementsWould()
    {
        QFETCH(quint32, seed);
        const Draw draw = drawChart(seed);
        SiemensStarAnalyzer scan;
        SiemensStarAnalyzer whole;
        prepareForCandidates(scan, draw);
        prepareForCandidates(whole, draw);
        scan.scanRunning = false;
        const std::array<double, 4> fitStart = scan.data->fitStart;
        const QPointF start = scan.center;
        scan.gridSize = 3;
        scan.subpx = 2;
        const int before = omp_get_max_threads();
        omp_set_num_threads(4);
        EngineTest::ScanReporter reporter;
        const int result = scan.scanAroundCenter(&reporter, start, draw.rings, true);
        omp_set_num_threads(before);
        QCOMPARE(result, 23);

        // The grid: columns of x steps, each of y steps, half a pixel apart
        // over a square of 2 pixels around the start.
        const QList<QList<double>> &mtf10 = scan.data->scanMTF10;
        const QList<QList<double>> &phase = scan.data->scanPhase;
        QCOMPARE(mtf10.size(), 5);
        double best = 999;
        QPointF bestAt(-1, -1);
        for (int E = 0; E < 5; ++E) {
            QCOMPARE(mtf10[E].size(), 5);
            for (int J = 0; J < 5; ++J) {
                const QPointF at(start.x() - 1 + E * 0.5, start.y() - 1 + J * 0.5);
                const Numbers expected = wholeCandidate(whole, at, fitStart);
                QVERIFY2(sameBits(mtf10[E][J], expected.mtf10) && sameBits(phase[E][J], expected.phaseShift),
                         qPrintable(QString("%1; candidate (%2, %3): scan MTF10 %4, phase shift %5 against %6")
                                        .arg(draw.description)
                                        .arg(at.x(), 0, 'f', 3)
                                        .arg(at.y(), 0, 'f', 3)
                                        .arg(mtf10[E][J], 0, 'g', 17)
                                        .arg(phase[E][J], 0, 'g', 17)
                                        .arg(numbersText("whole", expected))));
                if (expected.phaseShift < best) {
                    best = expected.phaseShift;
                    bestAt = at;
                }
            }
        }
        // The first candidate with the smallest phase shift, or where it was.
        QCOMPARE(scan.center, best < 999 ? bestAt : start);
    }

    // A candidate interpolates the samples the two numbers need and no
    // others: the base ring whole, the windows around the base extrema of
    // the other rings, and whole the few rings the phase shift reads. Its
    // working copy's ring lists stay empty but for the base ring. A whole
    // measurement samples every ring whole.
    void candidateSamplesOnlyWhatTheScanReads()
    {
        SyntheticStar star;
        star.width = 300;
        star.height = 300;
        star.centerX = 150.3;
        star.centerY = 149.6;
        star.sigma = {1.4, 1.6, 1.8};
        const cv::Mat image = star.render();
        constexpr int Rings = 120;
        Draw draw;
        draw.image = image;
        draw.centre = cv::Point2d(star.centerX, star.centerY);
        draw.rings = Rings;

        const QPointF at(star.centerX + 0.4, star.centerY);
        SiemensStarAnalyzer whole;
        prepareForCandidates(whole, draw);
        const std::array<double, 4> fitStart = whole.data->fitStart;
        wholeCandidate(whole, at, fitStart);
        // The rings whose modulation, as the whole measurement normalises
        // it, lies inside the phase shift's band: their extrema count.
        const QList<double> &modulation = whole.data->normModulation[G];
        qint64 phaseRings = 0;
        for (int k = 0; k + 1 < Rings; ++k)
            phaseRings += modulation[k] > 0.19 && modulation[k] < 0.81;
        QVERIFY2(phaseRings > 0 && phaseRings < Rings / 2, qPrintable(QString::number(phaseRings)));

        SiemensStarAnalyzer copy;
        prepareForCandidates(copy, draw);
        for (auto &list : copy.data->ringSignals)
            list.clear();
        copy.data->fitStart = fitStart;
        const SiemensStarAnalyzer::CandidateReading reading = copy.readCandidate(at.x(), at.y());
        QVERIFY2(reading.mtf10 > 0, qPrintable(QString::number(reading.mtf10)));
        QVERIFY2(reading.phaseShift < 100, qPrintable(QString::number(reading.phaseShift)));
        // The base ring and the phase shift's rings whole; of each other
        // ring the windows, 396 of its 3600 samples at 36 cycles (5 and 6
        // around each maximum and minimum), less than a quarter.
        const qint64 wholeSamples = qint64(Rings) * Samples;
        const qint64 most = (1 + phaseRings) * Samples + (Rings - 1) * Samples / 4;
        QVERIFY2(reading.samples <= most,
                 qPrintable(QString("%1 samples, at most %2; a whole candidate %3")
                                .arg(reading.samples)
                                .arg(most)
                                .arg(wholeSamples)));
        const SiemensStarData &d = *copy.data;
        const QList<QList<double>> &sampled = d.ringSignals[SiemensStarData::signalList(SiemensStarData::Bicubic, G)];
        for (int i = 0; i < sampled.size(); ++i) {
            const qsizetype expected = i + 1 == copy.baseRing ? Samples : 0;
            QVERIFY2(sampled[i].size() == expected,
                     qPrintable(QString("ring %1 holds %2 samples").arg(i + 1).arg(sampled[i].size())));
        }
        for (int list = 0; list < 9; ++list) {
            if (list != SiemensStarData::signalList(SiemensStarData::Bicubic, G))
                QVERIFY2(d.ringSignals[list].isEmpty(), qPrintable(QString("list %1 was written").arg(list)));
        }

        // The scan's candidates: all read so but the last, measured whole.
        SiemensStarAnalyzer scan;
        prepareForCandidates(scan, draw);
        scan.scanRunning = false;
        scan.gridSize = 3;
        scan.subpx = 2;
        QCOMPARE(scan.scanAroundCenter(nullptr, scan.center, Rings, true), 23);
        const qint64 candidates = 25;
        QVERIFY2(scan.scanSamples < wholeSamples + (candidates - 1) * wholeSamples / 2,
                 qPrintable(QString("%1 samples for %2 candidates, a whole one %3")
                                .arg(scan.scanSamples)
                                .arg(candidates)
                                .arg(wholeSamples)));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestScanCandidates)
#include "tst_scancandidates.moc"
