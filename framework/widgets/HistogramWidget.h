#pragma once

#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/HistogramSettings.h"
#include "modules/geoImage/Range.h"

#include <QImage>
#include <QList>
#include <QRgb>
#include <QWidget>

#include <memory>
#include <vector>

// Histograms of an image's channels over a horizontal value axis, on which the
// user drags the display bounds (one pair shared by all channels, or one pair
// per channel) and a gamma line. The choice is published as HistogramSettings:
// min and max are the visible value range that the widget's width spans,
// channelRanges the bounds, gamma the display gamma. A range whose min exceeds
// its max is unset.
//
// Every widget of the process starts with the gamma kept in the setting
// ".histogramWidget/gamma" and writes its own back when it is destroyed or
// cleared. Only finite, positive gammas are ever taken, so a bad value can
// neither reach the display mapping nor survive a restart.
//
// The drawing (picture cache, curves, lines, popup histograms) lives in
// HistogramWidgetDrawing.cpp; state, input, menu and dialog in
// HistogramWidget.cpp.
//
// GUI thread only; signals are emitted synchronously.
class HistogramWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HistogramWidget(QWidget *parent = nullptr);
    ~HistogramWidget() override;

    QSize minimumSizeHint() const override;

    // True between userIsInteracting(true) and userIsInteracting(false).
    bool isInteracting() const;

    // One 256-bin histogram per input histogram, as the display spreads its
    // values under the settings: output level j counts the input at the value
    // that the display maps to j. Histogram i uses channel range i (the last one
    // when there are fewer).
    static QList<Histogram> applySettingsToHistograms(const QList<Histogram> &histograms, HistogramSettings settings);

Q_SIGNALS:
    void settingsChanged(HistogramSettings settings);
    // True when a drag begins with tracking on, false when any drag ends.
    void userIsInteracting(bool on);

public Q_SLOTS:
    void setEnabled(bool enabled);
    void setHistogram(Histogram histogram);
    // Unset bounds take the first histogram's range (rounded inwards), an unset
    // visible range the bounds; then auto adjust runs when it is on.
    void setHistogram(QList<Histogram> histograms);
    // Bounds of the current channel; non-finite values are refused.
    void setBounds(double min, double max);
    void getBounds(double &min, double &max);
    // Refuses gammas that are not finite and positive.
    void setGamma(double gamma);
    double gamma() const;
    // Refuses non-finite values and min > max; equal values are widened by half
    // a unit on each side, so that the axis always spans something.
    void setVisibleRange(double min, double max);
    // Takes the settings unless they equal the current ones; an invalid gamma
    // keeps the current one, a missing range list becomes one unset range.
    void setSettings(HistogramSettings settings);
    HistogramSettings settings() const;
    void setInteractive(bool interactive);
    void setTracking(bool tracking);
    bool getAutoAdjust() const;
    void setAutoAdjust(bool autoAdjust);
    void setBoundsAsVisibleArea();
    void resetVisibleArea();
    // The values dialog (modal).
    void enterValues();
    // On: one range per histogram, copies of the first (appended to the ranges
    // present, so switching it on twice gives more ranges than histograms).
    // Off: only the first range.
    void setAdjustIndiviualChannels(bool on);
    bool adjustIndiviualChannels() const;
    void setColorMap(std::vector<QRgb> colormap);
    // Bounds from the lower and upper percentiles (0.5 % and 99.5 % until a
    // drag with auto adjust on changes them); channels whose histogram gives no
    // percentiles keep their bounds.
    void adjust();
    void resetAll();
    void resetBounds();
    void resetGamma();
    // Forgets histograms, settings and colour map; keeps the interaction flags.
    // A drag in progress ends: its popup closes, and userIsInteracting(false)
    // follows when the drag had announced itself.
    void clear();
    void setGammaEnabled(bool enabled);
    void setPopupEnabled(bool on);
    void setAutoAdjustEnabled(bool enabled);
    // Draws the curves into target, whose width spans range.
    void drawHistogram(QImage &target, QList<Histogram> histograms, Range<double> range) const;

private Q_SLOTS:
    void showMenu(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Handle {
        None,
        Minimum,
        Maximum,
        Both,
        Gamma
    };

    struct Private;

    Range<double> &currentRange();
    Range<double> currentRange() const;
    bool currentRangeIsSet() const;
    Handle handleAt(int x) const;
    int valueToPixel(double value) const;
    double pixelToValue(int x) const;
    int gammaToPixel(double gamma) const;
    double pixelToGamma(int x) const;

    void dropCache();
    // Sets an unset visible range to the bounds, once the bounds are set.
    void adoptBoundsAsVisibleRangeIfUnset();
    void showDragToolTip(const QPoint &globalPos);
    void openPopup();

    std::unique_ptr<Private> d;
};
