#include "engine/NoStarScenes.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#ifndef MEASURE_STAR_PROGRAM
#error "the build names the measuring tool (bench/CMakeLists.txt)"
#endif

using KalvorTest::SyntheticStar;

namespace {

struct Run
{
    int exitCode = -1;
    QStringList out; // standard output, line by line
    QStringList err; // standard error, line by line
};

Run measureStar(const QString &path, const QPointF &center)
{
    QProcess tool;
    tool.start(QStringLiteral(MEASURE_STAR_PROGRAM),
               {path, "--center", QString("%1,%2").arg(center.x()).arg(center.y()), "--repeat", "3"});
    Run run;
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.out = QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromLocal8Bit(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// 16-bit RGB as the tool reads it from a TIFF.
bool writeRgb(const QString &path, const cv::Mat &rgb)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return cv::imwrite(path.toStdString(), bgr);
}

} // namespace

// The development tool measures as the window does: where there is no star,
// or the point is not its centre, it prints the status, no numbers, and
// exits with 1; it prints no MTF10 above the Nyquist frequency; and it logs
// each warning of the measurement once, however often it repeats it to
// time it.
class TestMeasureStar : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void nothingMeasuredWithoutAStar_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<QString>("status");
        QTest::newRow("uniform noise") << "noise" << QPointF(150.3, 149.6) << "NoStarCycles";
        QTest::newRow("a checkerboard square") << "checkerboard" << QPointF(220, 220) << "NoStarCycles";
        QTest::newRow("a photographed scene") << "photo" << QPointF(300.6, 250.1) << "NoStarCycles";
        const SyntheticStar big = NoStarScenes::bigStar();
        QTest::newRow("200 pixels off a star's centre")
            << "big" << QPointF(big.centerX + 200, big.centerY) << "OffCentre";
    }

    void nothingMeasuredWithoutAStar()
    {
        QFETCH(QString, picture);
        QFETCH(QPointF, center);
        QFETCH(QString, status);
        cv::Mat rgb;
        if (picture == "noise")
            rgb = NoStarScenes::uniformNoise(300, 300, 1);
        else if (picture == "checkerboard")
            rgb = NoStarScenes::checkerboard(400, 400, 40, 400);
        else if (picture == "photo")
            rgb = NoStarScenes::photoLike(600, 500, 9);
        else
            NoStarScenes::bigStar().renderIntegrated().convertTo(rgb, CV_16U);
        const QString path = dir.filePath(picture + ".tif");
        QVERIFY(writeRgb(path, rgb));

        const Run run = measureStar(path, center);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out.filter(QRegularExpression("^status=")), QStringList{"status=" + status});
        QCOMPARE(run.out.filter(QRegularExpression("^mtf|^psf")), QStringList());
    }

    // A star sharper than the pixels: its MTF10, 0.683 / 0.3 = 2.3 lines per
    // pixel, lies beyond the Nyquist frequency of 1, where the rings alias.
    void noMtf10AboveNyquist()
    {
        const QString path = dir.filePath("sharp.tif");
        QVERIFY(writeRgb(path, NoStarScenes::starFillingItsFrame(0.3).render()));
        const Run run = measureStar(path, QPointF(110.3, 109.6));
        QCOMPARE(run.exitCode, 0);
        const QStringList mtf10 = run.out.filter(QRegularExpression("^mtf10"));
        QCOMPARE(mtf10.size(), 9);
        for (const QString &line : mtf10) {
            const double value = line.section('=', 1).toDouble();
            QVERIFY2(value == -1 || value <= 1, qPrintable(line));
        }
    }

    // A star measured with rings that do not reach the blur's plateau warns
    // of it: once, as the one measurement printed, not once per repetition.
    void warnsOnce()
    {
        const QString path = dir.filePath("blurred.tif");
        QVERIFY(writeRgb(path, NoStarScenes::starFillingItsFrame(1.5).render()));
        const Run run = measureStar(path, QPointF(110.3, 109.6));
        QCOMPARE(run.exitCode, 0);
        const QStringList warnings = run.err.filter(QRegularExpression("^WARNING"));
        QCOMPARE(warnings.filter("no plateau").size(), 1);
        QCOMPARE(QSet<QString>(warnings.cbegin(), warnings.cend()).size(), warnings.size());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestMeasureStar)
#include "tst_measurestar.moc"
