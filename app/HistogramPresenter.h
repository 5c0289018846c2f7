#pragma once

#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/HistogramSettings.h"
#include "modules/geoImage/QuorImage.h"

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
// the session). GUI thread only.
class HistogramPresenter : public QObject
{
    Q_OBJECT

public:
    HistogramPresenter(MeasurementSession &session, OverlayPresenter &overlays, QObject *parent = nullptr);
    ~HistogramPresenter() override;

    // Parentless until its dock takes it.
    ExtendedHistogramWidget *histogramWidget() const { return m_widget; }

    // A new image: bounds, gamma and view of the histogram reset, its
    // 256-bin histograms shown, and the picture made on opening (over the
    // full range, gamma 1).
    void showNewImage(const QuorImage &image, const QImage &picture);

    // The picture anew from the working image under the widget's settings.
    void updateImage();
    // The widget's settings changed: a refresh 200 ms later unless dragging.
    void setHistogramStretch();
    // Dragging starts or ends; its end refreshes at once.
    void setUserIsChangingHistogram(bool changing);

    // Named as the window's record names them.
    QImage displayPicture;
    QuorImage pictureSource;
    QImage openedPicture;
    bool histogramDragging = false;

private:
    MeasurementSession &m_session;
    OverlayPresenter &m_overlays;
    ExtendedHistogramWidget *m_widget;
    QTimer *m_refreshTimer;
    // The refresh's fine histograms, made once per image.
    QList<Histogram> m_fineHistograms;
    bool m_updatePendingAfterScan = false;
    // What the picture shown was made from.
    QuorImage m_shownSource;
    HistogramSettings m_shownSettings;
};
