// The measuring workflow without a window: what one measurement, automatic
// star finding with its two passes, the fixed radius and the reference levels
// do, through the session the window, the batch and the tools share.

#include "app/CenterScanTask.h"
#include "app/MeasurementSession.h"
#include "framework/core/ProgressReporter.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "DeclaredBitsTiff.h"
#include "support/NearTo.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include "support/RecordingSink.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using KalvorTest::SyntheticStar;

constexpr double StarX = 150.3;
constexpr double StarY = 149.6;
constexpr double Sigma = 1.5;

SyntheticStar star()
{
    // The star ends inside the image, so that the region its radius gives fits.
    return SyntheticStar{.width = 300,
                         .height = 300,
                         .centerX = StarX,
                         .centerY = StarY,
                         .sigma = {Sigma, Sigma, Sigma},
                         .outerRadius = 110};
}

// The user's answer to the progress dialog: cancels once a scan has begun.
class CancellingReporter : public ProgressReporter
{
public:
    void setLabelText(const char *) override {}
    void setProgress(qint64, qint64) override {}
    bool isCanceled() override { return scanBegun; }
    bool scanBegun = false;
};

// A scan that measures nothing and records how it was asked.
struct ScanCall
{
    int roiHalf = 0;
    bool moveToBest = false;
    int gridSize = 0;
    int subpx = 0;
    bool held = false;
};

} // namespace

class TestMeasurementSession : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir folder;
    QString starPath;

    CancellingReporter cancellingReporter;

    // A session with the star open, whose scans are recorded instead of
    // being run; with cancel, the user cancels once the first scan began.
    std::unique_ptr<MeasurementSession> openSession(QList<ScanCall> *calls = nullptr, bool cancel = false)
    {
        auto session = std::make_unique<MeasurementSession>();
        MeasurementSession *s = session.get();
        cancellingReporter.scanBegun = false;
        if (calls) {
            CenterScanTask::setScanFunction([calls, s, this](SiemensStarAnalyzer &analyzer, ProgressReporter &,
                                                             const QPointF &, int roiHalf, bool moveToBest) {
                calls->append({roiHalf, moveToBest, analyzer.gridSize, analyzer.subpx, s->isHeld()});
                cancellingReporter.scanBegun = true;
                return CenterScanTask::ScanDone;
            });
        }
        if (cancel) {
            session->setWorkRunner([this](const std::function<void(ProgressReporter &)> &work) {
                work(cancellingReporter);
                return cancellingReporter.isCanceled();
            });
        }
        const MeasurementSession::Opening opening = session->open(starPath, MeasurementSettings());
        if (!opening.opened)
            qWarning("The star could not be opened: %s", qPrintable(opening.error));
        return session;
    }

private Q_SLOTS:
    void cleanup() { CenterScanTask::setScanFunction({}); }

    void initTestCase()
    {
        QVERIFY(folder.isValid());
        starPath = folder.filePath("star.tif");
        QVERIFY(HugeImage::write(starPath, star().render()));
    }

    // The session hands the settings to the engine's one recipe: a fresh
    // engine given the same image, settings and point measures the same.
    void measuresAsTheEngineDoes_data()
    {
        QTest::addColumn<int>("interpolation");
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("rings");
        QTest::newRow("bilinear, outermost ring")
            << int(SiemensStarData::Bilinear) << int(NFactorRule::OutermostRing) << 42;
        QTest::newRow("nearest, n-factor 1") << int(SiemensStarData::Nearest) << int(NFactorRule::One) << 60;
        QTest::newRow("bicubic, reference levels")
            << int(SiemensStarData::Bicubic) << int(NFactorRule::ReferenceLevels) << 42;
    }
    void measuresAsTheEngineDoes()
    {
        QFETCH(int, interpolation);
        QFETCH(int, rule);
        QFETCH(int, rings);
        MeasurementSettings settings;
        settings.interpolation = SiemensStarData::Interpolation(interpolation);
        settings.nFactorRule = NFactorRule(rule);
        settings.ringCount = rings;
        settings.referenceMax = {3000, 3000, 3000};
        settings.referenceMin = {1000, 1000, 1000};
        const QPointF point(StarX + 0.4, StarY - 0.3);

        auto session = openSession();
        QSignalSpy measured(session.get(), &MeasurementSession::measured);
        const MeasurementSession::Measurement m = session->measureAt(point, settings, 2 * rings);
        QCOMPARE(m.status, MeasureStatus::Measured);
        QCOMPARE(measured.count(), 1);
        QVERIFY(session->hasMeasurement());

        SiemensStarAnalyzer engine;
        engine.setImage(session->workingImage());
        engine.initData();
        settings.applyTo(engine);
        QCOMPARE(engine.measureAt(point, settings.measureOptions(2 * rings)), MeasureStatus::Measured);
        const SiemensStarData &expected = *engine.data;
        const SiemensStarData &actual = *session->analyzer().data;
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(actual.mtf10[c], expected.mtf10[c]);
            QCOMPARE(actual.mtf10Poly[c], expected.mtf10Poly[c]);
            QCOMPARE(actual.psfGauss[c].psfSigma, expected.psfGauss[c].psfSigma);
            QCOMPARE(session->analyzer().nFactor[c], engine.nFactor[c]);
        }
        // Reference levels of 3000 and 1000 normalise by (3000 - 1000) / (3000 + 1000).
        if (NFactorRule(rule) == NFactorRule::ReferenceLevels) {
            for (int c = 0; c < 3; ++c)
                QCOMPARE(session->analyzer().nFactor[c], 0.5);
        }
        // Normalised by the star's own contrast, the measured MTF10 is the
        // blur's, within what the rings resolve: 42 rings of this blur reach
        // no plateau, and normalised by the outermost ring the MTF10 reads up
        // to 11 % high at the star's centre.
        if (NFactorRule(rule) != NFactorRule::ReferenceLevels) {
            const double truth = SyntheticStar::analyticMtf10(Sigma);
            QCOMPARE_LT(std::abs(actual.mtf10[SiemensStarData::Green] - truth), 0.12 * truth);
        }
        // Once the session is free, the rings of the interpolations not
        // analysed are let go; the analysed ones stay as the engine left them.
        QVERIFY(!session->isHeld());
        using D = SiemensStarData;
        for (const D::Interpolation mode : {D::Nearest, D::Bilinear, D::Bicubic}) {
            for (int c = 0; c < 3; ++c) {
                const QList<QList<double>> &list = actual.ringSignals[D::signalList(mode, c)];
                QCOMPARE(list.size(), rings);
                const bool analysed = mode == D::Interpolation(interpolation);
                for (int r = 0; r < list.size(); ++r) {
                    QCOMPARE(list[r].size(), 3600);
                    if (analysed)
                        QCOMPARE(list[r], expected.ringSignals[D::signalList(mode, c)][r]);
                    else
                        QVERIFY(std::all_of(list[r].cbegin(), list[r].cend(), [](double v) { return v == 0; }));
                }
            }
        }
    }

    // Levels with the maximum not above the minimum would divide by zero or a
    // negative contrast: refused, named per channel, the outermost ring normalises.
    void refusedReferenceLevels()
    {
        MeasurementSettings settings;
        settings.nFactorRule = NFactorRule::ReferenceLevels;
        settings.referenceMax = {3000, 1000, 3000};
        settings.referenceMin = {1000, 1000, 1000};
        auto session = openSession();
        const MeasurementSession::Measurement m = session->measureAt(QPointF(StarX, StarY), settings, 84);
        QCOMPARE(m.status, MeasureStatus::ReferenceRefused);
        QVERIFY(m.hasResults());
        QCOMPARE(m.refusedReference, (std::array<bool, 3>{false, true, false}));
        const SiemensStarAnalyzer &engine = session->analyzer();
        for (int c = 0; c < 3; ++c)
            QCOMPARE(engine.nFactor[c], engine.data->ringModulation[c].at(engine.ringCount - 1));
    }

    // With the fixed radius the click is the centre; a click outside the
    // image is refused whatever the option says.
    void fixedRadiusTakesTheClick_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("valid");
        QTest::newRow("off the centre") << QPointF(StarX + 2.25, StarY - 1.5) << true;
        QTest::newRow("left of the image") << QPointF(-3, StarY) << false;
        QTest::newRow("below the image") << QPointF(StarX, 300.5) << false;
        QTest::newRow("not a number") << QPointF(std::nan(""), StarY) << false;
    }
    void fixedRadiusTakesTheClick()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, valid);
        auto session = openSession();
        session->setFixedRadius(true, 40);
        const MeasurementSession::Measurement m = session->measureAt(point, MeasurementSettings(), 84);
        QCOMPARE(m.isRoiInvalid(), !valid);
        QCOMPARE(session->isRoiInvalid(), !valid);
        QVERIFY(session->hasMeasurement());
        if (valid)
            QCOMPARE(m.refinedCenter, point);
    }

    // Without the option the centre is refined in the region of interest.
    void refinesTheClickWithoutFixedRadius()
    {
        auto session = openSession();
        const MeasurementSession::Measurement m =
            session->measureAt(QPointF(StarX + 2.25, StarY - 1.5), MeasurementSettings(), 84);
        QCOMPARE(m.status, MeasureStatus::Measured);
        KALVOR_COMPARE_NEAR(m.refinedCenter, QPointF(StarX, StarY), 0.2);
    }

    // Automatic star finding: a region from the star's radius, then a first
    // pass with 3 subdivisions and a second with 5, each on a grid of 3
    // pixels, each scan moving to the best candidate, held throughout.
    void automaticFindingRunsTwoPasses()
    {
        QList<ScanCall> calls;
        auto session = openSession(&calls);
        QSignalSpy measured(session.get(), &MeasurementSession::measured);
        QSignalSpy scanned(session.get(), &MeasurementSession::scanned);
        QSignalSpy held(session.get(), &MeasurementSession::heldChanged);
        MeasurementSettings user;
        user.ringStep = 1.5;
        const MeasurementSession::Finding finding = session->findStar(user);
        QCOMPARE(finding.code, int(MeasurementSession::Scanned));
        QVERIFY(finding.roiSize > 0);
        QVERIFY(finding.settings);
        QCOMPARE(finding.settings->ringCount, int((finding.roiSize / 2) / 1.5));
        QCOMPARE(finding.settings->ringStep, 1.5);
        QVERIFY(finding.foundCenter);
        KALVOR_COMPARE_NEAR(*finding.foundCenter, QPointF(StarX, StarY), 0.5);

        QCOMPARE(calls.size(), 2);
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(calls[k].roiHalf, finding.roiSize / 2);
            QVERIFY(calls[k].moveToBest);
            QCOMPARE(calls[k].gridSize, 3);
            QVERIFY(calls[k].held);
        }
        QCOMPARE(calls[0].subpx, 3);
        QCOMPARE(calls[1].subpx, 5);
        // The plots and surfaces follow once, after the last measurement.
        QCOMPARE(measured.count(), 1);
        QCOMPARE(scanned.count(), 1);
        QCOMPARE(session->lastScan().side, 11);
        QCOMPARE(held.count(), 2);
        QCOMPARE(held.first().first().toBool(), true);
        QCOMPARE(held.last().first().toBool(), false);
        QVERIFY(!session->isHeld());
        // The search's grey pictures are not kept while the window idles.
        QVERIFY(session->analyzer().grayImage.empty());
        QVERIFY(session->analyzer().image8.empty());
        QVERIFY(session->analyzer().image8Sorted.empty());
    }

    // A cancelled first scan ends automatic star finding at once, and leaves
    // the centre surfaces as they were.
    void cancelledScanEndsFinding()
    {
        QList<ScanCall> calls;
        auto session = openSession(&calls, true);
        QSignalSpy scanned(session.get(), &MeasurementSession::scanned);
        const MeasurementSession::Finding finding = session->findStar(MeasurementSettings());
        QCOMPARE(finding.code, int(MeasurementSession::ScanCanceled));
        QCOMPARE(calls.size(), 1);
        QVERIFY(!finding.foundCenter);
        QCOMPARE(scanned.count(), 0);
    }

    // Without a star, the user learns the engine's cause and what to do;
    // nothing is measured.
    void noStarSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cause");
        QTest::newRow("flat grey") << "grey.tif" << int(SiemensStarAnalyzer::StarSearchStatus::NoSegments);
        QTest::newRow("parallel stripes") << "stripes.tif" << int(SiemensStarAnalyzer::StarSearchStatus::NoStarLines);
    }
    void noStarSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(int, cause);
        cv::Mat picture(200, 200, CV_16UC3, cv::Scalar::all(30000));
        // Straight edges, all parallel, fading out inside the central half:
        // they cross nowhere.
        if (name == "stripes.tif") {
            for (int y = 50; y < 150; ++y) {
                const double depth = 25000.0 * (1.0 - std::abs(y - 100) / 50.0);
                for (int x = 60; x < 140; x += 20)
                    picture(cv::Rect(x, y, 10, 1)).setTo(cv::Scalar::all(30000 - depth));
            }
        }
        MeasurementSession session;
        const QString path = folder.filePath(name);
        QVERIFY(HugeImage::write(path, picture));
        QVERIFY(session.open(path, MeasurementSettings()).opened);
        QSignalSpy measured(&session, &MeasurementSession::measured);
        const MeasurementSession::Finding finding = session.findStar(MeasurementSettings());
        QCOMPARE(finding.code, int(MeasurementSession::NotMeasured));
        const QString why = SiemensStarAnalyzer::starSearchText(SiemensStarAnalyzer::StarSearchStatus(cause));
        QVERIFY(!why.isEmpty());
        QVERIFY2(finding.failure.contains(why), qPrintable(finding.failure));
        QVERIFY(finding.failure.contains("Ctrl+click"));
        QCOMPARE(finding.roiSize, 0);
        QCOMPARE(measured.count(), 0);
        QVERIFY(!session.hasMeasurement());
    }

    // A star whose region would leave the image: found, but not measured,
    // and the user learns how to measure it.
    void regionLeavingTheImageSaysWhy()
    {
        MeasurementSession session;
        const QString path = folder.filePath("corner.tif");
        // A star that fills the whole picture: its spokes reach the corners,
        // farther than the picture's half height.
        SyntheticStar filling = star();
        filling.outerRadius = -1;
        QVERIFY(HugeImage::write(path, filling.render()));
        QVERIFY(session.open(path, MeasurementSettings()).opened);
        const MeasurementSession::Finding finding = session.findStar(MeasurementSettings());
        QCOMPARE(finding.code, int(MeasurementSession::NotMeasured));
        QVERIFY2(finding.failure.contains("leaves the image"), qPrintable(finding.failure));
        QVERIFY(finding.failure.contains("Ctrl+wheel"));
        QCOMPARE(finding.roiSize, 0);
    }

    // With the fixed radius the region comes from it: first 0.7 of it, then
    // all of it (radius 20: 28, then 40 pixels).
    void fixedRadiusSizesTheRegion()
    {
        QList<ScanCall> calls;
        auto session = openSession(&calls);
        session->setFixedRadius(true, 20);
        const MeasurementSession::Finding finding = session->findStar(MeasurementSettings());
        QCOMPARE(finding.roiSize, 40);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].roiHalf, 20);
    }

    // Cancel in the second scan: the engine's centre after a partly scanned
    // grid is the best of the candidates reached, which no scan confirmed.
    // The measurement follows where that scan started, the user is told, and
    // a batch line holds no number of it.
    void cancelInTheSecondScan()
    {
        QList<ScanCall> calls;
        auto session = openSession(&calls);
        QPointF secondStart(-1, -1);
        // The second scan: cancelled after some candidates, leaving the
        // engine's centre at the best of them.
        CancellingReporter &user = cancellingReporter;
        user.scanBegun = false;
        CenterScanTask::setScanFunction([&](SiemensStarAnalyzer &analyzer, ProgressReporter &, const QPointF &centre,
                                            int roiHalf, bool moveToBest) {
            calls.append({roiHalf, moveToBest, analyzer.gridSize, analyzer.subpx, session->isHeld()});
            if (calls.size() == 2) {
                secondStart = centre;
                user.scanBegun = true;
                analyzer.center = centre + QPointF(0.6, -0.2);
            }
            return CenterScanTask::ScanDone;
        });
        session->setWorkRunner([&](const std::function<void(ProgressReporter &)> &work) {
            work(user);
            return user.isCanceled();
        });
        RecordingSink sink;
        const MeasurementSession::Finding finding = session->findStar(MeasurementSettings());
        QCOMPARE(calls.size(), 2);
        QCOMPARE(finding.code, int(MeasurementSession::ScanCanceled));
        QVERIFY(finding.measurement && finding.measurement->hasResults());
        QCOMPARE(finding.measurement->point, secondStart);
        QCOMPARE(session->analyzer().center, secondStart);
        QVERIFY2(finding.notice.contains("cancelled"), qPrintable(finding.notice));
        QVERIFY(finding.failure.isEmpty());

        const BatchEntry entry = session->batchEntry("star.tif", finding.code);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(entry.mtf10[c], -1.0);
        QCOMPARE(entry.radius, -1.0);
        bool logged = false;
        for (const auto &[level, text] : sink.messages())
            logged = logged || (level == Log::Warning && text.contains("cancelled"));
        QVERIFY2(logged, qPrintable(sink.texts().join('\n')));
    }

    // Every road to a result announces it once the session is free again:
    // a listener that redraws (the plots move their ring) is not refused,
    // and what waited for the release follows the result.
    void resultsFollowOnceTheSessionIsFree_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Ctrl+click") << "measureAt" << false;
        QTest::newRow("key A") << "findStar" << false;
        QTest::newRow("key A cancelled") << "findStar" << true;
        QTest::newRow("key V") << "scanCentre" << false;
        QTest::newRow("key V cancelled") << "scanCentre" << true;
    }
    void resultsFollowOnceTheSessionIsFree()
    {
        QFETCH(QString, road);
        QFETCH(bool, cancel);
        QList<ScanCall> calls;
        auto session = openSession(&calls, cancel);
        MeasurementSession &s = *session;
        if (road == "scanCentre")
            QVERIFY(s.measureAt(QPointF(StarX, StarY), MeasurementSettings(), 84).hasResults());
        RecordingSink sink;
        QStringList order;
        int plottedRing = -1;
        connect(&s, &MeasurementSession::heldChanged, this, [&order](bool held) { order << (held ? "held" : "free"); });
        connect(&s, &MeasurementSession::measured, this, [&](const MeasurementSession::Measurement &m) {
            order << (s.isHeld() ? "measured while held" : "measured");
            if (m.wasSampled())
                plottedRing = s.movePlottedRing(PlotNavigation::Direction::Same);
        });
        if (road == "measureAt")
            s.measureAt(QPointF(StarX + 1, StarY), MeasurementSettings(), 84);
        else if (road == "findStar")
            QCOMPARE(s.findStar(MeasurementSettings()).code,
                     int(cancel ? MeasurementSession::ScanCanceled : MeasurementSession::Scanned));
        else
            QCOMPARE(s.scanCentre(MeasurementSettings(), 84, false).code,
                     int(cancel ? MeasurementSession::ScanCanceled : MeasurementSession::Scanned));
        QCOMPARE(order, (QStringList{"held", "measured", "free"}));
        QCOMPARE(plottedRing, s.analyzer().plotRing);
        QCOMPARE_GE(plottedRing, 1);
        const QStringList texts = sink.texts();
        for (const QString &text : texts)
            QVERIFY2(!text.contains("refused"), qPrintable(text));
    }

    // After a cancel the log says what the screen shows: the measurement
    // that stands and where, which no finished scan confirmed.
    void cancelledFindingLogsWhatStands_data()
    {
        QTest::addColumn<int>("cancelledScan");
        QTest::newRow("first scan") << 1;
        QTest::newRow("second scan") << 2;
    }
    void cancelledFindingLogsWhatStands()
    {
        QFETCH(int, cancelledScan);
        auto session = openSession();
        int scans = 0;
        CancellingReporter &user = cancellingReporter;
        user.scanBegun = false;
        CenterScanTask::setScanFunction([&](SiemensStarAnalyzer &, ProgressReporter &, const QPointF &, int, bool) {
            user.scanBegun = ++scans == cancelledScan;
            return CenterScanTask::ScanDone;
        });
        session->setWorkRunner([&](const std::function<void(ProgressReporter &)> &work) {
            work(user);
            return user.isCanceled();
        });
        RecordingSink sink;
        const MeasurementSession::Finding finding = session->findStar(MeasurementSettings());
        QCOMPARE(finding.code, int(MeasurementSession::ScanCanceled));
        QVERIFY(finding.measurement && finding.measurement->hasResults());
        const QPointF at = finding.measurement->point;
        const QString where = QStringLiteral("measured at (%1, %2)").arg(at.x(), 0, 'f', 2).arg(at.y(), 0, 'f', 2);
        QVERIFY2(finding.notice.contains(where), qPrintable(finding.notice));
        QString logged;
        for (const auto &[level, text] : sink.messages()) {
            if (level == Log::Warning && text.contains("cancelled by the user"))
                logged = text;
        }
        QVERIFY2(logged.contains(where), qPrintable(logged));
        QVERIFY2(logged.contains("not a final"), qPrintable(logged));
        QVERIFY2(!logged.contains("no final result"), qPrintable(logged));
        QCOMPARE(session->batchEntry("star.tif", finding.code).mtf10[SiemensStarData::Green], -1.0);
    }

    // A measurement at a point runs through the measure runner, here on a
    // thread of its own: the session is held meanwhile, a second measurement
    // is refused with a sentence, and the numbers are those of the engine
    // called directly.
    void measurementRunsThroughTheRunner()
    {
        auto session = openSession();
        MeasurementSession &s = *session;
        int runs = 0;
        bool offCallingThread = false;
        bool held = false;
        MeasurementSession::Measurement second;
        s.setMeasureRunner([&](const std::function<void()> &work) {
            ++runs;
            held = s.isHeld();
            // As a timer could while the pool thread measures.
            second = s.measureAt(QPointF(StarX + 3, StarY), MeasurementSettings(), 40);
            std::unique_ptr<QThread> thread(QThread::create([&] {
                offCallingThread = QThread::currentThread() != qApp->thread();
                work();
            }));
            thread->start();
            thread->wait();
        });
        RecordingSink sink;
        QSignalSpy measured(&s, &MeasurementSession::measured);
        MeasurementSettings settings;
        settings.ringCount = 60;
        const QPointF point(StarX + 0.4, StarY - 0.3);
        const MeasurementSession::Measurement m = s.measureAt(point, settings, 120);
        QCOMPARE(runs, 1);
        QVERIFY(offCallingThread);
        QVERIFY(held);
        QVERIFY(!s.isHeld());
        QCOMPARE(measured.count(), 1);
        QCOMPARE(m.status, MeasureStatus::Measured);
        QVERIFY(second.refusedWhileHeld());
        QCOMPARE(second.refusal,
                 QString("A measurement is running: a measurement is refused; try again once it has ended."));
        // The log says the sentence the caller was told, once.
        int logged = 0;
        for (const auto &[level, text] : sink.messages())
            logged += level == Log::Warning && text.trimmed() == second.refusal ? 1 : 0;
        QVERIFY2(logged == 1, qPrintable(sink.texts().join('\n')));

        SiemensStarAnalyzer engine;
        engine.setImage(s.workingImage());
        engine.initData();
        settings.applyTo(engine);
        QCOMPARE(engine.measureAt(point, settings.measureOptions(120)), MeasureStatus::Measured);
        QCOMPARE(m.point, engine.center);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(s.analyzer().data->mtf10[c], engine.data->mtf10[c]);
            QCOMPARE(s.analyzer().data->mtf10Poly[c], engine.data->mtf10Poly[c]);
            QCOMPARE(s.analyzer().data->psfGauss[c].psfSigma, engine.data->psfGauss[c].psfSigma);
        }
    }

    // A batch line holds numbers only for a star whose scans ended.
    void batchEntryByFindCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("numbers");
        QTest::newRow("scanned") << int(MeasurementSession::Scanned) << true;
        QTest::newRow("scan cancelled") << int(MeasurementSession::ScanCanceled) << false;
        QTest::newRow("not measured") << int(MeasurementSession::NotMeasured) << false;
        QTest::newRow("no image") << int(MeasurementSession::NoImage) << false;
    }
    void batchEntryByFindCode()
    {
        QFETCH(int, code);
        QFETCH(bool, numbers);
        auto session = openSession();
        QCOMPARE(session->measureAt(QPointF(StarX, StarY), MeasurementSettings(), 84).status, MeasureStatus::Measured);
        const BatchEntry entry = session->batchEntry("star.tif", code);
        QCOMPARE(entry.imageName, QByteArray("star.tif"));
        const SiemensStarAnalyzer &engine = session->analyzer();
        for (int c = 0; c < 3; ++c)
            QCOMPARE(entry.mtf10[c], numbers ? engine.data->mtf10[c] : -1.0);
        QCOMPARE(entry.center, numbers ? engine.center : BatchEntry().center);
    }

    // Work that throws behind the dialog: the user learns why, nothing
    // counts as measured, and the session is free again.
    void thrownFindingIsAFailure()
    {
        auto session = openSession();
        session->measureAt(QPointF(StarX, StarY), MeasurementSettings(), 84);
        session->setWorkRunner(
            [](const std::function<void(ProgressReporter &)> &) -> bool { throw std::runtime_error("out of paper"); });
        RecordingSink sink;
        QSignalSpy measured(session.get(), &MeasurementSession::measured);
        const MeasurementSession::Finding finding = session->findStar(MeasurementSettings());
        QCOMPARE(finding.code, int(MeasurementSession::NotMeasured));
        QVERIFY2(finding.failure.contains("out of paper"), qPrintable(finding.failure));
        QVERIFY(!finding.measurement);
        QVERIFY(!session->hasMeasurement());
        QVERIFY(!session->isHeld());
        QCOMPARE(measured.count(), 0);
        // Nothing that reads a measurement acts on what is left.
        QCOMPARE(session->scanCentre(MeasurementSettings(), 84, false).code, int(MeasurementSession::NoImage));
        QVERIFY(!session->addExternalMarker(QPointF(10, 10)));
        bool logged = false;
        for (const auto &[level, text] : sink.messages())
            logged = logged || (level == Log::Error && text.contains("out of paper"));
        QVERIFY(logged);
    }

    // While work holds the session, every operation refuses and changes
    // nothing, whatever let the call through.
    void operationsRefuseWhileHeld_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *operation :
             {"open", "measureAt", "findStar", "scanCentre", "applySettings", "setFixedRadius", "addExternalMarker",
              "takeReferencePatch", "circularEdgeClick", "measureEdgeAlongLines"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void operationsRefuseWhileHeld()
    {
        QFETCH(QString, operation);
        auto session = openSession();
        QCOMPARE(session->measureAt(QPointF(StarX, StarY), MeasurementSettings(), 84).status, MeasureStatus::Measured);
        const QString otherPath = folder.filePath("other.tif");
        QVERIFY(HugeImage::write(otherPath, star().render()));
        MeasurementSettings other;
        other.ringStep = 2.0;
        other.ringCount = 20;

        MeasurementSession &s = *session;
        const QPointF centre = s.analyzer().center;
        const double mtf10 = s.analyzer().data->mtf10[SiemensStarData::Green];
        bool refused = false;
        bool ran = false;
        QSignalSpy measured(&s, &MeasurementSession::measured);
        QSignalSpy opened(&s, &MeasurementSession::opened);
        // The scan's work asks for the operation, as a timer or a queued
        // event could while the pool thread has the engine.
        CenterScanTask::setScanFunction([&](SiemensStarAnalyzer &, ProgressReporter &, const QPointF &, int, bool) {
            // Once: a scan or star finding let through would scan again.
            if (std::exchange(ran, true))
                return CenterScanTask::ScanDone;
            const QPointF off(StarX + 3, StarY + 2);
            if (operation == "open")
                refused = !s.open(otherPath, other).opened;
            else if (operation == "measureAt")
                refused = s.measureAt(off, other, 40).refusedWhileHeld();
            else if (operation == "findStar")
                refused = s.findStar(other).code == MeasurementSession::NotMeasured;
            else if (operation == "scanCentre")
                refused = s.scanCentre(other, 40, true).code == MeasurementSession::NotMeasured;
            else if (operation == "applySettings") {
                s.applySettings(other);
                refused = s.analyzer().ringStep != 2.0;
            } else if (operation == "setFixedRadius") {
                s.setFixedRadius(true, 30);
                refused = !s.hasFixedRadius();
            } else if (operation == "addExternalMarker")
                refused = !s.addExternalMarker(off);
            else if (operation == "takeReferencePatch")
                refused = !s.takeReferencePatch(off).has_value();
            else if (operation == "circularEdgeClick")
                refused = s.circularEdgeClick(off, other, 40, false) == MeasurementSession::EdgeClick::Ignored;
            else if (operation == "measureEdgeAlongLines") {
                QSignalSpy edges(&s, &MeasurementSession::edgeMeasured);
                s.measureEdgeAlongLines(PlotNavigation::Direction::Same, false);
                refused = edges.isEmpty();
            }
            return CenterScanTask::ScanDone;
        });
        const MeasurementSession::Scan scan = s.scanCentre(MeasurementSettings(), 84, false);
        QVERIFY(ran);
        QVERIFY(refused);
        QCOMPARE(scan.code, int(MeasurementSession::Scanned));
        // Only the scan's own measurement and nothing of the refused call.
        QCOMPARE(measured.count(), 1);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(s.imagePath(), starPath);
        QCOMPARE(s.analyzer().center, centre);
        QCOMPARE(s.analyzer().ringStep, 1.0);
        QCOMPARE(s.analyzer().data->mtf10[SiemensStarData::Green], mtf10);
        for (const QPointF &marker : s.analyzer().data->externalMarkers)
            QCOMPARE(marker, QPointF(-1, -1));
        QVERIFY(s.analyzer().data->whiteRef[0] < 0);
        QVERIFY(!s.hasFixedRadius());
        QVERIFY(!s.isCircularEdgeStarted());
        // Once the work has ended, the same operations act again.
        QVERIFY(s.addExternalMarker(QPointF(StarX + 3, StarY + 2)));
    }

    // Where clipping begins: the white the file declares, wherever its
    // brightest pixel lies. Files with a white pixel show where the working
    // image puts it.
    void sampleFullScale_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");    // CV_8U or CV_16U
        QTest::addColumn<int>("channels"); // 1 or 3
        QTest::addColumn<int>("brightest");
        QTest::addColumn<double>("fullScale"); // -1: where the white pixel lands
        QTest::addColumn<int>("declaredBits"); // a TIFF's BitsPerSample, written by GDAL; 0: the depth's own
        QTest::newRow("16-bit TIFF, under-exposed") << "dim.tif" << CV_16U << 3 << 250 << 65535.0 << 0;
        QTest::newRow("16-bit grey TIFF, under-exposed") << "dimgrey.tif" << CV_16U << 1 << 250 << 65535.0 << 0;
        QTest::newRow("16-bit PNG, 12-bit values") << "twelve.png" << CV_16U << 3 << 4095 << 65535.0 << 0;
        QTest::newRow("8-bit grey PNG") << "grey8.png" << CV_8U << 1 << 255 << -1.0 << 0;
        QTest::newRow("8-bit colour PNG") << "colour8.png" << CV_8U << 3 << 255 << -1.0 << 0;
        QTest::newRow("8-bit colour TIFF") << "colour8.tif" << CV_8U << 3 << 255 << -1.0 << 0;
        // A 12-bit camera's TIFF: its samples stay at 0 ... 4095.
        QTest::newRow("12-bit grey TIFF") << "twelvegrey.tif" << CV_16U << 1 << 4095 << -1.0 << 12;
        QTest::newRow("12-bit colour TIFF") << "twelve.tif" << CV_16U << 3 << 4095 << -1.0 << 12;
        QTest::newRow("12-bit TIFF, under-exposed") << "twelvedim.tif" << CV_16U << 1 << 250 << 4095.0 << 12;
        QTest::newRow("10-bit TIFF") << "ten.tif" << CV_16U << 3 << 1023 << -1.0 << 10;
    }
    void sampleFullScale()
    {
        QFETCH(QString, name);
        QFETCH(int, depth);
        QFETCH(int, channels);
        QFETCH(int, brightest);
        QFETCH(double, fullScale);
        QFETCH(int, declaredBits);
        cv::Mat picture(40, 60, CV_MAKETYPE(depth, channels), cv::Scalar::all(brightest / 3));
        picture(cv::Rect(5, 5, 4, 4)).setTo(cv::Scalar::all(brightest));
        const QString path = folder.filePath(name);
        if (declaredBits > 0)
            QVERIFY(KalvorTest::writeDeclaredBitsTiff(path, picture, declaredBits));
        else
            QVERIFY(cv::imwrite(path.toStdString(), picture));
        MeasurementSession session;
        QVERIFY(session.open(path, MeasurementSettings()).opened);
        double whiteLands = 0;
        cv::minMaxLoc(session.workingImage().image().reshape(1), nullptr, &whiteLands);
        QCOMPARE(session.sampleFullScale(), fullScale < 0 ? whiteLands : fullScale);
        QCOMPARE_GE(session.sampleFullScale(), whiteLands);
    }

    // Without an image nothing is found or measured.
    void nothingWithoutAnImage()
    {
        MeasurementSession session;
        QCOMPARE(session.findStar(MeasurementSettings()).code, int(MeasurementSession::NoImage));
        QCOMPARE(session.measureAt(QPointF(10, 10), MeasurementSettings(), 84).status, MeasureStatus::NoImage);
        QCOMPARE(session.scanCentre(MeasurementSettings(), 84, false).code, int(MeasurementSession::NoImage));
        QVERIFY(!session.hasMeasurement());
    }

    // A refused file leaves the image before and its measurement as they were.
    void refusedFileKeepsTheImageBefore()
    {
        auto session = openSession();
        session->measureAt(QPointF(StarX, StarY), MeasurementSettings(), 84);
        QSignalSpy opened(session.get(), &MeasurementSession::opened);
        const MeasurementSession::Opening opening =
            session->open(folder.filePath("missing.tif"), MeasurementSettings());
        QVERIFY(!opening.opened);
        QVERIFY(!opening.error.isEmpty());
        QCOMPARE(opened.count(), 0);
        QCOMPARE(session->imagePath(), starPath);
        QVERIFY(session->hasMeasurement());
    }
};

KALVOR_TEST_MAIN(TestMeasurementSession)
#include "tst_measurementsession.moc"
