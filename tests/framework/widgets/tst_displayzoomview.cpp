/*
 * Checks where DisplayZoomView paints its fields, the pictures and text boxes laid over the scene,
 * by grabbing the view and reading pixels. A field is addressed by an anchor and a number; tests
 * set, replace, clear or time out fields, grab again and compare blocks of colour with computed
 * rectangles. Most use ShownView, whose fixed 400 x 300 size and white scene make those
 * coordinates predictable. Timeouts need a running event loop, so they are awaited with the QTRY
 * macros.
 */
#include "framework/widgets/DisplayZoomView.h"
#include "framework/widgets/ZoomPixmapItem.h"

#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QStaticText>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

using Anchor = DisplayZoomView::Anchor;

namespace {

QPixmap solid(QSize size, const QColor &color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// A shown 400 x 300 view over an empty white scene.
struct ShownView
{
    DisplayZoomView view;

    explicit ShownView(QSize size = QSize(400, 300))
    {
        view.resize(size);
        // The target area is as large as the view and the scene holds no items, so pixels without
        // a field stay white.
        view.setMaximumTargetArea(QRectF(QPointF(0, 0), QSizeF(size)));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    // grab() paints the widget on the spot, so no paint event has to be awaited. Picture pixels
    // equal widget coordinates only at a device pixel ratio of 1.
    QImage picture() { return view.grab().toImage(); }
};

// The painted block of colour: where the corners lie and that the pixels just
// outside them are not of that colour.
void verifyBlock(const QImage &image, const QRect &rect, const QColor &color)
{
    // QRect's right and bottom are inclusive: QRect(179, 139, 40, 20) has its last pixel at (218,
    // 158). The points tested outside are then (178, 139), (179, 138), (219, 158) and (218, 159),
    // so a block one pixel too large or shifted by one is noticed.
    const QPoint corners[] = {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()};
    for (const QPoint &p : corners)
        QVERIFY2(image.pixelColor(p) == color,
                 qPrintable(u"(%1, %2) is %3"_s.arg(p.x()).arg(p.y()).arg(image.pixelColor(p).name())));
    const QPoint outside[] = {rect.topLeft() - QPoint(1, 0), rect.topLeft() - QPoint(0, 1),
                              rect.bottomRight() + QPoint(1, 0), rect.bottomRight() + QPoint(0, 1)};
    for (const QPoint &p : outside) {
        // A block at the picture's edge has neighbours outside it, where no pixel can be read.
        if (image.rect().contains(p))
            QVERIFY2(image.pixelColor(p) != color, qPrintable(u"(%1, %2) is painted"_s.arg(p.x()).arg(p.y())));
    }
}

// A field's timeout that may still fire: the view's timers are its own
// children, and one that fired or was cancelled is inactive or gone.
bool hasPendingTimeout(const DisplayZoomView &view)
{
    // Timers deeper in the tree, such as those of the view's child widgets, are not counted.
    const QList<QTimer *> timers = view.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
    return std::any_of(timers.cbegin(), timers.cend(), [](const QTimer *timer) { return timer->isActive(); });
}

// Pictures go beside the test program for viewing; no check reads them back.
QString artifactPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + u"/"_s + name;
}

} // namespace

class TestDisplayZoomView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The snapping state is static and outlives a view, so it is reset to keep one test from
    // changing the scales of the next.
    void init() { ZoomView::resetScaleSnapping(); }

    // The view as the measuring window sets it up: a star picture, animated
    // zoom, pointing mode without grey lines, three result pictures on the right.
    void measuringWindowSetUp()
    {
        KalvorTest::SyntheticStar star;
        star.width = 1200;
        star.height = 800;
        star.centerX = 600;
        star.centerY = 400;
        star.outerRadius = 380;
        const cv::Mat samples = star.render();
        QImage picture(star.width, star.height, QImage::Format_RGB32);
        for (int y = 0; y < star.height; ++y) {
            for (int x = 0; x < star.width; ++x) {
                const cv::Vec3w v = samples.at<cv::Vec3w>(y, x);
                // The samples have 16 bits per channel; dropping the low 8 maps 65535 to 255.
                picture.setPixel(x, y, qRgb(v[0] >> 8, v[1] >> 8, v[2] >> 8));
            }
        }

        DisplayZoomView view;
        view.resize(900, 600);
        auto *item = new ZoomPixmapItem(QPixmap::fromImage(picture));
        // The scene takes ownership of the item, so it is not deleted here.
        view.scene()->addItem(item);
        view.setMaximumTargetArea(item->boundingRect());
        view.setAnimatedZoom(true);
        view.setPointingModeCrossHairCursorEnabled(false);
        QFont font(u"Arial"_s, 18);
        font.setWeight(QFont::Black);
        view.setFieldFont(font);
        view.setMode(ZoomView::ModePointing);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Fitting needs the real viewport size, so it has to follow the exposure of the window.
        view.fitInView(item, Qt::KeepAspectRatio);
        QCOMPARE(view.scale(), 0.75); // min(900 / 1200, 600 / 800), not snapped
        // q is the logarithm of the scale to base sqrt(2): ln 0.75 / ln sqrt(2) = -0.2877 / 0.3466
        // = -0.83. The nearest whole step is -1, which gives 0.7071. Although animated zoom is on,
        // scale() must report the new value at once.
        view.snapToNextScaleStep();
        QCOMPARE_LE(std::abs(view.scale() - 1 / std::sqrt(2.0)), 1e-12); // q = -0.83
        view.setCrossHairCursorEnabled(true);
        view.setPointingModeCrossHairCursorEnabled(false);
        const QPixmap plot = solid(QSize(160, 120), QColor(20, 60, 160));
        view.setFieldPixmap(plot, 0, DisplayZoomView::TopRight, 0, 1.0, QPoint());
        view.setFieldPixmap(plot, 0, DisplayZoomView::Right, 0, 1.0, QPoint());
        view.setFieldPixmap(plot, 0, DisplayZoomView::BottomRight, 0, 1.0, QPoint());

        QTest::mouseMove(view.viewport(), QPoint(450, 300));
        const QImage image = view.grab().toImage();
        image.save(artifactPath(u"displayzoomview_measuring.png"_s));
        // The corner anchors count from the last pixel, 900 - 1 - 10 = 889 and 600 - 1 - 10 = 589,
        // but the middle of the right edge counts from the width, 900 - 10 = 890. The middle block
        // therefore lies one pixel further right; its top is 300 - 120 / 2 = 240.
        verifyBlock(image, QRect(889 - 160, 10, 160, 120), QColor(20, 60, 160));
        verifyBlock(image, QRect(890 - 160, 240, 160, 120), QColor(20, 60, 160));
        verifyBlock(image, QRect(889 - 160, 589 - 120, 160, 120), QColor(20, 60, 160));
        // The mouse rests in row 300, so a horizontal cross hair line would run through this
        // pixel.
        QCOMPARE(image.pixelColor(20, 300), QColor(Qt::white)); // no grey crosshair lines

        // The star centre is where the view shows it: a Ctrl+click there reports it.
        QSignalSpy clicks(&view, &ZoomView::clicked);
        const QPoint centre = view.mapFromScene(QPointF(600, 400));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centre);
        QCOMPARE(clicks.count(), 1);
        // mapFromScene() rounds to whole viewport pixels, so an exact hit is not possible. At
        // scale 1 / sqrt(2) the allowed 2 * sqrt(2) scene units are two viewport pixels, taken
        // over both directions together.
        QCOMPARE_LE((clicks.at(0).at(1).toPointF() - QPointF(600, 400)).manhattanLength(), 2 * std::sqrt(2.0));
        QCOMPARE(clicks.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::ControlModifier);
    }

    // A 40 x 20 picture in a 400 x 300 viewport; each expected rectangle is the
    // anchor's point with the picture placed around it as the anchor defines.
    void anchorPlacement_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<QRect>("expected");
        // The centre is that of the inclusive rectangle, 399 / 2 = 199 and 299 / 2 = 149, while
        // the edge anchors use 400 / 2 = 200 and 300 / 2 = 150. Half the picture, 20 and 10, is
        // then subtracted.
        QTest::newRow("centre (199, 149)") << int(DisplayZoomView::Center) << QRect(179, 139, 40, 20);
        QTest::newRow("top (200, 10)") << int(DisplayZoomView::Top) << QRect(180, 10, 40, 20);
        QTest::newRow("left (10, 150)") << int(DisplayZoomView::Left) << QRect(10, 140, 40, 20);
        // The anchor lies at 300 - 10 = 290, so the picture starts at 270 and ends in row 289. The
        // bottom corners use 289 instead and end in row 288.
        QTest::newRow("bottom (200, 290)") << int(DisplayZoomView::Bottom) << QRect(180, 270, 40, 20);
        QTest::newRow("right (390, 150)") << int(DisplayZoomView::Right) << QRect(350, 140, 40, 20);
        QTest::newRow("top left (10, 10)") << int(DisplayZoomView::TopLeft) << QRect(10, 10, 40, 20);
        QTest::newRow("bottom left (10, 289)") << int(DisplayZoomView::BottomLeft) << QRect(10, 269, 40, 20);
        QTest::newRow("top right (389, 10)") << int(DisplayZoomView::TopRight) << QRect(349, 10, 40, 20);
        QTest::newRow("bottom right (389, 289)") << int(DisplayZoomView::BottomRight) << QRect(349, 269, 40, 20);
    }

    void anchorPlacement()
    {
        QFETCH(int, anchor);
        QFETCH(QRect, expected);
        ShownView shown;
        // The arguments after the anchor are the timeout, where 0 keeps the field, then the
        // opacity and the offset.
        shown.view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, Anchor(anchor), 0, 1.0, QPoint());
        verifyBlock(shown.picture(), expected, Qt::blue);

        // With an offset the field moves by it.
        shown.view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, Anchor(anchor), 0, 1.0, QPoint(5, 7));
        // Setting the same number again must replace the field. For the centre row the new block
        // starts at (184, 146), and its left neighbour (183, 146) lies inside the old block, so a
        // leftover would be found.
        verifyBlock(shown.picture(), expected.translated(5, 7), Qt::blue);
    }

    // Fields stack away from the edge, 10 pixels apart: placed from the
    // previous field (its last row + 10) or advanced past it (last row + 11).
    void stacking_data()
    {
        QTest::addColumn<int>("anchor");
        // True sets field 3 before field 0, so field 3 first takes the anchor's place and has to
        // make room afterwards.
        QTest::addColumn<bool>("secondFirst");
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("second");
        // Field 0 of 40 x 20 and field 3 of 30 x 30.
        QTest::newRow("top, placed") << int(DisplayZoomView::Top) << false << QRect(180, 10, 40, 20)
                                     << QRect(185, 39, 30, 30);
        QTest::newRow("top, advanced") << int(DisplayZoomView::Top) << true << QRect(180, 10, 40, 20)
                                       << QRect(185, 40, 30, 30);
        // A placed field takes its right edge from the previous field's last column, 388 - 30 =
        // 358. An advanced one keeps the anchor's own 389 and starts at 359.
        QTest::newRow("top right, placed")
            << int(DisplayZoomView::TopRight) << false << QRect(349, 10, 40, 20) << QRect(358, 39, 30, 30);
        QTest::newRow("top right, advanced")
            << int(DisplayZoomView::TopRight) << true << QRect(349, 10, 40, 20) << QRect(359, 40, 30, 30);
        // At the bottom, stacking runs upwards: field 0 starts at 269, so field 3 starts at 269 -
        // 10 - 30 = 229.
        QTest::newRow("bottom right, placed")
            << int(DisplayZoomView::BottomRight) << false << QRect(349, 269, 40, 20) << QRect(358, 229, 30, 30);
        // Beside a left field the stack grows to the right: the last column is 49, and 49 + 10 =
        // 59.
        QTest::newRow("left, placed") << int(DisplayZoomView::Left) << false << QRect(10, 140, 40, 20)
                                      << QRect(59, 135, 30, 30);
        // From the right edge the stack grows to the left: 350 - 10 - 30 = 310.
        QTest::newRow("right, advanced") << int(DisplayZoomView::Right) << true << QRect(350, 140, 40, 20)
                                         << QRect(310, 135, 30, 30);
    }

    void stacking()
    {
        QFETCH(int, anchor);
        QFETCH(bool, secondFirst);
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        ShownView shown;
        DisplayZoomView &view = shown.view;
        const QPixmap a = solid(QSize(40, 20), Qt::blue);
        const QPixmap b = solid(QSize(30, 30), Qt::red);
        if (secondFirst) {
            view.setFieldPixmap(b, 3, Anchor(anchor), 0, 1.0, QPoint());
            view.setFieldPixmap(a, 0, Anchor(anchor), 0, 1.0, QPoint());
        } else {
            view.setFieldPixmap(a, 0, Anchor(anchor), 0, 1.0, QPoint());
            view.setFieldPixmap(b, 3, Anchor(anchor), 0, 1.0, QPoint());
        }
        const QImage image = shown.picture();
        verifyBlock(image, first, Qt::blue);
        verifyBlock(image, second, Qt::red);
    }

    // Removing a field by clearField() leaves a gap, but one that times out lets the later fields
    // move up. The test goes through both cases with a blue field 0 and a red field 1.
    void removalKeepsOthersAndTimeoutMovesThemUp()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, DisplayZoomView::Top, 0, 1.0, QPoint());
        view.setFieldPixmap(solid(QSize(30, 30), Qt::red), 1, DisplayZoomView::Top, 0, 1.0, QPoint());
        view.clearField(0, DisplayZoomView::Top); // the red field stays at 39
        verifyBlock(shown.picture(), QRect(185, 39, 30, 30), Qt::red);

        view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, DisplayZoomView::Top, 100, 1.0, QPoint());
        verifyBlock(shown.picture(), QRect(185, 40, 30, 30), Qt::red); // advanced past field 0
        view.setFieldPixmap(solid(QSize(30, 30), Qt::red), 1, DisplayZoomView::Top, 0, 1.0, QPoint());
        verifyBlock(shown.picture(), QRect(185, 39, 30, 30), Qt::red); // placed from field 0
        // Waiting here runs the event loop that the timeout needs. The pixel belongs to the blue
        // field until that is gone, and turns red once field 1 has moved up to row 10.
        QTRY_COMPARE(shown.picture().pixelColor(185, 10), QColor(Qt::red));
        verifyBlock(shown.picture(), QRect(185, 10, 30, 30), Qt::red);
    }

    void nullPixmapAndClearFields()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, DisplayZoomView::TopRight, 0, 1.0, QPoint());
        view.setFieldPixmap(solid(QSize(40, 20), Qt::green), 0, DisplayZoomView::Right, 0, 1.0, QPoint());
        view.setFieldPixmap(solid(QSize(40, 20), Qt::red), 0, DisplayZoomView::BottomRight, 0, 1.0, QPoint());
        shown.picture().save(artifactPath(u"displayzoomview_three_fields.png"_s));
        // A null pixmap removes just the field with this anchor and number. In the checks that
        // follow, x = 360 lies in all three blocks, and rows 20, 150 and 280 pick the top, middle
        // and bottom one.
        view.setFieldPixmap(QPixmap(), 0, DisplayZoomView::Right, 0, 1.0, QPoint());
        QImage image = shown.picture();
        QCOMPARE(image.pixelColor(360, 150), QColor(Qt::white));
        QCOMPARE(image.pixelColor(360, 20), QColor(Qt::blue));
        view.clearFields(DisplayZoomView::TopRight);
        QCOMPARE(shown.picture().pixelColor(360, 20), QColor(Qt::white));
        QCOMPARE(shown.picture().pixelColor(360, 280), QColor(Qt::red));
        view.clearFields();
        QCOMPARE(shown.picture().pixelColor(360, 280), QColor(Qt::white));
    }

    void pendingTimeoutAfterClearDoesNothing()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, DisplayZoomView::TopLeft, 50, 1.0, QPoint());
        view.clearFields();
        // The new field has another number but the same anchor, so a late timeout of field 0 must
        // neither remove nor move it.
        view.setFieldPixmap(solid(QSize(40, 20), Qt::red), 1, DisplayZoomView::TopLeft, 0, 1.0, QPoint());
        QTRY_VERIFY(!hasPendingTimeout(view));
        verifyBlock(shown.picture(), QRect(10, 10, 40, 20), Qt::red);
    }

    void timeoutRestartAndCancel()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, DisplayZoomView::TopLeft, 80, 1.0, QPoint());
        // A timeout of 0 cancels the running 80, and the field has to stay. Giving the existing
        // field a new timeout of 60 then removes it without setting its picture again.
        view.setFieldTimeout(DisplayZoomView::TopLeft, 0, 0);
        QTRY_VERIFY(!hasPendingTimeout(view));
        QCOMPARE(shown.picture().pixelColor(10, 10), QColor(Qt::blue));
        view.setFieldTimeout(DisplayZoomView::TopLeft, 0, 60);
        QTRY_COMPARE(shown.picture().pixelColor(10, 10), QColor(Qt::white));
    }

    // A text box is the text's size rounded to pixels plus 20 each way,
    // filled with its background; the text starts 10 pixels inside.
    void textBox()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        QFont font;
        font.setPixelSize(16);
        view.setFieldFont(font);
        view.setFieldText(u"MTF50\n0.25"_s, 0, DisplayZoomView::TopLeft, Qt::black, QColor(255, 255, 0), QPoint());
        // The view shows line breaks of plain text as rich text breaks, so the expected size is
        // measured with the same markup. prepare() has to get the field font, or the size would be
        // that of the default font.
        QStaticText text(u"MTF50<br/>0.25"_s);
        text.setTextFormat(Qt::RichText);
        text.prepare(QTransform(), font);
        const QSize size = text.size().toSize() + QSize(20, 20);
        QVERIFY(size.height() > 2 * 16); // two lines
        const QImage image = shown.picture();
        image.save(artifactPath(u"displayzoomview_text.png"_s));
        const QColor yellow(255, 255, 0);
        // Rounded corners: test the middles of the edges.
        QCOMPARE(image.pixelColor(10, 10 + size.height() / 2), yellow);
        QCOMPARE(image.pixelColor(10 + size.width() - 1, 10 + size.height() / 2), yellow);
        QCOMPARE(image.pixelColor(10 + size.width() / 2, 10), yellow);
        QCOMPARE(image.pixelColor(10 + size.width() / 2, 10 + size.height() - 1), yellow);
        // The box covers columns 10 to 10 + width - 1, so this is the first pixel beyond it; the
        // next check does the same below the box.
        QCOMPARE(image.pixelColor(10 + size.width(), 10 + size.height() / 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(10 + size.width() / 2, 10 + size.height()), QColor(Qt::white));
        int dark = 0;
        for (int y = 20; y < 10 + size.height() - 10; ++y) {
            // Leaves out the 10 pixel padding on each side. A colour's value is its largest
            // channel, 255 for the yellow background and 0 for black text, so only glyph pixels
            // are counted.
            for (int x = 20; x < 10 + size.width() - 10; ++x)
                dark += image.pixelColor(x, y).value() < 100;
        }
        QVERIFY(dark > 20);

        // A null text removes the field, as a null pixmap does.
        view.setFieldText(QString(), 0, DisplayZoomView::TopLeft, Qt::black, Qt::yellow, QPoint());
        QCOMPARE(shown.picture().pixelColor(10, 10 + size.height() / 2), QColor(Qt::white));
    }

    void opacity()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        view.setFieldPixmap(solid(QSize(40, 20), Qt::black), 0, DisplayZoomView::TopLeft, 0, 1.0, QPoint());
        view.setFieldOpacity(0.5, 0, DisplayZoomView::TopLeft);
        const int grey = shown.picture().pixelColor(20, 20).red();
        // Black at half opacity over white gives 255 * 0.5 = 127.5; the margin of 2 allows for
        // rounding.
        QCOMPARE_LE(std::abs(grey - 128), 2);
        // Naming a field that does not exist has to be harmless; nothing is checked after the
        // call.
        view.setFieldOpacity(0.5, 3, DisplayZoomView::TopLeft); // no such field
    }

    void centreFieldsShareTheCentre()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        view.setFieldPixmap(solid(QSize(40, 40), Qt::blue), 0, DisplayZoomView::Center, 0, 1.0, QPoint());
        view.setFieldPixmap(solid(QSize(20, 20), Qt::red), 1, DisplayZoomView::Center, 0, 1.0, QPoint());
        const QImage image = shown.picture();
        // Centre fields are not stacked but each centred on (199, 149), and higher numbers are
        // painted later. The 40 x 40 field spans 179 to 218 across and 129 to 168 down, so its
        // corner stays visible around the red one.
        verifyBlock(image, QRect(189, 139, 20, 20), Qt::red); // on top
        QCOMPARE(image.pixelColor(179, 129), QColor(Qt::blue));

        QSignalSpy clicks(&view, &DisplayZoomView::fieldClicked);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(199, 149));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(199, 149));
        // The click hits both fields and is reported once for each, lowest number first, even
        // though field 1 covers field 0 there.
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(clicks.at(0).at(1).toInt(), 0);
        QCOMPARE(clicks.at(1).at(1).toInt(), 1);
        QCOMPARE(clicks.at(0).at(2).value<Qt::MouseButton>(), Qt::LeftButton);

        QSignalSpy doubles(&view, &DisplayZoomView::fieldDoubleClicked);
        QTest::mouseDClick(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(199, 149));
        // A double click with the right button is not reported; the left one again reports both
        // fields.
        QCOMPARE(doubles.count(), 0);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(199, 149));
        QCOMPARE(doubles.count(), 2);
    }

    void resizeLaysFieldsOutAgain()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, DisplayZoomView::TopLeft, 0, 1.0, QPoint());
        view.setFieldPixmap(solid(QSize(40, 20), Qt::red), 0, DisplayZoomView::BottomRight, 0, 1.0, QPoint());
        view.resize(600, 500);
        const QImage image = shown.picture();
        verifyBlock(image, QRect(10, 10, 40, 20), Qt::blue);
        // The corner anchor follows the new size: 600 - 1 - 10 - 40 = 549 and 500 - 1 - 10 - 20 =
        // 469. No field is set again after resizing.
        verifyBlock(image, QRect(549, 469, 40, 20), Qt::red);
    }

    void fieldsStayWhileTheSceneMoves()
    {
        ShownView shown;
        DisplayZoomView &view = shown.view;
        // The scene area must be large enough to hold the point centred on below; the default 400
        // x 300 would not contain it.
        view.setMaximumTargetArea(QRectF(0, 0, 4000, 4000));
        view.setFieldPixmap(solid(QSize(40, 20), Qt::blue), 0, DisplayZoomView::TopRight, 0, 1.0, QPoint());
        view.setScale(4);
        view.centerOn(QPointF(1234, 2345));
        view.setRotation(30);
        // Fields belong to the viewport, so scale, scrolling and rotation must leave the block
        // exactly where anchorPlacement() expects it.
        verifyBlock(shown.picture(), QRect(349, 10, 40, 20), Qt::blue);
    }
};

KALVOR_TEST_MAIN(TestDisplayZoomView)
#include "tst_displayzoomview.moc"
