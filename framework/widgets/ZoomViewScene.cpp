/*
 * Paints a run of items one by one, each in its own coordinates, with the painter's state restored
 * after it.
 */
#include "framework/widgets/ZoomViewScene.h"

#include <QGraphicsItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

void ZoomViewScene::drawItems(QPainter *painter, int numItems, QGraphicsItem *items[],
                              const QStyleOptionGraphicsItem options[], QWidget *widget)
{
    for (int i = 0; i < numItems; ++i) {
        painter->save();
        // Combined with the painter's present transform, which would otherwise be lost.
        painter->setTransform(items[i]->sceneTransform(), true);
        items[i]->paint(painter, &options[i], widget);
        painter->restore();
    }
}
