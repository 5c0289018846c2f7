#include "app/GraphWidget.h"

#include "support/PixelMatch.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace KalvorTest;

namespace {

QPen plotPen(const QColor &color, int width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

// Plot coordinates by the plot's definition on the rectangle the widget
// chose (its margins are checked against its fonts in gridLines): the left
// and bottom edges stand for 0.01 and there are xMax / 0.01 grid steps across.
struct Frame
{
    double left, top, right, bottom, xs, ys;
    explicit Frame(const GraphWidget &widget)
        : left(widget.plotRect.left)
        , top(widget.plotRect.top)
        , right(widget.plotRect.right)
        , bottom(widget.plotRect.bottom)
        , xs((right - left) / (widget.xMax * 100))
        , ys((bottom - top) / (widget.yMax * 100))
    {}
    double x(double f) const { return left + (100 * f - 1) * xs; }
    double y(double v) const { return bottom - (100 * v - 1) * ys; }
};

// Labels every this many tenths: the first of 1, 2, 5 and 10 tenths that
// leaves the room the labels need.
int labelEvery(double tenthStep, double needed)
{
    for (const int tenths : {1, 2, 5, 10}) {
        if (tenths * tenthStep >= needed)
            return tenths;
    }
    return 10;
}

// Grey text (titles, labels) darker than the limit, as opposed to the
// coloured curves. Outside the plot nothing else is grey; inside it, a limit
// of 120 keeps out even the crossings of the darkest grid lines (132).
bool isTextInk(QRgb p, int limit)
{
    return qRed(p) < limit && std::abs(qRed(p) - qGreen(p)) < 12 && std::abs(qGreen(p) - qBlue(p)) < 12;
}

// Rows (or columns) of the area holding ink, grouped into runs: their lengths.
QList<int> inkRuns(const QImage &image, const QRect &area, bool rows, int limit = 170)
{
    QList<int> lengths;
    bool inside = false;
    const int count = rows ? area.height() : area.width();
    for (int i = 0; i < count; ++i) {
        bool ink = false;
        const int across = rows ? area.width() : area.height();
        for (int j = 0; j < across && !ink; ++j) {
            const int x = rows ? area.left() + j : area.left() + i;
            const int y = rows ? area.top() + i : area.top() + j;
            ink = isTextInk(image.pixel(x, y), limit);
        }
        if (ink && !inside)
            lengths.append(0);
        if (ink)
            ++lengths.last();
        inside = ink;
    }
    return lengths;
}

// Height in pixels of a text's ink in the given font and colour: the size a reader sees.
int inkHeight(const QString &text, const QFont &font, const QColor &color)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(plotPen(color, 2));
    painter.drawText(QPointF(2, 2 + metrics.ascent()), text);
    painter.end();
    const QList<int> runs = inkRuns(image, image.rect(), true);
    return runs.isEmpty() ? 0 : *std::max_element(runs.cbegin(), runs.cend());
}

// Digits as tall as the system font's, as drawn: the legible size, in any family.
bool asTallAsSystemFont(const QFont &font)
{
    const QString digits("0123456789");
    return inkHeight(digits, font, Qt::black) >= inkHeight(digits, QApplication::font(), Qt::black);
}

int grey(QRgb pixel)
{
    return qGray(pixel);
}

// Runs of non-white pixels along a row or column: their first index and darkest grey.
struct Run
{
    int start;
    int darkest;
};
QList<Run> runs(const QImage &image, bool alongRow, int fixed, int from, int to)
{
    QList<Run> result;
    bool inside = false;
    for (int i = from; i < to; ++i) {
        const QRgb p = alongRow ? image.pixel(i, fixed) : image.pixel(fixed, i);
        const int g = grey(p);
        if (g < 250) {
            if (!inside)
                result.append({i, g});
            result.last().darkest = std::min(result.last().darkest, g);
            inside = true;
        } else {
            inside = false;
        }
    }
    return result;
}

// A white picture with only the given text drawn as the plot draws it.
QImage textReference(QSize size, const QFont &font, const QPen &pen, const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setFont(font);
    painter.setPen(pen);
    draw(painter);
    painter.end();
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// A 900 x 300 FFT plot with bin 600 at 50 and the given peak.
void showFft(GraphWidget &widget, double peak)
{
    widget.resize(900, 300);
    widget.hasData = true;
    widget.fftMode = true;
    widget.spectrum[600] = 50;
    widget.spectrumPeak = peak;
}

void showGridOnly(GraphWidget &widget, int w, int h, double xMax, double yMax)
{
    widget.resize(w, h);
    widget.xMax = xMax;
    widget.yMax = yMax;
    widget.hasData = true;
    widget.mtfMode = true;
}

} // namespace

class TestGraphWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frameOnlyWithoutData()
    {
        GraphWidget widget;
        widget.resize(400, 300);
        widget.mtfMode = true;
        const QImage image = savedPicture(widget, "graph_empty");
        QCOMPARE(widget.paintSize, QSize(400, 300));
        for (int y = 1; y < 299; y += 7)
            for (int x = 1; x < 399; x += 7)
                QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255));
    }

    void gridLines_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<double>("xMax");
        QTest::addColumn<double>("yMax");
        QTest::addColumn<int>("vertical");
        QTest::addColumn<int>("horizontal");
        // xMax / 0.01 lines: the last step reaches right exactly and is not drawn.
        QTest::newRow("1000x600, 1.2") << 1000 << 600 << 1.2 << 1.2 << 120 << 120;
        QTest::newRow("1000x600, 0.4") << 1000 << 600 << 0.4 << 0.4 << 40 << 40;
        QTest::newRow("900x700, 2.0 x 1.0") << 900 << 700 << 2.0 << 1.0 << 200 << 100;
    }

    void gridLines()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(double, xMax);
        QFETCH(double, yMax);
        QFETCH(int, vertical);
        QFETCH(int, horizontal);
        GraphWidget widget;
        showGridOnly(widget, w, h, xMax, yMax);
        const QImage image = savedPicture(widget, QString("graph_grid_%1x%2_%3").arg(w).arg(h).arg(xMax));
        const Frame f(widget);
        // The rectangle spans 5 % .. 98 % x 3.5 % .. 95 % of the widget,
        // widened where the fonts the widget drew in need more room: the
        // value labels left of it, the frequency labels below, the title above.
        const GraphWidget::Layout &layout = widget.layout();
        QCOMPARE(f.left, std::max(0.05 * w, QFontMetrics(layout.yFont).horizontalAdvance("0.1") + 2.0));
        QCOMPARE(f.right, 0.98 * w);
        QCOMPARE(f.bottom, std::min(0.95 * h, h - 2.0 - QFontMetrics(layout.xFont).height()));
        QCOMPARE_GE(f.top, 0.035 * h);
        QVERIFY(!layout.titleRect.isEmpty());
        QCOMPARE_LT(layout.titleRect.bottom(), f.top);

        // A row between the third and fourth horizontal line crosses only vertical lines.
        const int row = int(std::lround(f.bottom - 2.5 * f.ys));
        const QList<Run> columns = runs(image, true, row, 0, w);
        QCOMPARE(columns.size(), vertical);
        for (int m = 1; m <= vertical; ++m) {
            const double x = f.left + (m - 1) * f.xs;
            QCOMPARE_LE(std::abs(columns[m - 1].start - x), 1.0);
            // Black at alpha 72, 24, 12 on white.
            const int expected = m % 10 == 0 ? 183 : (m % 5 == 0 ? 231 : 243);
            QCOMPARE_LE(std::abs(columns[m - 1].darkest - expected), 2);
        }

        const int column = int(std::lround(f.left + 2.5 * f.xs));
        const QList<Run> rows = runs(image, false, column, int(f.top), int(f.bottom) + 1);
        QCOMPARE(rows.size(), horizontal);
        // Rows are found top down; line m lies m - 1 steps above the bottom.
        const auto line = [&](int m) { return rows[horizontal - m]; };
        for (int m = 1; m <= horizontal; ++m)
            QCOMPARE_LE(std::abs(line(m).start - (f.bottom - (m - 1) * f.ys)), 1.5);
        // The 10 % and 50 % dashes lie on the lines of 0.1 and 0.5: mostly dark along them.
        for (const double level : {0.1, 0.5}) {
            if (level > yMax)
                continue;
            const int y = int(std::lround(f.y(level)));
            int dark = 0;
            for (int x = int(f.left); x < int(f.right); ++x)
                dark += std::min(grey(image.pixel(x, y)), grey(image.pixel(x, y - 1))) < 110;
            QCOMPARE_LE(0.5 * (f.right - f.left), double(dark));
        }
    }

    void gridLabels_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<double>("xMax");
        QTest::newRow("1000x600, 1.2") << 1000 << 600 << 1.2;
        QTest::newRow("1000x600, 0.4") << 1000 << 600 << 0.4;
        // Short and narrow: the fonts stay legible, the margins grow to hold
        // them, and the labels thin out where a tenth is narrower than a
        // label (about 23 pixels across and 12 high for DejaVu Sans there).
        QTest::newRow("300x160, 1.2") << 300 << 160 << 1.2;
    }

    void gridLabels()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(double, xMax);
        GraphWidget widget;
        showGridOnly(widget, w, h, xMax, xMax);
        // The slanted-edge mode: the grid without the MTF title above it.
        widget.mtfMode = false;
        widget.sleMode = true;
        const QImage image = savedPicture(widget, QString("graph_labels_%1x%2_%3").arg(w).arg(h).arg(xMax));
        const Frame f(widget);
        QCOMPARE(f.top, 0.035 * h);
        // The labels in the fonts the widget drew in, legible, thinned to
        // keep a frequency label's width and 4 pixels, and a value label's
        // height and a pixel, between neighbours.
        const QFont xFont = widget.layout().xFont;
        const QFont yFont = widget.layout().yFont;
        QVERIFY(asTallAsSystemFont(xFont));
        QVERIFY(asTallAsSystemFont(yFont));
        const QFontMetrics xm(xFont);
        const QFontMetrics ym(yFont);
        const int xEvery = labelEvery(10 * f.xs, xm.horizontalAdvance("0.1") + 4.0);
        const int yEvery = labelEvery(10 * f.ys, ym.height() + 1.0);
        if (w == 300)
            QCOMPARE_GT(xEvery * yEvery, 1); // so small a plot does thin them
        QCOMPARE(widget.layout().xLabelTenths, xEvery);
        QCOMPARE(widget.layout().yLabelTenths, yEvery);
        const int labels = int(std::lround(xMax * 10));
        QList<QPair<QRect, QString>> xLabels;
        QList<QPair<QRect, QString>> yLabels;
        for (int k = 1; k <= labels; ++k) {
            const int m = 10 * k;
            const int xl = xm.horizontalAdvance("0.1");
            if (k % xEvery == 0)
                xLabels.append({QRect(int(f.x(m / 100.0) - xl / 2), int(f.bottom + 2), xl, xm.height()),
                                QString::number(k / 10.0, 'f', 1)});
            const int yl = ym.horizontalAdvance("0.1");
            if (k % yEvery == 0)
                yLabels.append({QRect(int(f.left - yl - 2), int(f.y(m / 100.0) - ym.height() / 2), yl, ym.height()),
                                QString::number(k / 10.0, 'f', 1)});
        }
        const QPen labelPen = plotPen(QColor(0, 0, 0, 160), 2);
        const auto reference = [&](const QFont &font, const QList<QPair<QRect, QString>> &texts) {
            return textReference(image.size(), font, labelPen, [&](QPainter &p) {
                for (const auto &[rect, text] : texts)
                    p.drawText(rect, Qt::AlignCenter, text);
            });
        };
        // Below the plot only the frequency labels are drawn, left of it only the value labels.
        const QRect below(1, int(f.bottom) + 2, w - 2, h - int(f.bottom) - 3);
        const QRect leftOf(1, int(f.top) + 8, int(f.left) - 2, int(f.bottom) - int(f.top) - 8);
        const QImage xReference = reference(xFont, xLabels);
        const QImage yReference = reference(yFont, yLabels);
        QCOMPARE(differingPixels(image, xReference, below), 0);
        QCOMPARE(differingPixels(image, yReference, leftOf), 0);
        // And the labels are really there.
        QVERIFY(runs(xReference, true, xLabels.first().first.center().y(), 0, w).size() >= xLabels.size());
    }

    void mtfCurvesOfOneChannel()
    {
        GraphWidget widget;
        showGridOnly(widget, 1000, 600, 1.2, 1.2);
        widget.channelVisible = {true, false, false};
        widget.singleChannel = {true, false, false};
        widget.ringFrequency = {QList<double>{0.2, 0.4, 0.6}, QList<double>{0.2, 0.4, 0.6}, {}};
        widget.mtf[0] = {0.9, 0.7, 0.5};
        widget.polyMTF[0] = {0.85, 0.65, 0.45};
        // Five rings; the last three align with the three frequencies.
        widget.normalisedModulation[0] = {1.0, 0.95, 0.8, 0.6, 0.4};
        widget.gaussAmplitude[0] = 1.0;
        widget.gaussSigma[0] = 0.3;
        widget.ringCount = 5;
        widget.plottedRing = 4;
        const QImage image = savedPicture(widget, "graph_mtf_red");
        const Frame f(widget);
        const auto at = [&](double freq, double value) {
            return image.pixel(int(std::lround(f.x(freq))), int(std::lround(f.y(value))));
        };

        // Modulation points in the channel colour.
        QCOMPARE(at(0.2, 0.8), qRgb(255, 0, 0));
        QCOMPARE(at(0.6, 0.4), qRgb(255, 0, 0));
        // Measured MTF in magenta from the second frequency on, polynomial in cyan.
        QVERIFY(isMagenta(at(0.4, 0.7)));
        QVERIFY(isMagenta(at(0.6, 0.5)));
        QVERIFY(isCyan(at(0.4, 0.65)));
        QVERIFY(isCyan(at(0.6, 0.45)));
        // The first frequency has no polynomial point.
        QVERIFY(!isCyan(at(0.2, 0.85)));
        // Gaussian exp(-f^2 / (2 * 0.3^2)) sampled every 0.001.
        for (const double freq : {0.15, 0.5, 0.7}) {
            const double value = std::exp(-freq * freq / (2 * 0.09));
            QCOMPARE(at(freq, value), qRgb(255, 0, 0));
        }
        // The marker of ring 4: (4 - 1) - (5 - 3) = the second frequency, 0.4,
        // three pixels wide around the grid line of 0.4 (which darkens its middle).
        const int markerX = int(std::lround(f.x(0.4)));
        QCOMPARE_LE(std::abs(grey(image.pixel(markerX + 1, 100)) - (255 - 192)), 3);
        QCOMPARE_LE(std::abs(grey(image.pixel(markerX - 1, 100)) - (255 - 192)), 3);
        QCOMPARE(image.pixel(markerX, 5), qRgb(255, 255, 255));
    }

    void allChannelsDrawNoSingleChannelDetail()
    {
        GraphWidget widget;
        showGridOnly(widget, 1000, 600, 1.2, 1.2);
        widget.singleChannel = {false, false, false};
        for (int c = 0; c < 3; ++c) {
            widget.ringFrequency[c] = {0.2, 0.4, 0.6};
            widget.mtf[c] = {0.9, 0.7, 0.5};
            widget.polyMTF[c] = {0.85, 0.65, 0.45};
            widget.normalisedModulation[c] = {0.8, 0.6, 0.4};
            widget.gaussAmplitude[c] = 1.0;
            widget.gaussSigma[c] = 0.2 + 0.1 * c;
        }
        const QImage image = savedPicture(widget, "graph_mtf_all");
        QCOMPARE(countPixels(image, isMagenta), 0);
        QCOMPARE(countPixels(image, isCyan), 0);
        const Frame f(widget);
        // Blue is drawn last.
        QCOMPARE(image.pixel(int(std::lround(f.x(0.4))), int(std::lround(f.y(0.6)))), qRgb(0, 0, 255));
    }

    // The grid is drawn as its lines stroked one pixel wide would be, to the
    // pixel, wherever the plot's edges and steps fall between pixels.
    void gridAsStrokedLines_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("xMax");
        QTest::addColumn<double>("yMax");
        QTest::newRow("1000x600, 1.2") << QSize(1000, 600) << 1.2 << 1.2;
        QTest::newRow("901x577, 0.4 x 1.1") << QSize(901, 577) << 0.4 << 1.1;
        QTest::newRow("333x251, 2.0 x 1.0") << QSize(333, 251) << 2.0 << 1.0;
    }

    void gridAsStrokedLines()
    {
        QFETCH(QSize, size);
        QFETCH(double, xMax);
        QFETCH(double, yMax);
        GraphWidget widget;
        showGridOnly(widget, size.width(), size.height(), xMax, yMax);
        const QImage image =
            savedPicture(widget, QString("graph_grid_strokes_%1x%2").arg(size.width()).arg(size.height()));
        const Frame f(widget);

        QImage stroked(image.size(), QImage::Format_RGB32);
        stroked.fill(Qt::white);
        QPainter painter(&stroked);
        const auto pen = [](int m) { return plotPen(QColor(0, 0, 0, m % 10 == 0 ? 72 : (m % 5 == 0 ? 24 : 12)), 0); };
        for (int m = 1; m - 1 < xMax * 100 - 1e-9; ++m) {
            painter.setPen(pen(m));
            const double x = f.left + (m - 1) * f.xs;
            painter.drawLine(QPointF(x, f.top), QPointF(x, f.bottom));
        }
        for (int m = 1; m - 1 < yMax * 100 - 1e-9; ++m) {
            painter.setPen(pen(m));
            const double y = f.bottom - (m - 1) * f.ys;
            painter.drawLine(QPointF(f.left, y), QPointF(f.right, y));
        }
        painter.end();
        stroked.save(QString("graph_grid_strokes_%1x%2_reference.png").arg(size.width()).arg(size.height()));

        // The plot and a pixel around it, but for the rows of the dashed 10 %
        // and 50 % lines drawn over the grid.
        const int left = int(f.left) - 1;
        const int right = int(f.right) + 1;
        int differing = 0;
        for (int y = int(f.top) - 1; y <= int(f.bottom) + 1; ++y) {
            if (std::abs(y - f.y(0.1)) < 3 || std::abs(y - f.y(0.5)) < 3)
                continue;
            differing += differingPixels(image, stroked, QRect(left, y, right - left + 1, 1));
        }
        QCOMPARE(differing, 0);
    }

    // Data of an earlier measurement can be shorter than the frequency lists,
    // and a zero sigma has no curve: the plot draws what exists.
    void mismatchedListsDrawWithoutCrash()
    {
        GraphWidget widget;
        showGridOnly(widget, 600, 400, 1.2, 1.2);
        widget.channelVisible = {true, false, false};
        widget.singleChannel = {true, false, false};
        widget.ringFrequency[0] = {0.2, 0.4, 0.6, 0.8};
        widget.mtf[0] = {0.9};
        widget.polyMTF[0] = {};
        widget.normalisedModulation[0] = {0.5, 0.4};
        widget.gaussAmplitude[0] = 1.0;
        widget.gaussSigma[0] = 0.0;
        widget.ringCount = 2;
        widget.plottedRing = 40;
        const QImage image = savedPicture(widget, "graph_mismatched");
        QCOMPARE(countPixels(image, isMagenta), 0);
        QCOMPARE(countPixels(image, isCyan), 0);
    }

    void titleFits_data()
    {
        QTest::addColumn<int>("w");
        QTest::newRow("wide") << 1600;
        QTest::newRow("narrow") << 300;
    }

    // The title stands at the top right: in "Calibri" 14 bold shrunk until the
    // sample fits half the width, but not below the system's size; what does
    // not fit the width then wraps, and the plot starts below it.
    void titleFits()
    {
        QFETCH(int, w);
        GraphWidget widget;
        showGridOnly(widget, w, 600, 1.2, 1.2);
        widget.mtf10Texts = {"0.346", "0.250", "0.333"};
        const QImage image = savedPicture(widget, QString("graph_title_%1").arg(w));
        // The font the widget drew in: at most 14 points, legible, and no
        // larger than lets the sample fit half the width.
        const QString sample("Siemens star MTF10 [R|G|B] = [0.000|0.000|0.000] unit line/pixel");
        const QFont font = widget.layout().titleFont;
        QCOMPARE(font.family(), QString("Calibri"));
        QVERIFY(font.bold());
        QCOMPARE_LE(font.pointSize(), 14);
        QVERIFY(asTallAsSystemFont(font));
        QFont larger = font;
        larger.setPointSize(font.pointSize() + 1);
        QVERIFY(font.pointSize() == 14 || QFontMetrics(larger).horizontalAdvance(sample) > w / 2 - 3);
        const QString title("Siemens star MTF10 [R|G|B] = [0.346|0.250|0.333] unit line/pixel");
        QCOMPARE(widget.mtfTitle(), title);
        const int flags = Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;
        const QImage expected = textReference(image.size(), font, plotPen(QColor(64, 64, 64, 235), 2),
                                              [&](QPainter &p) { p.drawText(QRect(5, 2, w - 10, 600), flags, title); });
        const QRect box = QFontMetrics(font).boundingRect(QRect(5, 2, w - 10, 600), flags, title);
        // The whole title lies above the plot, and right of the value labels only the title is drawn there.
        QCOMPARE_LT(box.bottom(), widget.plotRect.top);
        const int left = int(widget.plotRect.left) + 1;
        QCOMPARE(differingPixels(image, expected, QRect(left, 1, w - 1 - left, int(widget.plotRect.top) - 1)), 0);
        QVERIFY(runs(expected, true, box.top() + QFontMetrics(font).ascent() / 2, 0, w).size() > 10);
        // One line where it fits, wrapped where it does not.
        QCOMPARE(box.height() > QFontMetrics(font).height() * 3 / 2,
                 QFontMetrics(font).horizontalAdvance(title) > w - 10);
    }

    // At the sizes the main window's docks take (a fifth to a third of a
    // 1280 x 720 or 1920 x 1080 window) every text is at least as large as
    // the system's font, labels do not run into each other, and the title
    // does not cover the plot.
    void legibleAtDockSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720, 20 % x 20 %") << QSize(256, 144);
        QTest::newRow("1280x720, 25 % x 30 %") << QSize(320, 216);
        QTest::newRow("1280x720, 30 % x 40 %") << QSize(384, 288);
        QTest::newRow("1920x1080, 25 % x 25 %") << QSize(480, 270);
    }

    void legibleAtDockSizes()
    {
        QFETCH(QSize, size);
        GraphWidget widget;
        showGridOnly(widget, size.width(), size.height(), 1.2, 1.2);
        widget.singleChannel = {false, false, false};
        // The MTF of a star blurred by sigma 1.5, 36 cycles, 42 rings of 1 pixel.
        for (int c = 0; c < 3; ++c) {
            for (int r = 42; r >= 1; --r) {
                const double f = 36 / (r * 3.14159265);
                if (f >= 2)
                    continue;
                widget.ringFrequency[c].append(f);
                widget.mtf[c].append(SyntheticStar::analyticMtf(1.5, f));
                widget.normalisedModulation[c].append(SyntheticStar::analyticMtf(1.5, f));
            }
            widget.gaussAmplitude[c] = 1;
            widget.gaussSigma[c] = 1 / (3.14159265 * 1.5);
            widget.mtf10Texts[c] = QString::number(SyntheticStar::analyticMtf10(1.5), 'f', 3);
        }
        const QImage image = savedPicture(widget, QString("graph_dock_%1x%2").arg(size.width()).arg(size.height()));
        const QRectF plot(QPointF(widget.plotRect.left, widget.plotRect.top),
                          QPointF(widget.plotRect.right, widget.plotRect.bottom));
        QFont bold = QApplication::font();
        bold.setBold(true);
        // In the colours of the title and of the labels.
        const int titleLine = inkHeight("MTF10", bold, QColor(64, 64, 64, 235));
        const int digits = inkHeight("0.5", QApplication::font(), QColor(0, 0, 0, 160));
        QVERIFY(titleLine > 5 && digits > 5);

        // The title: every line of it above the plot and as tall as the system's font.
        const QList<int> titleLines =
            inkRuns(image, QRect(int(plot.left()) + 2, 0, size.width() - int(plot.left()) - 3, int(plot.top())), true);
        QVERIFY(!titleLines.isEmpty());
        for (int line : titleLines)
            QVERIFY2(line >= titleLine,
                     qPrintable(QString("title line %1 px, system font %2 px").arg(line).arg(titleLine)));
        const QList<int> intoPlot =
            inkRuns(image,
                    QRect(int(plot.left()) + 2, int(plot.top()) + 1, size.width() - int(plot.left()) - 3,
                          int(widget.plotRect.bottom - widget.plotRect.top) / 8),
                    true, 120);
        QVERIFY2(intoPlot.isEmpty(), "the title reaches into the plot");

        // Frequency labels below the plot: as tall as digits of the system's
        // font, and apart from each other.
        const QRect below(int(plot.left()), int(plot.bottom()) + 2, size.width() - int(plot.left()) - 1,
                          size.height() - int(plot.bottom()) - 3);
        const QList<int> xRows = inkRuns(image, below, true);
        QCOMPARE(xRows.size(), 1);
        QVERIFY2(xRows.first() >= digits, qPrintable(QString("%1 px, digits %2 px").arg(xRows.first()).arg(digits)));
        const int labelWidth = QFontMetrics(QApplication::font()).horizontalAdvance("0.0") * 2;
        const QList<int> xLabels = inkRuns(image, below, false);
        QCOMPARE_GE(xLabels.size(), 2);
        for (int width : xLabels)
            QVERIFY2(width <= labelWidth, qPrintable(QString("labels run together over %1 px").arg(width)));

        // Value labels left of the plot, below the title's box: the same, one
        // above the other (a label that the area's top cuts is left out).
        const int belowTitle = widget.layout().titleRect.bottom() + 1;
        const QRect leftOf(0, belowTitle, int(plot.left()) - 2, size.height() - belowTitle);
        const bool cut = !inkRuns(image, QRect(leftOf.topLeft(), QSize(leftOf.width(), 1)), true).isEmpty();
        const QList<int> yLabels = inkRuns(image, leftOf, true).mid(cut ? 1 : 0);
        QCOMPARE_GE(yLabels.size(), 2);
        for (int height : yLabels) {
            QVERIFY2(height >= digits && height < 2 * digits,
                     qPrintable(QString("label %1 px high, digits %2 px").arg(height).arg(digits)));
        }
    }

    // Texts in place of values lengthen the title: at the dock sizes and
    // beyond, it still lies inside the widget and above the plot, in lines
    // no wider than its room that keep each text whole, and leaves the plot
    // room to be read.
    void titleWithoutValuesFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720, 20 % x 20 %") << QSize(256, 144);
        QTest::newRow("1280x720, 25 % x 30 %") << QSize(320, 216);
        QTest::newRow("1280x720, 30 % x 40 %") << QSize(384, 288);
        QTest::newRow("1920x1080, 25 % x 25 %") << QSize(480, 270);
        QTest::newRow("wide") << QSize(1600, 600);
    }

    void titleWithoutValuesFits()
    {
        QFETCH(QSize, size);
        GraphWidget widget;
        showGridOnly(widget, size.width(), size.height(), 1.2, 1.2);
        widget.mtf10Texts = {"not measured", "not reached", "not reached"};
        const QImage image =
            savedPicture(widget, QString("graph_title_not_reached_%1x%2").arg(size.width()).arg(size.height()));
        const GraphWidget::Layout &layout = widget.layout();
        QVERIFY(QRect(QPoint(0, 0), size).contains(layout.titleRect));
        QCOMPARE_LT(layout.titleRect.bottom(), widget.plotRect.top);
        QCOMPARE_GE(widget.plotRect.bottom - widget.plotRect.top, size.height() / 3.0);

        // The title's lines as the font it is drawn with lays them out in its room.
        const QString title = widget.mtfTitle();
        QTextLayout text(title, layout.titleFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        text.setTextOption(option);
        QStringList lines;
        text.beginLayout();
        for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
            line.setLineWidth(size.width() - 10);
            QCOMPARE_LE(line.naturalTextWidth(), size.width() - 10);
            lines << title.mid(line.textStart(), line.textLength()).replace(QChar::Nbsp, ' ').remove(QChar(0x200B));
        }
        text.endLayout();
        for (const QString &line : std::as_const(lines)) {
            QVERIFY2(!line.trimmed().endsWith("not") && !line.startsWith("reached") && !line.startsWith("measured"),
                     qPrintable(lines.join(" / ")));
        }
        QCOMPARE(lines.join(QString()),
                 QString("Siemens star MTF10 [R|G|B] = [not measured|not reached|not "
                         "reached] unit line/pixel"));

        // Nothing of the title reaches into the plot.
        const QRectF plot(QPointF(widget.plotRect.left, widget.plotRect.top),
                          QPointF(widget.plotRect.right, widget.plotRect.bottom));
        const QList<int> intoPlot = inkRuns(image,
                                            QRect(int(plot.left()) + 2, int(plot.top()) + 1,
                                                  size.width() - int(plot.left()) - 3, int(plot.height()) / 8),
                                            true, 120);
        QVERIFY2(intoPlot.isEmpty(), "the title reaches into the plot");
    }

    void plateauNoteUnderTheTitle_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720 dock") << QSize(320, 216);
        QTest::newRow("1920x1080 dock") << QSize(480, 270);
        QTest::newRow("wide") << QSize(1200, 600);
    }

    // The warning against the numbers stands with them: under the title, in
    // the warning colour, wrapped where narrow, the plot starting below it.
    void plateauNoteUnderTheTitle()
    {
        QFETCH(QSize, size);
        GraphWidget widget;
        showGridOnly(widget, size.width(), size.height(), 1.2, 1.2);
        widget.mtf10Texts = {"0.346", "0.250", "0.333"};
        const QImage plain = savedPicture(widget, "graph_without_note");
        const double plainTop = widget.plotRect.top;
        widget.mtfNote = QString("No plateau in R|B: MTF reads high");
        const QImage image = savedPicture(widget, QString("graph_note_%1x%2").arg(size.width()).arg(size.height()));

        const auto isWarning = [](QRgb p) {
            return qRed(p) > 130 && qRed(p) > qGreen(p) + 60 && qGreen(p) > 30 && qBlue(p) < 60;
        };
        int count = 0;
        int top = size.height();
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (isWarning(image.pixel(x, y))) {
                    ++count;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        QCOMPARE_GT(count, 50);
        QCOMPARE_LT(bottom, widget.plotRect.top);
        QCOMPARE_GT(widget.plotRect.top, plainTop);
        // The title's ink ends above the note.
        const QList<int> titleRows = inkRuns(plain, QRect(0, 0, size.width(), int(plainTop)), true);
        QVERIFY(!titleRows.isEmpty());
        int titleBottom = 0;
        for (int y = 0; y < int(plainTop); ++y) {
            for (int x = int(widget.plotRect.left) + 2; x < size.width() - 1; ++x) {
                if (grey(plain.pixel(x, y)) < 200)
                    titleBottom = y;
            }
        }
        QCOMPARE_LT(titleBottom, top);
    }

    void fftBars()
    {
        GraphWidget widget;
        showFft(widget, 100);
        widget.spectrumPeakBin = 1200;
        widget.cycles = 36;
        const QImage image = savedPicture(widget, "graph_fft");
        // Bin 600 of 1800 at x 300, half the peak: from y 150 down, yellow over magenta.
        QCOMPARE(image.pixel(300, 225), qRgb(255, 255, 0));
        QCOMPARE(image.pixel(300, 140), qRgb(255, 255, 255));
        int top = 0;
        while (top < 300 && image.pixel(300, top) == qRgb(255, 255, 255))
            ++top;
        QCOMPARE_LE(std::abs(top - 150), 2);
        // Star-cycle marker on both sides of bin 1200 (x 600).
        QCOMPARE(image.pixel(599, 100), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(601, 100), qRgb(255, 0, 0));

        // In the font the widget drew in, right-aligned by the sample text.
        const QString sample("Frequency sigFq: 99Hz");
        const QFont font = widget.layout().titleFont;
        QVERIFY(asTallAsSystemFont(font));
        const QFontMetrics metrics(font);
        QVERIFY(font.pointSize() == 14 || metrics.horizontalAdvance(sample) <= 900 / 2 + 20);
        const QImage expected = textReference(
            image.size(), font, QPen(QColor(0, 0, 0, 128), 0, Qt::SolidLine, Qt::SquareCap), [&](QPainter &p) {
                p.drawText(QPointF(900 - metrics.horizontalAdvance(sample) - 20, metrics.height() + 10),
                           "Frequency sigFq: 36Hz");
            });
        QCOMPARE(differingPixels(image, expected, QRect(620, 1, 279, metrics.height() + 14)), 0);
    }

    void fftWithoutPeakDrawsNoBars()
    {
        GraphWidget widget;
        showFft(widget, 0);
        const QImage image = savedPicture(widget, "graph_fft_nopeak");
        const auto yellow = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 100; };
        QCOMPARE(countPixels(image, yellow), 0);
        QCOMPARE(image.pixel(1, 100), qRgb(255, 0, 0)); // the marker of bin 0 still stands
    }

    void slantedEdgeSpectrum()
    {
        GraphWidget widget;
        showGridOnly(widget, 1000, 600, 1.2, 1.2);
        widget.mtfMode = false;
        widget.sleMode = true;
        for (int k = 0; k < 1000; ++k) {
            widget.sleMagnitude[k] = 2.0 * (1 - k / 1000.0);
            widget.sleFrequency[k] = k;
        }
        widget.sleLineLength = 500;
        const QImage image = savedPicture(widget, "graph_sle");
        const Frame f(widget);
        // Sample k at twice k / 500 lines per pixel, relative magnitude 1 - k / 1000.
        for (const int k : {50, 100, 250}) {
            const QRgb p = image.pixel(int(std::lround(f.x(k / 250.0))), int(std::lround(f.y(1 - k / 1000.0))));
            QVERIFY2(p == qRgb(255, 0, 255), qPrintable(QString::number(k)));
        }
        // Up to but not at xMax: k = 299 is drawn, k = 300 (1.2) is not.
        QVERIFY(isMagenta(image.pixel(int(std::lround(f.x(299 / 250.0))), int(std::lround(f.y(0.701))))));
        QVERIFY(!isMagenta(image.pixel(int(std::lround(f.x(1.2))) + 2, int(std::lround(f.y(0.7))))));

        widget.sleMagnitude[0] = 0;
        const QImage empty = savedPicture(widget, "graph_sle_zero");
        QCOMPARE(countPixels(empty, isMagenta), 0);
        QVERIFY(runs(empty, true, 500, 0, 1000).size() >= 100); // the grid stays

        // A spectrum that is no MTF of the edge is not drawn; the plot says why.
        widget.sleMagnitude[0] = 2.0;
        widget.sleNote = "the edge (sigma 1.46 px) is wider than its 3.3 px sampling line";
        const QImage note = savedPicture(widget, "graph_sle_note");
        QCOMPARE(countPixels(note, isMagenta), 0);
        const Frame f2(widget);
        QCOMPARE(inkRuns(note, QRect(int(f2.left) + 20, int(f2.y(0.65)), 900, int(f2.y(0.55) - f2.y(0.65))), true, 120)
                     .size(),
                 1);
    }

    void exportRenderers()
    {
        GraphWidget widget;
        QVERIFY(widget.mtfPixmap().isNull());
        QVERIFY(widget.fftPixmap().isNull());

        showGridOnly(widget, 1000, 600, 1.2, 1.2);
        widget.channelVisible = {false, true, false};
        widget.singleChannel = {false, true, false};
        widget.ringFrequency[1] = {0.2, 0.4};
        widget.mtf[1] = {0.625, 0.625};
        const QImage onScreen = savedPicture(widget, "graph_export_screen");
        widget.hasData = false; // the renderers ignore it
        widget.mtfMode = false;
        const QImage exported = widget.mtfPixmap().toImage().convertToFormat(QImage::Format_RGB32);
        exported.save(QDir::current().filePath("graph_export_mtf.png"));
        QCOMPARE(exported.size(), QSize(1000, 600));

        // The green segment: two pixels thick on screen, one in the export.
        const Frame f(widget);
        const int x = int(std::lround(f.x(0.305)));
        const auto thickness = [&](const QImage &image) {
            int count = 0;
            for (int y = 270; y < 310; ++y)
                count += isMagenta(image.pixel(x, y));
            return count;
        };
        QCOMPARE(thickness(onScreen), 2);
        QCOMPARE(thickness(exported), 1);
        // The grid is in the export too.
        QCOMPARE(runs(exported, true, int(std::lround(f.bottom - 2.5 * f.ys)), 0, 1000).size(), 120);

        widget.spectrum[900] = 10;
        widget.spectrumPeak = 10;
        const QImage fft = widget.fftPixmap().toImage().convertToFormat(QImage::Format_RGB32);
        fft.save(QDir::current().filePath("graph_export_fft.png"));
        QCOMPARE(fft.pixel(500, 300), qRgb(255, 255, 0)); // bin 900 of 1800 at x 500, full height
    }
};

KALVOR_TEST_MAIN(TestGraphWidget)
#include "tst_graphwidget.moc"
