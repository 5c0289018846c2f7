/*
 * Stores a layer's interaction modes by id, together with its name and the id of its active mode.
 * The mode functions edit this table, while setMode() records the active id and hands the change
 * to the subclass through applyMode().
 */
#include "framework/widgets/ZoomViewLayer.h"

#include <QAction>

struct ZoomViewLayer::Private
{
    QMap<int, LayerMode> modes;
    int mode = -1;
    QString name;
};

ZoomViewLayer::ZoomViewLayer(const QString &name, QGraphicsItem *parent)
    : QGraphicsObject(parent)
    , d(std::make_unique<Private>())
{
    d->name = name;
}

ZoomViewLayer::~ZoomViewLayer()
{
    // The name and modes can still be read by receivers, but the subclass part is already gone: a
    // slot must not call setMode(), which would reach the pure virtual applyMode().
    Q_EMIT aboutToBeDestroyed(this);
}

QString ZoomViewLayer::name() const
{
    return d->name;
}

int ZoomViewLayer::mode() const
{
    return d->mode;
}

QMap<int, ZoomViewLayer::LayerMode> ZoomViewLayer::modes() const
{
    return d->modes;
}

QList<QAction *> ZoomViewLayer::actions() const
{
    QList<QAction *> result;
    // The map is sorted, so the actions come in ascending order of id, not of insertion.
    for (const LayerMode &m : std::as_const(d->modes))
        result.append(m.action);
    return result;
}

QAction *ZoomViewLayer::action(int id) const
{
    // An unknown id yields a default mode and thus a null action.
    return d->modes.value(id).action;
}

void ZoomViewLayer::addMode(int id, const QString &text, const QIcon &icon, bool interactive,
                            QGraphicsView::DragMode dragMode, const QCursor &cursor, bool crossHairCursor)
{
    auto *a = new QAction(icon, text, nullptr);
    a->setToolTip(text);
    a->setStatusTip(text);
    d->modes.insert(id, LayerMode{a, interactive, dragMode, cursor, crossHairCursor});
}

void ZoomViewLayer::updateMode(int id, const QString &text, const QIcon &icon, bool interactive,
                               QGraphicsView::DragMode dragMode, const QCursor &cursor, bool crossHairCursor)
{
    auto it = d->modes.find(id);
    if (it == d->modes.end())
        return;
    if (it->action) {
        it->action->setText(text);
        it->action->setToolTip(text);
        it->action->setStatusTip(text);
        it->action->setIcon(icon);
    }
    it->interactive = interactive;
    it->dragMode = dragMode;
    it->cursor = cursor;
    it->crossHairCursor = crossHairCursor;
}

void ZoomViewLayer::setModeInteractive(int id, bool interactive)
{
    // Looked up with find() because operator[] would insert a mode without an action for an
    // unknown id. The setters below do the same.
    if (auto it = d->modes.find(id); it != d->modes.end())
        it->interactive = interactive;
}

void ZoomViewLayer::setModeDragMode(int id, QGraphicsView::DragMode dragMode)
{
    if (auto it = d->modes.find(id); it != d->modes.end())
        it->dragMode = dragMode;
}

void ZoomViewLayer::setModeCursor(int id, const QCursor &cursor)
{
    if (auto it = d->modes.find(id); it != d->modes.end())
        it->cursor = cursor;
}

void ZoomViewLayer::setModeCrossHairCursorEnabled(int id, bool enabled)
{
    if (auto it = d->modes.find(id); it != d->modes.end())
        it->crossHairCursor = enabled;
}

void ZoomViewLayer::setMode(int id, bool enabled)
{
    if (id != -1) {
        // Set before applyMode(), so that mode() already gives the new id inside it.
        d->mode = id;
        applyMode(id, enabled);
    } else {
        d->mode = -1;
        // The subclass gets -1 or -2 to tell the two cases apart, while mode() reports -1 for
        // both.
        applyMode(enabled ? -1 : -2, enabled);
    }
}
