#include "engine/CentreOffset.h"
#include "engine/SiemensStarAnalyzer.h"
#include "support/CameraChart.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <opencv2/core.hpp>

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

using KalvorTest::CameraChart;
using KalvorTest::SyntheticStar;
using D = SiemensStarData;

namespace {

// A star of radius 380 on mid grey, pixels integrating the chart before the
// blur, with sensor noise of that deviation; built once per kind.
struct StarKind
{
    double sigma = 1.5;
    int cycles = 36;
    double noise = 0;
    auto key() const { return std::tuple(sigma, cycles, noise); }
};

SyntheticStar starOf(const StarKind &kind)
{
    SyntheticStar star;
    star.width = 800;
    star.height = 800;
    star.centerX = 400.3;
    star.centerY = 399.6;
    star.cycles = kind.cycles;
    star.sigma = {kind.sigma, kind.sigma, kind.sigma};
    star.outerRadius = 380;
    return star;
}

const cv::Mat &pictureOf(const StarKind &kind)
{
    static std::map<std::tuple<double, int, double>, cv::Mat> pictures;
    cv::Mat &rgb = pictures[kind.key()];
    if (rgb.empty()) {
        cv::Mat values = starOf(kind).renderIntegrated();
        if (kind.noise > 0) {
            cv::Mat noise(values.size(), values.type());
            cv::RNG(5).fill(noise, cv::RNG::NORMAL, 0, kind.noise);
            values += noise;
        }
        values.convertTo(rgb, CV_16U);
    }
    return rgb;
}

} // namespace

// Where the star's centre lies, read from rings centred elsewhere. The side
// bands of a ring's fundamental tell an offset to a few thousandths of a
// pixel while its swing N d / r stays below two radians; farther off, past
// the first zero of J0, they alias into a small offset, often in the right
// direction. The truth here is where the star was drawn.
class TestCentreOffset : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rings sampled at a point off a drawn star's centre (a fixed radius):
    // the outer half of the rings reads the offset of the centre from the
    // point, near or beyond the side bands' reach.
    void readsTheOffset_data()
    {
        QTest::addColumn<double>("sigma");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("noise");
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("angle"); // degrees
        for (const double offset : {0.3, 2.0, 5.0, 8.0, 12.0, 20.0})
            QTest::addRow("sigma 1.5, 100 rings, %g px", offset) << 1.5 << 36 << 0.0 << 100 << offset << 37.0;
        for (const double offset : {10.0, 19.0})
            QTest::addRow("sigma 5, noise, 100 rings, %g px", offset) << 5.0 << 36 << 260.0 << 100 << offset << 200.0;
        QTest::newRow("sigma 0.7, 42 rings, 3 px") << 0.7 << 36 << 0.0 << 42 << 3.0 << 90.0;
        QTest::newRow("16 cycles, noise, 200 rings, 12 px") << 2.0 << 16 << 300.0 << 200 << 12.0 << 0.0;
        QTest::newRow("72 cycles, 200 rings, 8 px") << 1.0 << 72 << 0.0 << 200 << 8.0 << 300.0;
    }

    void readsTheOffset()
    {
        QFETCH(double, sigma);
        QFETCH(int, cycles);
        QFETCH(double, noise);
        QFETCH(int, rings);
        QFETCH(double, offset);
        QFETCH(double, angle);
        const StarKind kind{sigma, cycles, noise};
        const SyntheticStar star = starOf(kind);
        const double a = angle * M_PI / 180;
        const QPointF centre(star.centerX, star.centerY);
        const QPointF point = centre + offset * QPointF(std::cos(a), std::sin(a));

        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(pictureOf(kind), QuorImage::RGB));
        analyzer.fixedRadius = true;
        MeasureOptions options;
        options.ringCount = rings;
        analyzer.measureAt(point, options);
        QVERIFY2(analyzer.reading.cycles() > 0, "the rings show no star");

        const CentreOffset read =
            CentreOffset::read(analyzer.reading, D::Green, analyzer.ringStep, (rings + 1) / 2 - 1, rings, 0.5);
        const QPointF truth = centre - point;
        const double miss = std::hypot(read.x - truth.x(), read.y - truth.y());
        const QString seen = QString("read (%1, %2) +- %3 from %4 rings, truth (%5, %6)")
                                 .arg(read.x)
                                 .arg(read.y)
                                 .arg(read.error)
                                 .arg(read.rings)
                                 .arg(truth.x())
                                 .arg(truth.y());
        QVERIFY2(read.isRead(), qPrintable(seen));
        QVERIFY2(miss <= std::max(0.05, 0.04 * offset), qPrintable(seen));
    }

    // A star 400 pixels right of the image centre, where lateral colour of
    // the given magnification parts R and B from G.
    static CameraChart offAxisStar(double magnification, double noise)
    {
        CameraChart chart;
        chart.sensor.width = 1600;
        chart.sensor.height = 1000;
        chart.print.centerX = 1200.3;
        chart.print.centerY = 500.7;
        chart.sensor.noise = noise;
        chart.lens.magnification = {magnification, 1, 1 / magnification};
        return chart;
    }

    static void loadStar(SiemensStarAnalyzer &analyzer, const CameraChart &chart)
    {
        analyzer.initData();
        analyzer.setImage(QuorImage(chart.measured(chart.photograph()), QuorImage::RGB));
        analyzer.fixedRadius = true;
    }

    // Lateral colour that shifts R and B by 2.4 pixels and more from G at
    // 42 rings (a star 400 pixels off the image centre): each channel is
    // measured about its own centre and reads as G does, whose blur it
    // shares, or the lateral colour note says that it reads low. No mark is
    // printed, and none is said.
    void lateralColourFarOff_data()
    {
        QTest::addColumn<double>("magnification");
        QTest::addColumn<double>("noise");
        QTest::addColumn<int>("rings");
        QTest::newRow("0.6 %, noise, 42 rings") << 1.006 << 300.0 << 42;
        QTest::newRow("0.65 %, 42 rings") << 1.0065 << 0.0 << 42;
        QTest::newRow("1 %, 42 rings") << 1.01 << 0.0 << 42;
        QTest::newRow("0.6 %, 100 rings") << 1.006 << 0.0 << 100;
        QTest::newRow("0.4 %, noise, 42 rings") << 1.004 << 300.0 << 42;
    }

    void lateralColourFarOff()
    {
        QFETCH(double, magnification);
        QFETCH(double, noise);
        QFETCH(int, rings);
        const CameraChart chart = offAxisStar(magnification, noise);
        SiemensStarAnalyzer analyzer;
        loadStar(analyzer, chart);
        MeasureOptions options;
        options.ringCount = rings;
        const cv::Point2d centre = chart.trueCenter(D::Green);
        QCOMPARE(analyzer.measureAt(QPointF(centre.x, centre.y), options), MeasureStatus::Measured);
        const D &d = *analyzer.data;
        const MeasurementNotes &notes = analyzer.notes;
        QVERIFY2(!notes.has(MeasurementNote::Kind::CentreMark), qPrintable(notes.briefs()));
        for (const int c : {D::Red, D::Blue}) {
            const double sigmaShare = d.psfGauss[c].psfSigma / d.psfGauss[D::Green].psfSigma - 1;
            const double mtf10Share = d.mtf10GaussOf(c) / d.mtf10GaussOf(D::Green) - 1;
            const QString seen = QString("channel %1: PSF sigma %2 %, Gaussian MTF10 %3 % against G; notes: %4")
                                     .arg(c)
                                     .arg(100 * sigmaShare, 0, 'f', 1)
                                     .arg(100 * mtf10Share, 0, 'f', 1)
                                     .arg(notes.briefs());
            if (std::abs(sigmaShare) <= 0.03 && std::abs(mtf10Share) <= 0.03)
                continue;
            // Said, and in the direction the numbers take.
            bool saidLow = false;
            for (const MeasurementNote &note : notes.all()) {
                saidLow = saidLow
                    || (note.kind == MeasurementNote::Kind::LateralColour && note.channels[std::size_t(c)]
                        && note.effect == MeasurementNote::Effect::ReadsLow);
            }
            QVERIFY2(saidLow, qPrintable(seen));
            QVERIFY2(mtf10Share < 0 || !D::isMeasured(d.mtf10GaussOf(c)), qPrintable(seen));
        }
    }

    // A channel softer than green under noise reads its lateral shift too
    // loosely to be measured around its own centre. The note still gives the
    // shift its rings read, not none: a reader checks it against the lens.
    void lateralNoteGivesTheShiftRead_data()
    {
        QTest::addColumn<double>("magnification");
        QTest::addColumn<double>("noise");
        QTest::addColumn<double>("redSigma");
        QTest::newRow("1 %, R soft") << 1.01 << 1000.0 << 2.5;
        QTest::newRow("2 %, R soft") << 1.02 << 2000.0 << 3.0;
        QTest::newRow("0.6 %, R soft, heavy noise") << 1.006 << 3000.0 << 2.0;
    }

    void lateralNoteGivesTheShiftRead()
    {
        QFETCH(double, magnification);
        QFETCH(double, noise);
        QFETCH(double, redSigma);
        CameraChart chart = offAxisStar(magnification, noise);
        chart.lens.psf[D::Red] = KalvorTest::ChartPsf::gaussian(redSigma);
        SiemensStarAnalyzer analyzer;
        loadStar(analyzer, chart);
        MeasureOptions options;
        options.ringCount = 42;
        const cv::Point2d centre = chart.trueCenter(D::Green);
        analyzer.measureAt(QPointF(centre.x, centre.y), options);
        const MeasurementNote *lateral = nullptr;
        for (const MeasurementNote &note : analyzer.notes.all()) {
            if (note.kind == MeasurementNote::Kind::LateralColour)
                lateral = &note;
        }
        QVERIFY2(lateral, qPrintable(analyzer.notes.briefs()));
        int told = 0;
        for (const int c : {D::Red, D::Blue}) {
            if (!lateral->channels[std::size_t(c)])
                continue;
            ++told;
            const QRegularExpression said(QStringLiteral("%1 (-?[0-9.]+), (-?[0-9.]+) px").arg(QChar("RGB"[c])));
            const QRegularExpressionMatch match = said.match(lateral->details);
            QVERIFY2(match.hasMatch(), qPrintable(lateral->details));
            const cv::Point2d truth = chart.trueCenter(c) - centre;
            const double miss =
                std::hypot(match.captured(1).toDouble() - truth.x, match.captured(2).toDouble() - truth.y);
            // Unconfirmed, the reading is loose; it must still show the
            // shift's way and size.
            QVERIFY2(miss <= 0.5 * std::hypot(truth.x, truth.y),
                     qPrintable(QString("true shift %1, %2 px: %3")
                                    .arg(truth.x, 0, 'f', 2)
                                    .arg(truth.y, 0, 'f', 2)
                                    .arg(lateral->details)));
        }
        QVERIFY2(told > 0, qPrintable(lateral->details));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestCentreOffset)
#include "tst_centreoffset.moc"
