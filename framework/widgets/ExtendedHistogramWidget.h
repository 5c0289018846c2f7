#pragma once

#include "framework/widgets/HistogramWidget.h"

#include <QList>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class SimpleBarWidget;

// A HistogramWidget between two columns of clipping bars: per channel, the
// left bar shows the share of samples in the lowest 1 % of the data's range,
// the right bar the share in the highest 1 % (see clippingShares). Bar mode 1 has one red
// pair (a single histogram), mode 2 red, green and blue pairs (a list of
// histograms; channels beyond the third get no bars); mode 0 shows the
// histogram without bars. The slots below are forwarded to the inner widget
// and its two signals are passed on unchanged; its own context menu offers the
// rest.
//
// GUI thread only.
class ExtendedHistogramWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ExtendedHistogramWidget(int barMode, QWidget *parent = nullptr);
    ~ExtendedHistogramWidget() override;

    bool isInteracting() const;

    // The inner histogram, for what the forwarding slots leave out.
    HistogramWidget *histogramWidget() const;
    const QList<SimpleBarWidget *> &leftBars() const;
    const QList<SimpleBarWidget *> &rightBars() const;

    // Shares of the samples in the lowest and the highest 1 % of the data's
    // range, in whole bins. The range runs from the histogram's lower edge to
    // fullScale, the value of the data's full white in the histogram's units
    // (within the histogram; 0: its upper edge), so that data of 12 bits in
    // 16-bit words clip at 0 ... 40 and 4055 ... 4095, not wherever 1 % of
    // the 16-bit range ends; for data that reach the histogram's top these
    // are the lowest and highest round(1 % of the bins) bins. Bins wider than
    // 1 % of the range count for neither. Both 0 for a histogram without
    // counts or for a range of fewer than 50 bins.
    struct ClippingShares
    {
        double low = 0;
        double high = 0;
    };
    static ClippingShares clippingShares(const Histogram &histogram, double fullScale = 0);

    // The data's full white for the bars, as whoever read the data knows it
    // (the bit depth the file declares; the values an image happens to hold
    // cannot tell a dim 16-bit image from 8-bit data). 0, the start: each
    // histogram's upper edge. Applies from the next setHistogram.
    void setFullScale(double fullScale);
    double fullScale() const;

Q_SIGNALS:
    // Declared for callers that connect to it; never emitted.
    void boundsChanged(double min, double max);
    void settingsChanged(HistogramSettings settings);
    void userIsInteracting(bool on);

public Q_SLOTS:
    // Also greys the bars out (and colours them again).
    void setEnabled(bool enabled);
    void setHistogram(Histogram histogram);
    void setHistogram(QList<Histogram> histograms);
    void setBounds(double min, double max);
    void getBounds(double &min, double &max);
    double gamma() const;
    void setVisibleRange(double min, double max);
    void setSettings(HistogramSettings settings);
    HistogramSettings settings() const;
    void setInteractive(bool interactive);
    void setTracking(bool tracking);
    bool getAutoAdjust() const;
    void setAutoAdjust(bool autoAdjust);
    void setAutoAdjustEnabled(bool enabled);
    void setBoundsAsVisibleArea();
    void resetVisibleArea();
    void adjust();
    void resetBounds();
    void resetGamma();
    void resetAll();

private:
    struct Private;

    void setBarMode(int mode);
    void showClipping(qsizetype channel, const Histogram &histogram);

    std::unique_ptr<Private> d;
};
