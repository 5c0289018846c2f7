#include "framework/widgets/ExtendedHistogramWidget.h"
#include "framework/widgets/SimpleBarWidget.h"

#include "modules/geoImage/QuorImage.h"

#include "support/TestMain.h"

#include <QDir>
#include <QSignalSpy>

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace {

// 256 bins with `total` samples, `low` of them in bins 0 .. 2 and `high` in
// bins 253 .. 255 (round(256 · 1 %) = 3 bins at each end), the rest in the
// middle.
Histogram clippedHistogram(quint64 total, quint64 low, quint64 high)
{
    QList<quint64> bins(256, 0);
    bins[0] = low / 2;
    bins[2] = low - low / 2;
    bins[255] = high;
    bins[128] = total - low - high;
    return Histogram(bins, -0.5, 255.5);
}

QList<QColor> colours(const QList<SimpleBarWidget *> &bars)
{
    QList<QColor> list;
    for (const SimpleBarWidget *bar : bars)
        list << bar->color();
    return list;
}

QList<double> values(const QList<SimpleBarWidget *> &bars)
{
    QList<double> list;
    for (const SimpleBarWidget *bar : bars)
        list << bar->value();
    return list;
}

} // namespace

class TestExtendedHistogramWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("KalvorTest");
        QCoreApplication::setApplicationName("extendedhistogramwidget");
    }

    void clippingShares_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("5 % and 2 %") << clippedHistogram(1000, 50, 20) << 0.05 << 0.02;
        QTest::newRow("nothing clipped") << clippedHistogram(1000, 0, 0) << 0.0 << 0.0;
        // 65536 bins: round(655.36) = 655 bins at each end, values 0 .. 654
        // and 64881 .. 65535.
        QList<quint64> wide(65536, 0);
        wide[654] = 30;
        wide[655] = 1000;
        wide[64880] = 1000;
        wide[64881] = 970;
        QTest::newRow("65536 bins") << Histogram(wide, -0.5, 65535.5) << 0.01 << 0.323333333333333;
        // Fewer than 50 bins: round(n · 1 %) = 0 bins.
        QTest::newRow("49 bins") << Histogram(QList<quint64>(49, 7), -0.5, 48.5) << 0.0 << 0.0;
        QTest::newRow("50 bins: one at each end") << Histogram(QList<quint64>(50, 7), -0.5, 49.5) << 0.02 << 0.02;
        QTest::newRow("all zero") << Histogram(QList<quint64>(256, 0), -0.5, 255.5) << 0.0 << 0.0;
        QTest::newRow("no bins") << Histogram() << 0.0 << 0.0;
    }

    void clippingShares()
    {
        QFETCH(Histogram, histogram);
        QFETCH(double, low);
        QFETCH(double, high);
        const ExtendedHistogramWidget::ClippingShares shares = ExtendedHistogramWidget::clippingShares(histogram);
        QCOMPARE_LE(std::abs(shares.low - low), 1e-12);
        QCOMPARE_LE(std::abs(shares.high - high), 1e-12);

        ExtendedHistogramWidget widget(2);
        widget.setHistogram(QList<Histogram>{histogram});
        QCOMPARE_LE(std::abs(widget.leftBars()[0]->value() - low), 1e-12);
        QCOMPARE_LE(std::abs(widget.rightBars()[0]->value() - high), 1e-12);
    }

    // Shares of whole images as the main window hands them over, told the
    // depth the file declares: the bands lie at the ends of the data's range,
    // so that a 12-bit image stored in 16-bit words counts its pixels at 0 and
    // 4095, and only those, and a dim 16-bit image none at its brightest.
    void clippingOfImages_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("bins");
        QTest::addColumn<int>("first"); // the ramp, ten pixels of each value
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("black"); // pixels at 0
        QTest::addColumn<int>("white"); // pixels at the top of the data's range
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // 12 bit: 100 ... 4000, 3901 values; 16 bit: 1000 ... 60000, 59001 values.
        QTest::newRow("12-bit ramp") << 12 << 65536 << 100 << 4000 << 0 << 0 << 0.0 << 0.0;
        QTest::newRow("12-bit clipped") << 12 << 65536 << 100 << 4000 << 500 << 200 << 500.0 / 39710 << 200.0 / 39710;
        QTest::newRow("16-bit clipped") << 16 << 65536 << 1000 << 60000 << 300 << 150 << 300.0 / 590460
                                        << 150.0 / 590460;
        QTest::newRow("16-bit clipped, 256 bins")
            << 16 << 256 << 1000 << 60000 << 300 << 150 << 300.0 / 590460 << 150.0 / 590460;
        // 256 bins of 256 values each cannot resolve 1 % of a 12-bit range.
        QTest::newRow("12-bit clipped, 256 bins") << 12 << 256 << 100 << 4000 << 500 << 200 << 0.0 << 0.0;
        // 16-bit data up to 254, which values alone would take for 8-bit data
        // clipping at 253 and 254: nothing lies near their white, and all of
        // them lie in the lowest 1 % (0 ... 654) of their range.
        QTest::newRow("16-bit under-exposed") << 16 << 65536 << 10 << 254 << 0 << 0 << 1.0 << 0.0;
    }

    void clippingOfImages()
    {
        QFETCH(int, bits);
        QFETCH(int, bins);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, black);
        QFETCH(int, white);
        QFETCH(double, low);
        QFETCH(double, high);
        const int top = (1 << bits) - 1;
        std::vector<quint16> values;
        for (int repeat = 0; repeat < 10; ++repeat)
            for (int v = first; v <= last; ++v)
                values.push_back(quint16(v));
        values.insert(values.end(), black, 0);
        values.insert(values.end(), white, quint16(top));
        cv::Mat grey(1, int(values.size()), CV_16UC1, values.data());
        cv::Mat rgb;
        cv::merge(std::vector<cv::Mat>{grey, grey, grey}, rgb);
        const QList<Histogram> histograms = QuorImage(rgb, QuorImage::RGB).histograms(bins, 1);
        QCOMPARE(histograms.size(), 3);

        ExtendedHistogramWidget widget(2);
        widget.resize(600, 150);
        widget.setFullScale(top);
        widget.setHistogram(histograms);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE_LE(std::abs(widget.leftBars()[c]->value() - low), 1e-12);
            QCOMPARE_LE(std::abs(widget.rightBars()[c]->value() - high), 1e-12);
        }
        // What the bars draw: nothing red at the bottom of an empty bar.
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.grab().save(
            QDir::current().filePath(QString("clipping_%1.png").arg(QTest::currentDataTag()).remove(' ')));
        const QImage bar = widget.rightBars()[0]->grab().toImage();
        const bool red = bar.pixelColor(20, bar.height() - 1) == QColor(Qt::red);
        QCOMPARE(red, high > 0);
    }

    // Told no depth, the bars take the histogram's own range: the values an
    // image holds never make it deeper or shallower.
    void fullScaleNotGuessed()
    {
        QList<quint64> bins(65536, 0);
        bins[10] = 60;
        bins[254] = 40; // the brightest value: 254 of 65535
        const Histogram histogram(bins, -0.5, 65535.5);
        const ExtendedHistogramWidget::ClippingShares shares = ExtendedHistogramWidget::clippingShares(histogram);
        QCOMPARE(shares.high, 0.0);
        QCOMPARE(shares.low, 1.0);
        ExtendedHistogramWidget widget(2);
        QCOMPARE(widget.fullScale(), 0.0);
        widget.setFullScale(std::nan(""));
        QCOMPARE(widget.fullScale(), 0.0);
    }

    void barLabels_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("filled"); // share of the height, the fourth root
        QTest::newRow("5 %") << 0.05 << "5%" << 0.472871;
        QTest::newRow("2 %") << 0.02 << "2.0%" << 0.376060;
        QTest::newRow("0.4 %") << 0.004 << "0.40%" << 0.251487;
        QTest::newRow("3 %") << 0.03 << "3.0%" << 0.416179;
        QTest::newRow("25 %, inside") << 0.25 << "25%" << 0.707107;
        QTest::newRow("0.01 %") << 0.0001 << "0.01%" << 0.1;
        QTest::newRow("nothing") << 0.0 << "0.00%" << 0.0;
        QTest::newRow("all") << 1.0 << "100%" << 1.0;
        QTest::newRow("not a number") << std::nan("") << "0.00%" << 0.0;
    }

    void barLabels()
    {
        QFETCH(double, share);
        QFETCH(QString, label);
        QFETCH(double, filled);
        const int height = 200;
        SimpleBarWidget bar(Qt::red);
        bar.setOrientation(Qt::Vertical);
        bar.resize(40, height);
        bar.setValue(share);
        QCOMPARE(bar.labelText(), label);

        const QImage image = bar.grab().toImage();
        const int length = int(height * filled);
        QCOMPARE_LE(std::abs(length - int(height * std::sqrt(std::sqrt(bar.share())))), 1);
        if (length > 0) {
            QCOMPARE(image.pixelColor(0, height - 1), QColor(Qt::red));
            QCOMPARE(image.pixelColor(0, height - length + 1), QColor(Qt::red));
        }
        if (length < height - 1)
            QCOMPARE(image.pixelColor(0, height - length - 2), QColor(Qt::white));
        image.save(QDir::current().filePath(QString("bar_%1.png").arg(QString(QTest::currentDataTag()).remove(' '))));
    }

    void barModes()
    {
        ExtendedHistogramWidget widget(2);
        widget.resize(600, 150);
        QCOMPARE(widget.leftBars().size(), 3);
        QCOMPARE(colours(widget.leftBars()), (QList<QColor>{Qt::red, Qt::green, Qt::blue}));
        QCOMPARE(colours(widget.rightBars()), (QList<QColor>{Qt::red, Qt::green, Qt::blue}));

        widget.setHistogram(clippedHistogram(1000, 50, 20));
        QCOMPARE(widget.leftBars().size(), 1);
        QCOMPARE(colours(widget.leftBars()), QList<QColor>{Qt::red});
        QCOMPARE(values(widget.leftBars()), QList<double>{0.05});
        QCOMPARE(values(widget.rightBars()), QList<double>{0.02});

        const QList<Histogram> three{clippedHistogram(1000, 10, 0), clippedHistogram(1000, 20, 0),
                                     clippedHistogram(1000, 30, 40)};
        widget.setHistogram(three);
        const QList<SimpleBarWidget *> left = widget.leftBars();
        QCOMPARE(colours(left), (QList<QColor>{Qt::red, Qt::green, Qt::blue}));
        QCOMPARE(values(left), (QList<double>{0.01, 0.02, 0.03}));
        QCOMPARE(values(widget.rightBars()), (QList<double>{0.0, 0.0, 0.04}));

        // The histogram between the bars, which stay 40 pixels wide.
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(left[0]->geometry(), QRect(0, 0, 40, 150));
        QCOMPARE(left[2]->geometry(), QRect(80, 0, 40, 150));
        QCOMPARE(widget.histogramWidget()->geometry(), QRect(120, 0, 360, 150));
        QCOMPARE(widget.rightBars()[2]->geometry(), QRect(560, 0, 40, 150));

        // The same form again keeps the bars; one histogram sets one pair.
        widget.setHistogram(QList<Histogram>{clippedHistogram(1000, 70, 80)});
        QCOMPARE(widget.leftBars(), left);
        QCOMPARE(values(widget.leftBars()), (QList<double>{0.07, 0.02, 0.03}));
        QCOMPARE(values(widget.rightBars()), (QList<double>{0.08, 0.0, 0.04}));

        // A fourth channel has no bars; the first three still get theirs.
        widget.setHistogram(three + QList<Histogram>{clippedHistogram(1000, 500, 500)});
        QCOMPARE(widget.leftBars().size(), 3);
        QCOMPARE(values(widget.leftBars()), (QList<double>{0.01, 0.02, 0.03}));

        widget.setEnabled(false);
        QCOMPARE(colours(widget.leftBars()), QList<QColor>(3, QColor(120, 120, 120)));
        QVERIFY(!widget.histogramWidget()->isEnabled());
        widget.setEnabled(true);
        QCOMPARE(colours(widget.rightBars()), (QList<QColor>{Qt::red, Qt::green, Qt::blue}));
        QVERIFY(widget.rightBars()[1]->isEnabled());
    }

    void modeZeroShowsTheHistogram()
    {
        ExtendedHistogramWidget widget(0);
        widget.resize(300, 100);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(widget.leftBars().isEmpty());
        QCOMPARE(widget.histogramWidget()->parentWidget(), &widget);
        QCOMPARE(widget.histogramWidget()->geometry(), QRect(0, 0, 300, 100));
    }

    void signalsPassOn()
    {
        ExtendedHistogramWidget widget(2);
        widget.resize(496, 100); // the inner histogram gets 256 pixels
        widget.setInteractive(true);
        widget.setTracking(true);
        widget.setHistogram(QList<Histogram>{Histogram(QList<quint64>(256, 5), -0.5, 255.5)});
        widget.resetVisibleArea();
        widget.setBounds(20, 230);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        QStringList events;
        QList<HistogramSettings> published;
        connect(&widget, &ExtendedHistogramWidget::settingsChanged, [&](const HistogramSettings &s) {
            events << "settingsChanged";
            published << s;
        });
        connect(&widget, &ExtendedHistogramWidget::userIsInteracting, [&](bool on) { events << (on ? "on" : "off"); });
        QSignalSpy never(&widget, &ExtendedHistogramWidget::boundsChanged);

        HistogramWidget *inner = widget.histogramWidget();
        QCOMPARE(inner->width(), 256);
        QTest::mousePress(inner, Qt::LeftButton, {}, QPoint(230, 50));
        QVERIFY(widget.isInteracting());
        QTest::mouseMove(inner, QPoint(150, 50));
        QTest::mouseRelease(inner, Qt::LeftButton, {}, QPoint(150, 50));
        QCOMPARE(events, (QStringList{"on", "settingsChanged", "off"}));
        QCOMPARE(published[0], widget.settings());
        QCOMPARE(widget.settings().channelRanges[0].max, 150.0);
        QCOMPARE(never.count(), 0);

        // The forwarding slots reach the inner widget.
        widget.resetGamma();
        QCOMPARE(widget.gamma(), 1.0);
        widget.setAutoAdjustEnabled(true);
        widget.setAutoAdjust(true);
        QVERIFY(widget.getAutoAdjust());
        QVERIFY(inner->getAutoAdjust());
        double min = 0;
        double max = 0;
        widget.getBounds(min, max);
        // 0.5 % of the 1270 counted samples (5 on each value 1 .. 254) rounds
        // to the 6th, at 2; the bound is the value below. 99.5 % rounds to the
        // 1264th, at 253.
        QCOMPARE(min, 1.0);
        QCOMPARE(max, 253.0);
        widget.resetBounds();
        widget.getBounds(min, max);
        QCOMPARE(max, 255.0);
    }

    void screenshot()
    {
        // Three channels of a 16-bit picture with a share of clipped blacks
        // and whites, as the main window's dock shows it.
        cv::Mat image(200, 300, CV_16UC3);
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                const double t = double(x) / (image.cols - 1);
                image.at<cv::Vec3w>(y, x) = cv::Vec3w(quint16(std::clamp(70000.0 * t - 2000, 0.0, 65535.0)),
                                                      quint16(20000 + 20000 * std::sin(0.05 * (x + y))),
                                                      quint16(std::clamp(65535 * (1 - t) * (1 - t), 0.0, 65535.0)));
            }
        }
        const QList<Histogram> histograms = QuorImage(image, QuorImage::RGB).histograms(256, 1);
        QCOMPARE(histograms.size(), 3);

        ExtendedHistogramWidget widget(2);
        widget.setInteractive(true);
        widget.setTracking(true);
        widget.setAutoAdjustEnabled(true);
        widget.resize(640, 160);
        widget.resetVisibleArea();
        widget.resetBounds();
        widget.resetGamma();
        widget.setHistogram(histograms);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const QImage shot = widget.grab().toImage();
        QVERIFY(shot.save(QDir::current().filePath("extended_histogram.png")));

        // Clipped shares counted by hand from the ramps over the 300 columns
        // (bins of 256 values: the lowest three end at 767, the highest three
        // start at 64768). Red 70000 t - 2000: columns 0 .. 11 low, 286 .. 299
        // high. Blue 65535 (1 - t)^2: columns 267 .. 299 low, 0 .. 1 high.
        // Green never exceeds 40000.
        QCOMPARE_LE(std::abs(widget.leftBars().at(0)->value() - 12.0 / 300), 1e-9);
        QCOMPARE_LE(std::abs(widget.rightBars().at(0)->value() - 14.0 / 300), 1e-9);
        QCOMPARE_LE(std::abs(widget.leftBars().at(2)->value() - 33.0 / 300), 1e-9);
        QCOMPARE_LE(std::abs(widget.rightBars().at(2)->value() - 2.0 / 300), 1e-9);
        QCOMPARE(widget.rightBars().at(1)->value(), 0.0);
        // Each bar is drawn in its channel's colour from the bottom up, on white.
        const auto barPixel = [&](const QImage &image, const SimpleBarWidget *bar, int y) {
            return image.pixelColor(bar->mapTo(&widget, QPoint(1, y)));
        };
        for (const QList<SimpleBarWidget *> &bars : {widget.leftBars(), widget.rightBars()}) {
            for (const SimpleBarWidget *bar : bars) {
                if (bar->value() == 0)
                    continue;
                QCOMPARE(barPixel(shot, bar, bar->height() - 1), bar->color());
                QCOMPARE(barPixel(shot, bar, 1), QColor(Qt::white));
            }
        }
        // Gamma 1 with the bounds at both ends: the black gamma line halves the
        // histogram, above the curves as well; the frame is black too.
        const HistogramWidget *inner = widget.histogramWidget();
        QList<int> blackColumns;
        for (int x = 1; x < inner->width() - 1; ++x) {
            if (shot.pixelColor(inner->mapTo(&widget, QPoint(x, 5))) == QColor(Qt::black))
                blackColumns.append(x);
        }
        QCOMPARE(blackColumns.size(), 1);
        QCOMPARE_LE(std::abs(blackColumns.first() - inner->width() / 2), 1);

        widget.setEnabled(false);
        const QImage disabled = widget.grab().toImage();
        QVERIFY(disabled.save(QDir::current().filePath("extended_histogram_disabled.png")));
        const SimpleBarWidget *red = widget.leftBars().at(0);
        QCOMPARE(barPixel(disabled, red, red->height() - 1), QColor(120, 120, 120));
        QCOMPARE(barPixel(disabled, red, 1), QColor(Qt::lightGray));
        QVERIFY(disabled.pixelColor(inner->mapTo(&widget, QPoint(blackColumns.first(), 5))) != QColor(Qt::black));
    }
};

KALVOR_TEST_MAIN(TestExtendedHistogramWidget)
#include "tst_extendedhistogramwidget.moc"
