#pragma once

#include <QGraphicsScene>

// The scene a ZoomView creates for itself. Its only addition is the item
// painting used when a view paints indirectly (QGraphicsView::IndirectPainting).
class ZoomViewScene : public QGraphicsScene
{
    Q_OBJECT

public:
    using QGraphicsScene::QGraphicsScene;

protected:
    void drawItems(QPainter *painter, int numItems, QGraphicsItem *items[], const QStyleOptionGraphicsItem options[],
                   QWidget *widget = nullptr) override;
};
