#include "support/TestMain.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace {

#ifndef DEMO_STAR_PROGRAM
#error "the build names the demo star generator (bench/CMakeLists.txt)"
#endif

QString generatorPath()
{
    return QStringLiteral(DEMO_STAR_PROGRAM);
}

} // namespace

// The demo image of scripts/run: a 16-bit RGB star whose blur per channel is
// known, checked against the optics of a Gaussian blur rather than the generator.
class TestDemoStar : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    cv::Mat rgb;
    QMap<QString, double> printed;

private Q_SLOTS:
    void initTestCase()
    {
        QProcess process;
        const QString path = dir.filePath("cache/Kalvor/demo-star.tif");
        process.start(generatorPath(), {path});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split('=');
            if (parts.size() == 2)
                printed[parts[0]] = parts[1].toDouble();
        }
        const cv::Mat bgr = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(bgr.type(), CV_16UC3);
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    }

    void sizeAndLevels()
    {
        QCOMPARE(rgb.cols, 900);
        QCOMPARE(rgb.rows, 700);
        // Beyond the star a flat mid grey; its sectors reach the black and white levels.
        QCOMPARE(rgb.at<cv::Vec3w>(5, 5), cv::Vec3w(30000, 30000, 30000));
        double lowest = 65535;
        double highest = 0;
        for (int a = 0; a < 360; ++a) {
            const double angle = a * std::numbers::pi / 180;
            const cv::Vec3w p =
                rgb.at<cv::Vec3w>(int(350.6 + 200 * std::sin(angle)), int(450.3 + 200 * std::cos(angle)));
            lowest = std::min<double>(lowest, p[1]);
            highest = std::max<double>(highest, p[1]);
        }
        QCOMPARE_LE(std::abs(lowest - 4000), 20.0);
        QCOMPARE_LE(std::abs(highest - 56000), 20.0);
    }

    // At radius r the 36-cycle square wave has the frequency 36 / (pi r) lines
    // per pixel; under a Gaussian of sigma s its fundamental keeps
    // exp(-pi^2 s^2 f^2 / 2) of its 4 / pi amplitude, and at r = 30 the third
    // harmonic is gone (below 1e-4), so the ring's modulation is that product.
    void modulationFollowsTheBlur_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("sigma");
        QTest::newRow("R") << 0 << 1.2;
        QTest::newRow("G") << 1 << 1.5;
        QTest::newRow("B") << 2 << 1.8;
    }

    void modulationFollowsTheBlur()
    {
        QFETCH(int, channel);
        QFETCH(double, sigma);
        const double cx = printed.value("center_x");
        const double cy = printed.value("center_y");
        QCOMPARE_LE(std::abs(cx - 450.3), 1e-9);
        const double names[3] = {printed.value("sigma_r"), printed.value("sigma_g"), printed.value("sigma_b")};
        QCOMPARE(names[channel], sigma);

        const double r = 30;
        double lowest = 65535;
        double highest = 0;
        for (int y = int(cy - r - 2); y <= int(cy + r + 2); ++y) {
            for (int x = int(cx - r - 2); x <= int(cx + r + 2); ++x) {
                if (std::abs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r) > 0.25)
                    continue;
                const double v = rgb.at<cv::Vec3w>(y, x)[channel];
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
        }
        const double modulation = (highest - lowest) / (highest + lowest);
        const double f = 36 / (std::numbers::pi * r);
        const double levels = (56000.0 - 4000.0) / (56000.0 + 4000.0);
        const double expected =
            levels * 4 / std::numbers::pi * std::exp(-std::pow(std::numbers::pi * sigma * f, 2) / 2);
        QCOMPARE_LE(std::abs(modulation - expected), 0.02);
        // And the printed MTF10 is where that Gaussian MTF falls to 0.1.
        const double mtf10 = printed.value(QString("mtf10_") + "rgb"[channel]);
        QCOMPARE_LE(std::abs(std::exp(-std::pow(std::numbers::pi * sigma * mtf10, 2) / 2) - 0.1), 1e-3);
    }
};

KALVOR_TEST_MAIN(TestDemoStar)
#include "tst_demostar.moc"
