// How a HistogramWidget turns its state into pixels: the cached curves, the
// bound and gamma lines drawn over them, the disabled veil and the popup's
// display histograms.

#include "framework/widgets/HistogramWidget.h"
#include "framework/widgets/HistogramWidgetPrivate.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

QColor curveColor(qsizetype index, qsizetype count, bool enabled)
{
    static const std::array<QColor, 3> active{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)};
    static const std::array<QColor, 3> inactive{QColor(120, 120, 120), QColor(140, 140, 140), QColor(100, 100, 100)};
    // A lone histogram and any beyond the third take the last colour.
    const qsizetype i = count == 1 ? 2 : std::min<qsizetype>(index, 2);
    return enabled ? active[i] : inactive[i];
}

QColor boundLineColor(int channel, bool enabled)
{
    // A fourth channel (four or more histograms adjusted one by one) needs a
    // colour of its own that is none of R, G, B or the black gamma line.
    static const std::array<QColor, 4> active{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue),
                                              QColor(Qt::magenta)};
    static const std::array<QColor, 4> inactive{QColor(120, 120, 120), QColor(140, 140, 140), QColor(100, 100, 100),
                                                QColor(80, 80, 80)};
    const int i = ((channel % 4) + 4) % 4;
    return enabled ? active[i] : inactive[i];
}

// Halves the bin count, averaging neighbours (rounded down), until fewer than
// 2·width bins remain; an odd last bin is carried over unchanged.
QList<quint64> reducedBins(QList<quint64> bins, int width)
{
    while (bins.size() >= 2 * qsizetype(width)) {
        const qsizetype n = bins.size();
        QList<quint64> half(n / 2);
        for (qsizetype j = 0; j < n / 2; ++j)
            half[j] = (bins[2 * j] + bins[2 * j + 1]) >> 1;
        if (n % 2 == 1)
            half.append(bins[n - 1]);
        bins = std::move(half);
    }
    return bins;
}

// Rounded half away from zero and kept within reach of int.
int roundedPixel(double x)
{
    constexpr double limit = 1 << 24;
    if (std::isnan(x))
        return 0;
    return int(std::clamp(std::round(x), -limit, limit));
}

// The colour map stretched between the bounds: its first colour left of the
// minimum, its last colour right of the maximum; gamma does not bend it.
QLinearGradient colorBand(const std::vector<QRgb> &colorMap, Range<double> bounds, Range<double> axis, int width)
{
    QLinearGradient band(0, 0, width, 0);
    const qsizetype n = qsizetype(colorMap.size());
    const double span = axis.max - axis.min;
    const double offset = (bounds.min - axis.min) / span;
    const auto stop = [&](double position, QRgb colour) {
        if (position >= 0 && position <= 1)
            band.setColorAt(position, QColor::fromRgba(colour));
    };
    stop(0, colorMap.front());
    if (bounds.min == bounds.max) {
        stop(offset - 0.001, colorMap.front());
        stop(offset + 0.001, colorMap.back());
    } else {
        for (qsizetype k = 0; k < n; ++k) {
            const double fraction = n > 1 ? double(k) / double(n - 1) : 0.0;
            stop((bounds.max - bounds.min) * fraction / span + offset, colorMap[size_t(k)]);
        }
    }
    stop(1, colorMap.back());
    return band;
}

} // namespace

void HistogramWidget::drawHistogram(QImage &target, QList<Histogram> histograms, Range<double> range) const
{
    const double span = range.max - range.min;
    if (target.isNull() || !(span > 0) || !std::isfinite(span))
        return;
    const int width = target.width();
    const int height = target.height();
    const int bottom = height - 1;
    const bool enabled = isEnabled();

    QPainter painter(&target);
    for (qsizetype i = 0; i < histograms.size(); ++i) {
        const Histogram &histogram = histograms[i];
        if (histogram.bins.size() < 2)
            continue;
        const QList<quint64> bins = reducedBins(histogram.bins, width);
        const qsizetype n = bins.size();

        // The first bin (usually clipped samples) does not set the scale.
        quint64 total = 0;
        for (qsizetype k = 1; k < n; ++k)
            total += bins[k];
        if (total == 0)
            continue;

        const QColor colour = curveColor(i, histograms.size(), enabled);
        QColor fill = colour;
        fill.setAlpha(150);
        painter.setPen(colour);
        painter.setBrush(fill);
        if (!d->colorMap.empty()) {
            painter.setBrush(colorBand(d->colorMap, currentRange(), range, width));
            painter.setPen(Qt::NoPen);
        }

        // The full height is ten times the mean count.
        const double scale = double(height) * double(n) / double(total) / 10.0;
        const double binWidth = width * (histogram.max - histogram.min) / span / double(n);
        const double x0 = (histogram.min - range.min) * width / span - 0.5;

        QPolygon polygon;
        polygon.reserve(n + 4);
        polygon << QPoint(0, bottom) << QPoint(roundedPixel(x0), bottom);
        for (qsizetype k = 0; k < n; ++k)
            polygon << QPoint(roundedPixel(double(k) * binWidth + x0),
                              roundedPixel(bottom - double(bins[k]) * scale - 0.5));
        polygon << QPoint(roundedPixel(double(n - 1) * binWidth + x0), bottom) << QPoint(width - 1, bottom);
        painter.drawPolygon(polygon, Qt::OddEvenFill);
    }
}

void HistogramWidget::paintEvent(QPaintEvent *)
{
    const double ratio = devicePixelRatioF();
    if (d->cache.isNull() && !d->histograms.isEmpty()) {
        QImage image(int(std::round(width() * ratio)), int(std::round(height() * ratio)), QImage::Format_ARGB32);
        image.fill(palette().color(QPalette::Window));
        drawHistogram(image, d->histograms, {d->settings.min, d->settings.max});
        d->cache = QPixmap::fromImage(image);
        d->cache.setDevicePixelRatio(ratio);
    }

    QPainter painter(this);
    painter.drawPixmap(0, 0, d->cache);

    const bool enabled = isEnabled();
    const QColor lineColour = enabled ? QColor(Qt::black) : QColor(Qt::gray);
    painter.setPen(lineColour);
    painter.setBrush(Qt::NoBrush);
    if (ratio > 1) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawRect(rect());
    } else {
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    const Range<double> bounds = currentRange();
    if (bounds.min <= bounds.max) {
        painter.setPen(boundLineColor(d->currentChannel, enabled));
        for (double value : {bounds.min, bounds.max}) {
            const int x = valueToPixel(value);
            painter.drawLine(x, 0, x, height());
        }
    }
    if (d->gammaEnabled) {
        painter.setPen(lineColour);
        const int x = gammaToPixel(d->settings.gamma);
        painter.drawLine(x, 0, x, height());
    }
    if (!enabled)
        painter.fillRect(rect(), QColor(200, 200, 200, 100));
}

QList<Histogram> HistogramWidget::applySettingsToHistograms(const QList<Histogram> &histograms,
                                                            HistogramSettings settings)
{
    QList<Histogram> display;
    if (settings.channelRanges.isEmpty())
        settings.channelRanges.append({0, -1});
    // The inverse of the display rule output = ((x - min) / (max - min))^gamma.
    const double exponent = 1.0 / (HistogramGamma::isValid(settings.gamma) ? settings.gamma : 1.0);
    for (qsizetype i = 0; i < histograms.size(); ++i) {
        const Range<double> range = settings.channelRanges[std::min(i, settings.channelRanges.size() - 1)];
        QList<quint64> bins(256, 0);
        for (int j = 0; j < 256; ++j) {
            const double x = range.min + std::pow(j / 255.0, exponent) * (range.max - range.min);
            bins[j] = histograms[i].countAt(x);
        }
        display.append(Histogram(bins, -0.5, 255.5));
    }
    return display;
}
