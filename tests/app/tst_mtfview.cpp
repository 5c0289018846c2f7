/*
 * Drives a shown MTFView with synthetic mouse, wheel and leave events and checks how its region of
 * interest, angle and scale respond. Each test gets its own view, prepared by init() and destroyed
 * by cleanup(), so no state carries over. Events go straight to their receiver, and the public
 * state is read right afterwards. Where drawing matters, the viewport is grabbed into an image and
 * searched for red pixels, which mark the circle.
 */
#include "app/MTFView.h"

#include "support/PixelMatch.h"
#include "support/TestMain.h"

#include <QDir>
#include <QGraphicsRectItem>
#include <QGraphicsScene>

using namespace KalvorTest;

namespace {

// sendEvent() delivers synchronously, so the view has handled the move when this returns and the
// caller can check its state at once.
void moveMouse(MTFView &view, QPoint pos)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), view.viewport()->mapToGlobal(QPointF(pos)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

void turnWheel(MTFView &view, QPoint pos, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    // The pixel delta stays empty, so only the angle delta carries the turn; 120 is one notch of
    // an ordinary wheel.
    QWheelEvent event(QPointF(pos), view.viewport()->mapToGlobal(QPointF(pos)), QPoint(), angleDelta, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

} // namespace

class TestMTFView : public QObject
{
    Q_OBJECT

    std::unique_ptr<MTFView> view;

    // Declared outside the slots section, so Qt Test does not run it as a test. RGB32 makes every
    // pixel opaque, which lets callers compare with qRgb() directly. The picture is also saved to
    // the working directory under the given name.
    QImage viewportPicture(const QString &name)
    {
        QApplication::processEvents();
        const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(QDir::current().filePath(name + ".png"));
        return image;
    }

private Q_SLOTS:
    // The white rectangle is far larger than the viewport, so the view can centre on (1000, 1000)
    // and every pixel behind the circle is white. If the window is not exposed, init() fails and
    // Qt Test skips the test function.
    void init()
    {
        view = std::make_unique<MTFView>();
        view->setAnimatedZoom(false);
        view->scene()->addRect(0, 0, 2000, 2000, Qt::NoPen, Qt::white);
        view->resize(500, 400);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setScale(1.0);
        view->centerOn(QPointF(1000, 1000));
    }

    void cleanup() { view.reset(); }

    void startsWithoutRoi()
    {
        QCOMPARE(view->roiSize, 84);
        QCOMPARE(view->angle, 0);
        QVERIFY(view->circle);
        QVERIFY(!view->roi.isValid());
        QCOMPARE(viewportPicture("mtfview_start").pixel(250, 200), qRgb(255, 255, 255));
        QCOMPARE(countPixels(viewportPicture("mtfview_start"), isRed), 0);
    }

    void roiFollowsTheCursor()
    {
        const QPoint pos(210, 170);
        moveMouse(*view, pos);
        const QPointF scenePos = view->mapToScene(pos);
        QCOMPARE(view->roi.center(), scenePos);
        QCOMPARE(view->roi.size(), QSizeF(84, 84));

        // A circle 84 pixels across at scale 1, drawn one pixel wide.
        const QImage image = viewportPicture("mtfview_roi");
        QVERIFY(!isRed(image.pixel(210, 170)));
        QList<int> redColumns;
        // Walks right from the centre: the radius is 84 / 2 = 42, so the edge is expected at
        // column 210 + 42 = 252. Two columns are allowed because a thin line may straddle a pixel
        // boundary.
        for (int x = 210; x < 300; ++x)
            if (isRed(image.pixel(x, 170)))
                redColumns.append(x);
        QVERIFY(!redColumns.isEmpty());
        QCOMPARE_LE(redColumns.size(), 2);
        QCOMPARE_LE(std::abs(redColumns.first() - 252), 1);
    }

    void circleStaysThinWhenZoomed()
    {
        view->setScale(4.0);
        const QPoint pos(250, 200);
        moveMouse(*view, pos);
        const QImage image = viewportPicture("mtfview_zoomed");
        QList<int> redRows;
        // Stops at the centre row, so only the upper arc is met. A pen that grew with the scale
        // would cover about four rows and break the limit of two.
        for (int y = 0; y < 200; ++y)
            if (isRed(image.pixel(250, y)))
                redRows.append(y);
        // 42 image pixels above the centre are 168 screen pixels at scale 4.
        QVERIFY(!redRows.isEmpty());
        QCOMPARE_LE(redRows.size(), 2);
        QCOMPARE_LE(std::abs(redRows.first() - (200 - 168)), 1);
    }

    void ctrlWheelChangesTheSize()
    {
        const QPoint pos(200, 150);
        const double scale = view->scale();
        turnWheel(*view, pos, QPoint(0, 120), Qt::ControlModifier);
        QCOMPARE(view->roiSize, 88);
        QCOMPARE(view->roi.center(), view->mapToScene(pos));
        QCOMPARE(view->roi.width(), 88.0);
        // One notch changes the size by 4, so 21 notches back take 88 to 88 - 84 = 4, the minimum.
        for (int i = 0; i < 21; ++i)
            turnWheel(*view, pos, QPoint(0, -120), Qt::ControlModifier);
        QCOMPARE(view->roiSize, 4);
        // At 4 a further step does nothing at all, not even a move.
        const QRectF before = view->roi;
        // Uses a different position from before, so that a region following the cursor would show
        // up in the comparison.
        turnWheel(*view, QPoint(300, 300), QPoint(0, -120), Qt::ControlModifier);
        QCOMPARE(view->roiSize, 4);
        QCOMPARE(view->roi, before);
        // A purely horizontal wheel counts as towards the user.
        turnWheel(*view, pos, QPoint(0, 120), Qt::ControlModifier);
        // The size is 8 here after the notch up. Ignoring the horizontal turn would leave 8, and
        // counting it as away from the user would give 12.
        turnWheel(*view, pos, QPoint(120, 0), Qt::ControlModifier);
        QCOMPARE(view->roiSize, 4);
        QCOMPARE(view->scale(), scale);
    }

    void ctrlShiftWheelTurnsTheAngle()
    {
        const double scale = view->scale();
        const QPoint pos(120, 90);
        turnWheel(*view, pos, QPoint(0, -120), Qt::ControlModifier | Qt::ShiftModifier);
        // The angle wraps below zero: 0 - 1 becomes 359, and the two notches back pass through 0
        // to 1.
        QCOMPARE(view->angle, 359);
        turnWheel(*view, pos, QPoint(0, 120), Qt::ControlModifier | Qt::ShiftModifier);
        turnWheel(*view, pos, QPoint(0, 120), Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view->angle, 1);
        QCOMPARE(view->roiSize, 84);
        QCOMPARE(view->roi.center(), view->mapToScene(pos));
        QCOMPARE(view->scale(), scale);
    }

    void otherModifiersZoom_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("none") << int(Qt::NoModifier);
        // Ctrl with Alt must not be taken for Ctrl alone: it zooms and leaves the size at 84.
        QTest::newRow("Ctrl+Alt") << int(Qt::ControlModifier | Qt::AltModifier);
    }

    void otherModifiersZoom()
    {
        QFETCH(int, modifiers);
        const double scale = view->scale();
        turnWheel(*view, QPoint(250, 200), QPoint(0, 120), Qt::KeyboardModifiers(modifiers));
        QApplication::processEvents();
        QVERIFY(view->scale() > scale);
        QCOMPARE(view->roiSize, 84);
        QCOMPARE(view->angle, 0);
    }

    void leavingRemovesTheCircle()
    {
        moveMouse(*view, QPoint(250, 200));
        QVERIFY(view->roi.isValid());
        QEvent leave(QEvent::Leave);
        // Sent to the view itself, unlike the mouse and wheel events, which go to its viewport.
        QApplication::sendEvent(view.get(), &leave);
        QVERIFY(!view->roi.isValid());
        const QImage image = viewportPicture("mtfview_left");
        QCOMPARE(countPixels(image, isRed), 0);
        moveMouse(*view, QPoint(100, 100));
        QCOMPARE(view->roi.center(), view->mapToScene(QPoint(100, 100)));
    }
};

KALVOR_TEST_MAIN(TestMTFView)
#include "tst_mtfview.moc"
