/*
 * Lays a histogram widget out between two columns of vertical bars and fills the bars with the
 * shares of samples near the ends of the data's range. Each setHistogram overload first picks the
 * bar mode, then passes the data to the inner widget, and finally computes the shares per channel.
 * They use the full scale stored at that moment, so setFullScale has to come before the histogram
 * it is meant for. The remaining calls go straight to the inner widget and leave the bars as they
 * are.
 */
#include "framework/widgets/ExtendedHistogramWidget.h"

#include "framework/widgets/SimpleBarWidget.h"

#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The channel colours of the bars by bar mode.
QList<QColor> barColors(int mode)
{
    // The length of the list decides how many bars each side gets, and the position in it is the
    // channel index. Modes other than 1 and 2 give no bars.
    switch (mode) {
    case 1:
        return {Qt::red};
    case 2:
        return {Qt::red, Qt::green, Qt::blue};
    default:
        return {};
    }
}

} // namespace

// The two bar lists have equal length, and the same index in both belongs to the same channel. The
// widgets themselves are owned by their Qt parent.
struct ExtendedHistogramWidget::Private
{
    HistogramWidget *inner = nullptr;
    QList<SimpleBarWidget *> leftBars;
    QList<SimpleBarWidget *> rightBars;
    QHBoxLayout *layout = nullptr;
    // Must differ from 0, or setBarMode(0) in the constructor would return early and never put the
    // histogram into the layout.
    int barMode = -1; // none built yet
    double fullScale = 0;
};

ExtendedHistogramWidget::ExtendedHistogramWidget(int barMode, QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->layout = new QHBoxLayout(this);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    d->inner = new HistogramWidget(this);
    connect(d->inner, &HistogramWidget::settingsChanged, this, &ExtendedHistogramWidget::settingsChanged);
    connect(d->inner, &HistogramWidget::userIsInteracting, this, &ExtendedHistogramWidget::userIsInteracting);
    // Comes last because it needs both the layout and the inner widget.
    setBarMode(barMode);
}

ExtendedHistogramWidget::~ExtendedHistogramWidget() = default;

bool ExtendedHistogramWidget::isInteracting() const
{
    return d->inner->isInteracting();
}

HistogramWidget *ExtendedHistogramWidget::histogramWidget() const
{
    return d->inner;
}

const QList<SimpleBarWidget *> &ExtendedHistogramWidget::leftBars() const
{
    return d->leftBars;
}

const QList<SimpleBarWidget *> &ExtendedHistogramWidget::rightBars() const
{
    return d->rightBars;
}

void ExtendedHistogramWidget::setBarMode(int mode)
{
    // Repeated histograms of the same kind keep their bars, so nothing is rebuilt on each update.
    if (mode == d->barMode)
        return;
    // Bar pointers obtained earlier from leftBars or rightBars become invalid here.
    for (SimpleBarWidget *bar : d->leftBars + d->rightBars) {
        d->layout->removeWidget(bar);
        delete bar;
    }
    d->leftBars.clear();
    d->rightBars.clear();
    // Taken out only to be added again between the new columns; it stays a child of this widget
    // and keeps its state.
    d->layout->removeWidget(d->inner);

    const QList<QColor> colors = barColors(mode);
    for (QList<SimpleBarWidget *> *bars : {&d->leftBars, &d->rightBars}) {
        for (const QColor &color : colors) {
            // Created without a parent; addWidget below gives the bar to this widget.
            auto *bar = new SimpleBarWidget(color);
            bar->setRange(0, 1);
            bar->setOrientation(Qt::Vertical);
            bars->append(bar);
        }
    }
    for (SimpleBarWidget *bar : d->leftBars)
        d->layout->addWidget(bar, 0);
    // The stretch of 1 against 0 for the bars gives the histogram all the spare width.
    d->layout->addWidget(d->inner, 1);
    for (SimpleBarWidget *bar : d->rightBars)
        d->layout->addWidget(bar, 0);
    d->barMode = mode;
}

ExtendedHistogramWidget::ClippingShares ExtendedHistogramWidget::clippingShares(const Histogram &histogram,
                                                                                double fullScale)
{
    const QList<quint64> &bins = histogram.bins;
    const qsizetype n = bins.size();
    // Written as a negation so that NaN limits are caught along with empty and reversed ranges.
    if (n == 0 || !(histogram.max > histogram.min))
        return {};
    const double binWidth = (histogram.max - histogram.min) / double(n);
    const auto centre = [&](qsizetype i) { return histogram.min + (double(i) + 0.5) * binWidth; };

    quint64 total = 0;
    for (const quint64 count : bins)
        total += count;
    if (total == 0)
        return {};

    // The data's range runs from the histogram's lower edge up to the full
    // scale (4095 for 12-bit data in 16-bit words; the samples are integers,
    // so its upper edge lies half a unit above), within the histogram. Values
    // clip in its lowest and highest 1 %, counted in whole bins: for data
    // that fill the histogram, round(1 % of the bins).
    const double top = fullScale > 0 ? std::min(fullScale + 0.5, histogram.max) : histogram.max;
    // With 65536 bins of width 1 from -0.5 and a full scale of 4095, top is 4095.5 and 1 % of 4096
    // bins is 40.96, rounded to 41. Low then takes the centres 0 to 40, high 4055 to 4095. With
    // 256 bins of width 256 the same range spans 16 bins, 0.16 rounds to 0, and the band is empty.
    const double band = std::round((top - histogram.min) / binWidth * 0.01) * binWidth;
    quint64 low = 0;
    quint64 high = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A bin counts by its centre: bins wider than the band (256 bins of
        // 16-bit words holding 12-bit data) cannot tell clipped values from
        // the others, and count for neither.
        if (centre(i) < histogram.min + band)
            low += bins[i];
        // There is no upper limit, so samples above the full scale count as high too.
        if (centre(i) > top - band)
            high += bins[i];
    }
    // Fractions of all samples, from 0 to 1, which matches the range given to the bars. With 30 of
    // 1000 samples in the low band, low is 0.03.
    return {double(low) / double(total), double(high) / double(total)};
}

void ExtendedHistogramWidget::showClipping(qsizetype channel, const Histogram &histogram)
{
    // In mode 2 this drops the fourth and later channels. Checking the left list is enough, as the
    // right one has the same length.
    if (channel >= d->leftBars.size())
        return; // no bars for this channel
    const ClippingShares shares = clippingShares(histogram, d->fullScale);
    d->leftBars[channel]->setValue(shares.low);
    d->rightBars[channel]->setValue(shares.high);
}

void ExtendedHistogramWidget::setFullScale(double fullScale)
{
    // NaN, infinite and negative values become 0, which clippingShares takes as the histogram's
    // own upper edge.
    d->fullScale = std::isfinite(fullScale) && fullScale > 0 ? fullScale : 0;
}

double ExtendedHistogramWidget::fullScale() const
{
    return d->fullScale;
}

// QWidget::setEnabled is not virtual, so only calls made through this class recolour the bars.
void ExtendedHistogramWidget::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    d->inner->setEnabled(enabled);
    // The channel colours are looked up again by mode, since a greyed bar no longer holds its own.
    const QList<QColor> colors = barColors(d->barMode);
    for (const QList<SimpleBarWidget *> *bars : {&d->leftBars, &d->rightBars}) {
        for (qsizetype i = 0; i < bars->size(); ++i) {
            SimpleBarWidget *bar = bars->at(i);
            bar->setColor(enabled ? colors.value(i) : QColor(120, 120, 120));
            bar->setEnabled(enabled);
        }
    }
}

void ExtendedHistogramWidget::setHistogram(Histogram histogram)
{
    // The bars must exist before showClipping writes to them.
    setBarMode(1);
    d->inner->setHistogram(histogram);
    showClipping(0, histogram);
}

void ExtendedHistogramWidget::setHistogram(QList<Histogram> histograms)
{
    // A list selects the three colour pairs whatever its length, even with a single histogram in
    // it.
    setBarMode(2);
    d->inner->setHistogram(histograms);
    for (qsizetype i = 0; i < histograms.size(); ++i)
        showClipping(i, histograms[i]);
}

// This and the forwarding calls below need no work on the bars, whose values depend on the
// histogram and the full scale but not on bounds, gamma or the visible range.
void ExtendedHistogramWidget::setBounds(double min, double max)
{
    d->inner->setBounds(min, max);
}

void ExtendedHistogramWidget::getBounds(double &min, double &max)
{
    d->inner->getBounds(min, max);
}

double ExtendedHistogramWidget::gamma() const
{
    return d->inner->gamma();
}

void ExtendedHistogramWidget::setVisibleRange(double min, double max)
{
    d->inner->setVisibleRange(min, max);
}

void ExtendedHistogramWidget::setSettings(HistogramSettings settings)
{
    d->inner->setSettings(settings);
}

HistogramSettings ExtendedHistogramWidget::settings() const
{
    return d->inner->settings();
}

void ExtendedHistogramWidget::setInteractive(bool interactive)
{
    d->inner->setInteractive(interactive);
}

void ExtendedHistogramWidget::setTracking(bool tracking)
{
    d->inner->setTracking(tracking);
}

bool ExtendedHistogramWidget::getAutoAdjust() const
{
    return d->inner->getAutoAdjust();
}

void ExtendedHistogramWidget::setAutoAdjust(bool autoAdjust)
{
    d->inner->setAutoAdjust(autoAdjust);
}

void ExtendedHistogramWidget::setAutoAdjustEnabled(bool enabled)
{
    d->inner->setAutoAdjustEnabled(enabled);
}

void ExtendedHistogramWidget::setBoundsAsVisibleArea()
{
    d->inner->setBoundsAsVisibleArea();
}

void ExtendedHistogramWidget::resetVisibleArea()
{
    d->inner->resetVisibleArea();
}

void ExtendedHistogramWidget::adjust()
{
    d->inner->adjust();
}

void ExtendedHistogramWidget::resetBounds()
{
    d->inner->resetBounds();
}

void ExtendedHistogramWidget::resetGamma()
{
    d->inner->resetGamma();
}

void ExtendedHistogramWidget::resetAll()
{
    d->inner->resetAll();
}
