// ZoomView: freezing, painting, resizing, frame rate, the view state and the
// crosshair cursor.

#include "framework/widgets/ZoomViewPrivate.h"

#include <QBitmap>
#include <QBuffer>
#include <QDataStream>
#include <QOpenGLWidget>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

QCursor ZoomView::crossHairCursor()
{
    constexpr int size = 64;
    QBitmap shape(size, size);
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(QPen(Qt::color1, 1));
    painter.drawLine(2, 32, 62, 32);
    painter.drawLine(32, 2, 32, 62);
    // Clears pixels 29 to 35 both ways so that the picture under the centre stays visible, then
    // sets pixel (32, 32) again. In the other order the fill would wipe out the dot.
    painter.fillRect(29, 29, 7, 7, Qt::color0);
    painter.drawPoint(32, 32);
    painter.end();
    // An empty mask makes the platform invert the screen under the set shape
    // pixels, so the cross shows on any picture.
    QBitmap mask(size, size);
    mask.fill(Qt::color0);
    // Negative hot spot coordinates make Qt use the bitmap's middle, 64 / 2 = 32, which is the
    // dot.
    return QCursor(shape, mask, -1, -1);
}

// Swaps the live scene for a picture of the viewport. The picture must be rendered before the
// scene is detached; paintEvent then draws it until unfreeze puts the scene back. A second call
// changes nothing, not even the greying.
void ZoomView::freeze(bool grayed)
{
    if (d->frozen)
        return;
    d->frozenScene = QGraphicsView::scene();
    d->frozen = true;
    QPixmap picture(viewport()->size());
    {
        QPainter painter(&picture);
        render(&painter, QRectF(picture.rect()), viewport()->rect(), Qt::KeepAspectRatio);
    }
    if (grayed)
        picture = QPixmap::fromImage(desaturate(picture.toImage(), 0.3));
    d->frozenPicture = picture;
    QGraphicsView::setScene(nullptr);
    viewport()->update();
}

void ZoomView::unfreeze()
{
    if (!d->frozen)
        return;
    d->frozen = false;
    d->frozenPicture = QPixmap();
    QGraphicsView::setScene(d->frozenScene);
    d->frozenScene = nullptr;
    viewport()->update();
}

bool ZoomView::isFrozen() const
{
    return d->frozen;
}

QImage ZoomView::desaturate(const QImage &image, double keep)
{
    // Serves only the two shortcuts: a keep below 1/255 gives a greyscale image, and one of 1 or
    // more returns the input unchanged.
    const int k = std::clamp(int(keep * 255), 0, 255);
    if (k == 0)
        return image.convertToFormat(QImage::Format_Grayscale8);
    if (k == 255)
        return image;
    QImage result = image.convertToFormat(QImage::Format_RGB32);
    // bits() detaches the copy, so an input already in RGB32 is not altered through shared data.
    // It is called once, before the loop; the threads then write separate pixels.
    auto *pixels = reinterpret_cast<QRgb *>(result.bits());
    const qsizetype count = result.height() * qsizetype(result.bytesPerLine()) / 4;
    const double move = 1 - keep;
#pragma omp parallel for schedule(static)
    for (qsizetype i = 0; i < count; ++i) {
        const QRgb p = pixels[i];
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        // Weights 0.3, 0.6, 0.1 in single precision, as the view defines its grey.
        const int grey = std::clamp(int(0.3f * r + 0.6f * g + 0.1f * b), 0, 255);
        auto toward = [&](int c) { return std::clamp(int((grey - c) * move + c), 0, 255); };
        pixels[i] = qRgba(toward(r), toward(g), toward(b), 255);
    }
    return result;
}

void ZoomView::paintEvent(QPaintEvent *event)
{
    if (d->frameCounting)
        ++d->frameCount;
    if (!d->frozen) {
        QGraphicsView::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    painter.drawPixmap(0, 0, d->frozenPicture);
}

void ZoomView::setFrameCountingEnabled(bool on)
{
    d->frameCounting = on;
    if (!on) {
        d->frameRateTimer.stop();
        return;
    }
    d->frameClock.restart();
    d->frameCount = 0;
    d->frameRateTimer.start(1000);
}

bool ZoomView::isFrameCounting() const
{
    return d->frameRateTimer.isActive();
}

void ZoomView::reportFrameRate()
{
    // Divides by the measured time, since a timer can fire late: 30 frames in 1200 ms give 25. The
    // lower bound of 1 avoids a division by zero.
    const qint64 elapsed = std::max<qint64>(d->frameClock.restart(), 1);
    Q_EMIT fps(d->frameCount * 1000.0 / elapsed);
    d->frameCount = 0;
}

void ZoomView::drawBackground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawBackground(painter, rect);
    if (renderGL()) {
        painter->save();
        painter->translate(rect.topLeft());
        painter->fillRect(rect.translated(-rect.topLeft()), backgroundBrush());
        painter->restore();
    }
    if (d->drawTargetArea)
        painter->drawRect(d->targetArea);
}

void ZoomView::drawForeground(QPainter *painter, const QRectF &)
{
    if (d->crossHairEnabled) {
        painter->save();
        // The mouse position and the viewport rect are in viewport pixels, so the scene transform
        // must be off for these lines.
        painter->resetTransform();
        painter->setPen(Qt::gray);
        const QRect r = viewport()->rect();
        const QPoint m = d->lastMousePos;
        const QCursor cursor = viewport()->cursor();
        QRect gap(-16, -16, 32, 32);
        if (cursor.shape() == Qt::BitmapCursor) {
            const QBitmap bitmap = cursor.bitmap();
            gap = QRect(-cursor.hotSpot(), bitmap.size());
        }
        gap.adjust(-2, -2, 2, 2);
        const int hw = gap.width() / 2;
        const int hh = gap.height() / 2;
        if (r.left() + hw < m.x())
            painter->drawLine(r.left(), m.y(), m.x() - hw, m.y());
        if (m.x() < r.right() - hw)
            painter->drawLine(m.x() + hw, m.y(), r.right(), m.y());
        if (r.top() + hh < m.y())
            painter->drawLine(m.x(), r.top(), m.x(), m.y() - hh);
        if (m.y() < r.bottom() - hh)
            painter->drawLine(m.x(), m.y() + hh, m.x(), r.bottom());
        painter->restore();
    }
    if (d->crossedOut) {
        painter->save();
        painter->resetTransform();
        painter->setPen(Qt::red);
        const QRect r = viewport()->rect();
        painter->drawLine(r.topLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomLeft());
        painter->restore();
    }
}

// While the view is frozen, paintEvent shows the stored picture, so a change made here becomes
// visible only after unfreeze.
void ZoomView::setCrossedOut(bool crossedOut)
{
    if (crossedOut == d->crossedOut)
        return;
    d->crossedOut = crossedOut;
    viewport()->update();
}

void ZoomView::setDrawTargetArea(bool drawTargetArea)
{
    d->drawTargetArea = drawTargetArea;
    viewport()->update();
}

void ZoomView::resizeEvent(QResizeEvent *event)
{
    if (d->autoResizeToFit)
        zoomMax();
    QGraphicsView::resizeEvent(event);
    // Keep the scene point that was in the middle of the view in the middle.
    const QSize old = event->oldSize();
    // After an old size of 400 by 300, the scene point at pixel (199, 149) is centred. Without a
    // valid old size there is no former middle to keep.
    if (old.isValid())
        centerOn(mapToScene(QRect(QPoint(0, 0), old).center()));
}

ZoomView::State ZoomView::state() const
{
    return State(sceneCenter(), d->scale, d->rotation);
}

// The centre comes last because rotation and scale can both move the view. The scale goes through
// setScale, so limits, snapping and the zoom constraint may make it differ from the saved one.
void ZoomView::setState(const State &state)
{
    stopAnimations();
    setRotation(state.rotation);
    setScale(state.scale, AnchorViewCenter);
    centerOn(state.center);
}

ZoomView::State::State(const QPointF &center, double scale, double rotation)
    : center(center)
    , rotation(rotation)
    , scale(scale)
{}

ZoomView::State::State(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return;
    QDataStream stream(&buffer);
    // The order must match toByteArray, as the stream carries no field names. Empty input leaves
    // the members at their defaults.
    stream >> center >> rotation >> scale;
}

QByteArray ZoomView::State::toByteArray() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QDataStream stream(&buffer);
    stream << center << rotation << scale;
    buffer.close();
    return bytes;
}

QVariantMap ZoomView::State::toVariantMap() const
{
    QVariantMap inner;
    inner.insert(QStringLiteral("center"), center);
    inner.insert(QStringLiteral("rotation"), rotation);
    inner.insert(QStringLiteral("scale"), scale);
    return {{QStringLiteral("ZoomView::State"), inner}};
}

// Without the outer key the result is a default State. A value missing inside it reads as 0, or as
// (0, 0) for the centre.
ZoomView::State ZoomView::State::fromVariantMap(const QVariantMap &map)
{
    const auto found = map.constFind(QStringLiteral("ZoomView::State"));
    if (found == map.cend())
        return State();
    const QVariantMap inner = found->toMap();
    State state;
    state.center = inner.value(QStringLiteral("center")).toPointF();
    state.rotation = inner.value(QStringLiteral("rotation")).toDouble();
    state.scale = inner.value(QStringLiteral("scale")).toDouble();
    return state;
}
