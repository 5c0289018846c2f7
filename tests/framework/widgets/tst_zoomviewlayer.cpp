/*
 * Drives a ZoomView through layers that register their own modes, and checks which actions,
 * notifications, focus and cursor result. A recording layer logs its applyMode calls, and a helper
 * builds one with modes 5 and 2. A typical test adds such layers, switches mode by setMode or a
 * simulated key, and then compares the log with the state of the view and its scene. Modes are
 * registered before addLayer, because the view works from the records as they were at that moment.
 * The test class has no fields, so each slot starts from a fresh view.
 */
#include "framework/widgets/ZoomView.h"
#include "framework/widgets/ZoomViewLayer.h"

#include "support/TestMain.h"

#include <QAction>
#include <QActionGroup>
#include <QGraphicsScene>
#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// Stands in for a real layer: it keeps the mode notifications instead of acting on them.
class RecordingLayer : public ZoomViewLayer
{
public:
    using ZoomViewLayer::ZoomViewLayer;

    // Mode id and enabled flag of the calls, oldest first, so last() is the latest notification.
    QList<QPair<int, bool>> applied;

    QRectF boundingRect() const override { return QRectF(0, 0, 10, 10); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

protected:
    // Does not call the base class, so the log entry is the only effect a notification has here.
    void applyMode(int mode, bool enabled) override { applied.append({mode, enabled}); }
};

// Returns a heap object, since tests delete a layer or detach it while the view is still alive.
RecordingLayer *layerWithModes(const QString &name)
{
    auto *layer = new RecordingLayer(name);
    // A graphics scene gives focus only to items with this flag, and the focusItem checks depend
    // on it.
    layer->setFlag(QGraphicsItem::ItemIsFocusable);
    // Id 5 goes in before id 2, so that sorting by id can be told from insertion order.
    layer->addMode(5, name + u" five"_s, QIcon(), false, QGraphicsView::NoDrag, Qt::CrossCursor, true);
    layer->addMode(2, name + u" two"_s, QIcon(), true, QGraphicsView::RubberBandDrag, Qt::ArrowCursor, false);
    return layer;
}

} // namespace

class TestZoomViewLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modesJoinTheView()
    {
        ZoomView view;
        // The view has actions of its own; the layer's actions are looked up relative to this
        // count.
        const int before = view.actions().size();
        RecordingLayer *layer = layerWithModes(u"pen"_s);
        view.addLayer(layer);
        view.addLayer(layer); // once only
        QCOMPARE(view.layers(), QList<ZoomViewLayer *>{layer});
        QCOMPARE(layer->scene(), view.scene());
        const QList<QAction *> all = view.actions();
        QCOMPARE(all.size(), before + 2);
        QCOMPARE(all.at(before), layer->action(2)); // ascending id, after the built-in modes
        QCOMPARE(all.at(before + 1), layer->action(5));
        QVERIFY(layer->action(5)->isCheckable());
        QCOMPARE(layer->action(5)->toolTip(), u"pen five"_s);
        QCOMPARE(layer->action(5)->statusTip(), u"pen five"_s);
        // An id that was not registered gives a null action.
        QVERIFY(!layer->action(7));
        QVERIFY(RecordingLayer(u"empty"_s).actions().isEmpty());
    }

    void triggeringAModeTellsEveryLayer()
    {
        ZoomView view;
        view.show();
        // Focus is checked further down, so the window has to be up before the mode changes.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        RecordingLayer *first = layerWithModes(u"first"_s);
        RecordingLayer *second = layerWithModes(u"second"_s);
        view.addLayer(first);
        view.addLayer(second);
        QSignalSpy modes(&view, &ZoomView::modeChanged);

        // Both layers register mode 5; index 0 selects the layer added first. That one is told (5,
        // true), the other (-2, false) with its mode() at -1.
        view.setMode(5, 0);
        QCOMPARE(first->mode(), 5);
        QCOMPARE(first->applied.last(), qMakePair(5, true));
        QCOMPARE(second->mode(), -1);
        QCOMPARE(second->applied.last(), qMakePair(-2, false));
        QCOMPARE(modes.last().at(0).toInt(), 5);
        QCOMPARE(modes.last().at(1).value<ZoomViewLayer *>(), first);
        QCOMPARE(view.scene()->focusItem(), first);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::CrossCursor);

        // A built-in interactive mode: the active layer loses the focus first.
        QSignalSpy lost(first, &ZoomViewLayer::focusLost);
        view.setMode(ZoomView::ModeSelect, -1);
        QCOMPARE(lost.count(), 1);
        // With a built-in mode the layer hears (-1, true), unlike the (-2, false) sent when
        // another layer takes over.
        QCOMPARE(first->applied.last(), qMakePair(-1, true));
        QCOMPARE(first->mode(), -1);
        QVERIFY(!view.scene()->focusItem());
    }

    void recordsAreCopiedWhenAdded()
    {
        ZoomView view;
        RecordingLayer *layer = layerWithModes(u"pen"_s);
        view.addLayer(layer);
        // Changes the layer's own record only; the view still shows the cross cursor it took over
        // in addLayer.
        layer->setModeCursor(5, Qt::WaitCursor);
        QCOMPARE(layer->modes().value(5).cursor.shape(), Qt::WaitCursor);
        view.setMode(5, 0);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::CrossCursor);
    }

    void destroyedLayerLeavesTheView()
    {
        ZoomView view;
        RecordingLayer *layer = layerWithModes(u"pen"_s);
        view.addLayer(layer);
        view.setMode(5, 0);
        const QPointer<QAction> action = layer->action(5);
        const int before = view.actions().size();
        // There is no removeLayer call before this, so destruction alone has to take the layer and
        // its two actions out, even while its mode 5 is active.
        delete layer;
        QVERIFY(view.layers().isEmpty());
        QVERIFY(!action);
        QCOMPARE(view.actions().size(), before - 2);
        view.setMode(ZoomView::ModeDrag, -1); // no focusLost on the destroyed layer
        QVERIFY(view.modeAction(ZoomView::ModeDrag)->isChecked());
    }

    // Alt borrows the drag mode from a layer's mode; the layer leaves, with its
    // mode actions, before Alt is released.
    void altReleaseAfterTheLayerLeft_data()
    {
        QTest::addColumn<bool>("deleteLayer");
        QTest::newRow("removed") << false;
        QTest::newRow("destroyed") << true;
    }

    void altReleaseAfterTheLayerLeft()
    {
        QFETCH(bool, deleteLayer);
        ZoomView view;
        RecordingLayer *layer = layerWithModes(u"pen"_s);
        view.addLayer(layer);
        view.setMode(5, 0);
        // A guarded pointer, because the action that Alt would return to is destroyed before the
        // key is released.
        const QPointer<QAction> borrowedFrom = layer->action(5);
        QVERIFY(borrowedFrom->isChecked());
        QTest::keyPress(&view, Qt::Key_Alt);
        QVERIFY(view.modeAction(ZoomView::ModeDrag)->isChecked());

        if (deleteLayer)
            delete layer;
        else
            view.removeLayer(layer);
        // The actions go on plain removal too, not just when the layer is deleted.
        QVERIFY(!borrowedFrom);
        QTest::keyRelease(&view, Qt::Key_Alt);
        // Nothing to return to: the borrowed mode stays.
        QVERIFY(view.modeAction(ZoomView::ModeDrag)->isChecked());
        QCOMPARE(view.layers(), QList<ZoomViewLayer *>());
    }

    // The test neither sets the focusable flag nor selects a mode, so key delivery must not depend
    // on either. A click is a press and a release, but just the press is logged.
    void layersSeeKeyPresses()
    {
        struct KeyLayer : RecordingLayer
        {
            using RecordingLayer::RecordingLayer;
            QList<int> keys;
            void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
        };
        ZoomView view;
        auto *layer = new KeyLayer(u"keys"_s);
        view.addLayer(layer);
        QTest::keyClick(&view, Qt::Key_K);
        QCOMPARE(layer->keys, QList<int>{Qt::Key_K});
    }
};

KALVOR_TEST_MAIN(TestZoomViewLayer)
#include "tst_zoomviewlayer.moc"
