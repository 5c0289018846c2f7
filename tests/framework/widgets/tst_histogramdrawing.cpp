#include "framework/widgets/HistogramWidget.h"

#include "support/TestMain.h"

#include <QDir>

#include <cmath>

namespace {

constexpr int W = 400;
constexpr int H = 100;

// Opaque colour of `over` with the given alpha painted on `under`.
QColor blend(const QColor &under, const QColor &over, int alpha)
{
    const auto channel = [&](int u, int o) { return int(std::lround((u * (255 - alpha) + o * alpha) / 255.0)); };
    return QColor(channel(under.red(), over.red()), channel(under.green(), over.green()),
                  channel(under.blue(), over.blue()));
}

int colourDistance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// A block of 50 counts in each bin 100 .. 199 of 400 one-unit bins: the ten
// times the mean count (100 · 50 / 400 · 10 = 125) spans the height, so the
// block is 100 · 50 / 125 = 40 pixels high and its top edge lies in row
// round(99 - 40 - 0.5) = 59; its bins stand at columns 100 .. 199.
Histogram blockHistogram(int first = 100, int last = 199)
{
    QList<quint64> bins(W, 0);
    for (int i = first; i <= last; ++i)
        bins[i] = 50;
    return Histogram(bins, -0.5, W - 0.5);
}

void prepare(HistogramWidget &widget, const QList<Histogram> &histograms, double min, double max, double gamma)
{
    widget.resize(W, H);
    widget.setHistogram(histograms);
    widget.resetVisibleArea(); // pixel x shows value x
    widget.setBounds(min, max);
    widget.setGamma(gamma);
}

QImage picture(HistogramWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage();
    image.save(QDir::current().filePath(name + ".png"));
    return image;
}

} // namespace

class TestHistogramDrawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("KalvorTest");
        QCoreApplication::setApplicationName("histogramdrawing");
    }

    void curveAndLines()
    {
        HistogramWidget widget;
        prepare(widget, {blockHistogram()}, 50, 300, 1.0);
        const QImage image = picture(widget, "histogram_block");
        const QColor background = widget.palette().color(QPalette::Active, QPalette::Window);
        const QColor blue(Qt::blue);

        // A lone histogram is drawn in blue: outline opaque, inside alpha 150.
        QCOMPARE(image.pixelColor(150, 59), blue);
        QCOMPARE_LE(colourDistance(image.pixelColor(150, 80), blend(background, blue, 150)), 2);
        QCOMPARE_LE(colourDistance(image.pixelColor(120, 60), blend(background, blue, 150)), 2);
        QCOMPARE(image.pixelColor(150, 57), background);
        QCOMPARE(image.pixelColor(250, 80), background);
        QCOMPARE(image.pixelColor(250, 98), background);

        // Bound lines of channel 0 in red at the bounds' columns, the gamma
        // line (gamma 1) in black halfway between them, a black frame.
        QCOMPARE(image.pixelColor(50, 30), QColor(Qt::red));
        QCOMPARE(image.pixelColor(300, 30), QColor(Qt::red));
        QCOMPARE(image.pixelColor(175, 30), QColor(Qt::black));
        QCOMPARE(image.pixelColor(0, 30), QColor(Qt::black));
        QCOMPARE(image.pixelColor(W - 1, 30), QColor(Qt::black));
        QCOMPARE(image.pixelColor(250, 0), QColor(Qt::black));
        QCOMPARE(image.pixelColor(250, H - 1), QColor(Qt::black));
    }

    void gammaLine_data()
    {
        QTest::addColumn<double>("gamma");
        QTest::addColumn<int>("column");
        // Bounds at columns 50 and 300: 175 - ln(gamma) · 125, truncated and
        // kept between the bound lines.
        QTest::newRow("1") << 1.0 << 175;
        QTest::newRow("2") << 2.0 << int(175 - std::log(2.0) * 125);
        QTest::newRow("0.5") << 0.5 << int(175 + std::log(2.0) * 125);
        QTest::newRow("e") << std::exp(1.0) << 50;
        QTest::newRow("1/e") << std::exp(-1.0) << 300;
        QTest::newRow("100, held at the minimum") << 100.0 << 50;
        QTest::newRow("0.01, held at the maximum") << 0.01 << 300;
    }

    void gammaLine()
    {
        QFETCH(double, gamma);
        QFETCH(int, column);
        HistogramWidget widget;
        prepare(widget, {blockHistogram()}, 50, 300, gamma);
        const QImage image = widget.grab().toImage();
        QCOMPARE(image.pixelColor(column, 30), QColor(Qt::black));
        QCOMPARE(image.pixelColor(column + 2, 30), widget.palette().color(QPalette::Window));
        QCOMPARE(image.pixelColor(column - 2, 30), widget.palette().color(QPalette::Window));

        // Without the gamma line only the bound lines remain.
        widget.setGammaEnabled(false);
        const QImage plain = widget.grab().toImage();
        if (column != 50 && column != 300)
            QCOMPARE(plain.pixelColor(column, 30), widget.palette().color(QPalette::Window));
    }

    void disabledVeil()
    {
        HistogramWidget widget;
        prepare(widget, {blockHistogram()}, 50, 300, 1.0);
        widget.setEnabled(false);
        const QImage image = picture(widget, "histogram_disabled");
        const QColor background = widget.palette().color(QPalette::Disabled, QPalette::Window);
        const QColor veil(200, 200, 200);

        QCOMPARE_LE(colourDistance(image.pixelColor(250, 50), blend(background, veil, 100)), 2);
        // The lone curve in grey 100, bound lines of channel 0 in grey 120,
        // frame and gamma line gray, all under the veil.
        const QColor inside = blend(blend(background, QColor(100, 100, 100), 150), veil, 100);
        QCOMPARE_LE(colourDistance(image.pixelColor(150, 80), inside), 2);
        QCOMPARE_LE(colourDistance(image.pixelColor(150, 59), blend(QColor(100, 100, 100), veil, 100)), 2);
        QCOMPARE_LE(colourDistance(image.pixelColor(50, 30), blend(QColor(120, 120, 120), veil, 100)), 2);
        QCOMPARE_LE(colourDistance(image.pixelColor(175, 30), blend(QColor(Qt::gray), veil, 100)), 2);
        QCOMPARE_LE(colourDistance(image.pixelColor(0, 30), blend(QColor(Qt::gray), veil, 100)), 2);

        widget.setEnabled(true);
        QCOMPARE(widget.grab().toImage().pixelColor(150, 59), QColor(Qt::blue));
    }

    void channelColours()
    {
        // Three channels in separate blocks: red, green and blue curves; the
        // current channel's bound lines take its colour, also a fourth one.
        QList<Histogram> four{blockHistogram(20, 99), blockHistogram(120, 199), blockHistogram(220, 299),
                              blockHistogram(320, 379)};
        HistogramWidget widget;
        prepare(widget, four.mid(0, 3), 10, 390, 1.0);
        const QColor background = widget.palette().color(QPalette::Window);
        const QImage image = picture(widget, "histogram_channels");
        QCOMPARE_LE(colourDistance(image.pixelColor(60, 90), blend(background, Qt::red, 150)), 2);
        QCOMPARE_LE(colourDistance(image.pixelColor(160, 90), blend(background, Qt::green, 150)), 2);
        QCOMPARE_LE(colourDistance(image.pixelColor(260, 90), blend(background, Qt::blue, 150)), 2);

        widget.setHistogram(four);
        widget.setAdjustIndiviualChannels(true);
        QCOMPARE(widget.settings().channelRanges.size(), 4);
        const QList<QColor> lineColours{Qt::red, Qt::green, Qt::blue, Qt::magenta, Qt::red};
        for (const QColor &expected : lineColours) {
            QCOMPARE(widget.grab().toImage().pixelColor(10, 5), expected);
            QWheelEvent up(QPointF(50, 50), widget.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&widget, &up);
        }
        // The fourth histogram takes the third one's colour.
        QCOMPARE_LE(colourDistance(widget.grab().toImage().pixelColor(350, 95), blend(background, Qt::blue, 150)), 2);
    }

    void binReduction()
    {
        // 1000 bins alternating 0 and 20 into 300 pixels: 1000 >= 600 halves
        // them once to 500 bins of 10 each (500 < 600 stops). The curve is
        // then flat: 10 · 100 · 500 / (499 · 10) / 10 = 10.02 pixels high, its
        // top edge in row round(99 - 10.02 - 0.5) = 88. Unreduced it would
        // zigzag up to row 79.
        QList<quint64> bins(1000, 0);
        for (int i = 1; i < 1000; i += 2)
            bins[i] = 20;
        QImage image(300, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        HistogramWidget widget;
        widget.drawHistogram(image, {Histogram(bins, -0.5, 999.5)}, {-0.5, 999.5});
        image.save(QDir::current().filePath("histogram_reduced.png"));
        for (int x : {30, 150, 270}) {
            QCOMPARE(image.pixelColor(x, 87), QColor(Qt::white));
            QCOMPARE(image.pixelColor(x, 88), QColor(Qt::blue));
            QCOMPARE_LE(colourDistance(image.pixelColor(x, 95), blend(Qt::white, Qt::blue, 150)), 2);
        }
        for (int y = 60; y < 87; ++y)
            QCOMPARE(image.pixelColor(150, y), QColor(Qt::white));
    }

    void nothingToDraw_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("only the first bin counted")
            << Histogram(QList<quint64>{1000, 0, 0, 0}, -0.5, 3.5) << -0.5 << 3.5;
        QTest::newRow("one bin") << Histogram(QList<quint64>{1000}, -0.5, 0.5) << -0.5 << 0.5;
        QTest::newRow("axis spans nothing") << blockHistogram() << 5.0 << 5.0;
        QTest::newRow("axis reversed") << blockHistogram() << 5.0 << 1.0;
    }

    void nothingToDraw()
    {
        QFETCH(Histogram, histogram);
        QFETCH(double, from);
        QFETCH(double, to);
        QImage image(200, 50, QImage::Format_ARGB32);
        image.fill(Qt::white);
        HistogramWidget widget;
        widget.drawHistogram(image, {histogram}, {from, to});
        QImage white(200, 50, QImage::Format_ARGB32);
        white.fill(Qt::white);
        QCOMPARE(image, white);
    }

    void colourBand()
    {
        // A flat histogram under a blue-to-yellow map with the bounds equal to
        // the visible range: the band runs from blue at the left edge to
        // yellow at the right edge.
        HistogramWidget widget;
        prepare(widget, {Histogram(QList<quint64>(W, 10), -0.5, W - 0.5)}, -0.5, W - 0.5, 1.0);
        widget.setGammaEnabled(false);
        widget.setColorMap({qRgb(0, 0, 255), qRgb(255, 255, 0)});
        const QImage image = picture(widget, "histogram_colourband");
        const auto expected = [](double t) {
            return QColor(int(std::lround(255 * t)), int(std::lround(255 * t)), int(std::lround(255 * (1 - t))));
        };
        for (int x : {20, 100, 200, 300, 380})
            QCOMPARE_LE(colourDistance(image.pixelColor(x, 95), expected((x + 0.5) / W)), 4);

        // Equal bounds at 200: the first colour left of it, the last right.
        widget.setBounds(200, 200);
        const QImage step = widget.grab().toImage();
        QCOMPARE_LE(colourDistance(step.pixelColor(150, 95), QColor(0, 0, 255)), 2);
        QCOMPARE_LE(colourDistance(step.pixelColor(250, 95), QColor(255, 255, 0)), 2);
    }
};

KALVOR_TEST_MAIN(TestHistogramDrawing)
#include "tst_histogramdrawing.moc"
