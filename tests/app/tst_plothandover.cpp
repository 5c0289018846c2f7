#include "app/GraphWidget.h"
#include "app/PlotHandOver.h"
#include "app/PlotNavigation.h"
#include "app/ScanSignalWidget.h"

#include "ViewsTestStar.h"
#include "support/TestMain.h"

#include <QDir>
#include <QScopeGuard>

#include <cmath>
#include <numbers>

using D = SiemensStarData;

class TestPlotHandOver : public QObject
{
    Q_OBJECT

    SiemensStarAnalyzer analyzer;

    static QString artifact(const QString &name) { return QDir::current().absoluteFilePath(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(ViewsTest::measure(analyzer)); }

    // The MTF plot marks the shown ring at its spatial frequency, which for a
    // star of N cycles at radius r is N / (pi r) lines per pixel.
    void mtfDataMarksTheShownRing()
    {
        GraphWidget graph;
        PlotHandOver::Channels channels;
        const int ring = PlotNavigation::stepRing(analyzer, PlotNavigation::RingStep::Refresh);
        QCOMPARE(ring, 42);
        PlotHandOver::mtfData(graph, analyzer, ring, true, channels, true);
        const D &d = *analyzer.data;
        QCOMPARE(graph.ringCount, 42.0);
        QCOMPARE(graph.plottedRing, 42.0);
        QVERIFY(graph.hasData);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(graph.ringFrequency[c], d.ringFrequency[c]);
            QCOMPARE(graph.mtf[c], d.mtf[c]);
            QCOMPARE(graph.normalisedModulation[c], d.normModulation[c]);
            QCOMPARE(graph.mtf10Texts[c], QString::number(d.mtf10[c], 'f', 3));
            QCOMPARE(graph.gaussAmplitude[c], 1.0);
            QCOMPARE(graph.gaussSigma[c], d.psfGauss[c].s);
            QVERIFY(graph.polyMTF[c].size() >= graph.ringFrequency[c].size());
        }
        // The graph's marker index (ring - 1) - (ringCount - n) is the last frequency.
        const qsizetype n = graph.ringFrequency[1].size();
        const double q = (graph.plottedRing - 1) - std::trunc(graph.ringCount - n);
        QCOMPARE(q, double(n - 1));
        const double expected = ViewsTest::StarCycles / (std::numbers::pi * 42);
        QCOMPARE_LT(std::abs(graph.ringFrequency[0][int(q)] - expected), 1e-3 * expected);

        graph.mtfMode = true;
        graph.resize(1000, 600);
        const QImage picture = graph.grab().toImage();
        picture.save(artifact("plothandover_mtf.png"));
        // The marker (black, alpha 192, 3 wide) stands above the plot
        // rectangle at x = 50 + (100 f - 1) 7.75, where nothing else is drawn.
        const int x = int(std::lround(50 + (100 * graph.ringFrequency[0][int(q)] - 1) * 7.75));
        QCOMPARE_LT(qGray(picture.pixel(x, 15)), 100);
        QCOMPARE_GT(qGray(picture.pixel(x + 6, 15)), 240);
    }

    // The title reads the record's values with three decimals; where the
    // record holds its -1 marker it says why there is no value: the curve
    // does not fall to a tenth, or the channel has no MTF at all (its n-factor
    // was unusable: every ring holds the marker).
    void mtfTitleSaysWhyAValueIsMissing_data()
    {
        QTest::addColumn<bool>("greenReached");
        QTest::addColumn<bool>("blueMeasured");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("every channel reached") << true << true << QStringList{"0", "1", "2"};
        QTest::newRow("green not reached") << false << true << QStringList{"0", "not reached", "2"};
        QTest::newRow("blue not measured") << true << false << QStringList{"0", "1", "not measured"};
        QTest::newRow("both") << false << false << QStringList{"0", "not reached", "not measured"};
    }

    void mtfTitleSaysWhyAValueIsMissing()
    {
        QFETCH(bool, greenReached);
        QFETCH(bool, blueMeasured);
        QFETCH(QStringList, fields);
        D &d = *analyzer.data;
        const std::array<double, 3> mtf10 = d.mtf10;
        const QList<double> blue = d.mtf[2];
        const auto restore = qScopeGuard([&] {
            d.mtf10 = mtf10;
            d.mtf[2] = blue;
        });
        if (!greenReached)
            d.mtf10[1] = -1;
        if (!blueMeasured) {
            d.mtf10[2] = -1;
            d.mtf[2].fill(-1.0);
        }
        // The values this star has: its channels' MTF falls to a tenth.
        for (int c = 0; c < 3; ++c) {
            if (fields[c] == QString::number(c)) {
                QCOMPARE_GT(d.mtf10[c], 0.0);
                fields[c] = QString::number(d.mtf10[c], 'f', 3);
            }
        }

        GraphWidget graph;
        PlotHandOver::mtfData(graph, analyzer, 42, true, {}, true);
        QCOMPARE(QStringList(graph.mtf10Texts.cbegin(), graph.mtf10Texts.cend()), fields);
        const QString expected = QString("Siemens star MTF10 [R|G|B] = [%1] unit line/pixel").arg(fields.join('|'));
        if (greenReached && blueMeasured) {
            QCOMPARE(graph.mtfTitle(), expected);
        } else {
            // Read as the user reads it: no-break and zero-width spaces
            // only steer the wrapping.
            QString title = graph.mtfTitle();
            QVERIFY(title.contains(QChar::Nbsp));
            QCOMPARE(title.replace(QChar::Nbsp, ' ').remove(QChar(0x200B)), expected);
        }
    }

    void ringsAndLevelsOfTheSignalPlot()
    {
        ScanSignalWidget signal;
        PlotHandOver::Channels channels{{true, false, false}, {true, false, false}};
        PlotHandOver::ringData(signal, analyzer, 30, channels);
        const D &d = *analyzer.data;
        QCOMPARE(signal.ring, 30);
        QVERIFY(signal.hasData);
        QCOMPARE(signal.channelVisible, channels.visible);
        QCOMPARE(signal.singleChannel, channels.single);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(signal.maxLevel[c], d.ringMeanMax[c]);
            QCOMPARE(signal.minLevel[c], d.ringMeanMin[c]);
        }
        PlotHandOver::signalExtras(signal, analyzer, 30, true);
        QVERIFY(signal.showPhaseShift);
        QCOMPARE(signal.phaseIntervals, analyzer.phaseExtrema);
        QCOMPARE(signal.maxValues[0], d.ringMaxValues[0]);
        QCOMPARE(signal.minValues[2], d.ringMinValues[2]);

        PlotHandOver::baseWave(signal, analyzer, true, true);
        QVERIFY(signal.showBaseWave && signal.showBasePeaks);
        QVERIFY(std::equal(signal.baseWave.cbegin(), signal.baseWave.cend(), d.baseWave.cbegin()));
        QCOMPARE(signal.baseMaxima, d.baseMaxima);
        // A star of 36 cycles has 36 maxima and minima around the ring.
        QCOMPARE(signal.baseMaxima.size(), ViewsTest::StarCycles);
        QCOMPARE(signal.baseMinima.size(), ViewsTest::StarCycles);

        PlotHandOver::signalSource(signal, analyzer, {false, false, true, false});
        for (int c = 0; c < 3; ++c)
            QCOMPARE(signal.ringSignal(c), d.ringSignals[D::signalList(D::Bilinear, c)]);
        // Several interpolations checked: the last (bicubic) wins.
        PlotHandOver::signalSource(signal, analyzer, {true, true, false, true});
        for (int c = 0; c < 3; ++c)
            QCOMPARE(signal.ringSignal(c), d.ringSignalsHomography[D::signalList(D::Bicubic, c)]);
        PlotHandOver::signalSource(signal, analyzer, {false, true, false, false});
        QCOMPARE(signal.ringSignal(1), d.ringSignals[D::signalList(D::Nearest, 1)]);

        signal.resize(900, 300);
        const QImage picture = signal.grab().toImage();
        picture.save(artifact("plothandover_signal.png"));
        // Samples of a star between 0 and 60000 span most of the height.
        int darkRows = 0;
        for (int y = 0; y < picture.height(); ++y)
            darkRows += qGray(picture.pixel(450, y)) < 200 ? 1 : 0;
        QCOMPARE_GT(darkRows, 0);
    }

    void spectrumOfTheFftPlot()
    {
        GraphWidget graph;
        PlotHandOver::spectrum(graph, analyzer);
        const D &d = *analyzer.data;
        QVERIFY(std::equal(d.spectrum.cbegin(), d.spectrum.cend(), graph.spectrum.cbegin()));
        QCOMPARE(graph.spectrumPeak, d.spectrumPeak);
        QCOMPARE(graph.spectrumPeakBin, d.spectrumPeakBin);
        QVERIFY(graph.cycles);
        QCOMPARE_LT(std::abs(*graph.cycles - ViewsTest::StarCycles), 0.5);
    }

    // Without star cycles the FFT plot has no signal frequency to name: it
    // says so instead of showing the record's -1.
    void fftPlotWithoutStarCycles()
    {
        SiemensStarAnalyzer flat;
        flat.initData();
        flat.setImage(QuorImage(cv::Mat(240, 240, CV_16UC3, cv::Scalar::all(30000)), QuorImage::RGB));
        flat.fixedRadius = true;
        MeasureOptions options;
        options.roiHalf = 42;
        QCOMPARE(flat.measureAt(QPointF(120.5, 120.5), options), MeasureStatus::NoStarCycles);
        GraphWidget graph;
        graph.cycles = 36;
        PlotHandOver::spectrum(graph, flat);
        QVERIFY(!graph.cycles);

        QCOMPARE(graph.fftTitle(), QString("Frequency sigFq: not measured"));
        graph.cycles = 36;
        QCOMPARE(graph.fftTitle(), QString("Frequency sigFq: 36Hz"));
    }

    // The edge between the selected maximum and minimum, sampled at radius
    // (ring - sleRings + 1) x step around the centre.
    void slantedEdgeData()
    {
        analyzer.sleMaxIndex = 0;
        analyzer.sleMinIndex = 0;
        QVERIFY(PlotNavigation::selectEdgeAngles(analyzer));
        analyzer.sampleSLELines(42);
        analyzer.getLSF();
        analyzer.getSLEMTF(analyzer.lsf1);

        ScanSignalWidget signal;
        PlotHandOver::edgeData(signal, analyzer);
        QCOMPARE(signal.esf, analyzer.sleProfile1);
        QCOMPARE(signal.esfAntiAliased, analyzer.sleProfile2);
        QCOMPARE(signal.lsf, analyzer.lsf1);
        QCOMPARE(signal.gaussLsf, analyzer.lsfGauss);
        QCOMPARE(signal.sleMTF10, analyzer.data->sleMtf10);
        QCOMPARE(signal.sleRings, 5);
        QCOMPARE(signal.esf.size(), 500);

        const QPointF c(ViewsTest::StarCenterX, ViewsTest::StarCenterY);
        const QPointF p1(signal.sleLine[0], signal.sleLine[1]);
        const QPointF p2(signal.sleLine[2], signal.sleLine[3]);
        QCOMPARE_LT(std::abs(QLineF(c, p1).length() - 38), 1e-3);
        QCOMPARE_LT(std::abs(QLineF(c, p2).length() - 38), 1e-3);
        // The segment spans the angle between the extrema (tenths of a degree).
        const double spanned = QLineF(c, p1).angleTo(QLineF(c, p2));
        const double expected = std::abs(analyzer.sleAngle2 - analyzer.sleAngle1) / 10;
        QCOMPARE_LT(std::abs(std::min(spanned, 360 - spanned) - expected), 1e-3);
        QCOMPARE(signal.sleLineLength, QLineF(p1, p2).length());

        GraphWidget graph;
        PlotHandOver::edgeSpectrum(graph, analyzer);
        QCOMPARE(graph.sleLineLength, analyzer.sleLength);
        QCOMPARE(graph.sleMagnitude[1], analyzer.data->sleSpectrum[1]);
        QCOMPARE(graph.sleFrequency[100], analyzer.data->sleFrequencyAxis[100]);

        // At radius 38 the line (3.3 pixels from a bright sector's centre to
        // a dark one's) is shorter than the edge is wide: both plots get the
        // reason instead of numbers.
        QCOMPARE(analyzer.data->sleOutcome, SiemensStarData::SleOutcome::EdgeWiderThanLine);
        QCOMPARE(signal.sleMTF10, -1.0);
        QVERIFY2(signal.sleNote.contains("3.3 px sampling line is too short to hold the edge"),
                 qPrintable(signal.sleNote));
        // A width fitted on a line that does not hold the edge measures the
        // line, not the edge (sigma 1.5 here): no width is quoted.
        QVERIFY2(!signal.sleNote.contains("sigma"), qPrintable(signal.sleNote));
        QVERIFY2(!signal.sleNote.contains(QString::number(analyzer.data->sleEdgeSigma, 'f', 2)),
                 qPrintable(signal.sleNote));
        QCOMPARE(graph.sleNote, signal.sleNote);

        signal.hasData = true;
        signal.sleMode = true;
        signal.resize(900, 300);
        signal.grab().save(artifact("plothandover_edge.png"));
    }

    void withoutRecordNothingIsCopied()
    {
        SiemensStarAnalyzer empty;
        GraphWidget graph;
        ScanSignalWidget signal;
        PlotHandOver::mtfData(graph, empty, 1, false, {}, true);
        PlotHandOver::spectrum(graph, empty);
        PlotHandOver::ringData(signal, empty, 1, {});
        PlotHandOver::baseWave(signal, empty, false, false);
        PlotHandOver::signalSource(signal, empty, {});
        PlotHandOver::edgeData(signal, empty);
        PlotHandOver::edgeSpectrum(graph, empty);
        QVERIFY(graph.ringFrequency[0].isEmpty());
        QVERIFY(signal.maxLevel[1].isEmpty());
        QCOMPARE(signal.sleNote, QString("no edge profile was sampled"));
        QCOMPARE(graph.sleNote, signal.sleNote);
    }
};

KALVOR_TEST_MAIN(TestPlotHandOver)
#include "tst_plothandover.moc"
