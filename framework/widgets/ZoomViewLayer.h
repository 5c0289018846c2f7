#pragma once

#include <QCursor>
#include <QGraphicsObject>
#include <QGraphicsView>
#include <QIcon>
#include <QMap>

#include <memory>

class QAction;

// A scene item that brings interaction modes of its own into a ZoomView.
// Each mode has an action and the view settings it needs; ZoomView::addLayer
// copies the modes the layer has at that moment into the view's group of mode
// actions, and the view tells every listed layer of each mode change through
// setMode(). A concrete layer draws itself like any item and adapts to modes
// in applyMode(). GUI thread only.
class ZoomViewLayer : public QGraphicsObject
{
    Q_OBJECT

public:
    struct LayerMode
    {
        QAction *action = nullptr; // no parent; deleted by a view that lists the layer when it leaves
        bool interactive = false;
        QGraphicsView::DragMode dragMode = QGraphicsView::NoDrag;
        QCursor cursor = Qt::ArrowCursor;
        bool crossHairCursor = false;
    };

    explicit ZoomViewLayer(const QString &name, QGraphicsItem *parent = nullptr);
    // Announces itself through aboutToBeDestroyed first; the mode actions stay.
    ~ZoomViewLayer() override;

    QString name() const;
    // The id of the layer's active mode, or -1.
    int mode() const;
    QMap<int, LayerMode> modes() const;
    QList<QAction *> actions() const;
    QAction *action(int id) const;

    // Creates the mode's action (tool tip and status tip are the text); replaces a mode of that id.
    void addMode(int id, const QString &text, const QIcon &icon, bool interactive, QGraphicsView::DragMode dragMode,
                 const QCursor &cursor, bool crossHairCursor);
    // Changes an existing mode, keeping its action object.
    void updateMode(int id, const QString &text, const QIcon &icon, bool interactive, QGraphicsView::DragMode dragMode,
                    const QCursor &cursor, bool crossHairCursor);
    void setModeInteractive(int id, bool interactive);
    void setModeDragMode(int id, QGraphicsView::DragMode dragMode);
    void setModeCursor(int id, const QCursor &cursor);
    void setModeCrossHairCursorEnabled(int id, bool enabled);

    // Called by the view on every mode change: (own id, true) for the layer
    // that owns the new mode, otherwise (-1, whether items may interact).
    void setMode(int id, bool enabled);

Q_SIGNALS:
    void aboutToBeDestroyed(ZoomViewLayer *layer);
    void focusLost();

protected:
    // mode: one of the layer's ids; -1 when a built-in mode lets items
    // interact; -2 when another layer's mode or a non-interactive built-in
    // mode is active.
    virtual void applyMode(int mode, bool enabled) = 0;

private:
    // The view offers its key presses to the layers' keyPressEvent.
    friend class ZoomView;

    struct Private;
    std::unique_ptr<Private> d;
};
