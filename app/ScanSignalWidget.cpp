#include "app/ScanSignalWidget.h"

#include "app/PlotDots.h"
#include "app/PlotPainting.h"
#include "framework/widgets/SampleDepth.h"

#include <opencv2/core.hpp>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int Green = 1;

// The slanted-edge texts: the block's top, where a 16-point serif puts the
// first baseline near 42, and the room between the lines' boxes, which keeps
// each line's veil off its neighbours.
constexpr int TextBlockTop = 22;
constexpr int TextLineGap = 3;

// The entry of a per-ring list for a 1-based ring, or null when the list has
// none (data of an earlier measurement with fewer rings, say).
template<typename T>
const T *ringEntry(const QList<T> &perRing, int ring)
{
    return ring >= 1 && ring <= perRing.size() ? &perRing[ring - 1] : nullptr;
}

// First index whose value lies below the fraction of the first value, -1 for none.
qsizetype firstBelow(const QList<double> &values, double fraction)
{
    if (values.isEmpty())
        return -1;
    const double limit = fraction * values.first();
    const auto it = std::find_if(values.begin(), values.end(), [limit](double v) { return v < limit; });
    return it == values.end() ? -1 : qsizetype(it - values.begin());
}

} // namespace

ScanSignalWidget::ScanSignalWidget(QWidget *parent)
    : QWidget(parent)
{}

ScanSignalWidget::~ScanSignalWidget() = default;

void ScanSignalWidget::setRingSignal(int channel, const QList<QList<double>> &rings)
{
    // Lists that share their data hold the same samples: a change to either
    // would have parted them.
    const bool same =
        rings.constData() == m_ringSignal[channel].constData() && rings.size() == m_ringSignal[channel].size();
    m_ringSignal[channel] = rings;
    if (!same)
        m_largestSample[channel] = rings.isEmpty() ? -1 : std::numeric_limits<double>::quiet_NaN();
}

double ScanSignalWidget::largestSample(int channel) const
{
    if (!std::isnan(m_largestSample[channel]))
        return m_largestSample[channel];
    double largest = -1;
    for (const QList<double> &ring : m_ringSignal[channel]) {
        if (ring.isEmpty())
            continue;
        double ringLargest = 0;
        cv::minMaxIdx(cv::Mat(1, int(ring.size()), CV_64F, const_cast<double *>(ring.constData())), nullptr,
                      &ringLargest);
        largest = std::max(largest, ringLargest);
    }
    m_largestSample[channel] = largest;
    return largest;
}

void ScanSignalWidget::paintEvent(QPaintEvent *)
{
    paintSize = size();
    QPainter painter(this);
    PlotPainting::paintFrame(painter, width(), height(), QColor(250, 250, 250, 255));
    if (!hasData || paintSize.isEmpty())
        return;
    if (sleMode) {
        // The profile is scaled to 0 ... 65534 whatever the data's depth.
        fullScale = 65535;
        paintEdgeProfile(painter);
    } else if (samplesPerRing > 0) {
        fullScale = signalFullScale();
        paintRings(painter);
        paintChannelLevels(painter);
        paintScale(painter);
    }
}

double ScanSignalWidget::signalFullScale() const
{
    // Everything the ring painter may draw: samples of the visible channels,
    // levels, extremum values and the base wave.
    double largest = -1;
    const auto take = [&](const QList<double> &values) {
        for (const double v : values)
            largest = std::max(largest, v);
    };
    for (int c = 0; c < 3; ++c) {
        if (channelVisible[c])
            largest = std::max(largest, largestSample(c));
        take(maxLevel[c]);
        take(minLevel[c]);
        for (const QList<double> &ring : maxValues[c])
            take(ring);
    }
    if (showBaseWave) {
        for (const double v : baseWave)
            largest = std::max(largest, baseMax * 0.5 * v + baseMean);
    }
    // Without anything to draw the scale is the 16-bit one.
    return largest < 0 ? SampleDepth::FullScales.back() : SampleDepth::fullScale(largest);
}

void ScanSignalWidget::paintScale(QPainter &painter)
{
    // Values at the top, the middle and the bottom, on a patch of the
    // background so that the samples beneath do not hide them.
    const int h = paintSize.height();
    const QFontMetrics metrics(font());
    const QColor patch(250, 250, 250, 200);
    painter.setFont(font());
    painter.setPen(PlotPainting::pen(QColor(54, 54, 54, 255), 1));
    const double half = (fullScale + 1) / 2;
    const std::array<std::pair<double, double>, 3> labels{
        {{fullScale, 1}, {half, yOf(half) - metrics.height() / 2.0}, {0, h - 1.0 - metrics.height()}}};
    for (const auto &[value, top] : labels) {
        const QString text = QString::number(value, 'f', 0);
        const QRectF box(2, top, metrics.horizontalAdvance(text) + 4, metrics.height());
        painter.fillRect(box, patch);
        painter.drawText(box, Qt::AlignCenter, text);
    }
}

double ScanSignalWidget::xOf(double sample) const
{
    return sample / (samplesPerRing / paintSize.width());
}

double ScanSignalWidget::yOf(double value) const
{
    return paintSize.height() - value * paintSize.height() / (fullScale + 1);
}

void ScanSignalWidget::paintRings(QPainter &painter)
{
    const int w = paintSize.width();
    const int h = paintSize.height();
    const double *greenMax = ringEntry(maxLevel[Green], ring);
    const double *greenMin = ringEntry(minLevel[Green], ring);
    if (greenMax && greenMin) {
        const double mid = (yOf(*greenMax) + yOf(*greenMin)) / 2;
        painter.setPen(PlotPainting::pen(QColor(0, 0, 0, 128), 0, Qt::DashLine, Qt::SquareCap));
        painter.drawLine(QPointF(0, mid), QPointF(w - 1, mid));
    }

    const bool anySingle = std::any_of(singleChannel.begin(), singleChannel.end(), [](bool b) { return b; });
    const int size = anySingle ? singlePointSize : pointSize;
    const QColor colors[3] = {Qt::red, Qt::green, Qt::blue};
    std::array<const QList<double> *, 3> signal{};
    for (int c = 0; c < 3; ++c)
        signal[c] = channelVisible[c] ? ringEntry(m_ringSignal[c], ring) : nullptr;
    PlotDots dots(
        painter, rect(),
        {PlotPainting::pen(colors[0], size), PlotPainting::pen(colors[1], size), PlotPainting::pen(colors[2], size)});
    // Sample by sample, the channels in turn, so that where they overlap
    // each shows as often as the others.
    for (int i = 0; i < BaseWaveSize && i < samplesPerRing; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (signal[c] && i < signal[c]->size())
                dots.draw(c, QPointF(xOf(i), yOf(signal[c]->at(i))));
        }
    }

    if (showBaseWave) {
        const auto intensity = [this](int j) { return baseMax * 0.5 * baseWave[j] + baseMean; };
        for (const QPen &strokePen : {PlotPainting::pen(QColor(110, 110, 110, 120), lineWidth + 1),
                                      PlotPainting::pen(QColor(60, 60, 60, 200), thinLineWidth)}) {
            painter.setPen(strokePen);
            for (int i = 1; i < BaseWaveSize; ++i)
                painter.drawLine(QPointF(xOf(i), yOf(intensity(i - 1))), QPointF(xOf(i), yOf(intensity(i))));
        }
    }

    if (showBasePeaks) {
        painter.setPen(PlotPainting::pen(QColor(59, 59, 59, lineAlpha), thinLineWidth, Qt::DashLine));
        for (const QList<double> *positions : {&baseMaxima, &baseMinima}) {
            for (const double s : *positions)
                painter.drawLine(QPointF(xOf(s), 0), QPointF(xOf(s), h));
        }
    }
}

void ScanSignalWidget::paintChannelLevels(QPainter &painter)
{
    const int w = paintSize.width();
    const QColor levelColors[3] = {QColor(196, 0, 0, 210), QColor(0, 196, 0, 210), QColor(0, 0, 196, 210)};
    for (int c = 0; c < 3; ++c) {
        if (!channelVisible[c] || !singleChannel[c])
            continue;
        if (showPhaseShift) {
            paintIntervals(painter, phaseIntervals[2 * c], QColor(0, 255, 255, 96));
            paintIntervals(painter, phaseIntervals[2 * c + 1], QColor(255, 0, 255, 96));
        }
        const QPen levelPen = PlotPainting::pen(levelColors[c], lineWidth, Qt::DashLine);
        const auto paintLevel = [&](const QList<double> &levels, const QList<QList<double>> &values,
                                    const QList<double> &positions, const QColor &pointColor) {
            if (const double *level = ringEntry(levels, ring)) {
                painter.setPen(levelPen);
                painter.drawLine(QPointF(2, yOf(*level)), QPointF(w - 1, yOf(*level)));
            }
            const QList<double> *ringValues = ringEntry(values, ring);
            if (!ringValues)
                return;
            painter.setPen(PlotPainting::pen(pointColor, pointSize));
            const qsizetype count = std::min(positions.size(), ringValues->size());
            for (qsizetype k = 0; k < count; ++k)
                painter.drawPoint(QPointF(xOf(positions[k]), yOf(ringValues->at(k))));
        };
        paintLevel(maxLevel[c], maxValues[c], baseMaxima, Qt::cyan);
        paintLevel(minLevel[c], minValues[c], baseMinima, Qt::magenta);
    }
}

void ScanSignalWidget::paintIntervals(QPainter &painter, const QList<IntervalList> &intervals, const QColor &color)
{
    const IntervalList *pairs = ringEntry(intervals, ring);
    if (!pairs)
        return;
    const int h = paintSize.height();
    painter.setPen(PlotPainting::pen(color, 0, Qt::SolidLine, Qt::SquareCap));
    for (const auto &[a, b] : *pairs) {
        const double lo = xOf(std::min(a, b));
        const double hi = xOf(std::max(a, b));
        QPainterPath box;
        box.addRect(QRectF(lo, 1, hi - lo - 1, h - 1));
        painter.fillPath(box, color);
        painter.drawPath(box);
    }
}

void ScanSignalWidget::paintEdgeProfile(QPainter &painter)
{
    const int w = paintSize.width();
    const qsizetype n = esf.size();
    if (n > 0) {
        const double step = double(w) / n;
        const QList<double> &profile = antiAliased ? esfAntiAliased : esf;
        painter.setPen(PlotPainting::pen(Qt::black, 3));
        for (qsizetype i = 0; i < profile.size(); ++i)
            painter.drawPoint(QPointF(i * step, paintSize.height() - yOf(profile[i])));
        if (antiAliased) {
            paintSpread(painter, lsfAntiAliased, lsfAntiAliasedMax, step, Qt::green);
        } else {
            paintSpread(painter, lsf, lsfMax, step, Qt::green);
            paintSpread(painter, gaussLsf, gaussLsfMax, step, Qt::magenta);
        }
    }

    const float radius = float((ring - sleRings + 1) * ringStep);
    const double midX = (sleLine[0] + sleLine[2]) / 2;
    const double midY = (sleLine[1] + sleLine[3]) / 2;
    const double angle =
        (std::atan2(midY - center.y(), midX - center.x()) - std::atan2(double(radius), 0.0)) * 180.0 / std::numbers::pi;

    // Always the plain profile, whatever antiAliased says. Neither number
    // exists for a profile that is no edge response, nor the rise without
    // both crossings.
    const bool isEdge = sleNote.isEmpty();
    const qsizetype upper = firstBelow(esf, RiseUpperThreshold);
    const qsizetype lower = firstBelow(esf, RiseLowerThreshold);
    const QString notMeasured = QStringLiteral("not measured");
    const QString mtf10Text =
        isEdge && sleMTF10 > 0 ? QString::number(double(float(2 * sleMTF10)), 'f', 3) : notMeasured;
    QString riseText = notMeasured;
    if (isEdge && upper >= 0 && lower >= 0 && sleLineLength > 0) {
        const double rise = std::abs(double(upper - lower)) / SleLineSamples * sleLineLength;
        riseText = QString::number(double(float(rise)), 'f', 2);
    }

    paintEdgeTexts(painter,
                   {QStringLiteral("MTF10 green ch (%1)").arg(mtf10Text),
                    QStringLiteral("angleToYAxis[deg](%1)").arg(double(float(angle)), 0, 'f', 2),
                    QStringLiteral("10 to 90% raise [px] (%1)").arg(riseText)});
}

void ScanSignalWidget::paintEdgeTexts(QPainter &painter, const std::array<QString, 3> &lines)
{
    const int w = paintSize.width();
    const int h = paintSize.height();
    const std::array<QPen, 3> pens{PlotPainting::pen(QColor(54, 54, 54, 215), 2),
                                   PlotPainting::pen(QColor(128, 128, 128, 192), 2),
                                   PlotPainting::pen(QColor(128, 128, 128, 192), 2)};
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect room(5, 0, std::max(1, w - 10), std::max(1, h));

    // "Times" 16 bold, one line under the other, where the widest line fits
    // and the block, the note under it included, fits the height; in a
    // narrower or lower plot the widget's font, bold, wrapping what still
    // does not fit. Every box comes from the metrics of the font it is drawn
    // in: a real Times-like font reaches 8 pixels below its baseline at this
    // size where DejaVu Serif, the usual stand-in, reaches 5.
    std::array<QRect, 3> boxes;
    const auto layOut = [&](const QFont &textFont, int top, int gap) {
        const QFontMetrics metrics(textFont);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            boxes[k] = metrics.boundingRect(room.adjusted(0, top, 0, 0), flags, lines[k]);
            top = boxes[k].bottom() + 1 + gap;
        }
        return top;
    };
    const QFontMetrics noteMetrics(font());
    const auto noteBox = [&](int top) { return noteMetrics.boundingRect(room.adjusted(0, top, 0, 0), flags, sleNote); };

    QFont textFont("Times", 16, 700);
    textFont.setPointSize(std::max(16, PlotPainting::minimumPointSize(*this, textFont)));
    const QFontMetrics metrics(textFont);
    int noteTop = layOut(textFont, TextBlockTop, TextLineGap);
    const int blockBottom = sleNote.isEmpty() ? noteTop - TextLineGap : noteBox(noteTop).bottom() + 1;
    const bool fits = blockBottom <= h - 2 && std::all_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
                          return metrics.horizontalAdvance(line) <= room.width();
                      });
    if (!fits) {
        textFont = font();
        textFont.setBold(true);
        noteTop = layOut(textFont, 4, TextLineGap);
    }

    // Each text on a veil of the background, so that the curves beneath do
    // not hide it. All veils go down before any text: a glyph reaching
    // beyond its font's metrics then still stays above the next line's veil.
    const QColor veil(250, 250, 250, 190);
    const QRect note = sleNote.isEmpty() ? QRect() : noteBox(noteTop);
    for (const QRect &box : boxes)
        painter.fillRect(box.adjusted(-2, -1, 2, 1), veil);
    if (!note.isNull())
        painter.fillRect(note.adjusted(-2, -1, 2, 1), veil);
    painter.setFont(textFont);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        painter.setPen(pens[k]);
        painter.drawText(boxes[k], flags, lines[k]);
    }
    if (!note.isNull()) {
        painter.setFont(font());
        painter.setPen(pens[0]);
        painter.drawText(note, flags, sleNote);
    }
}

void ScanSignalWidget::paintSpread(QPainter &painter, const QList<double> &values, double maximum, double step,
                                   const QColor &color)
{
    // The curve is scaled by its maximum; a zero or unset maximum has no scale.
    if (values.size() < 2 || !(maximum > 0) || !std::isfinite(maximum))
        return;
    const int h = paintSize.height();
    const double scale = maximum / h;
    painter.setPen(PlotPainting::pen(color, 3));
    for (qsizetype i = 1; i < values.size(); ++i)
        painter.drawLine(QPointF(i * step, h - values[i - 1] / scale), QPointF((i + 1) * step, h - values[i] / scale));
}
