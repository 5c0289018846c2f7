/*
 * Turns time-line progress into interpolated scales, positions and rectangles. Each constructor
 * connects its own time line to a step() slot, which blends the public start and target fields and
 * emits the result. The fields are read afresh on every step, so changing them during a run takes
 * effect with the next one.
 */
#include "framework/widgets/ZoomViewAnimators.h"

#include <QEasingCurve>

ScaleAnimator::ScaleAnimator()
    : QTimeLine(1000)
{
    setDuration(500);
    setEasingCurve(QEasingCurve::InOutSine);
    setUpdateInterval(10);
    connect(this, &QTimeLine::valueChanged, this, &ScaleAnimator::step);
}

void ScaleAnimator::step(double v)
{
    Q_EMIT scaleChanged(startScale + (targetScale - startScale) * v, anchor);
}

PosAnimator::PosAnimator()
    : QTimeLine(1000)
{
    setUpdateInterval(10);
    connect(this, &QTimeLine::valueChanged, this, &PosAnimator::step);
}

void PosAnimator::step(double v)
{
    Q_EMIT posChanged(
        QPointF(startPos.x() + (targetPos.x() - startPos.x()) * v, startPos.y() + (targetPos.y() - startPos.y()) * v));
}

FitInViewAnimator::FitInViewAnimator(QObject *parent)
    : QTimeLine(1000, parent)
{
    progressTable();
    setFrameRange(0, 1000);
    setUpdateInterval(10);
    connect(this, &QTimeLine::frameChanged, this, &FitInViewAnimator::step);
}

const QList<double> &FitInViewAnimator::progressTable()
{
    // 1001 entries cover both ends, 0 and 1000. The constructor asks for the table once, so it is
    // built before the first frame.
    static const QList<double> table = [] {
        const QEasingCurve outer(QEasingCurve::InOutQuad);
        const QEasingCurve inner(QEasingCurve::OutExpo);
        QList<double> values(1001);
        for (int i = 0; i <= 1000; ++i)
            values[i] = outer.valueForProgress(inner.valueForProgress(i / 1000.0));
        return values;
    }();
    return table;
}

void FitInViewAnimator::step(int frame)
{
    // The frame number already follows the time line's own easing curve; the table shapes it
    // further.
    const double t = progressTable().at(qBound(0, frame, 1000));
    // Size and corner use the same t: at 0.5, a width going from 100 to 300 is 200.
    const QSizeF size = startRect.size() + (targetRect.size() - startRect.size()) * t;
    const QPointF topLeft = startRect.topLeft() + (targetRect.topLeft() - startRect.topLeft()) * t;
    Q_EMIT rectChanged(QRectF(topLeft, size));
}
