/*
 * Tracks a square in scene coordinates around the cursor and draws a red circle or path for it
 * over the base view's foreground. Mouse moves and wheel turns with the handled modifiers recentre
 * it through moveRoi; leaving the view empties it, and drawForeground then adds no shape.
 */
#include "app/MTFView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

MTFView::MTFView(QWidget *parent)
    : DisplayZoomView(parent)
{}

MTFView::~MTFView() = default;

void MTFView::repaintRoiArea()
{
    viewport()->update(mapFromScene(roi).boundingRect().adjusted(-1, -1, 1, 1));
}

void MTFView::moveRoi(const QPointF &scenePos)
{
    // Must run before roi changes, since the area to repaint is computed from the old square.
    repaintRoiArea();
    // The half size in whole pixels: roiSize is even, so the square is centred.
    const int half = roiSize / 2;
    // With roiSize 84 and scene point (100, 100) the square runs from (58, 58) to (142, 142).
    roi = QRectF(scenePos - QPointF(half, half), QSizeF(roiSize, roiSize));
    outline = QPainterPath();
}

void MTFView::mouseMoveEvent(QMouseEvent *event)
{
    moveRoi(mapToScene(event->position().toPoint()));
    DisplayZoomView::mouseMoveEvent(event);
}

void MTFView::wheelEvent(QWheelEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!ctrl && !ctrlShift) {
        DisplayZoomView::wheelEvent(event);
        return;
    }
    event->accept();
    const bool away = event->angleDelta().y() > 0;
    if (ctrl) {
        if (away) {
            roiSize += 4;
        } else if (roiSize > 4) {
            roiSize -= 4;
        } else {
            return;
        }
    } else {
        // Adding 359 steps back one degree without a negative remainder: 0 becomes 359.
        angle = away ? (angle + 1) % 360 : (angle + 359) % 360;
    }
    const QPointF position = event->position();
    moveRoi(mapToScene(QPoint(int(std::lround(position.x())), int(std::lround(position.y())))));
    // moveRoi has repainted only the old square; a grown one reaches beyond it.
    repaintRoiArea();
}

void MTFView::leaveEvent(QEvent *event)
{
    DisplayZoomView::leaveEvent(event);
    // Needs the square that is cleared next.
    if (roi.isValid())
        repaintRoiArea();
    roi = QRectF();
    outline = QPainterPath();
}

void MTFView::drawForeground(QPainter *painter, const QRectF &rect)
{
    DisplayZoomView::drawForeground(painter, rect);
    painter->save();
    painter->setPen(QPen(QBrush(QColor(255, 0, 0, 255)), 0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    if (roi.isValid()) {
        if (circle)
            painter->drawEllipse(roi);
        else
            painter->drawPath(outline);
    }
    painter->restore();
}

void MTFView::setHiddenBelow(int pixels)
{
    setViewportMargins(0, 0, 0, -pixels);
}
