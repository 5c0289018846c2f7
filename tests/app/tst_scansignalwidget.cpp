#include "app/PlotHandOver.h"
#include "app/ScanSignalWidget.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarScene.h"

#include "support/PixelMatch.h"
#include "support/TestMain.h"

#include <QDir>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

using namespace KalvorTest;

namespace {

const QRgb background = qRgb(250, 250, 250);

// A small point of width 2 covers one of the pixels around its centre.
bool nearPoint(const QImage &image, double x, double y, bool (*match)(QRgb))
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (match(image.pixel(int(std::lround(x)) + dx, int(std::lround(y)) + dy)))
                return true;
    return false;
}

// Rows of a column that match.
QList<int> matchingRows(const QImage &image, int x, bool (*match)(QRgb))
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (match(image.pixel(x, y)))
            rows.append(y);
    return rows;
}

// 16-bit intensity v at height h lies at h - v / (65536 / h).
double rowOf(double value, int h)
{
    return h - value / (65536 / h);
}

// A text as the panel draws it, in its font and pen on the background: a
// stamp of its box (the text's box and 2 pixels either side) to look for in
// a picture of the panel. One line, or wrapped at a width as the panel wraps
// its paragraphs.
class TextStamp
{
public:
    TextStamp(const QString &text, const QFont &font, const QPen &pen, int wrapWidth = 0)
    {
        const QFontMetrics metrics(font);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const QRect room(Margin, 0, wrapWidth > 0 ? wrapWidth : metrics.horizontalAdvance(text), 10000);
        const QRect box = wrapWidth > 0 ? metrics.boundingRect(room, flags, text) : room;
        stamp = QImage(box.right() + 1 + Margin, wrapWidth > 0 ? box.height() : metrics.height(), QImage::Format_RGB32);
        stamp.fill(background);
        QPainter painter(&stamp);
        painter.setFont(font);
        painter.setPen(pen);
        if (wrapWidth > 0)
            painter.drawText(room, flags, text);
        else
            painter.drawText(QPointF(Margin, metrics.ascent()), text);
        painter.end();
        // The ink's core: the pixels that the letters cover most, as dark as
        // the darkest within a few tenths. Measured on the stamp, as thin
        // strokes of a small font may cover no pixel fully.
        int darkest = qGray(background);
        for (int y = 0; y < stamp.height(); ++y)
            for (int x = 0; x < stamp.width(); ++x)
                darkest = std::min(darkest, qGray(stamp.pixel(x, y)));
        const int limit = qGray(background) - (qGray(background) - darkest) * 6 / 10;
        for (int y = 0; y < stamp.height(); ++y)
            for (int x = 0; x < stamp.width(); ++x)
                if (qGray(stamp.pixel(x, y)) <= limit)
                    core.append(QPoint(x, y));
    }

    // Where the line stands in the area: the top left of its box, the text
    // starting Margin pixels right of it. Exactly: every pixel of the box as
    // drawn on the plain background (nothing else lies there, no veil
    // covers the ink); otherwise every core pixel is dark grey, whatever lies
    // around the letters.
    std::optional<QPoint> find(const QImage &image, const QRect &area, bool exactly) const
    {
        if (core.isEmpty())
            return std::nullopt;
        for (int top = area.top(); top + stamp.height() <= area.bottom() + 1; ++top) {
            for (int left = area.left(); left + stamp.width() <= area.right() + 1; ++left) {
                if (exactly ? standsExactlyAt(image, QPoint(left, top)) : coreAt(image, QPoint(left, top)))
                    return QPoint(left, top);
            }
        }
        return std::nullopt;
    }

    bool standsExactlyAt(const QImage &image, QPoint at) const
    {
        if (!coreAt(image, at))
            return false;
        for (int y = 0; y < stamp.height(); ++y)
            for (int x = 0; x < stamp.width(); ++x)
                if (image.pixel(at.x() + x, at.y() + y) != stamp.pixel(x, y))
                    return false;
        return true;
    }

    QSize size() const { return stamp.size(); }
    static constexpr int Margin = 2;

private:
    // Every core pixel about as dark in each channel as the ink on the
    // background, or darker: what lies beneath (a veil, a curve) may darken
    // it, but no coloured sample passes for grey ink. About, because text
    // laid out in a box (centred, or words after spaces) may start at a
    // fraction of a pixel, which shifts the ink's antialiasing.
    bool coreAt(const QImage &image, QPoint at) const
    {
        if (!image.rect().contains(QRect(at, stamp.size())))
            return false;
        return std::all_of(core.cbegin(), core.cend(), [&](const QPoint &p) {
            const QRgb drawn = image.pixel(at + p);
            return std::max({qRed(drawn), qGreen(drawn), qBlue(drawn)}) <= qGray(stamp.pixel(p)) + 60;
        });
    }

    QImage stamp;
    QList<QPoint> core;
};

bool containsText(const QImage &image, const QRect &area, const QString &text, const QFont &font, const QPen &pen)
{
    return TextStamp(text, font, pen).find(image, area, false).has_value();
}

// The pens of the slanted-edge texts: MTF10 darker, angle and rise lighter.
QPen edgeTextPen(int line)
{
    return line == 0 ? QPen(QColor(54, 54, 54, 215), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin)
                     : QPen(QColor(128, 128, 128, 192), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

// The slanted-edge panel's three lines in "Times" 16 bold, whatever font
// that name brings: each whole and uncovered, starting at the same left
// edge, one under the other without their boxes overlapping, in the area.
// Their boxes' tops, or a failure.
QList<int> edgeTextTops(const QImage &image, const QRect &area, const QStringList &lines)
{
    const QFont font("Times", 16, 700);
    QList<int> tops;
    std::optional<QPoint> previous;
    for (int k = 0; k < lines.size(); ++k) {
        const TextStamp stamp(lines[k], font, edgeTextPen(k));
        const std::optional<QPoint> at = stamp.find(image, area, true);
        if (!at) {
            QTest::qFail(qPrintable(QString("\"%1\" is not drawn whole and uncovered").arg(lines[k])), __FILE__,
                         __LINE__);
            return {};
        }
        if (previous && (at->x() != previous->x() || at->y() < previous->y() + QFontMetrics(font).height())) {
            QTest::qFail(qPrintable(QString("\"%1\" at (%2, %3) overlaps or leaves the line above at (%4, %5)")
                                        .arg(lines[k])
                                        .arg(at->x())
                                        .arg(at->y())
                                        .arg(previous->x())
                                        .arg(previous->y())),
                         __FILE__, __LINE__);
            return {};
        }
        tops.append(at->y());
        previous = at;
    }
    return tops;
}

// Which of the candidate numbers (every step from lo to hi) the line with the
// given top shows: the one whose line matches pixel for pixel, NaN when none
// does.
double drawnNumber(const QImage &image, QPoint at, double lo, double hi, double step, int decimals,
                   const std::function<QString(const QString &)> &line, int lineIndex)
{
    const QFont font("Times", 16, 700);
    for (double v = lo; v <= hi + step / 2; v += step) {
        if (TextStamp(line(QString::number(v, 'f', decimals)), font, edgeTextPen(lineIndex)).standsExactlyAt(image, at))
            return v;
    }
    return std::nan("");
}

void showRing(ScanSignalWidget &widget, int w, int h, const std::array<QList<double>, 3> &ringOne)
{
    widget.resize(w, h);
    widget.hasData = true;
    widget.ring = 1;
    for (int c = 0; c < 3; ++c)
        widget.setRingSignal(c, ringOne[c].isEmpty() ? QList<QList<double>>() : QList<QList<double>>{ringOne[c]});
}

} // namespace

class TestScanSignalWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frameOnlyWithoutData()
    {
        ScanSignalWidget widget;
        widget.resize(300, 200);
        widget.setRingSignal(0, {QList<double>(3600, 30000.0)});
        const QImage image = savedPicture(widget, "signal_empty");
        QCOMPARE(widget.paintSize, QSize(300, 200));
        QCOMPARE(countPixels(image, isRed), 0);
        QCOMPARE(image.pixel(150, 100), background);
    }

    void sampleScale_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("row");
        // Height 256: d = 256; 65535 lands 0.004 below the top edge, 0 on the bottom edge.
        QTest::newRow("full scale") << 65535.0 << 0;
        QTest::newRow("zero") << 0.0 << 255;
        QTest::newRow("half") << 32768.0 << 128;
    }

    void sampleScale()
    {
        QFETCH(double, value);
        QFETCH(int, row);
        ScanSignalWidget widget;
        showRing(widget, 360, 256, {QList<double>(3600, value), {}, {}});
        widget.singleChannel = {false, false, false};
        const QImage image = savedPicture(widget, "signal_scale");
        QCOMPARE_LE(std::abs(rowOf(value, 256) - row), 1.0);
        QVERIFY(isRed(image.pixel(180, row)));
    }

    void samplesAcrossTheRing()
    {
        // 3600 samples across the width: the first half low, the second high.
        QList<double> signal(3600, 10000.0);
        for (int i = 1800; i < 3600; ++i)
            signal[i] = 50000.0;
        ScanSignalWidget widget;
        showRing(widget, 720, 512, {signal, {}, {}});
        widget.singleChannel = {false, false, false};
        const QImage image = savedPicture(widget, "signal_step");
        const int low = int(std::lround(rowOf(10000, 512)));
        const int high = int(std::lround(rowOf(50000, 512)));
        QVERIFY(isRed(image.pixel(180, low)));
        QVERIFY(!isRed(image.pixel(180, high)));
        QVERIFY(isRed(image.pixel(540, high)));
        QVERIFY(!isRed(image.pixel(540, low)));
    }

    // A ring of 3600 samples, ten to twenty to a column, flat but for single
    // samples far above and below: every one of them shows where the full
    // drawing puts it, and the picture is that of every sample drawn as a
    // point, to the pixel.
    void isolatedSamplesShow_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<bool>("single");
        QTest::newRow("360 wide, one channel") << 360 << true;
        QTest::newRow("360 wide, several channels") << 360 << false;
        QTest::newRow("180 wide, one channel") << 180 << true;
    }

    void isolatedSamplesShow()
    {
        QFETCH(int, w);
        QFETCH(bool, single);
        const int h = 256;
        QList<double> ring(3600);
        for (int i = 0; i < 3600; ++i)
            ring[i] = 30000 + 3000 * std::sin(36 * 2 * std::numbers::pi * i / 3600);
        const QList<std::pair<int, double>> peaks{
            {777, 60000}, {1234, 64000}, {2001, 1000}, {2950, 200}, {3590, 50000}};
        for (const auto &[i, value] : peaks)
            ring[i] = value;
        ScanSignalWidget widget;
        showRing(widget, w, h, {ring, {}, {}});
        widget.channelVisible = {true, !single, !single};
        widget.singleChannel = {single, false, false};
        const QImage image = savedPicture(widget, QString("signal_peaks_%1_%2").arg(w).arg(single ? "one" : "several"));
        for (const auto &[i, value] : peaks) {
            QVERIFY2(nearPoint(image, i * w / 3600.0, rowOf(value, h), isRed),
                     qPrintable(QString("sample %1 (%2) is not drawn").arg(i).arg(value)));
        }

        // Every sample as a point at its exact place, on the plot's background.
        QImage full(image.size(), QImage::Format_RGB32);
        full.fill(background);
        QPainter painter(&full);
        painter.setPen(QPen(Qt::red, single ? 4 : 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        for (int i = 0; i < 3600; ++i)
            painter.drawPoint(QPointF(i * w / 3600.0, rowOf(ring[i], h)));
        painter.end();
        full.save(QString("signal_peaks_%1_%2_full.png").arg(w).arg(single ? "one" : "several"));
        // Right of the scale's values, inside the frame.
        const QRect plot(60, 1, w - 62, h - 2);
        QCOMPARE(missingPixels(full, image, background, plot), 0);
        QCOMPARE(missingPixels(image, full, background, plot), 0);
    }

    // A ring of as many samples as the plot has columns, at whole pixels:
    // drawn exactly as every sample drawn as a point.
    void wholePixelSamplesAsPoints_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("one channel") << true;
        QTest::newRow("several channels") << false;
    }

    void wholePixelSamplesAsPoints()
    {
        QFETCH(bool, single);
        const int w = 360;
        const int h = 256;
        // Multiples of 256 lie on whole rows: 65536 / 256 to a row.
        std::array<QList<double>, 3> rings;
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < w; ++i)
                rings[c].append(256.0 * (128 - 30 * c + std::lround(60 * std::sin(i / 20.0))));
        }
        ScanSignalWidget widget;
        showRing(widget, w, h, rings);
        widget.samplesPerRing = w;
        widget.channelVisible = {true, !single, !single};
        widget.singleChannel = {single, false, false};
        const QImage image = savedPicture(widget, QString("signal_whole_%1").arg(single ? "one" : "several"));

        QImage points(image.size(), QImage::Format_RGB32);
        points.fill(background);
        QPainter painter(&points);
        const QColor colors[3] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < w; ++i) {
            for (int c = 0; c < (single ? 1 : 3); ++c) {
                painter.setPen(QPen(colors[c], single ? 4 : 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
                painter.drawPoint(QPoint(i, h - int(rings[c][i]) / 256));
            }
        }
        painter.end();
        points.save(QString("signal_whole_%1_points.png").arg(single ? "one" : "several"));
        QCOMPARE(differingPixels(image, points, QRect(60, 1, w - 62, h - 2)), 0);
    }

    // A result of 1200 rings: the scale takes in every ring of the visible
    // channels, whichever is shown, and follows their lists as they change.
    void scaleOverEveryRingOfALargeResult()
    {
        const int rings = 1200;
        QList<double> twelveBit(3600);
        for (int i = 0; i < 3600; ++i)
            twelveBit[i] = 2000 + 1800 * std::sin(36 * 2 * std::numbers::pi * i / 3600);
        // The rings share one list; green's ring 777 alone holds a larger sample.
        const QList<QList<double>> plain(rings, twelveBit);
        QList<QList<double>> withPeak = plain;
        withPeak[776][100] = 20000;
        ScanSignalWidget widget;
        widget.resize(480, 270);
        widget.hasData = true;
        widget.ring = rings;
        widget.singleChannel = {false, false, false};
        widget.setRingSignal(0, plain);
        widget.setRingSignal(1, withPeak);
        widget.setRingSignal(2, plain);

        const QPen labelPen(QColor(54, 54, 54), 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        const QRect leftEdge(0, 0, 80, 270);
        const auto scaleShows = [&](const QString &name, const QString &top) {
            const QImage image = savedPicture(widget, name);
            const auto blue = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 200; };
            return containsText(image, leftEdge, top, widget.font(), labelPen) && countPixels(image, blue) > 0;
        };
        QVERIFY(scaleShows("signal_1200_rings", "65535"));
        widget.channelVisible = {true, false, true};
        QVERIFY(scaleShows("signal_1200_rings_green_hidden", "4095"));
        widget.channelVisible = {true, true, true};
        widget.setRingSignal(1, plain);
        QVERIFY(scaleShows("signal_1200_rings_new_green", "4095"));
        widget.setRingSignal(1, plain);
        QVERIFY(scaleShows("signal_1200_rings_same_green", "4095"));
        widget.setRingSignal(1, withPeak);
        QVERIFY(scaleShows("signal_1200_rings_peak_again", "65535"));
    }

    void pointSizeFollowsSingleChannel_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<int>("thickness");
        QTest::newRow("several channels") << false << 2;
        QTest::newRow("one channel") << true << 4;
    }

    void pointSizeFollowsSingleChannel()
    {
        QFETCH(bool, single);
        QFETCH(int, thickness);
        ScanSignalWidget widget;
        showRing(widget, 360, 256, {QList<double>(3600, 32768.0), {}, {}});
        widget.channelVisible = {true, !single, !single};
        widget.singleChannel = {single, false, false};
        const QImage image = savedPicture(widget, single ? "signal_single" : "signal_several");
        QCOMPARE(matchingRows(image, 100, isRed).size(), thickness);
    }

    void greenMidLevel()
    {
        ScanSignalWidget widget;
        showRing(widget, 360, 256, {});
        widget.maxLevel[1] = {40000};
        widget.minLevel[1] = {20000};
        const QImage image = savedPicture(widget, "signal_midlevel");
        const int mid = int((rowOf(40000, 256) + rowOf(20000, 256)) / 2);
        int dark = 0;
        for (int x = 0; x < 359; ++x)
            dark += qGray(image.pixel(x, mid)) < 200;
        // A dashed line of black at alpha 128 over half or more of the width.
        QCOMPARE_LE(150, dark);
        QCOMPARE(image.pixel(100, mid - 3), background);
    }

    void levelsValuesAndIntervalsOfOneChannel()
    {
        ScanSignalWidget widget;
        showRing(widget, 360, 256, {});
        widget.channelVisible = {true, false, false};
        widget.singleChannel = {true, false, false};
        widget.showPhaseShift = true;
        widget.baseMaxima = {900, 2700};
        widget.baseMinima = {1800};
        widget.maxLevel[0] = {40000};
        widget.minLevel[0] = {20000};
        widget.maxValues[0] = {{41000, 39000}};
        widget.minValues[0] = {{21000}};
        widget.phaseIntervals[0] = {{{300, 100}}};
        widget.phaseIntervals[1] = {{{3000, 3300}}};
        const QImage image = savedPicture(widget, "signal_levels");

        // Extremum values: cyan at the maxima, magenta at the minima (x = s / 10 here).
        QVERIFY(nearPoint(image, 90, rowOf(41000, 256), isCyan));
        QVERIFY(nearPoint(image, 270, rowOf(39000, 256), isCyan));
        QVERIFY(nearPoint(image, 180, rowOf(21000, 256), isMagenta));
        QVERIFY(!nearPoint(image, 270, rowOf(41000, 256), isCyan));
        // Level lines, dashed in dark red, from x = 2 across.
        const auto darkRed = [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100; };
        for (const double level : {40000.0, 20000.0}) {
            int dashed = 0;
            for (int x = 0; x < 360; ++x)
                dashed += darkRed(image.pixel(x, int(rowOf(level, 256))))
                    || darkRed(image.pixel(x, int(rowOf(level, 256)) - 1));
            QCOMPARE_LE(150, dashed);
        }
        // Interval (100, 300) spans x 10 .. 30 in translucent cyan, (3000, 3300) x 300 .. 330 in magenta.
        const QRgb cyanFill = image.pixel(20, 200);
        QCOMPARE_LE(std::abs(qRed(cyanFill) - 156), 3);
        QCOMPARE_LE(std::abs(qGreen(cyanFill) - 252), 3);
        const QRgb magentaFill = image.pixel(315, 200);
        QCOMPARE_LE(std::abs(qGreen(magentaFill) - 156), 3);
        QCOMPARE_LE(std::abs(qRed(magentaFill) - 252), 3);
        QCOMPARE(image.pixel(50, 200), background);

        // With all channels visible none of this is drawn.
        widget.channelVisible = {true, true, true};
        widget.singleChannel = {false, false, false};
        const QImage all = savedPicture(widget, "signal_levels_all");
        QCOMPARE(countPixels(all, isCyan), 0);
        QCOMPARE(all.pixel(20, 200), background);
    }

    // Lists of an earlier measurement with fewer rings than the shown ring.
    void shortPerRingListsDrawNothingForTheRing()
    {
        ScanSignalWidget widget;
        showRing(widget, 360, 256, {QList<double>(3600, 30000.0), QList<double>(100, 30000.0), {}});
        widget.ring = 5;
        widget.channelVisible = {true, false, false};
        widget.singleChannel = {true, false, false};
        widget.showPhaseShift = true;
        widget.maxLevel = {QList<double>{1}, QList<double>{1}, QList<double>{}};
        widget.minLevel = widget.maxLevel;
        widget.maxValues[0] = {{1, 2}};
        widget.baseMaxima = {10, 20, 30};
        widget.phaseIntervals[0] = {{{1, 2}}};
        const QImage image = savedPicture(widget, "signal_short");
        QCOMPARE(countPixels(image, isRed), 0);
        QCOMPARE(image.pixel(180, 128), background);

        // A ring list shorter than 3600 samples draws the samples it has.
        widget.ring = 1;
        widget.channelVisible = {false, true, false};
        widget.singleChannel = {false, true, false};
        const QImage partial = savedPicture(widget, "signal_partial");
        QVERIFY(countPixels(partial, isGreen, QRect(0, 0, 10, 256)) > 0);
        QCOMPARE(countPixels(partial, isGreen, QRect(20, 0, 340, 256)), 0);
    }

    void baseWaveAndPeaks()
    {
        ScanSignalWidget widget;
        showRing(widget, 360, 256, {});
        widget.showBaseWave = true;
        widget.showBasePeaks = true;
        widget.baseMean = 30000;
        widget.baseMax = 20000;
        for (int i = 0; i < 3600; ++i)
            widget.baseWave[i] = std::cos(2 * std::numbers::pi * i / 3600.0);
        widget.baseMaxima = {1800.5};
        const QImage image = savedPicture(widget, "signal_basewave");
        // Intensity 10000 cos + 30000: at sample 900 the wave crosses 30000.
        QCOMPARE_LE(qGray(image.pixel(90, int(std::lround(rowOf(30000, 256))))), 150);
        QCOMPARE(image.pixel(90, int(std::lround(rowOf(40000, 256)))), background);
        QCOMPARE_LE(qGray(image.pixel(0, int(std::lround(rowOf(40000, 256))))), 150);
        // The peak line at x = 180.05, dashed over the height.
        int dark = 0;
        for (int y = 0; y < 256; ++y)
            dark += qGray(image.pixel(180, y)) < 120;
        QCOMPARE_LE(80, dark);
    }

    void edgeTexts_data()
    {
        QTest::addColumn<double>("middle"); // profile value between indexes 200 and 250
        QTest::addColumn<QString>("rise");
        // First below the upper threshold at 200, below the lower one at 300;
        // 100 of 500 samples of a 25-pixel line.
        QTest::newRow("clear edge") << 50000.0 << "5.00";
        // 55000 is 0.92 of the first sample: the 90 % crossing moves to 250.
        QTest::newRow("slow start") << 55000.0 << "2.50";
    }

    void edgeTexts()
    {
        QFETCH(double, middle);
        QFETCH(QString, rise);
        ScanSignalWidget widget;
        widget.resize(1000, 256);
        widget.hasData = true;
        widget.sleMode = true;
        QList<double> esf(500, 60000.0);
        for (int i = 200; i < 500; ++i)
            esf[i] = i < 250 ? middle : (i < 300 ? 50000.0 : 1000.0);
        widget.esf = esf;
        widget.sleLineLength = 25;
        widget.sleMTF10 = 0.125;
        widget.sleRings = 5;
        widget.ring = 10;
        widget.ringStep = 1;
        widget.center = QPointF(100, 100);
        widget.sleLine = {150, 90, 150, 110}; // midpoint straight right of the centre
        const QImage image = savedPicture(widget, "signal_edge_" + rise);

        // Left of the low profile samples (x >= 600, near the top) only the texts are drawn.
        const QRect textArea(1, 1, 589, 160);
        const QStringList lines{"MTF10 green ch (0.250)", "angleToYAxis[deg](-90.00)",
                                QString("10 to 90% raise [px] (%1)").arg(rise)};
        const QList<int> tops = edgeTextTops(image, textArea, lines);
        if (QTest::currentTestFailed())
            return;
        QPixmap reference(image.size());
        reference.fill(QColor(background));
        QPainter painter(&reference);
        painter.setFont(QFont("Times", 16, 700));
        const QFontMetrics metrics(painter.font());
        for (int k = 0; k < 3; ++k) {
            painter.setPen(edgeTextPen(k));
            painter.drawText(QPointF(5, tops[k] + metrics.ascent()), lines[k]);
        }
        painter.end();
        const QImage expected = reference.toImage().convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = textArea.top(); y <= textArea.bottom(); ++y)
            for (int x = textArea.left(); x <= textArea.right(); ++x)
                differing += image.pixel(x, y) != expected.pixel(x, y);
        QCOMPARE(differing, 0);
        // The profile itself, black, downwards with intensity: 60000 / 256 = 234.4.
        QCOMPARE(image.pixel(100, 234), qRgb(0, 0, 0));
    }

    // A 12-bit camera's ring in 16-bit words, at the sizes the docks take at
    // 1280 x 720 and 1920 x 1080: the scale ends at the data's full scale,
    // 4095, so the signal fills most of the height (on a 65535 scale it
    // filled its lowest 6 %), and the scale says so.
    void twelveBitSignalFillsThePlot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720, 20 % x 20 %") << QSize(256, 144);
        QTest::newRow("1280x720, 25 % x 30 %") << QSize(320, 216);
        QTest::newRow("1920x1080, 25 % x 25 %") << QSize(480, 270);
    }

    void twelveBitSignalFillsThePlot()
    {
        QFETCH(QSize, size);
        const int h = size.height();
        QList<double> ring(3600);
        for (int i = 0; i < 3600; ++i)
            ring[i] = 2000 + 1800 * std::sin(36 * 2 * std::numbers::pi * i / 3600); // 200 ... 3800
        ScanSignalWidget widget;
        showRing(widget, size.width(), h, {ring, {}, {}});
        widget.channelVisible = {true, false, false};
        widget.singleChannel = {false, false, false};
        const QImage image = savedPicture(widget, QString("signal_12bit_%1x%2").arg(size.width()).arg(h));

        int top = h;
        int bottom = -1;
        for (int y = 0; y < h; ++y) {
            if (countPixels(image, isRed, QRect(0, y, size.width(), 1)) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        // 3800 and 200 of a 0 ... 4095 scale; the 2-pixel points add about a pixel each way.
        QVERIFY2(bottom - top >= 0.8 * h, qPrintable(QString("rows %1 ... %2 of %3").arg(top).arg(bottom).arg(h)));
        QCOMPARE_LE(std::abs(top - (h - 3800.0 * h / 4096)), 2.0);
        QCOMPARE_LE(std::abs(bottom - (h - 200.0 * h / 4096)), 2.0);

        // The scale's values at the left edge, in the widget's font.
        const QPen labelPen(QColor(54, 54, 54), 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        const QRect leftEdge(0, 0, 80, h);
        QVERIFY(containsText(image, leftEdge, "4095", widget.font(), labelPen));
        QVERIFY(!containsText(image, leftEdge, "65535", widget.font(), labelPen));
    }

    // The panel on a star blurred by a sigma of 1.5 pixels, fed by the
    // engine as the main window feeds it. At the outer ring of a 42-ring
    // measurement the sampling line (3.3 pixels) is shorter than the edge is
    // wide: it showed "MTF10 green ch (0.742)" and a rise of 2.12 pixels
    // where the edge has 0.439 and 3.99. There it must say "not measured";
    // at radius 146 it shows the Gaussian's numbers.
    void slantedEdgePanelAgainstGaussian_data()
    {
        QTest::addColumn<int>("ring");
        QTest::addColumn<bool>("measured");
        QTest::newRow("outer ring of 42: radius 38") << 42 << false;
        QTest::newRow("radius 146") << 150 << true;
    }

    void slantedEdgePanelAgainstGaussian()
    {
        QFETCH(int, ring);
        QFETCH(bool, measured);
        const double sigma = StarScene::edgeStar().sigma[1];
        SiemensStarAnalyzer analyzer;
        StarScene::measureEdgeStar(analyzer, ring);

        ScanSignalWidget widget;
        widget.resize(1400, 600); // the texts clear of the curves
        widget.hasData = true;
        widget.sleMode = true;
        widget.ring = ring;
        PlotHandOver::edgeData(widget, analyzer);
        const QImage image = savedPicture(widget, QString("signal_sle_ring%1").arg(ring));
        widget.resize(320, 216);
        savedPicture(widget, QString("signal_sle_ring%1_dock").arg(ring));

        // The edge runs along the ray at 5 degrees of ring angle.
        const QString angle = "angleToYAxis[deg](5.00)";
        const QRect textArea(1, 1, 600, 200);
        const auto mtf10Line = [](const QString &v) { return QString("MTF10 green ch (%1)").arg(v); };
        const auto riseLine = [](const QString &v) { return QString("10 to 90% raise [px] (%1)").arg(v); };
        if (measured) {
            // A Gaussian edge of sigma 1.5 sampled bilinearly between pixel
            // centres (a tent of variance 1/6 per axis): sigma 1.555, its
            // MTF10 0.683076 / 1.555 lines per pixel and its 10 to 90 % rise
            // 2 x 1.28155 x 1.555 pixels.
            const double effective = std::sqrt(sigma * sigma + 1.0 / 6);
            const double mtf10 = 0.683076 / effective;
            const double rise = 2 * 1.28155 * effective;
            // The lines' places, from their fixed beginnings.
            const QFont font("Times", 16, 700);
            const std::optional<QPoint> mtf10At =
                TextStamp("MTF10 green ch (", font, edgeTextPen(0)).find(image, textArea, false);
            const std::optional<QPoint> riseAt =
                TextStamp("10 to 90% raise [px] (", font, edgeTextPen(2)).find(image, textArea, false);
            QVERIFY(mtf10At && riseAt);
            const double drawnMtf10 = drawnNumber(image, *mtf10At, mtf10 * 0.98, mtf10 * 1.02, 0.001, 3, mtf10Line, 0);
            QVERIFY2(!std::isnan(drawnMtf10), qPrintable(QString("no MTF10 within 2 % of %1 drawn").arg(mtf10)));
            const double drawnRise = drawnNumber(image, *riseAt, rise * 0.96, rise * 1.04, 0.01, 2, riseLine, 2);
            QVERIFY2(!std::isnan(drawnRise), qPrintable(QString("no rise within 4 % of %1 drawn").arg(rise)));
        } else {
            // The line spread and its Gaussian, as wide as the whole line here,
            // run under the texts; without them the texts stand clear.
            widget.lsf.clear();
            widget.gaussLsf.clear();
            widget.resize(1400, 600);
            const QImage texts = savedPicture(widget, "signal_sle_ring42_texts");
            const QList<int> tops =
                edgeTextTops(texts, textArea, {mtf10Line("not measured"), angle, riseLine("not measured")});
            if (QTest::currentTestFailed())
                return;
            // The reason below, in the widget's font.
            const QString note = PlotHandOver::edgeNote(analyzer);
            QVERIFY2(note.contains("3.3 px sampling line is too short to hold the edge"), qPrintable(note));
            const QPen notePen(QColor(54, 54, 54, 215), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
            const int belowRise = tops[2] + QFontMetrics(QFont("Times", 16, 700)).height();
            QVERIFY(containsText(texts, QRect(0, belowRise, 600, 60), note.left(30), widget.font(), notePen));
        }
    }

    // A low panel (a short dock at 1280 x 720) cannot hold the 16-point
    // block and the reason under it: every line then stands in the widget's
    // font, the reason's end included, instead of running out of the panel.
    void lowPanelKeepsEveryLine()
    {
        ScanSignalWidget widget;
        widget.resize(520, 120);
        widget.hasData = true;
        widget.sleMode = true;
        widget.sleRings = 5;
        widget.ring = 42;
        widget.ringStep = 1;
        widget.sleLine = {150, 90, 150, 110};
        widget.center = QPointF(100, 100);
        widget.sleNote = "the edge (sigma 1.31 px) is wider than its 3.3 px sampling line; a ring of larger radius "
                         "gives a longer line";
        const QImage image = savedPicture(widget, "signal_sle_low_panel");
        QFont bold = widget.font();
        bold.setBold(true);
        const QPen textPen(QColor(54, 54, 54, 215), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        const std::optional<QPoint> mtf10 =
            TextStamp("MTF10 green ch (not measured)", bold, textPen).find(image, image.rect(), true);
        QVERIFY(mtf10.has_value());
        // The reason, wrapped to the panel less its margins, whole, below the texts.
        const TextStamp reason(widget.sleNote, widget.font(), textPen, 520 - 10);
        const std::optional<QPoint> at = reason.find(image, image.rect(), true);
        QVERIFY2(at.has_value(), "the reason is cut or covered");
        QCOMPARE_GT(at->y(), mtf10->y() + 2 * QFontMetrics(bold).height());
    }

    void spreadFunctions()
    {
        ScanSignalWidget widget;
        widget.resize(1000, 256);
        widget.hasData = true;
        widget.sleMode = true;
        widget.esf = QList<double>(500, 60000.0);
        QList<double> lsf(500, 0.0);
        lsf[250] = 100;
        lsf[249] = lsf[251] = 50;
        widget.lsf = lsf;
        widget.lsfMax = 100;
        widget.gaussLsf = lsf;
        widget.gaussLsfMax = 0; // no scale: not drawn
        const QImage image = savedPicture(widget, "signal_lsf");
        // Peak: the segment ending at ((250 + 1) L, h - 100 / (100 / h)) = (502, 0).
        QVERIFY(isGreen(image.pixel(502, 2)));
        QVERIFY(isGreen(image.pixel(300, 255)));
        QCOMPARE(countPixels(image, isMagenta), 0);

        // A zero maximum has no scale either: empty axes, no crash.
        widget.lsfMax = 0;
        const QImage flat = savedPicture(widget, "signal_lsf_zero");
        QCOMPARE(countPixels(flat, isGreen), 0);

        // The anti-aliased profile uses its own function and maximum, and no Gaussian.
        widget.antiAliased = true;
        widget.esfAntiAliased = QList<double>(500, 30000.0);
        widget.lsfAntiAliased = lsf;
        widget.lsfAntiAliasedMax = 200;
        widget.gaussLsfMax = 100;
        const QImage antiAliased = savedPicture(widget, "signal_lsf_aa");
        QVERIFY(isGreen(antiAliased.pixel(502, 128)));
        QVERIFY(!isGreen(antiAliased.pixel(502, 2)));
        QCOMPARE(countPixels(antiAliased, isMagenta), 0);
        // (Right of the texts, whose veils a tall font brings down to this row.)
        QCOMPARE(antiAliased.pixel(900, int(30000 / 256)), qRgb(0, 0, 0));

        // Without any profile there is no horizontal scale: texts only.
        widget.esf.clear();
        const QImage none = savedPicture(widget, "signal_no_profile");
        QCOMPARE(countPixels(none, isGreen), 0);
    }
};

KALVOR_TEST_MAIN(TestScanSignalWidget)
#include "tst_scansignalwidget.moc"
