/*
 * Switches a ZoomView to OpenGL rendering and back, checking the viewport, update mode and change
 * signal, and opens the magnifier in between, while the OpenGL viewport is in place.
 */
#include "framework/widgets/Magnifier.h"
#include "framework/widgets/ZoomView.h"

#include "support/TestMain.h"

#include <QGraphicsScene>
#include <QOpenGLWidget>
#include <QSignalSpy>

class TestGlZoomView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openGLViewport()
    {
        ZoomView view;
        QSignalSpy spy(&view, &ZoomView::renderGLStateChanged);
        view.setRenderGL(true);
        QWidget *viewport = view.viewport();
        // Repeating the current state must be a no-op: still one signal, and the same viewport
        // object, so the pointer taken above stays valid.
        view.setRenderGL(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(view.viewport(), viewport);
        QVERIFY(qobject_cast<QOpenGLWidget *>(viewport));
        QVERIFY(view.renderGL());
        QCOMPARE(view.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);

        view.resize(300, 200);
        view.scene()->addRect(QRectF(0, 0, 1024, 1024), Qt::NoPen, QBrush(Qt::darkGreen));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setMagnifierEnabled(true);
        // The lens is looked up while the key is still held down; the release is then sent to the
        // lens itself.
        QTest::keyPress(&view, Qt::Key_Q);
        auto *lens = view.findChild<Magnifier *>();
        QVERIFY(lens);
        QVERIFY(lens->mask().isEmpty()); // square over an OpenGL viewport
        QTest::keyRelease(lens, Qt::Key_Q);

        view.setRenderGL(false);
        QCOMPARE(spy.count(), 2);
        // Index 1 is the second emission, whose argument carries the new state.
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QCOMPARE(view.viewportUpdateMode(), QGraphicsView::MinimalViewportUpdate);
    }
};

KALVOR_TEST_MAIN(TestGlZoomView)
#include "tst_gl_zoomview.moc"
