/*
 * Drives a zoomable graphics view through its public calls and through synthetic mouse, wheel, key
 * and leave events, then checks scale, scene positions, signals and grabbed pixels. Most tests put
 * a view of known size on the screen and work out the expected value from that size and the scale.
 * Scale snapping is shared by the views: switching animated zoom on in one view turns it off for
 * the others, which several tests use deliberately. It is therefore reset before every test.
 * Animated and throttled effects are waited for, the rest is checked directly after the call.
 */
#include "framework/widgets/Magnifier.h"
#include "framework/widgets/ZoomView.h"
#include "framework/widgets/ZoomViewAnimators.h"

#include "support/TestMain.h"
#include "support/Whenever.h"

#include <QAction>
#include <QBitmap>
#include <QClipboard>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <cfloat>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The factor of one zoom step. Scales are compared with powers of it, within a small tolerance
// because such powers are not exact in doubles.
const double root2 = 1.4142135623730951;

// A view of known viewport size, shown, over a scene large enough to scroll.
struct ShownView
{
    // The view is a child of this widget and is deleted with it, so no test deletes it. The
    // declaration order matters: the parent has to exist when the view is constructed.
    QWidget parent;
    ZoomView *view;

    // The default area reaches 2000 units from the origin on each side, so a 400 x 300 view can be
    // centred on the points used here without running into the border.
    explicit ShownView(QSize size = QSize(400, 300), QRectF area = QRectF(-2000, -2000, 4000, 4000))
        : view(new ZoomView(&parent))
    {
        parent.resize(size);
        view->resize(size);
        view->setMaximumTargetArea(area);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }
};

// Sent directly to the viewport, so the event has been handled when this returns. The pixel delta
// is left empty, which leaves the angle delta as the only measure of the turn.
void sendWheel(QWidget *viewport, QPoint angleDelta, QPoint pos = QPoint(100, 100))
{
    QWheelEvent event(QPointF(pos), QPointF(viewport->mapToGlobal(pos)), QPoint(), angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// Paint events that reach a widget.
struct PaintCount : QObject
{
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Letting the event through keeps the widget painting as usual; returning true would
        // swallow the paints that are to be counted.
        return false;
    }
    int count = 0;
};

// Pictures for a look by eye are put beside the test program.
QString artifactPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + u"/"_s + name;
}

} // namespace

class TestZoomView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Tests that use animated zoom leave snapping off for views created later. Without this reset,
    // results would depend on the order in which the tests run.
    void init() { ZoomView::resetScaleSnapping(); }

    void freshViewDefaults()
    {
        ZoomView view;
        QCOMPARE(view.scale(), 1.0);
        QCOMPARE(view.scaleStep(), std::sqrt(2.0));
        // DBL_MIN is the smallest positive normal double, so the default limits restrict nothing
        // in practice and still rule out zero and negative scales.
        QCOMPARE(view.minScale(), DBL_MIN);
        QCOMPARE(view.maxScale(), DBL_MAX);
        QCOMPARE(view.maximumTargetArea(), QRectF(0, 0, 1024, 1024));
        QCOMPARE(view.scene()->sceneRect(), QRectF(0, 0, 1024, 1024));
        QVERIFY(view.modeAction(ZoomView::ModeDrag)->isChecked());
        QVERIFY(!view.modeAction(ZoomView::ModePointing)->isVisible());
        // 7 is not a mode, and asking for its action gives null.
        QVERIFY(!view.modeAction(7));

        view.resize(200, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.dragMode(), QGraphicsView::ScrollHandDrag);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::OpenHandCursor);
        QVERIFY(!view.isInteractive());
    }

    void pointingModeBeforeFirstShow()
    {
        ZoomView view;
        QSignalSpy modes(&view, &ZoomView::modeChanged);
        view.setMode(ZoomView::ModePointing);
        QVERIFY(view.modeAction(ZoomView::ModePointing)->isChecked());
        // BitmapCursor is the shape Qt reports for a cursor made from an image, here the
        // crosshair.
        QCOMPARE(view.viewport()->cursor().shape(), Qt::BitmapCursor);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(modes.count(), 2); // applied at once and again at the first show
        QCOMPARE(view.dragMode(), QGraphicsView::ScrollHandDrag);

        view.setMode(7); // no such mode: nothing changes
        QVERIFY(view.modeAction(ZoomView::ModePointing)->isChecked());
        QCOMPARE(modes.count(), 2);
    }

    void contextMenuActions()
    {
        ZoomView view;
        QStringList texts;
        for (QAction *a : view.actions(ZoomView::Zoom1 | ZoomView::ZoomIn | ZoomView::ZoomOut | ZoomView::ZoomExtent))
            texts << (a->isSeparator() ? u"|"_s : a->text());
        // Lists the actions whether or not they are visible, so Pointing Mode is included, while
        // contextMenu() checks the filtered result. AutoResize was not asked for and does not
        // appear.
        QCOMPARE(texts,
                 QStringList({u"100 %"_s, u"Zoom &In"_s, u"Zoom &Out"_s, u"Full Overview"_s, u"|"_s, u"Zoom to Area"_s,
                              u"Drag Mode"_s, u"Select Mode"_s, u"Pointing Mode"_s, u"|"_s}));
        QCOMPARE(view.action(ZoomView::AutoResize)->text(), u"Auto Resize"_s);
        QCOMPARE(view.action(ZoomView::Zoom1)->shortcut(), QKeySequence(u"Ctrl+0"_s));
    }

    // The menu offers the zoom actions and the visible modes; pointing mode
    // is not among them (the application selects it again itself).
    void contextMenu()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        QStringList shown_;
        // Has to be set up before the event is sent: the menu is open while sendEvent() is still
        // running, and only this callback closes it. The texts are complete when sendEvent()
        // returns.
        KalvorTest::whenever(
            this, [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
            [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                menu->grab().save(artifactPath(u"zoomview_contextmenu.png"_s));
                for (QAction *a : menu->actions()) {
                    if (a->isVisible())
                        shown_ << (a->isSeparator() ? u"|"_s : a->text());
                }
                menu->close();
            });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50), view.viewport()->mapToGlobal(QPoint(50, 50)));
        QApplication::sendEvent(view.viewport(), &event);
        QCOMPARE(shown_,
                 QStringList({u"100 %"_s, u"Zoom &In"_s, u"Zoom &Out"_s, u"Full Overview"_s, u"|"_s, u"Zoom to Area"_s,
                              u"Drag Mode"_s, u"Select Mode"_s, u"|"_s}));
    }

    void crossHairCursorShape()
    {
        const QCursor cursor = ZoomView::crossHairCursor();
        QCOMPARE(cursor.hotSpot(), QPoint(32, 32));
        const QImage shape = cursor.bitmap().toImage().convertToFormat(QImage::Format_Mono);
        const QImage mask = cursor.mask().toImage().convertToFormat(QImage::Format_Mono);
        QCOMPARE(shape.size(), QSize(64, 64));
        // An index of 1 is a set bit of the cursor's bitmap.
        auto set = [&](int x, int y) { return shape.pixelIndex(x, y) == 1; };
        // The 7 x 7 pixels around the hot spot are clear except for the spot itself, so the pixel
        // being pointed at is not hidden by the arms. These run from 2 to 28 and on the far side
        // out to 62.
        for (int y = 29; y <= 35; ++y) {
            for (int x = 29; x <= 35; ++x)
                QCOMPARE(set(x, y), x == 32 && y == 32);
        }
        QVERIFY(set(2, 32) && set(28, 32) && set(62, 32) && set(32, 2) && set(32, 62));
        QVERIFY(!set(1, 32) && !set(63, 32) && !set(10, 10));
        // With the mask clear everywhere, the unset pixels of the shape are transparent, and
        // Windows inverts the screen under the set ones, so the cross shows on light and dark
        // pictures alike.
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x)
                QCOMPARE(mask.pixelIndex(x, y), 0);
        }
    }

    void viewIcons_data()
    {
        QTest::addColumn<QString>("path");
        // The number of images inside the .ico file. It fails when an icon is replaced by one with
        // fewer sizes.
        QTest::addColumn<int>("images");
        QTest::newRow("zoom in") << u":/ZoomIn.ico"_s << 9;
        QTest::newRow("zoom out") << u":/ZoomOut.ico"_s << 9;
        QTest::newRow("100 %") << u":/Zoom1.ico"_s << 9;
        QTest::newRow("extent") << u":/ZoomExtent.ico"_s << 6;
        QTest::newRow("zoom to area") << u":/ZoomSelect.ico"_s << 9;
        QTest::newRow("hand") << u":/Hand.ico"_s << 7;
        QTest::newRow("cursor") << u":/Cursor.ico"_s << 9;
        QTest::newRow("crosshairs") << u":/Crosshairs.ico"_s << 7;
        QTest::newRow("pen") << u":/DrawingPen.ico"_s << 6;
        QTest::newRow("palette") << u":/Palette.ico"_s << 6;
    }

    void viewIcons()
    {
        QFETCH(QString, path);
        QFETCH(int, images);
        ZoomView view; // registers the bundle
        QImageReader reader(path);
        QCOMPARE(reader.imageCount(), images);
        const QIcon icon(path);
        QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
        QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
        const QImage small = icon.pixmap(16, 16).toImage();
        // An icon that loads but draws nothing would pass the size checks. More than 20 of the 256
        // pixels have to be at least half opaque.
        int opaque = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(small.pixel(x, y)) > 128;
        }
        QVERIFY2(opaque > 20, qPrintable(u"only %1 opaque pixels"_s.arg(opaque)));
    }

    // For example, 1.3 gives q = 0.262 / 0.347 = 0.757, which rounds to 1, so the scale becomes
    // sqrt 2. 0.6 gives -1.47, which rounds to -1 and 1 / sqrt 2.
    void scaleSnapsToStepPowers_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("expected");
        // q = ln(s) / ln(sqrt 2) rounded half away from zero.
        QTest::newRow("1.3: q 0.757") << 1.3 << root2;
        QTest::newRow("0.6: q -1.47") << 0.6 << 1 / root2;
        QTest::newRow("2.9: q 3.07") << 2.9 << 2 * root2;
        QTest::newRow("0.8: q -0.64") << 0.8 << 1 / root2;
        QTest::newRow("1.1: q 0.27") << 1.1 << 1.0; // within tolerance of the current scale
    }

    void scaleSnapsToStepPowers()
    {
        QFETCH(double, requested);
        QFETCH(double, expected);
        ZoomView view;
        view.setScale(requested);
        QCOMPARE_LE(std::abs(view.scale() - expected), 1e-12);
    }

    void animatedZoomSwitchesSnappingForEveryView()
    {
        ZoomView a, b;
        QVERIFY(ZoomView::isScaleSnappingEnabled());
        // Set on one view and checked on the other: the switch is not kept per view.
        a.setAnimatedZoom(true);
        QVERIFY(!ZoomView::isScaleSnappingEnabled());
        b.setScale(1.3);
        QCOMPARE(b.scale(), 1.3);
        a.setAnimatedZoom(false);
        // 2.9 lies 3.07 steps up and is snapped to the third power, 2.83.
        b.setScale(2.9);
        QCOMPARE_LE(std::abs(b.scale() - 2 * root2), 1e-12);
    }

    void limits()
    {
        ZoomView view;
        // Raising the minimum above the current scale of 1 takes the scale along at once.
        view.setMinScale(2);
        QCOMPARE(view.scale(), 2.0);
        view.setMaxScale(0.5); // the minimum wins
        QCOMPARE(view.scale(), 2.0);
        view.resetMinScale();
        view.resetMaxScale();
        QCOMPARE(view.minScale(), DBL_MIN);
        QCOMPARE(view.maxScale(), DBL_MAX);
        // Lifting the limits does not bring back the scale from before they were set.
        QCOMPARE(view.scale(), 2.0);
    }

    void zoomConstraint_data()
    {
        QTest::addColumn<int>("constraint");
        QTest::addColumn<double>("floor");
        // 800 x 600 view over a 1600 x 600 area: 0.5 horizontally, 1 vertically.
        QTest::newRow("fit") << int(ZoomView::ZoomConstraintFit) << 0.5;
        // Fit takes the smaller of the two ratios, so the whole area can be seen. Fill takes the
        // larger one, so the area leaves no empty border.
        QTest::newRow("fill") << int(ZoomView::ZoomConstraintFill) << 1.0;
    }

    void zoomConstraint()
    {
        QFETCH(int, constraint);
        QFETCH(double, floor);
        ZoomView view;
        view.resize(800, 600);
        view.setMaximumTargetArea(QRectF(0, 0, 1600, 600));
        view.setZoomConstraint(ZoomView::ZoomConstraint(constraint));
        // Asks for less than either floor. The scale stops exactly at the floor even though
        // snapping is on, and a further zoom step out does not get below it.
        view.setScale(0.1);
        QCOMPARE(view.scale(), floor);
        view.zoomOutCenter();
        QCOMPARE(view.scale(), floor);
    }

    void unchangedScaleEmitsNothing()
    {
        ZoomView view;
        view.setAnimatedZoom(true); // no snapping
        view.setScale(1.7);
        QSignalSpy spy(&view, &ZoomView::scaleChanged);
        // A relative change of 5e-13 counts as no change while 1e-9 is a change, so rounding noise
        // does not set off signals and repaints.
        view.setScale(1.7 * (1 + 5e-13));
        QCOMPARE(spy.count(), 0);
        view.setScale(1.7 * (1 + 1e-9));
        QCOMPARE(spy.count(), 1);
    }

    void snapToNextScaleStep_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("expected");
        // 1.1 lies between 1 and sqrt 2, and 1.9 between sqrt 2 and 2. Up and down take the
        // neighbour on their side, while nearest takes 2 because 1.9 is 1.85 steps up.
        QTest::newRow("up") << int(ZoomView::SnapUp) << 1.1 << root2;
        QTest::newRow("down") << int(ZoomView::SnapDown) << 1.9 << root2;
        QTest::newRow("nearest") << int(ZoomView::SnapNearest) << 1.9 << 2.0;
        // sqrt2 * sqrt2 is 2.0000000000000004 in doubles: its quotient lies above 2.
        QTest::newRow("up from an inexact power") << int(ZoomView::SnapUp) << root2 * root2 << 2 * root2;
    }

    void snapToNextScaleStep()
    {
        QFETCH(int, option);
        QFETCH(double, start);
        QFETCH(double, expected);
        ZoomView other;
        other.setAnimatedZoom(true); // snapping off for setScale
        ZoomView view;
        view.setScale(start);
        view.snapToNextScaleStep(ZoomView::ZoomOption(option));
        QCOMPARE_LE(std::abs(view.scale() - expected), 1e-12);
    }

    void fitInViewOfItem_data()
    {
        QTest::addColumn<bool>("snapping");
        QTest::addColumn<double>("expected");
        // A 400 x 200 item in a 300 x 300 viewport: min(300/400, 300/200).
        QTest::newRow("continuous") << false << 0.75;
        // 0.75 is -0.83 steps, which rounds to -1. Here the snapped scale comes out smaller than
        // the exact fit, so the item still fits.
        QTest::newRow("snapped") << true << 1 / root2;
    }

    void fitInViewOfItem()
    {
        QFETCH(bool, snapping);
        QFETCH(double, expected);
        ZoomView other;
        // Done on a second view so that snapping is off but the tested view is not animated: its
        // scale can be checked right after fitInView().
        other.setAnimatedZoom(!snapping);
        ShownView shown(QSize(300, 300), QRectF(0, 0, 400, 200));
        ZoomView &view = *shown.view;
        QPixmap picture(400, 200);
        picture.fill(Qt::darkGreen);
        auto *item = view.scene()->addPixmap(picture);
        QCOMPARE(item->boundingRect(), QRectF(0, 0, 400, 200));
        view.fitInView(item, Qt::KeepAspectRatio);
        QCOMPARE_LE(std::abs(view.scale() - expected), 1e-12);
        const QPointF centre = view.sceneCenter();
        // Two viewport pixels expressed in scene units, about 2.7 at a scale of 0.75. Scrolling
        // moves by whole pixels, so the centre cannot be hit exactly.
        QCOMPARE_LE(std::abs(centre.x() - 200), 2 / expected);
        QCOMPARE_LE(std::abs(centre.y() - 100), 2 / expected);

        // A rectangle reaching outside the maximum target area is ignored.
        view.fitInView(QRectF(300, 0, 200, 100), Qt::KeepAspectRatio);
        QCOMPARE_LE(std::abs(view.scale() - expected), 1e-12);
    }

    void targetAreaGrowsMaximum()
    {
        ZoomView view;
        view.setMaximumTargetArea(QRectF(0, 0, 1024, 1024));
        QSignalSpy target(&view, &ZoomView::targetAreaChanged);
        QSignalSpy maximum(&view, &ZoomView::maximumTargetAreaChanged);
        view.setTargetArea(QRectF(1000, 1000, 100, 50));
        QCOMPARE(target.count(), 1);
        QCOMPARE(maximum.count(), 1);
        // The maximum grows to the union of both rectangles: 1000 + 100 across and 1000 + 50 down.
        // The scene rectangle follows the target area and not this union.
        QCOMPARE(view.maximumTargetArea(), QRectF(0, 0, 1100, 1050));
        QCOMPARE(view.scene()->sceneRect(), QRectF(1000, 1000, 100, 50));
        // Setting the same area again is not a change and emits nothing.
        view.setTargetArea(QRectF(1000, 1000, 100, 50));
        QCOMPARE(target.count(), 1);
    }

    void rotationAndMirroring_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("mirrorH");
        QTest::addColumn<bool>("mirrorV");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("scenePoint");
        QTest::addColumn<QPointF>("expectedOffset"); // viewport pixels from the centre
        // Screen y points down, so a positive angle turns clockwise on the screen.
        QTest::newRow("plain") << 0.0 << false << false << 1.0 << QPointF(100, 0) << QPointF(100, 0);
        QTest::newRow("90 degrees") << 90.0 << false << false << 1.0 << QPointF(100, 0) << QPointF(0, 100);
        QTest::newRow("180 degrees") << 180.0 << false << false << 1.0 << QPointF(100, 40) << QPointF(-100, -40);
        // About 86.6 across and 50 down.
        QTest::newRow("30 degrees") << 30.0 << false << false << 1.0 << QPointF(100, 0)
                                    << QPointF(100 * std::cos(M_PI / 6), 100 * std::sin(M_PI / 6));
        QTest::newRow("mirrored horizontally") << 0.0 << true << false << 1.0 << QPointF(100, 30) << QPointF(-100, 30);
        QTest::newRow("mirrored vertically") << 0.0 << false << true << 1.0 << QPointF(100, 30) << QPointF(100, -30);
        // The distance of 50 is doubled by the scale and then turned from the x axis to the y
        // axis.
        QTest::newRow("scale 2, 90 degrees") << 90.0 << false << false << 2.0 << QPointF(50, 0) << QPointF(0, 100);
    }

    void rotationAndMirroring()
    {
        QFETCH(double, rotation);
        QFETCH(bool, mirrorH);
        QFETCH(bool, mirrorV);
        QFETCH(double, scale);
        QFETCH(QPointF, scenePoint);
        QFETCH(QPointF, expectedOffset);
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setScale(scale);
        view.setRotation(rotation);
        view.setMirrored(mirrorH, mirrorV);
        // Centred after the transformation has been set, so that the origin is in the middle
        // whatever the turn and the mirroring did to the scroll position.
        view.centerOn(QPointF(0, 0));
        QCOMPARE(view.rotation(), rotation);
        const QPointF centre = view.mapFromScene(QPointF(0, 0));
        // Measured from where the origin really landed, so a rounded scroll position cancels out
        // and one pixel of tolerance is enough.
        const QPointF offset = view.mapFromScene(scenePoint) - centre;
        QCOMPARE_LE(std::abs(offset.x() - expectedOffset.x()), 1.0);
        QCOMPARE_LE(std::abs(offset.y() - expectedOffset.y()), 1.0);
        QCOMPARE_LE((QPointF(centre) - QPointF(199, 149)).manhattanLength(), 1.0);
    }

    void keyRotation()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setKeyRotationEnabled(true);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(view.rotation(), 3.0);
        // Ctrl turns by 1 degree and Ctrl+Shift by 5, so 3 - 5 gives -2. The angle is signed and
        // is not wrapped to 358. Ctrl+Up goes back to 0.
        QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.rotation(), -2.0);
        QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(view.rotation(), 0.0);
    }

    // The scene position of a click follows from the view's transformation:
    // viewport pixel v shows scene point centre + (v - viewport centre) / scale.
    void pointingClickGivesScenePosition()
    {
        ShownView shown(QSize(400, 300), QRectF(0, 0, 1000, 1000));
        ZoomView &view = *shown.view;
        view.setMode(ZoomView::ModePointing);
        view.setScale(2);
        view.centerOn(QPointF(500, 500));
        const QPointF centre = view.mapToScene(QPoint(199, 149)); // (500, 500) within a pixel
        QCOMPARE_LE((centre - QPointF(500, 500)).manhattanLength(), 1.0);

        // The four signals write into one list, because separate spies would count them but could
        // not show their order.
        QStringList order;
        connect(&view, &ZoomView::clicked, this,
                [&](QPoint, QPointF, Qt::KeyboardModifiers) { order << u"clicked"_s; });
        connect(&view, &ZoomView::interacting, this, [&](bool on) { order << u"interacting %1"_s.arg(on); });
        connect(&view, &ZoomView::dragging, this, [&](bool on) { order << u"dragging %1"_s.arg(on); });
        connect(&view, &ZoomView::mouseInteracting, this, [&](bool on) { order << u"mouse %1"_s.arg(on); });
        QSignalSpy clicks(&view, &ZoomView::clicked);

        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 20));
        // The click is reported on the press, before the button is released.
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toPoint(), QPoint(10, 20));
        const QPointF scenePos = clicks.at(0).at(1).toPointF();
        // 500 - 189 / 2 = 405.5 and 500 - 129 / 2 = 435.5.
        const QPointF expected(500 + (10 - 199) / 2.0, 500 + (20 - 149) / 2.0);
        QCOMPARE_LE(std::abs(scenePos.x() - expected.x()), 0.5);
        QCOMPARE_LE(std::abs(scenePos.y() - expected.y()), 0.5);
        QCOMPARE(clicks.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::ControlModifier);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::OpenHandCursor);

        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 20));
        // The click comes before the three notices that an interaction has begun, so receivers get
        // the position first. The release takes the notices back in the same order and brings the
        // crosshair cursor back.
        QCOMPARE(order,
                 QStringList({u"clicked"_s, u"interacting 1"_s, u"dragging 1"_s, u"mouse 1"_s, u"interacting 0"_s,
                              u"dragging 0"_s, u"mouse 0"_s}));
        QCOMPARE(view.viewport()->cursor().shape(), Qt::BitmapCursor);

        // Only the left button clicks.
        QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
        QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
        QCOMPARE(clicks.count(), 1);
    }

    void mousePositionReports()
    {
        ShownView shown(QSize(400, 300), QRectF(0, 0, 1000, 1000));
        ZoomView &view = *shown.view;
        view.setScale(2);
        view.centerOn(QPointF(500, 500));
        QSignalSpy positions(&view, &ZoomView::mousePosChanged);
        QSignalSpy left(&view, &ZoomView::mouseLeft);
        // 100 pixels right of and 100 above the centre pixel (199, 149), which at scale 2 is 50
        // scene units each way: (550, 450).
        QTest::mouseMove(view.viewport(), QPoint(299, 49));
        QTRY_COMPARE(positions.count(), 1);
        const QPointF p = positions.at(0).at(0).toPointF();
        QCOMPARE_LE(std::abs(p.x() - 550), 1.0);
        QCOMPARE_LE(std::abs(p.y() - 450), 1.0);
        QCOMPARE(view.lastMousePosition(), QPoint(299, 49));

        // Leaving forgets the position: (-1, -1) stands for a mouse that is not over the view.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&view, &leave);
        QCOMPARE(left.count(), 1);
        QCOMPARE(view.lastMousePosition(), QPoint(-1, -1));

        // A frozen view no longer reports movement, so the count stays at 1.
        view.freeze();
        QTest::mouseMove(view.viewport(), QPoint(100, 100));
        QCOMPARE(positions.count(), 1);
    }

    void selectModeReportsRectangles()
    {
        ShownView shown(QSize(400, 300), QRectF(0, 0, 400, 300));
        ZoomView &view = *shown.view;
        view.setMode(ZoomView::ModeSelect);
        QSignalSpy selections(&view, &ZoomView::selectionChanged);
        QSignalSpy clicks(&view, &ZoomView::clicked);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        // Built by hand with no button as the cause and the left one as held, which makes the move
        // a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 150), QPointF(view.viewport()->mapToGlobal(QPoint(40, 150))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        QCOMPARE(selections.count(), 1);
        const QRectF r = selections.at(0).at(0).toRectF();
        QCOMPARE(r.width(), 60.0);
        QCOMPARE(r.height(), 50.0);
        // The drag goes left and down from (100, 100) to (40, 150), so the rectangle has to be
        // normalized: its corner is (40, 100), not the point of the press.
        QCOMPARE(r.topLeft(), view.mapToScene(QPoint(40, 100)));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 150));
        // The release reports the selection once more, and no click comes with it.
        QCOMPARE(selections.count(), 2);
        QCOMPARE(clicks.count(), 0);
    }

    void zoomToArea_data()
    {
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<double>("expected");
        // A band of 5 pixels zooms nothing; 100 x 50 fits min(400/100, 300/50) = 4 (a step power).
        QTest::newRow("too narrow") << QPoint(105, 150) << 1.0;
        QTest::newRow("100 x 50") << QPoint(200, 150) << 4.0;
    }

    void zoomToArea()
    {
        QFETCH(QPoint, to);
        QFETCH(double, expected);
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setMode(ZoomView::ModeZoomToArea);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view.viewport()->mapToGlobal(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE_LE(std::abs(view.scale() - expected), 1e-9);
    }

    // Eighths of a degree add up; every 120 is one step; the direction decides.
    void wheelAccumulatesNotches_data()
    {
        QTest::addColumn<QList<QPoint>>("deltas");
        QTest::addColumn<int>("steps");
        QTest::newRow("eight events of 15") << QList<QPoint>(8, QPoint(0, 15)) << 1;
        // 7 x 15 = 105 falls short of the 120 that make up a step.
        QTest::newRow("seven events of 15") << QList<QPoint>(7, QPoint(0, 15)) << 0;
        QTest::newRow("one notch down") << QList<QPoint>{QPoint(0, -120)} << -1;
        QTest::newRow("two notches at once") << QList<QPoint>{QPoint(0, 240)} << 2;
        QTest::newRow("horizontal only") << QList<QPoint>{QPoint(120, 0), QPoint(-240, 0)} << 0;
        // The change of direction drops the 90, and the next one drops the -60. The last 90 stands
        // alone and does not reach 120. Had they been summed up, 90 - 60 + 90 = 120 would have
        // made a step.
        QTest::newRow("turn back forgets the rest") << QList<QPoint>{QPoint(0, 90), QPoint(0, -60), QPoint(0, 90)} << 0;
        QTest::newRow("sixteen of -15") << QList<QPoint>(16, QPoint(0, -15)) << -2;
    }

    void wheelAccumulatesNotches()
    {
        QFETCH(QList<QPoint>, deltas);
        QFETCH(int, steps);
        ShownView shown;
        ZoomView &view = *shown.view;
        for (const QPoint &delta : deltas)
            sendWheel(view.viewport(), delta);
        QCOMPARE_LE(std::abs(view.scale() - std::pow(root2, steps)), 1e-12);
    }

    void wheelZoomKeepsPointUnderMouse()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        // Set by hand so that the view takes the mouse as being over it, whatever the real pointer
        // on the test machine is doing.
        view.setAttribute(Qt::WA_UnderMouse);
        QTest::mouseMove(view.viewport(), QPoint(300, 60));
        QTRY_COMPARE(view.lastMousePosition(), QPoint(300, 60));
        const QPointF before = view.mapToScene(QPoint(300, 60));
        sendWheel(view.viewport(), QPoint(0, 120), QPoint(300, 60));
        QCOMPARE_LE(std::abs(view.scale() - root2), 1e-12);
        const QPointF after = view.mapToScene(QPoint(300, 60));
        // The allowance is for scrolling by whole pixels, each of which is about 0.7 scene units
        // at this scale.
        QCOMPARE_LE((after - before).manhattanLength(), 1.5);
    }

    void animatedWheelZoom()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setAnimatedZoom(true);
        QSignalSpy scales(&view, &ZoomView::scaleChanged);
        QSignalSpy zoomingSpy(&view, &ZoomView::zooming);
        sendWheel(view.viewport(), QPoint(0, 120));
        // The start is signalled while the wheel event is being handled; the end has to be waited
        // for.
        QCOMPARE(zoomingSpy.count(), 1);
        QCOMPARE(zoomingSpy.at(0).at(0).toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(zoomingSpy.count(), 2, 3000);
        QCOMPARE(zoomingSpy.at(1).at(0).toBool(), false);
        QVERIFY(scales.count() > 3);
        double previous = 1;
        for (const QList<QVariant> &args : scales) {
            // The scale rises towards its target without falling back in between.
            QVERIFY(args.at(0).toDouble() >= previous);
            previous = args.at(0).toDouble();
        }
        // The last step lands on the target itself and not merely close to it.
        QCOMPARE_LE(std::abs(view.scale() - root2), 1e-12);
        QVERIFY(!view.autoResizeToFit());

        // Three notches in quick succession multiply into one target.
        sendWheel(view.viewport(), QPoint(0, 120));
        sendWheel(view.viewport(), QPoint(0, 120));
        sendWheel(view.viewport(), QPoint(0, 120));
        // Each notch multiplies the target and not the scale reached so far. Otherwise notches
        // arriving during the animation would be partly lost and the result would lie below 4.
        QTRY_VERIFY_WITH_TIMEOUT(!view.isZooming(), 3000);
        QCOMPARE_LE(std::abs(view.scale() - 4), 1e-9); // sqrt2 * sqrt2^3
    }

    void fitProgressTable()
    {
        const QList<double> &table = FitInViewAnimator::progressTable();
        // Entries for 0 to 1000 thousandths of the way, both ends included. They start at 0, do
        // not decrease and finish at exactly 1, so an animation that follows the table does not
        // jump back or overshoot.
        QCOMPARE(table.size(), 1001);
        QCOMPARE(table.first(), 0.0);
        QCOMPARE(table.last(), 1.0);
        for (int i = 1; i <= 1000; ++i) {
            QVERIFY(table[i] >= table[i - 1]);
            QVERIFY(table[i] <= 1.0);
        }
        ZoomView another;
        // Compares addresses: the table exists once and is not built anew for another view.
        QCOMPARE(&FitInViewAnimator::progressTable(), &table);
    }

    void moveTo()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        // With a duration of 0 the move is complete when the call returns.
        view.moveTo(QPointF(300, 200), 0);
        QCOMPARE_LE((view.sceneCenter() - QPointF(300, 200)).manhattanLength(), 2.0);
        view.setAnimatedZoom(true);
        view.moveTo(QPointF(-300, 100));
        // isZooming() covers an animated move as well, even though the scale stays the same.
        QVERIFY(view.isZooming());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isZooming(), 3000);
        QCOMPARE_LE((view.sceneCenter() - QPointF(-300, 100)).manhattanLength(), 2.0);
    }

    void visibleAreaSignalIsThrottled()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setScale(4);
        QSignalSpy spy(&view, &ZoomView::visibleAreaChanged);
        for (int i = 1; i <= 4; ++i)
            view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value() + 10);
        // The four moves have only marked a change as pending. The signal follows from the event
        // loop, once for all of them, so receivers are not called for every scroll step.
        QCOMPARE(spy.count(), 0);
        QVERIFY(view.isVisibleAreaChangePending());
        QTRY_COMPARE(spy.count(), 1);
        // Nothing more is due for the four moves.
        QVERIFY(!view.isVisibleAreaChangePending());
        QCOMPARE(spy.count(), 1);
    }

    void stateBytes()
    {
        const QByteArray defaults = ZoomView::State().toByteArray();
        // Four doubles of 8 bytes, most significant byte first: centre x, centre y, rotation,
        // scale. In the default state only the scale is not zero, and 3ff0000000000000 is 1.0.
        QCOMPARE(defaults.size(), 32);
        QCOMPARE(defaults.mid(24).toHex(), QByteArray("3ff0000000000000"));
        QCOMPARE(defaults.left(24), QByteArray(24, '\0'));

        // The constructor takes the scale before the rotation, whereas the bytes hold the rotation
        // first. Swapping them in one place would mix up the two values.
        const ZoomView::State state(QPointF(12.5, -3), 2.5, 30);
        const QByteArray bytes = state.toByteArray();
        // 12.5 = 0x4029000000000000, 30 = 0x403E000000000000, 2.5 = 0x4004000000000000
        QCOMPARE(bytes.toHex(), QByteArray("4029000000000000c008000000000000403e0000000000004004000000000000"));
        const ZoomView::State back(bytes);
        QCOMPARE(back.center, QPointF(12.5, -3));
        QCOMPARE(back.rotation, 30.0);
        QCOMPARE(back.scale, 2.5);

        // 16 bytes hold the centre alone, and the values after it are read as 0. That goes for the
        // scale too, unlike the empty array below, which gives the default scale of 1.
        const ZoomView::State truncated(bytes.left(16));
        QCOMPARE(truncated.center, QPointF(12.5, -3));
        QCOMPARE(truncated.rotation, 0.0);
        QCOMPARE(truncated.scale, 0.0);

        const ZoomView::State empty{QByteArray()};
        QCOMPARE(empty.scale, 1.0);
    }

    void stateMaps()
    {
        const ZoomView::State none = ZoomView::State::fromVariantMap({});
        QCOMPARE(none.center, QPointF(0, 0));
        QCOMPARE(none.rotation, 0.0);
        QCOMPARE(none.scale, 1.0);
        const QVariantMap map = ZoomView::State(QPointF(4, 5), 3, -10).toVariantMap();
        // The whole state sits under a single key, so it can share a settings map with other
        // entries. A map without that key gives the default state.
        QCOMPARE(map.keys(), QStringList({u"ZoomView::State"_s}));
        const ZoomView::State back = ZoomView::State::fromVariantMap(map);
        QCOMPARE(back.center, QPointF(4, 5));
        QCOMPARE(back.scale, 3.0);
        QCOMPARE(back.rotation, -10.0);
    }

    void viewStateRoundTrip()
    {
        ZoomView other;
        // Turns snapping off, as 1.8 is not a step power and would otherwise come back as 2.
        other.setAnimatedZoom(true);
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setState(ZoomView::State(QPointF(120, -80), 1.8, 15));
        const ZoomView::State state = view.state();
        QCOMPARE(state.scale, 1.8);
        QCOMPARE(state.rotation, 15.0);
        QCOMPARE_LE((state.center - QPointF(120, -80)).manhattanLength(), 2.0);
    }

    void freezeGreysThePicture()
    {
        ShownView shown(QSize(200, 150), QRectF(0, 0, 200, 150));
        ZoomView &view = *shown.view;
        view.scene()->addRect(QRectF(0, 0, 200, 150), Qt::NoPen, QBrush(Qt::red));
        QCOMPARE(view.grab().toImage().pixelColor(100, 75), QColor(255, 0, 0));
        QGraphicsScene *scene = view.scene();
        // Frozen means a grey picture and no reaction to the wheel, while scene() still gives the
        // scene from before. For red, the channels become 255 - 179 * 0.7 = 129.7 and 76 * 0.7 =
        // 53.2, both truncated.
        view.freeze();
        QVERIFY(view.isFrozen());
        QCOMPARE(view.scene(), scene);
        // grey int(0.3 * 255) = 76; each channel moves 70 % of the way to it.
        QCOMPARE(view.grab().toImage().pixelColor(100, 75), QColor(129, 53, 53));
        view.grab().save(artifactPath(u"zoomview_frozen.png"_s));
        sendWheel(view.viewport(), QPoint(0, 120));
        QCOMPARE(view.scale(), 1.0);
        view.unfreeze();
        QCOMPARE(view.grab().toImage().pixelColor(100, 75), QColor(255, 0, 0));
    }

    void desaturateEnds()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        // 0 gives pure grey in a one-channel format, and 1 gives the image back unchanged.
        QCOMPARE(ZoomView::desaturate(image, 0).format(), QImage::Format_Grayscale8);
        QCOMPARE(ZoomView::desaturate(image, 1), image);
        // grey int(3 + 120 + 3) = 126; 10 + 116 * 0.7, 200 - 74 * 0.7, 30 + 96 * 0.7, truncated
        QCOMPARE(ZoomView::desaturate(image, 0.3).pixelColor(2, 2), QColor(91, 148, 97));
    }

    // Crosshair cursor (64 x 64) at (100, 80) in a 400 x 300 viewport: a gap
    // of 34 pixels on each side of the cursor.
    void crosshairLines()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setMode(ZoomView::ModePointing);
        view.setPointingModeCrossHairCursorEnabled(true);
        QTest::mouseMove(view.viewport(), QPoint(100, 80));
        QTRY_COMPARE(view.lastMousePosition(), QPoint(100, 80));
        const QImage image = view.grab().toImage();
        image.save(artifactPath(u"zoomview_crosshair.png"_s));
        const QColor grey(Qt::gray);
        const QColor white(Qt::white);
        // The points come in pairs on both sides of each end of the gap. Across, the line stops at
        // 100 - 34 = 66 and goes on at 134; down, it stops at 80 - 34 = 46 and goes on at 114.
        const struct
        {
            QPoint pixel;
            bool onLine;
        } expected[] = {
            {{0, 80}, true},    {{66, 80}, true},   {{67, 80}, false}, {{133, 80}, false}, {{134, 80}, true},
            {{399, 80}, true},  {{100, 0}, true},   {{100, 46}, true}, {{100, 47}, false}, {{100, 113}, false},
            {{100, 114}, true}, {{100, 299}, true}, {{50, 50}, false},
        };
        for (const auto &e : expected) {
            const QColor seen = image.pixelColor(e.pixel);
            QVERIFY2(seen == (e.onLine ? grey : white),
                     qPrintable(u"(%1, %2) is %3"_s.arg(e.pixel.x()).arg(e.pixel.y()).arg(seen.name())));
        }

        // The main window's order: lines on, then pointing-mode lines off, leaves them off.
        view.setCrossHairCursorEnabled(true);
        view.setPointingModeCrossHairCursorEnabled(false);
        QCOMPARE(view.grab().toImage().pixelColor(0, 80), white);
    }

    void crossedOut()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setCrossedOut(true);
        const QImage image = view.grab().toImage();
        const QColor red(Qt::red);
        QCOMPARE(image.pixelColor(0, 0), red);
        QCOMPARE(image.pixelColor(399, 299), red);
        QCOMPARE(image.pixelColor(399, 0), red);
        QCOMPARE(image.pixelColor(0, 299), red);
        // A point between the diagonals, which at this height run near columns 27 and 372, so the
        // cross consists of lines and not of a filled area.
        QCOMPARE(image.pixelColor(200, 20), QColor(Qt::white));
    }

    void resizeKeepsCentre()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        const QPointF oldCentre = view.mapToScene(QPoint(199, 149));
        // The view's centre pixel moves from (199, 149) to (399, 299), and the scene point there
        // has to be the same before and after.
        shown.parent.resize(800, 600);
        view.resize(800, 600);
        QCOMPARE_LE((view.mapToScene(QPoint(399, 299)) - oldCentre).manhattanLength(), 1.0);
    }

    void autoResizeFitsAndZoomStepEndsIt()
    {
        ShownView shown(QSize(400, 300), QRectF(0, 0, 1600, 600));
        ZoomView &view = *shown.view;
        QSignalSpy spy(&view, &ZoomView::autoResizeToFitChanged);
        view.setAutoResizeToFitEnabled(true);
        QCOMPARE(spy.count(), 1);
        QVERIFY(view.action(ZoomView::AutoResize)->isChecked());
        QCOMPARE(view.scale(), 0.25); // min(400/1600, 300/600)
        // A zoom step by hand ends the automatic fitting, since the next resize would otherwise
        // undo it.
        view.zoomInCenter();
        QVERIFY(!view.autoResizeToFit());
    }

    void altBorrowsDragMode()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setMode(ZoomView::ModePointing);
        // Alt switches to drag mode for as long as it is held, and its release brings back the
        // mode that was active before.
        QTest::keyPress(&view, Qt::Key_Alt);
        QVERIFY(view.modeAction(ZoomView::ModeDrag)->isChecked());
        QTest::keyRelease(&view, Qt::Key_Alt);
        QVERIFY(view.modeAction(ZoomView::ModePointing)->isChecked());
    }

    void keyHeldZoom()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        view.setZoomEnabled(true);
        QTest::keyPress(&view, Qt::Key_W);
        QCOMPARE(view.scale(), 4.0);
        // The last argument marks a key repeat. A held key sends these continually, and they must
        // not zoom further.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, u"w"_s, true);
        QApplication::sendEvent(&view, &repeat);
        QCOMPARE(view.scale(), 4.0);
        QTest::keyRelease(&view, Qt::Key_W);
        QCOMPARE(view.scale(), 1.0);

        QTest::keyPress(&view, Qt::Key_W);
        // Leaving the view ends the zoom as the release does, because a key let go outside may not
        // be reported to this view.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&view, &leave);
        QCOMPARE(view.scale(), 1.0);
    }

    void copyKeyLeavesClipboardAlone()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        QApplication::clipboard()->setText(u"result line"_s);
        // Built by hand so that its accepted state can be read afterwards. The view leaves the
        // event unaccepted, so a parent can use Ctrl+C to copy something of its own.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, u"c"_s);
        QApplication::sendEvent(&view, &press);
        QVERIFY(!press.isAccepted()); // goes on to the parents
        QCOMPARE(QApplication::clipboard()->text(), u"result line"_s);
    }

    void magnifierSignalOnChangeOnly()
    {
        ZoomView view;
        QSignalSpy spy(&view, &ZoomView::magnifierEnabledChanged);
        view.setMagnifierEnabled(true);
        view.setMagnifierEnabled(true);
        QCOMPARE(spy.count(), 1);
        // Already enabled, but the new key makes it a change, so a second signal is emitted.
        // Repeating the same settings before did not emit one.
        view.setMagnifierEnabled(true, Qt::Key_M);
        QCOMPARE(spy.count(), 2);
        QVERIFY(view.isMagnifierEnabled());
    }

    void magnifierClosesOnItsOwnKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Q") << int(Qt::Key_Q);
        QTest::newRow("M") << int(Qt::Key_M);
    }

    void magnifierClosesOnItsOwnKey()
    {
        QFETCH(int, key);
        ShownView shown(QSize(400, 300), QRectF(0, 0, 400, 300));
        ZoomView &view = *shown.view;
        view.scene()->addRect(QRectF(0, 0, 400, 300), Qt::NoPen, QBrush(Qt::blue));
        for (int x = 0; x < 400; x += 20)
            view.scene()->addLine(x, 0, x, 300, QPen(Qt::yellow, 2));
        view.setScale(0.5);
        view.setMagnifierEnabled(true, key);
        QCursor::setPos(view.mapToGlobal(QPoint(200, 150)));
        // The lens opens around the mouse cursor, which is why the cursor is placed first. With
        // the cursor at (200, 150) and a lens of 200 x 200, its corner lies at (100, 50).
        QTest::keyPress(&view, Qt::Key(key));
        auto *lens = view.findChild<Magnifier *>();
        QVERIFY(lens);
        QCOMPARE(lens->size(), QSize(200, 200));
        QCOMPARE(lens->scale(), 2.0);
        QCOMPARE(lens->scene(), view.scene());
        // Centred on the cursor, showing the scene point under it in its middle.
        QCOMPARE(lens->pos(), QPoint(100, 50));
        const QPointF underCursor = view.mapToScene(QPoint(200, 150));
        QCOMPARE_LE((lens->mapToScene(QPoint(100, 100)) - underCursor).manhattanLength(), 1.5);
        // The mask is round: it holds the middle but not the corner.
        QVERIFY(lens->mask().contains(QPoint(100, 100)));
        QVERIFY(!lens->mask().contains(QPoint(2, 2)));
        // The lens takes the keyboard, so the release that closes it goes to the lens. This is why
        // the releases below are sent there and not to the view.
        QCOMPARE(QWidget::keyboardGrabber(), lens);
        view.grab().save(artifactPath(u"zoomview_magnifier.png"_s));
        QTest::keyPress(&view, Qt::Key(key)); // one lens at a time
        QCOMPARE(view.findChildren<Magnifier *>().size(), 1);

        const QPointer<Magnifier> guard(lens);
        // With M as the magnifier's key, letting go of Q must leave the lens open. In the row for
        // Q the same release would close it.
        if (key != Qt::Key_Q) {
            QTest::keyRelease(lens, Qt::Key_Q);
            QCoreApplication::processEvents();
            QVERIFY(guard);
        }
        QTest::keyRelease(lens, Qt::Key(key));
        // The keyboard is given back at once, while the lens itself is deleted a little later; the
        // guard turns null when that happens. After that the key opens a new lens.
        QVERIFY(!QWidget::keyboardGrabber());
        QTRY_VERIFY(!guard);
        QTest::keyPress(&view, Qt::Key(key));
        QVERIFY(view.findChild<Magnifier *>());
    }

    void frameRate()
    {
        ShownView shown;
        ZoomView &view = *shown.view;
        QSignalSpy spy(&view, &ZoomView::fps);
        // The frames painted and the time they took, by the test's own count
        // and clock, from before counting starts to the report.
        PaintCount paints(view.viewport());
        QElapsedTimer clock;
        qint64 reportedAfter = -1;
        int paintedFrames = -1;
        connect(&view, &ZoomView::fps, this, [&] {
            // Keeps the first report and ignores later ones, so that time and paint count belong
            // to the report checked below.
            if (reportedAfter < 0) {
                reportedAfter = clock.elapsed();
                paintedFrames = paints.count;
            }
        });
        clock.start();
        view.setFrameCountingEnabled(true);
        QVERIFY(view.isFrameCounting());
        // repaint() paints immediately, whereas ten update() calls would be merged into fewer
        // paints.
        for (int i = 0; i < 10; ++i)
            view.viewport()->repaint();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
        // The frames over the second the view counted: it began after the
        // test's clock and ended before the report, and a coarse one-second
        // timer fires no earlier than 5 % before its time.
        const double reported = spy.at(0).at(0).toDouble();
        QCOMPARE_GE(paintedFrames, 10);
        // The extra millisecond makes up for elapsed() dropping fractions. With 10 frames and a
        // report after 1005 ms, the rate has to lie between 10000 / 1006 = 9.94 and 10000 / 940 =
        // 10.64.
        QCOMPARE_GE(reported, paintedFrames * 1000.0 / double(reportedAfter + 1));
        QCOMPARE_LE(reported, paintedFrames * 1000.0 / 940.0);
        view.setFrameCountingEnabled(false);
        QVERIFY(!view.isFrameCounting());
        // Switching the counting off does not send a last report.
        QCOMPARE(spy.count(), 1);
    }
};

KALVOR_TEST_MAIN(TestZoomView)
#include "tst_zoomview.moc"
