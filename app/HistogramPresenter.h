#pragma once

#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/HistogramSettings.h"
#include "modules/geoImage/QuorImage.h"

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>

class ExtendedHistogramWidget;
class MeasurementSession;
class QTimer;
class OverlayPresenter;

// The histogram dock and the picture it governs: the histogram widget with
// its bounds, gamma and clipping bars, and the refresh of the picture over
// which the overlays are drawn when the user changes them (200 ms after a
// change, held back while a bound is dragged and while a centre scan holds
// the session).
//
// The fine histograms of an image and the pictures of a refresh are made on
// Qt's global thread pool, from the working image, which nobody changes in
// place; the GUI thread only hands the results to the widget and the view.
// One refresh runs at a time: a request meanwhile is taken up once it has
// ended, with the settings of that moment, and a result for an image
// replaced meanwhile is dropped. Called on the GUI thread only.
class HistogramPresenter : public QObject
{
    Q_OBJECT

public:
    HistogramPresenter(MeasurementSession &session, OverlayPresenter &overlays, QObject *parent = nullptr);
    ~HistogramPresenter() override;

    // Parentless until its dock takes it.
    ExtendedHistogramWidget *histogramWidget() const { return m_widget; }

    // A new image: view and gamma of the histogram reset, its bounds set to
    // the range the picture made on opening shows (HistogramSettings::
    // forFullScale of the session's sampleFullScale()), that picture shown,
    // and the image's histograms shown once they are counted.
    void showNewImage(const QuorImage &image, QImage picture);

    // The histograms and picture of the working image under the widget's
    // settings, each made only when it is not shown already.
    void updateImage();
    // The widget's settings changed: a refresh 200 ms later unless dragging.
    void setHistogramStretch();
    // Dragging starts or ends; its end refreshes at once.
    void setUserIsChangingHistogram(bool changing);

    // A refresh is on its way (or waits for the scan to end); its 200 ms
    // delay after a change is the refresh timer's.
    bool isRefreshing() const;
    // Pictures this presenter has made; the opening's own is the session's.
    int picturesMade() const { return m_picturesMade; }

private:
    // What a refresh made on the pool; empty parts were not needed.
    struct Refresh
    {
        QuorImage source;
        HistogramSettings settings;
        QList<Histogram> histograms;
        QImage picture;
    };
    void showRefresh();

    MeasurementSession &m_session;
    OverlayPresenter &m_overlays;
    ExtendedHistogramWidget *m_widget;
    QTimer *m_refreshTimer;
    QFutureWatcher<Refresh> *m_refresh;
    // Until its result is taken: the watcher's future may have ended before.
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_dragging = false;
    bool m_updatePendingAfterScan = false;
    // The fine histograms shown, and the image they were counted from.
    QuorImage m_countedSource;
    // What the picture shown was made from.
    QuorImage m_shownSource;
    HistogramSettings m_shownSettings;
    int m_picturesMade = 0;
};
