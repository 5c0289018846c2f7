#include "app/GraphWidget.h"

#include "app/PlotDots.h"
#include "app/PlotPainting.h"
#include "app/PlotSegments.h"
#include "app/ResultText.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const QColor channelColors[3] = {QColor(255, 0, 0, 255), QColor(0, 255, 0, 255), QColor(0, 0, 255, 255)};

// Grid colours by line number: every tenth line darkest, every fifth lighter.
QColor gridColor(int m)
{
    const int alpha = m % 10 == 0 ? 72 : (m % 5 == 0 ? 24 : 12);
    return QColor(0, 0, 0, alpha);
}

// The grid's one-pixel lines across the plot. Drawn as lines, they are
// filled pixel by pixel, and the raster engine hands long runs of pixels to
// its thread pool: hundreds of wake-ups of the pool per paint, which under
// load cost far more than the lines. A painter without a scale of its own
// instead gets each line as a row or column of its colour, copied, which
// covers the same pixels: those that the line's ends and the points between
// lie in.
class GridLines
{
public:
    GridLines(QPainter &painter, const GraphWidget::PlotRect &plot)
        : m_painter(painter)
        , m_plot(plot)
        , m_copied(painter.deviceTransform().type() <= QTransform::TxTranslate)
    {}

    void drawVertical(double x, const QColor &color)
    {
        if (m_copied)
            m_painter.drawImage(QPoint(pixel(x), pixel(m_plot.top)), strip(Qt::Vertical, color));
        else
            drawLine(QPointF(x, m_plot.top), QPointF(x, m_plot.bottom), color);
    }

    void drawHorizontal(double y, const QColor &color)
    {
        if (m_copied)
            m_painter.drawImage(QPoint(pixel(m_plot.left), pixel(y)), strip(Qt::Horizontal, color));
        else
            drawLine(QPointF(m_plot.left, y), QPointF(m_plot.right, y), color);
    }

private:
    static int pixel(double coordinate) { return int(std::floor(coordinate)); }

    void drawLine(const QPointF &from, const QPointF &to, const QColor &color)
    {
        m_painter.setPen(PlotPainting::pen(color, 0));
        m_painter.drawLine(from, to);
    }

    const QImage &strip(Qt::Orientation orientation, const QColor &color)
    {
        QImage &strip = m_strips[{orientation, color.rgba()}];
        if (strip.isNull()) {
            const QSize size = orientation == Qt::Vertical ? QSize(1, pixel(m_plot.bottom) - pixel(m_plot.top) + 1)
                                                           : QSize(pixel(m_plot.right) - pixel(m_plot.left) + 1, 1);
            strip = QImage(size, QImage::Format_ARGB32_Premultiplied);
            strip.fill(color);
        }
        return strip;
    }

    QPainter &m_painter;
    GraphWidget::PlotRect m_plot;
    bool m_copied;
    QHash<std::pair<int, QRgb>, QImage> m_strips;
};

const QString sampleLabel = QStringLiteral("0.1");

// The MTF title and its note: at the top right, wrapped where narrow.
constexpr int TitleFlags = Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

GraphWidget::GraphWidget(QWidget *parent)
    : QWidget(parent)
{}

GraphWidget::~GraphWidget() = default;

void GraphWidget::paintEvent(QPaintEvent *)
{
    paintSize = size();
    QPainter painter(this);
    PlotPainting::paintFrame(painter, width(), height(), Qt::white);
    if (!hasData)
        return;
    if (mtfMode) {
        updatePlotRect(true);
        paintGrid(painter);
        paintMtf(painter, MtfPenWidths());
    }
    if (fftMode)
        paintFft(painter);
    if (sleMode) {
        updatePlotRect();
        paintGrid(painter);
        paintSle(painter);
    }
}

QPixmap GraphWidget::fftPixmap()
{
    if (paintSize.isEmpty())
        return QPixmap();
    QPixmap pixmap(paintSize);
    pixmap.fill(Qt::white); // the frame leaves the last row and column
    QPainter painter(&pixmap);
    PlotPainting::paintFrame(painter, paintSize.width() - 1, paintSize.height() - 1, Qt::white);
    paintFft(painter);
    return pixmap;
}

QPixmap GraphWidget::mtfPixmap()
{
    if (paintSize.isEmpty())
        return QPixmap();
    QPixmap pixmap(paintSize);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    PlotPainting::paintFrame(painter, paintSize.width() - 1, paintSize.height() - 1, Qt::white);
    updatePlotRect(true);
    paintGrid(painter);
    MtfPenWidths exportWidths;
    exportWidths.mtfPoint = {6, 5, 3};
    exportWidths.mtfSegment = {2, 0, 0};
    exportWidths.polyPoint = {6, 5, 5};
    exportWidths.modulationPoint = {6, 5, 5};
    paintMtf(painter, exportWidths);
    return pixmap;
}

void GraphWidget::updatePlotRect(bool withTitle)
{
    const double w = paintSize.width();
    const double h = paintSize.height();
    plotRect = {0.05 * w, 0.035 * h, 0.98 * w, 0.95 * h};

    // The label fonts shrink to their margins, but not below the floor; then
    // the margins grow to hold them.
    plotLayout.xFont = PlotPainting::shrinkFont(*this, QFont("Calibri", 11, 400), [&](const QFontMetrics &metrics) {
        return metrics.height() > (h - plotRect.bottom) + 2;
    });
    plotRect.bottom = std::min(plotRect.bottom, h - 2 - QFontMetrics(plotLayout.xFont).height());
    plotLayout.yFont = PlotPainting::shrinkFont(*this, QFont("Calibri", 11, 400), [&](const QFontMetrics &metrics) {
        return metrics.horizontalAdvance(sampleLabel) > plotRect.left - 2;
    });
    plotRect.left = std::max(plotRect.left, QFontMetrics(plotLayout.yFont).horizontalAdvance(sampleLabel) + 2.0);

    plotLayout.titleRect = QRect();
    plotLayout.noteRect = QRect();
    if (withTitle) {
        // The title keeps to the right half while it fits there; at the floor
        // it takes the width it needs, wrapping, and the plot starts below it.
        const QString sample = QStringLiteral("Siemens star MTF10 [R|G|B] = [0.000|0.000|0.000] unit line/pixel");
        plotLayout.titleFont =
            PlotPainting::shrinkFont(*this, QFont("Calibri", 14, 700), [&](const QFontMetrics &metrics) {
                return metrics.horizontalAdvance(sample) > w / 2 - 3;
            });
        const QRect room(5, 2, std::max(1, int(w) - 10), std::max(1, int(h)));
        const QFontMetrics titleMetrics(plotLayout.titleFont);
        plotLayout.titleRect = titleMetrics.boundingRect(room, TitleFlags, mtfTitle());
        int bottom = plotLayout.titleRect.bottom();
        if (!mtfNote.isEmpty()) {
            const QRect below = room.adjusted(0, bottom + 1 - room.top(), 0, 0);
            plotLayout.noteRect = titleMetrics.boundingRect(below, TitleFlags, mtfNote);
            bottom = plotLayout.noteRect.bottom();
        }
        plotRect.top = std::max(plotRect.top, bottom + 3.0);
    }

    // Labels every tenth, or every second, fifth or tenth tenth where they would touch.
    const auto thinning = [](double tenthStep, double needed) {
        for (const int tenths : {1, 2, 5, 10}) {
            if (tenths * tenthStep >= needed)
                return tenths;
        }
        return 10;
    };
    if (hasUsableScales()) {
        plotLayout.xLabelTenths =
            thinning(10 * xStep(), QFontMetrics(plotLayout.xFont).horizontalAdvance(sampleLabel) + 4.0);
        plotLayout.yLabelTenths = thinning(10 * yStep(), QFontMetrics(plotLayout.yFont).height() + 1.0);
    }
}

QString GraphWidget::mtfTitle() const
{
    // A text in place of a value stays whole on its line; three of them may
    // not fit a narrow dock on one line, so the fields may then break after
    // their bars. A title of numbers wraps as it always did.
    QStringList fields;
    bool allNumbers = true;
    for (const QString &text : mtf10Texts) {
        bool number = false;
        text.toDouble(&number);
        allNumbers = allNumbers && number;
        fields << QString(text).replace(QLatin1Char(' '), QChar::Nbsp);
    }
    const QString separator = allNumbers ? QStringLiteral("|") : QStringLiteral("|\u200B");
    return QStringLiteral("Siemens star MTF10 [R|G|B] = [%1] unit line/pixel").arg(fields.join(separator));
}

QString GraphWidget::fftTitle() const
{
    if (!cycles)
        return QStringLiteral("Frequency sigFq: %1").arg(ResultText::notMeasured());
    return QStringLiteral("Frequency sigFq: %1Hz").arg(*cycles, 2, 'f', 0, QLatin1Char(' '));
}

double GraphWidget::xStep() const
{
    return (plotRect.right - plotRect.left) / (xMax / 0.01);
}

double GraphWidget::yStep() const
{
    return (plotRect.bottom - plotRect.top) / (yMax / 0.01);
}

bool GraphWidget::hasUsableScales() const
{
    // A non-positive or non-finite step would never reach the far edge of the grid.
    const double xs = xStep();
    const double ys = yStep();
    return xs > 0 && ys > 0 && std::isfinite(xs) && std::isfinite(ys);
}

QPointF GraphWidget::toPlot(double frequency, double value) const
{
    return QPointF(plotRect.left + (100.0 * frequency - 1.0) * xStep(),
                   plotRect.bottom - (100.0 * value - 1.0) * yStep());
}

void GraphWidget::paintGrid(QPainter &painter)
{
    if (!hasUsableScales())
        return;
    const double xs = xStep();
    const double ys = yStep();
    const QPen labelPen = PlotPainting::pen(QColor(0, 0, 0, 160), 2);

    const QFontMetrics xMetrics(plotLayout.xFont);
    const int xLabelWidth = xMetrics.horizontalAdvance(sampleLabel);
    GridLines lines(painter, plotRect);
    // Lines while left + (m - 1) xs < right, counted in steps so that rounding
    // never adds a line on the right edge.
    const double xSteps = xMax / 0.01 - 1e-9;
    for (int m = 1; m - 1 < xSteps; ++m) {
        const double x = plotRect.left + (m - 1) * xs;
        lines.drawVertical(x, gridColor(m));
        if (m % (10 * plotLayout.xLabelTenths) == 0) {
            painter.setPen(labelPen);
            painter.setFont(plotLayout.xFont);
            const QRect box(int(x - xLabelWidth / 2), int(plotRect.bottom + 2), xLabelWidth, xMetrics.height());
            painter.drawText(box, Qt::AlignCenter, QString::number(m / 100.0, 'f', 1));
        }
    }

    const QFontMetrics yMetrics(plotLayout.yFont);
    const int yLabelWidth = yMetrics.horizontalAdvance(sampleLabel);
    const int yLabelHeight = yMetrics.height();
    const double ySteps = yMax / 0.01 - 1e-9;
    for (int m = 1; m - 1 < ySteps; ++m) {
        const double y = plotRect.bottom - (m - 1) * ys;
        lines.drawHorizontal(y, gridColor(m));
        if (m % (10 * plotLayout.yLabelTenths) == 0) {
            painter.setPen(labelPen);
            painter.setFont(plotLayout.yFont);
            const QRect box(int(plotRect.left - yLabelWidth - 2), int(y - yLabelHeight / 2), yLabelWidth, yLabelHeight);
            painter.drawText(box, Qt::AlignCenter, QString::number(m / 100.0, 'f', 1));
        }
    }

    // MTF 10 % and 50 %.
    painter.setPen(PlotPainting::pen(QColor(0, 0, 0, 160), 2, Qt::DashLine));
    for (const double level : {9.0, 49.0}) {
        const double y = plotRect.bottom - level * ys;
        painter.drawLine(QPointF(plotRect.left, y), QPointF(plotRect.right, y));
    }
}

void GraphWidget::paintMtf(QPainter &painter, const MtfPenWidths &widths)
{
    if (!hasUsableScales())
        return;
    // Ring marker. The frequency lists hold the outer rings only, so the
    // shown ring is counted from the end of the ring range.
    const double q = (plottedRing - 1) - std::trunc(ringCount - ringFrequency[1].size());
    if (q >= 0 && q < ringFrequency[0].size()) {
        const double x = plotRect.left + (100.0 * ringFrequency[0][int(q)] - 1.0) * xStep();
        painter.setPen(PlotPainting::pen(QColor(0, 0, 0, 192), 3));
        painter.drawLine(QPointF(x, 10), QPointF(x, paintSize.height() - 10));
    }
    for (int c = 0; c < 3; ++c) {
        if (channelVisible[c])
            paintMtfChannel(painter, c, widths);
    }
    paintMtfTitle(painter);
}

void GraphWidget::paintMtfChannel(QPainter &painter, int c, const MtfPenWidths &widths)
{
    const QList<double> &frequency = ringFrequency[c];
    const qsizetype count = frequency.size();
    // The outer rings of a large star crowd the lowest frequencies: each
    // kind draws what the pixels show.
    const QRect area(QPoint(0, 0), paintSize);
    if (singleChannel[c]) {
        enum {
            MtfPoint,
            PolyPoint
        };
        PlotDots points(painter, area,
                        {PlotPainting::pen(QColor(255, 0, 255, 235), widths.mtfPoint[c]),
                         PlotPainting::pen(QColor(0, 255, 255, 255), widths.polyPoint[c])});
        PlotSegments segments(painter, PlotPainting::pen(QColor(255, 0, 255, 215), widths.mtfSegment[c]), area);
        for (qsizetype i = 1; i < count; ++i) {
            if (!(frequency[i] < xMax))
                continue;
            if (i < mtf[c].size()) {
                const QPointF point = toPlot(frequency[i], mtf[c][i]);
                points.draw(MtfPoint, point);
                segments.draw(toPlot(frequency[i - 1], mtf[c][i - 1]), point);
            }
            if (i < polyMTF[c].size())
                points.draw(PolyPoint, toPlot(frequency[i], polyMTF[c][i]));
        }
    }

    const QList<double> &modulation = normalisedModulation[c];
    const qsizetype offset = modulation.size() - count;
    PlotDots modulationPoints(painter, area, {PlotPainting::pen(channelColors[c], widths.modulationPoint[c])});
    for (qsizetype i = 0; i < count; ++i) {
        if (frequency[i] < xMax && i + offset >= 0)
            modulationPoints.draw(0, toPlot(frequency[i], modulation[i + offset]));
    }

    const double amplitude = gaussAmplitude[c];
    const double sigma = gaussSigma[c];
    const int samples = std::max(0, int(std::trunc(1000.0 * xMax)));
    gaussCurve.resize(samples);
    for (int j = 0; j < samples; ++j) {
        const double f = 0.001 * j;
        gaussCurve[j] = amplitude * std::exp(-f * f / (2.0 * sigma * sigma));
    }
    PlotDots gaussPoints(painter, area, {PlotPainting::pen(channelColors[c], 3)});
    for (int j = 10; j < samples; ++j) {
        const double value = gaussCurve[j];
        if (value > 0 && value < yMax)
            gaussPoints.draw(0, toPlot(j / 1000.0, value));
    }
}

void GraphWidget::paintMtfTitle(QPainter &painter)
{
    painter.setFont(plotLayout.titleFont);
    painter.setPen(PlotPainting::pen(QColor(64, 64, 64, 235), 2));
    painter.drawText(plotLayout.titleRect, TitleFlags, mtfTitle());
    if (!plotLayout.noteRect.isEmpty()) {
        painter.setPen(PlotPainting::pen(PlotPainting::warningColor, 2));
        painter.drawText(plotLayout.noteRect, TitleFlags, mtfNote);
    }
}

void GraphWidget::paintFft(QPainter &painter)
{
    const int w = paintSize.width();
    const int h = paintSize.height();
    const QPen textPen = PlotPainting::pen(QColor(0, 0, 0, 128), 0, Qt::SolidLine, Qt::SquareCap);
    // Numbers are placed by the sample, so that the text stands still from
    // plot to plot; the text without a number by itself.
    const QString text = fftTitle();
    const QString sample = cycles ? QStringLiteral("Frequency sigFq: 99Hz") : text;
    plotLayout.titleFont = PlotPainting::shrinkFont(*this, QFont("Calibri", 14, 700), [&](const QFontMetrics &metrics) {
        return metrics.horizontalAdvance(sample) > w / 2 + 20;
    });
    const QFontMetrics metrics(plotLayout.titleFont);
    painter.setFont(plotLayout.titleFont);
    painter.setPen(textPen);
    painter.drawText(QPointF(w - metrics.horizontalAdvance(sample) - 20, metrics.height() + 10), text);

    // The bars are scaled by the peak; without a positive peak there is no scale.
    if (spectrumPeak > 0 && std::isfinite(spectrumPeak)) {
        const int bins = std::min<int>(SpectrumBinsDrawn, int(spectrum.size()));
        for (const QPen &barPen :
             {PlotPainting::pen(QColor(255, 0, 255, 100), 4), PlotPainting::pen(QColor(255, 255, 0, 255), 2)}) {
            painter.setPen(barPen);
            for (int i = 0; i < bins; ++i) {
                const double x = double(i) * w / SpectrumBinsDrawn;
                const double y = h - spectrum[i] * h / spectrumPeak;
                painter.drawLine(QPointF(x, y), QPointF(x, h));
            }
        }
    }

    painter.setPen(PlotPainting::pen(QColor(255, 0, 0, 255), 1));
    const double peakX = double(spectrumPeakBin) * w / SpectrumBinsDrawn;
    painter.drawLine(QPointF(peakX + 1, 0), QPointF(peakX + 1, h));
    painter.drawLine(QPointF(peakX - 1, 0), QPointF(peakX - 1, h));
}

void GraphWidget::paintSle(QPainter &painter)
{
    if (!sleNote.isEmpty()) {
        // On a veil of the background, so that the grid does not cross it.
        const QString text = QStringLiteral("Slanted-edge MTF not measured: %1").arg(sleNote);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        const QRectF plot(QPointF(plotRect.left, plotRect.top), QPointF(plotRect.right, plotRect.bottom));
        const QRect room = plot.adjusted(4, 4, -4, -4).toRect();
        painter.setFont(font());
        painter.fillRect(QRectF(QFontMetrics(font()).boundingRect(room, flags, text)).adjusted(-3, -2, 3, 2),
                         QColor(255, 255, 255, 220));
        painter.setPen(PlotPainting::pen(QColor(64, 64, 64, 235), 2));
        painter.drawText(room, flags, text);
        return;
    }
    // Magnitudes are relative to the first one, frequencies to the line length:
    // without either there is nothing to plot, only the grid.
    const double reference = sleMagnitude.empty() ? 0.0 : sleMagnitude[0];
    if (!hasUsableScales() || reference == 0 || !std::isfinite(reference) || !(sleLineLength > 0))
        return;
    painter.setPen(PlotPainting::pen(QColor(255, 0, 255, 255), 5));
    const std::size_t count = std::min({std::size_t(SleSize / 2), sleMagnitude.size(), sleFrequency.size()});
    for (std::size_t k = 0; k < count; ++k) {
        const double frequency = sleFrequency[k] / sleLineLength;
        if (2.0 * frequency < xMax)
            painter.drawPoint(toPlot(2.0 * frequency, sleMagnitude[k] / reference));
    }
}
