#pragma once

#include <QPointF>
#include <QRectF>
#include <QTimeLine>

// The three time lines behind ZoomView's animated zoom. Each turns its
// progress into intermediate values and hands them to the view's ordinary
// operations; the view owns one of each. GUI thread only.

// Scale from a start to a target about a fixed scene point (500 ms, in-out sine).
class ScaleAnimator : public QTimeLine
{
    Q_OBJECT

public:
    ScaleAnimator();

    double startScale = 1.0;
    double targetScale = 1.0;
    QPointF anchor;

Q_SIGNALS:
    void scaleChanged(double scale, const QPointF &anchor);

private Q_SLOTS:
    void step(double v);
};

// Centre point from a start to a target.
class PosAnimator : public QTimeLine
{
    Q_OBJECT

public:
    PosAnimator();

    QPointF startPos;
    QPointF targetPos;

Q_SIGNALS:
    void posChanged(const QPointF &pos);

private Q_SLOTS:
    void step(double v);
};

// Visible rectangle from a start to a target over frames 0 to 1000.
class FitInViewAnimator : public QTimeLine
{
    Q_OBJECT

public:
    explicit FitInViewAnimator(QObject *parent = nullptr);

    QRectF startRect;
    QRectF targetRect;

    // Progress of frame i: in-out quad of out-expo of i / 1000, one table per
    // process so that a frame costs one look-up.
    static const QList<double> &progressTable();

Q_SIGNALS:
    void rectChanged(const QRectF &rect);

private Q_SLOTS:
    void step(int frame);
};
