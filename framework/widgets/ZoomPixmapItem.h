#pragma once

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QList>

// A picture item for large pictures in a ZoomView. Shown below 1:1 it draws
// from a copy halved as often as the scale allows (built on first need and
// kept until the pixmap changes), filtered smoothly, so that a repaint costs
// what the viewport's size costs, not what the picture's pixel count costs,
// and a Siemens star shown whole keeps its pattern instead of aliasing. At
// 1:1 and above it draws like QGraphicsPixmapItem in its transformation mode.
// A new picture may be set through QGraphicsPixmapItem::setPixmap as usual.
// GUI thread only.
class ZoomPixmapItem : public QGraphicsPixmapItem
{
public:
    explicit ZoomPixmapItem(QGraphicsItem *parent = nullptr);
    explicit ZoomPixmapItem(const QPixmap &pixmap, QGraphicsItem *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    // The picture halved `level` times (level 1 or more).
    const QImage &halved(int level);

    qint64 m_sourceKey = 0;
    // m_levels[i] is the picture halved i + 1 times; the first m_validLevels
    // show the current pixmap. A new pixmap of the same size is halved into
    // the same buffers: fresh memory costs more to touch than to fill.
    QList<QImage> m_levels;
    int m_validLevels = 0;
};
