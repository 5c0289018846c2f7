/*
 * Keeps the display bounds, visible range and gamma of a histogram view and changes them through
 * setters, mouse drags, the context menu and a values dialog. All of this lives in the private
 * record d, and most of the code reaches the bounds through currentRange(), which picks the
 * channel chosen with the wheel. Input travels from pixel column to value or gamma and back
 * through the four mapping functions, and the result leaves as settingsChanged. A drag runs from
 * press, which picks the handle, over moves, which change the record, to release, which ends the
 * interaction. An unset visible range is filled from the bounds, so the bounds have to be stored
 * first.
 */
#include "framework/widgets/HistogramWidget.h"

#include "framework/core/ZelSetting.h"
#include "framework/widgets/ActionFactory.h"
#include "framework/widgets/HistogramWidgetPrivate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Shared by every histogram widget of the process, the popup included.
ZelSetting<double> storedGamma(".histogramWidget/gamma", 0.5, AbstractZelSetting::UserAppScope);

// Pixel columns far outside the widget are all the same to painting and
// hit-testing; limiting them keeps the conversion to int defined.
constexpr double pixelLimit = 1 << 24;

int toPixel(double x)
{
    // NaN has to be caught first, because clamp would hand it on to the int conversion; infinities
    // simply end at the limit.
    if (std::isnan(x))
        return 0;
    return int(std::clamp(x, -pixelLimit, pixelLimit));
}

bool isSet(const Range<double> &range)
{
    // Equal ends count as set. The usual unset value here is {0, -1}, and a NaN end fails the
    // comparison too.
    return range.min <= range.max;
}

bool isFinite(const Range<double> &range)
{
    return std::isfinite(range.min) && std::isfinite(range.max);
}

// A visible range must span something: equal ends are widened by half a unit,
// which for integer samples is the extent of one value's bin.
Range<double> spanning(Range<double> range)
{
    if (range.min == range.max)
        return {range.min - 0.5, range.max + 0.5};
    return range;
}

// |gamma - 1| · 1e12 <= min(|gamma|, 1)
bool gammaIsOne(double gamma)
{
    // The tolerance is relative: 1.0000000000005 gives 0.5 on the left and counts as one,
    // 1.00000000001 gives 10 and does not.
    return std::abs(gamma - 1) * 1e12 <= std::min(std::abs(gamma), 1.0);
}

QString boundsText(const Range<double> &range)
{
    return HistogramWidget::tr("Min: %1\nMax: %2").arg(range.min).arg(range.max);
}

QString gammaText(double gamma)
{
    return HistogramWidget::tr("Gamma: %1").arg(gamma);
}

} // namespace

HistogramWidget::Private::Private()
{
    const double stored = storedGamma.value();
    // The setting may hold an unusable number, so it is checked before it becomes the gamma of a
    // new record.
    settings.gamma = HistogramGamma::isValid(stored) ? stored : 0.5;
}

HistogramWidget::Private::~Private()
{
    // Writes only a changed gamma. Since the setting is shared, the record destroyed last decides
    // what it holds.
    if (HistogramGamma::isValid(settings.gamma) && settings.gamma != storedGamma.value())
        storedGamma.setValue(settings.gamma);
}

HistogramWidget::HistogramWidget(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The custom policy makes Qt send this signal instead of a context menu event, so showMenu
    // gets the position in widget coordinates.
    connect(this, &QWidget::customContextMenuRequested, this, &HistogramWidget::showMenu);
    setToolTip(tr("Histogram"));
    setStatusTip(tr("Histogram"));
    setAttribute(Qt::WA_MouseTracking, true);
}

HistogramWidget::~HistogramWidget()
{
    // A parentless preview window would otherwise outlive the drag.
    delete d->popup.data();
}

QSize HistogramWidget::minimumSizeHint() const
{
    return {256, 16};
}

bool HistogramWidget::isInteracting() const
{
    return d->interacting;
}

// ---- state -------------------------------------------------------------------

Range<double> &HistogramWidget::currentRange()
{
    // The reference points into the list in the record, so it must not be used after the list is
    // replaced or resized. An empty list first gets one unset range, so there is always something
    // to refer to.
    QList<Range<double>> &ranges = d->settings.channelRanges;
    if (ranges.isEmpty())
        ranges.append({0, -1});
    // A channel index left over from a longer list falls back to the first range.
    if (d->currentChannel < 0 || d->currentChannel >= ranges.size())
        d->currentChannel = 0;
    return ranges[d->currentChannel];
}

Range<double> HistogramWidget::currentRange() const
{
    // Gives the same answers as the other overload but leaves the record untouched: no range is
    // added and the channel index is not corrected.
    const QList<Range<double>> &ranges = d->settings.channelRanges;
    if (ranges.isEmpty())
        return {0, -1};
    if (d->currentChannel < 0 || d->currentChannel >= ranges.size())
        return ranges.first();
    return ranges[d->currentChannel];
}

bool HistogramWidget::currentRangeIsSet() const
{
    return isSet(currentRange());
}

void HistogramWidget::dropCache()
{
    d->cache = QPixmap();
    update();
}

void HistogramWidget::adoptBoundsAsVisibleRangeIfUnset()
{
    const Range<double> bounds = currentRange();
    // A visible range that is already set stays as it is, so later changes of the bounds do not
    // move the axis.
    if (isSet({d->settings.min, d->settings.max}) || !isSet(bounds))
        return;
    const Range<double> visible = spanning(bounds);
    d->settings.min = visible.min;
    d->settings.max = visible.max;
}

void HistogramWidget::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    dropCache();
}

void HistogramWidget::setHistogram(Histogram histogram)
{
    setHistogram(QList<Histogram>{histogram});
}

void HistogramWidget::setHistogram(QList<Histogram> histograms)
{
    d->histograms = histograms;
    d->cache = QPixmap();
    if (!histograms.isEmpty() && !currentRangeIsSet()) {
        const Histogram &first = histograms.first();
        // Rounding inwards turns 0.4 to 99.6 into 1 to 99. A range without a whole number inside,
        // such as 0.2 to 0.8, gives 1 to 0, which still counts as unset.
        const Range<double> whole{std::ceil(first.min), std::floor(first.max)};
        if (isFinite(whole))
            currentRange() = whole;
    }
    // Comes after the bounds, which it copies, and before adjust(), which changes only the bounds.
    adoptBoundsAsVisibleRangeIfUnset();
    if (d->autoAdjust)
        adjust();
    else
        update();
}

void HistogramWidget::setBounds(double min, double max)
{
    // Only non-finite values are refused. A min above max is accepted, because resetBounds() uses
    // it to unset the range.
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    Range<double> &range = currentRange();
    // Unchanged bounds send no signal.
    if (range.min == min && range.max == max)
        return;
    range = {min, max};
    adoptBoundsAsVisibleRangeIfUnset();
    dropCache();
    emit settingsChanged(d->settings);
}

void HistogramWidget::getBounds(double &min, double &max)
{
    const Range<double> range = currentRange();
    min = range.min;
    max = range.max;
}

void HistogramWidget::setGamma(double gamma)
{
    if (!HistogramGamma::isValid(gamma))
        return;
    d->settings.gamma = gamma;
    dropCache();
    emit settingsChanged(d->settings);
}

double HistogramWidget::gamma() const
{
    return d->settings.gamma;
}

void HistogramWidget::setVisibleRange(double min, double max)
{
    const Range<double> requested{min, max};
    if (!isFinite(requested) || !isSet(requested))
        return;
    const Range<double> visible = spanning(requested);
    d->settings.min = visible.min;
    d->settings.max = visible.max;
    dropCache();
    emit settingsChanged(d->settings);
}

void HistogramWidget::setSettings(HistogramSettings settings)
{
    // The steps up to the comparison bring the incoming settings into the form the record keeps,
    // so that two equal choices also compare equal.
    if (!HistogramGamma::isValid(settings.gamma))
        settings.gamma = d->settings.gamma;
    if (settings.channelRanges.isEmpty())
        settings.channelRanges.append({0, -1});
    for (Range<double> &range : settings.channelRanges) {
        // A channel with a non-finite end becomes unset instead of failing the whole call. A
        // finite pair with min above max passes, since it already means unset.
        if (!isFinite(range))
            range = {0, -1};
    }
    const Range<double> visible{settings.min, settings.max};
    if (!isFinite(visible) || !isSet(visible)) {
        settings.min = 0;
        settings.max = -1;
    } else {
        settings.min = spanning(visible).min;
        settings.max = spanning(visible).max;
    }

    // Equal settings stop here without a signal, so two widgets that pass their settings to each
    // other come to rest.
    if (settings == d->settings)
        return;
    d->settings = settings;
    // The new list may be shorter than the one the wheel chose from.
    if (d->currentChannel >= d->settings.channelRanges.size())
        d->currentChannel = 0;
    adoptBoundsAsVisibleRangeIfUnset();
    dropCache();
    emit settingsChanged(d->settings);
}

HistogramSettings HistogramWidget::settings() const
{
    return d->settings;
}

void HistogramWidget::setInteractive(bool interactive)
{
    d->interactive = interactive;
    // Qt sends moves without a pressed button only while this attribute is on; the cursor shape
    // over a handle depends on them.
    setAttribute(Qt::WA_MouseTracking, interactive);
}

void HistogramWidget::setTracking(bool tracking)
{
    // On, a drag publishes its settings with each move; off, it publishes them once at the
    // release.
    d->tracking = tracking;
}

bool HistogramWidget::getAutoAdjust() const
{
    return d->autoAdjust;
}

void HistogramWidget::setAutoAdjust(bool autoAdjust)
{
    d->autoAdjust = autoAdjust;
    if (autoAdjust)
        adjust();
}

void HistogramWidget::setBoundsAsVisibleArea()
{
    const Range<double> bounds = currentRange();
    if (isSet(bounds))
        setVisibleRange(bounds.min, bounds.max);
}

void HistogramWidget::resetVisibleArea()
{
    // Takes the histogram's own ends, without the inward rounding used for the bounds.
    if (!d->histograms.isEmpty())
        setVisibleRange(d->histograms.first().min, d->histograms.first().max);
}

void HistogramWidget::setAdjustIndiviualChannels(bool on)
{
    QList<Range<double>> &ranges = d->settings.channelRanges;
    if (ranges.isEmpty())
        ranges.append({0, -1});
    if (on) {
        const Range<double> first = ranges.first();
        // Starts at 1 because the first histogram already has its range: with three histograms and
        // one range present, two copies are added.
        for (qsizetype i = 1; i < d->histograms.size(); ++i)
            ranges.append(first);
    } else {
        ranges.resize(1);
    }
    // After switching off, the chosen channel may no longer have a range of its own.
    d->currentChannel = 0;
    update();
}

bool HistogramWidget::adjustIndiviualChannels() const
{
    // Derived from the number of ranges, not from a flag, so with a single histogram it can stay
    // false after switching on.
    return d->settings.channelRanges.size() > 1;
}

void HistogramWidget::setColorMap(std::vector<QRgb> colormap)
{
    d->colorMap = std::move(colormap);
    dropCache();
}

void HistogramWidget::adjust()
{
    if (d->histograms.isEmpty())
        return;
    // Works on a copy, so that all channels change together in setSettings() with at most one
    // signal.
    HistogramSettings adjusted = d->settings;
    // Ranges beyond the histograms (switched on twice, or given by setSettings)
    // have no histogram to follow and keep their bounds.
    const qsizetype count = std::min(adjusted.channelRanges.size(), d->histograms.size());
    for (qsizetype i = 0; i < count; ++i) {
        double lower = 0;
        double upper = 0;
        // When the histogram gives no percentiles, the copied bounds of the channel stay in place.
        if (d->histograms[i].percentileBounds(&lower, &upper, d->lowerPercentile, d->upperPercentile))
            adjusted.channelRanges[i] = {lower, upper};
    }
    setSettings(adjusted);
}

void HistogramWidget::resetAll()
{
    resetBounds();
    resetGamma();
}

void HistogramWidget::resetBounds()
{
    // Rounds inwards as setHistogram() does. Without bins, the pair 0 and -1 unsets the range of
    // the current channel.
    if (!d->histograms.isEmpty() && !d->histograms.first().bins.isEmpty())
        setBounds(std::ceil(d->histograms.first().min), std::floor(d->histograms.first().max));
    else
        setBounds(0, -1);
}

void HistogramWidget::resetGamma()
{
    // One is the value that gammaIsOne() accepts, so the menu offers no further gamma reset
    // afterwards.
    d->settings.gamma = 1.0;
    emit settingsChanged(d->settings);
    update();
}

void HistogramWidget::clear()
{
    // A new record replaces the old one, so whatever is not copied over here starts from its
    // default.
    auto fresh = std::make_unique<Private>();
    fresh->tracking = d->tracking;
    fresh->interactive = d->interactive;
    fresh->autoAdjust = d->autoAdjust;
    fresh->gammaEnabled = d->gammaEnabled;
    fresh->popupEnabled = d->popupEnabled;
    // A drag in progress ends here: its release finds no handle in the new record.
    delete d->popup.data();
    // Read before the swap but announced after it, so that a connected slot already meets the new
    // record.
    const bool wasInteracting = d->interacting;
    std::swap(d, fresh);
    fresh.reset(); // the old record stores its gamma
    if (wasInteracting)
        emit userIsInteracting(false);
    update();
}

void HistogramWidget::setGammaEnabled(bool enabled)
{
    d->gammaEnabled = enabled;
    update();
}

void HistogramWidget::setPopupEnabled(bool on)
{
    d->popupEnabled = on;
}

void HistogramWidget::setAutoAdjustEnabled(bool enabled)
{
    d->autoAdjustEnabled = enabled;
}

// ---- mapping between values and pixel columns ----------------------------------

int HistogramWidget::valueToPixel(double value) const
{
    // Written as a negated comparison so that a NaN span also ends here, before the division.
    const double span = d->settings.max - d->settings.min;
    if (!(span > 0))
        return 0; // an unset visible range maps nothing
    // The half column makes this the inverse of pixelToValue(). With a width of 256 and a visible
    // range of 0 to 256, column 10 stands for 10.5, and 10.5 maps back to 10. The ends land just
    // outside, 0 at column -1 and 256 at column 256.
    return toPixel(std::round((value - d->settings.min) * width() / span - 0.5));
}

double HistogramWidget::pixelToValue(int x) const
{
    // Gives the value at the centre of the column. The lower limit of 1 avoids dividing by a zero
    // width.
    return (x + 0.5) * (d->settings.max - d->settings.min) / std::max(width(), 1) + d->settings.min;
}

int HistogramWidget::gammaToPixel(double gamma) const
{
    const Range<double> bounds = currentRange();
    const int a = valueToPixel(bounds.min);
    const int b = valueToPixel(bounds.max);
    // The sum cannot overflow, since toPixel() limits both columns.
    const int centre = (a + b) / 2;
    // The logarithm below needs a finite, positive gamma; without one the line stands in the
    // middle.
    if (!HistogramGamma::isValid(gamma))
        return std::clamp(centre, std::min(a, b), std::max(a, b));
    // Gamma 1 lies in the middle, e at the lower bound and 1/e at the upper one. With bounds at
    // columns 100 and 200, gamma 0.5 gives 150 + 0.693 * 50, cut to column 184. Gammas beyond e or
    // 1/e stay at the bound.
    const double x = std::trunc(centre - std::log(gamma) * (b - a) * 0.5);
    return toPixel(std::max(double(a), std::min(double(b), x)));
}

double HistogramWidget::pixelToGamma(int x) const
{
    const Range<double> bounds = currentRange();
    const int a = valueToPixel(bounds.min);
    const int b = valueToPixel(bounds.max);
    if (a == b)
        return d->settings.gamma; // no room between the bounds: no gamma to read
    const double e = std::exp(1.0);
    // The inverse of gammaToPixel(): with bounds at columns 100 and 200, column 150 gives 1 and
    // column 184 about 0.507. The clamp means that a drag reaches gammas from about 0.368 to 2.718
    // only; setGamma() takes others as well.
    return std::clamp(std::exp(1 - 2.0 * (x - a) / (b - a)), 1 / e, e);
}

HistogramWidget::Handle HistogramWidget::handleAt(int x) const
{
    const Range<double> bounds = currentRange();
    const int a = valueToPixel(bounds.min);
    const int b = valueToPixel(bounds.max);
    const int distanceA = std::abs(x - a);
    const int distanceB = std::abs(x - b);
    // When both bounds share column 100, columns 98 to 102 take both, 93 to 97 the minimum and 103
    // to 107 the maximum. The side zones let the user pull the bounds apart again. The gamma line
    // cannot be taken here.
    if (a == b) {
        if (distanceA < 3)
            return Handle::Both;
        if (std::max(distanceA, distanceB) > 7)
            return Handle::None;
        return x >= a ? Handle::Maximum : Handle::Minimum;
    }
    // On a tie the maximum wins: with bounds at 100 and 104, column 102 takes the maximum. Both
    // bounds come before the gamma line where their zones overlap.
    if (distanceA < distanceB && distanceA < 5)
        return Handle::Minimum;
    if (distanceB < 5)
        return Handle::Maximum;
    if (d->gammaEnabled && std::abs(x - gammaToPixel(d->settings.gamma)) < 5)
        return Handle::Gamma;
    return Handle::None;
}

// ---- mouse and wheel -----------------------------------------------------------

void HistogramWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // Unset bounds have no lines to take hold of, so no drag can begin.
    if (!d->interactive || !currentRangeIsSet() || !(event->buttons() & Qt::LeftButton))
        return;
    d->dragHandle = handleAt(event->position().toPoint().x());
    if (d->dragHandle != Handle::None && d->tracking) {
        d->interacting = true;
        emit userIsInteracting(true);
    }
    if (d->dragHandle == Handle::Gamma)
        QToolTip::showText(event->globalPosition().toPoint(), gammaText(d->settings.gamma), this);
    else if (d->dragHandle != Handle::None)
        QToolTip::showText(event->globalPosition().toPoint(), boundsText(currentRange()), this);
    if (d->dragHandle != Handle::None && d->popupEnabled)
        openPopup();
}

void HistogramWidget::openPopup()
{
    // At most one popup exists per widget. It has no parent to delete it, so this class has to.
    delete d->popup.data();
    auto *popup = new HistogramWidget(nullptr);
    d->popup = popup;
    popup->setHistogram(applySettingsToHistograms(d->histograms, d->settings));
    // Keeps the popup from reacting to the mouse and from opening a popup of its own.
    popup->setInteractive(false);
    popup->setGammaEnabled(false);
    popup->setColorMap(d->colorMap);
    // Changing window flags hides a widget, so this must come before show().
    popup->setWindowFlags(popup->windowFlags() | Qt::FramelessWindowHint);
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->resize(width(), 64);
    popup->show();
}

void HistogramWidget::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (!d->interactive || !currentRangeIsSet())
        return;
    // During a drag Qt also sends positions outside the widget; they are held to the edge columns
    // so that a bound cannot leave the visible range. The inner limit keeps clamp valid at width
    // 0.
    const int x = std::clamp(event->position().toPoint().x(), 0, std::max(width() - 1, 0));
    switch (handleAt(x)) {
    case Handle::Minimum:
    case Handle::Maximum:
    case Handle::Gamma:
        setCursor(Qt::SizeHorCursor);
        break;
    case Handle::Both:
        setCursor(Qt::SizeAllCursor);
        break;
    case Handle::None:
        setCursor(Qt::ArrowCursor);
        break;
    }
    // The handle picked at the press stays in force, even when the pointer now lies over another
    // one.
    if (!(event->buttons() & Qt::LeftButton) || d->dragHandle == Handle::None)
        return;

    const double value = pixelToValue(x);
    Range<double> &range = currentRange();
    switch (d->dragHandle) {
    case Handle::Minimum:
        // A bound stops at the other one: dragging the minimum of 10 to 50 towards 60 gives 50 to
        // 50. The range thus stays set, which the release needs to get past its first check and
        // end the interaction.
        range.min = std::min(value, range.max);
        break;
    case Handle::Maximum:
        range.max = std::max(value, range.min);
        break;
    case Handle::Both:
        // The bounds may differ in value although they share a column; from here on they are
        // equal.
        range.min = range.max = value;
        break;
    case Handle::Gamma:
        d->settings.gamma = pixelToGamma(x);
        break;
    case Handle::None:
        break;
    }
    showDragToolTip(event->globalPosition().toPoint());
    // The popup shows the histograms under the settings, so its curves are computed anew for each
    // move.
    if (d->popup)
        d->popup->setHistogram(applySettingsToHistograms(d->histograms, d->settings));
    update();
    if (d->tracking) {
        if (!d->colorMap.empty())
            d->cache = QPixmap(); // the colour band follows the bounds
        emit settingsChanged(d->settings);
    }
}

void HistogramWidget::showDragToolTip(const QPoint &globalPos)
{
    const Range<double> range = currentRange();
    double lower = 0;
    double upper = 0;
    // Without a histogram that gives percentages, the plain values are shown.
    if (d->autoAdjust && !d->histograms.isEmpty()
        && d->histograms.first().boundsToPercentiles(range.min, range.max, &lower, &upper)) {
        // Not just for display: adjust() uses these percentiles, so with auto adjust on the next
        // histograms get bounds at the percentages chosen by this drag.
        d->lowerPercentile = lower;
        d->upperPercentile = upper;
        QToolTip::showText(globalPos, tr("Min: %1%\nMax: %2%").arg(lower, 0, 'g', 4).arg(upper, 0, 'g', 4), this);
    } else if (d->dragHandle == Handle::Gamma) {
        QToolTip::showText(globalPos, gammaText(d->settings.gamma), this);
    } else {
        QToolTip::showText(globalPos, boundsText(range), this);
    }
}

void HistogramWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Comes before the checks, so the popup closes even if the widget stopped being interactive
    // during the drag.
    if (d->popup)
        d->popup->deleteLater();
    QWidget::mouseReleaseEvent(event);
    if (!d->interactive || !currentRangeIsSet() || d->dragHandle == Handle::None)
        return;
    // With tracking on, the moves have already published the settings.
    if (!d->tracking) {
        if (!d->colorMap.empty())
            dropCache();
        emit settingsChanged(d->settings);
    }
    // Cleared before the signal, so that a slot asking isInteracting() gets the new state.
    d->interacting = false;
    emit userIsInteracting(false);
    d->dragHandle = Handle::None;
}

void HistogramWidget::wheelEvent(QWheelEvent *event)
{
    // Only channels that have both a range and a histogram can be chosen.
    const qsizetype count = std::min(d->settings.channelRanges.size(), d->histograms.size());
    if (d->settings.channelRanges.size() > 1 && count > 0) {
        const int step = event->angleDelta().y() > 0 ? 1 : -1;
        // The remainder of a negative number is negative in C++, so count is added before the
        // second remainder: with three channels, one step back from 0 gives -1, then 2.
        d->currentChannel = int(((d->currentChannel + step) % count + count) % count);
        update();
    }
    QWidget::wheelEvent(event);
}

void HistogramWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cached picture was drawn for the old size.
    dropCache();
}

// ---- context menu and values dialog ----------------------------------------------

void HistogramWidget::showMenu(QPoint pos)
{
    const bool hist = !d->histograms.isEmpty();
    // While auto adjust is on, the bounds follow the percentiles, so the entries that set them by
    // hand are disabled.
    const bool canAdjust = hist && !d->autoAdjust;
    const bool gammaChanged = !gammaIsOne(d->settings.gamma);

    QMenu menu(tr("Histogram View"), this);
    createAction(&menu, tr("Adjust"), this, &HistogramWidget::adjust)->setEnabled(canAdjust);
    menu.addSeparator();
    if (d->gammaEnabled) {
        createAction(&menu, tr("Reset all"), this, &HistogramWidget::resetAll)->setEnabled(gammaChanged || canAdjust);
        menu.addSeparator();
        createAction(&menu, tr("Reset bounds"), this, &HistogramWidget::resetBounds)->setEnabled(canAdjust);
        createAction(&menu, tr("Reset gamma"), this, &HistogramWidget::resetGamma)->setEnabled(gammaChanged);
    } else {
        createAction(&menu, tr("Reset"), this, &HistogramWidget::resetBounds)->setEnabled(canAdjust);
    }
    menu.addSeparator();
    createAction(&menu, tr("Set bounds as visible area"), this, &HistogramWidget::setBoundsAsVisibleArea);
    createAction(&menu, tr("Enter values"), this, &HistogramWidget::enterValues);
    createAction(&menu, tr("Reset visible area"), this, &HistogramWidget::resetVisibleArea);
    menu.addSeparator();
    // The checkable entries belong to the menu, so that they go with it.
    if (d->autoAdjustEnabled) {
        auto *autoAdjust = new QAction(tr("Auto Adjust"), &menu);
        autoAdjust->setCheckable(true);
        autoAdjust->setChecked(d->autoAdjust);
        // Connected after setChecked(), so that showing the present state does not run the slot.
        connect(autoAdjust, &QAction::toggled, this, &HistogramWidget::setAutoAdjust);
        menu.addAction(autoAdjust);
    }
    auto *individual = new QAction(tr("Adjust individual channels"), &menu);
    individual->setCheckable(true);
    individual->setChecked(adjustIndiviualChannels());
    individual->setEnabled(d->histograms.size() > 1);
    // Here too the connection must follow setChecked(): a true state would otherwise append
    // another set of ranges each time the menu opens.
    connect(individual, &QAction::toggled, this, &HistogramWidget::setAdjustIndiviualChannels);
    menu.addAction(individual);

    menu.exec(mapToGlobal(pos));
}

void HistogramWidget::enterValues()
{
    const Range<double> bounds = currentRange();
    QDialog dialog;
    auto *layout = new QFormLayout(&dialog);
    auto *minEdit = new QLineEdit(QString::number(bounds.min, 'g', 6), &dialog);
    minEdit->setObjectName("min");
    auto *maxEdit = new QLineEdit(QString::number(bounds.max, 'g', 6), &dialog);
    maxEdit->setObjectName("max");
    layout->addRow(tr("Min"), minEdit);
    layout->addRow(tr("Max"), maxEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;

    bool minOk = false;
    bool maxOk = false;
    const double min = minEdit->text().toDouble(&minOk);
    const double max = maxEdit->text().toDouble(&maxOk);
    if (!minOk || !maxOk || !std::isfinite(min) || !std::isfinite(max) || min > max)
        return;
    setBounds(min, max);
    // The axis moves only when a bound would fall outside it, and then spans exactly the bounds:
    // with 0 to 100 visible, 20 to 80 changes nothing, while 20 to 150 makes 20 to 150 visible.
    if (min < d->settings.min || max > d->settings.max)
        setVisibleRange(min, max); // equal values are widened there
}
