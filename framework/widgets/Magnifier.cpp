/*
 * Opens a magnified second view onto its parent's scene, sharing that scene rather than copying
 * it. The constructor fixes size, scale and shape once; afterwards mouse moves and leave events
 * both run followCursor(), which moves the lens and recentres its content together. The keyboard
 * grab lasts until the closing key is released.
 */
#include "framework/widgets/Magnifier.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QOpenGLWidget>
#include <QPainter>

namespace {

constexpr int lensSize = 200;
constexpr double lensZoom = 4;

} // namespace

Magnifier::Magnifier(ZoomView *parent, int closeKey)
    : ZoomView(parent)
    , m_closeKey(closeKey)
{
    const QPointF underCursor = parent->mapToScene(parent->mapFromGlobal(QCursor::pos()));
    QGraphicsView::setScene(parent->scene());
    resize(lensSize, lensSize);
    // A hidden widget lays its viewport out only when first shown; the scale
    // and centring below need the lens's own viewport size now. Without frame
    // and scroll bars the viewport covers the whole lens.
    viewport()->resize(lensSize, lensSize);
    setTransform(parent->transform());
    setScale(parent->scale() * lensZoom, AnchorViewCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    centerOn(underCursor);
    setFocus(Qt::OtherFocusReason);
    setMouseTracking(true);
    grabKeyboard();
    // In a QBitmap black pixels stay visible and white ones are cut away, leaving a disc; the
    // one-pixel pen widens the 199-pixel ellipse to the full 200.
    if (!qobject_cast<QOpenGLWidget *>(parent->viewport())) {
        QBitmap mask(lensSize, lensSize);
        mask.fill(Qt::white);
        QPainter painter(&mask);
        painter.setPen(Qt::black);
        painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
        painter.drawEllipse(0, 0, lensSize - 1, lensSize - 1);
        painter.end();
        setMask(mask);
    }
}

Magnifier::~Magnifier()
{
    releaseKeyboard();
}

// With the cursor at (300, 250) in the view, the lens moves to (200, 150), so its middle lies
// under the cursor.
void Magnifier::followCursor()
{
    auto *view = qobject_cast<QGraphicsView *>(parentWidget());
    const QPoint c = view->mapFromGlobal(QCursor::pos());
    move(c - QPoint(lensSize / 2, lensSize / 2));
    centerOn(view->mapToScene(c));
    setFocus(Qt::OtherFocusReason);
}

void Magnifier::mouseMoveEvent(QMouseEvent *event)
{
    if (qobject_cast<QGraphicsView *>(parentWidget()))
        followCursor();
    else
        ZoomView::mouseMoveEvent(event);
}

// A fast mouse can outrun the lens, which then gets no more moves; leaving it triggers the
// catch-up.
void Magnifier::leaveEvent(QEvent *)
{
    if (qobject_cast<QGraphicsView *>(parentWidget()))
        followCursor();
}

void Magnifier::keyReleaseEvent(QKeyEvent *event)
{
    // A held key may send auto-repeat releases, which must not close the lens.
    if (event->key() == m_closeKey && !event->isAutoRepeat()) {
        releaseKeyboard();
        // Deletion is deferred because this handler is still running on the object.
        deleteLater();
        if (parentWidget())
            parentWidget()->setFocus(Qt::OtherFocusReason);
        return;
    }
    ZoomView::keyReleaseEvent(event);
}
