// Image view repaint times: a 24-megapixel picture in a 1920 x 1080 view, the
// median time of one full repaint at fit, at 100 % and at 800 %, and of one
// frame of an animated wheel-zoom step, for the plain pixmap item and for
// ZoomPixmapItem. Needs a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_zoomview
// Prints key=value lines; an optional argument sets the picture's megapixels.

#include "framework/widgets/DisplayZoomView.h"
#include "framework/widgets/ZoomPixmapItem.h"

#include <QApplication>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int repaints = 25;

// A 72-cycle star over the whole picture, with a grey ramp outside it.
QPixmap starPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const double cx = width / 2.0, cy = height / 2.0, radius = std::min(width, height) / 2.0;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            int v;
            if (dx * dx + dy * dy < radius * radius)
                v = std::sin(36 * std::atan2(dy, dx)) > 0 ? 235 : 20;
            else
                v = 60 + (x * 120) / width;
            row[x] = qRgb(v, v, (v * 3) / 4);
        }
    }
    return QPixmap::fromImage(image);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianRepaintMs(ZoomView &view)
{
    std::vector<double> times;
    QElapsedTimer clock;
    view.viewport()->repaint(); // warm caches
    for (int i = 0; i < repaints; ++i) {
        clock.start();
        view.viewport()->repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// One animated wheel step as the scale animator drives it: 50 frames of 10 ms
// over 500 ms from the fitted scale to one step further in, about the point
// under a mouse in the left third of the view; each frame is a scale change
// plus the repaint it causes.
double medianAnimatedFrameMs(ZoomView &view, double fromScale)
{
    const QEasingCurve curve(QEasingCurve::InOutSine);
    const QPointF anchor = view.mapToScene(QPoint(640, 500));
    const double toScale = fromScale * view.scaleStep();
    std::vector<double> times;
    QElapsedTimer clock;
    for (int frame = 1; frame <= 50; ++frame) {
        const double s = fromScale + (toScale - fromScale) * curve.valueForProgress(frame / 50.0);
        clock.start();
        view.setScaleAnchored(s, anchor);
        view.viewport()->repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(times);
}

void measure(const char *name, QGraphicsPixmapItem *item, DisplayZoomView &view)
{
    view.scene()->addItem(item);
    view.setMaximumTargetArea(item->boundingRect());
    QElapsedTimer firstPaint;

    view.fitInView(item, Qt::KeepAspectRatio);
    firstPaint.start();
    view.viewport()->repaint();
    const double firstMs = firstPaint.nsecsElapsed() / 1e6;
    const double fitScale = view.scale();
    const double fitMs = medianRepaintMs(view);
    // What a change of display bounds costs: a new picture, then a repaint.
    QPixmap changed = item->pixmap();
    changed.detach();
    item->setPixmap(changed);
    firstPaint.start();
    view.viewport()->repaint();
    const double newPictureMs = firstPaint.nsecsElapsed() / 1e6;
    const double animatedMs = medianAnimatedFrameMs(view, fitScale);

    view.setScale(1);
    view.centerOn(item->boundingRect().center());
    const double oneMs = medianRepaintMs(view);
    view.setScale(8);
    view.centerOn(item->boundingRect().center());
    const double eightMs = medianRepaintMs(view);

    std::printf("%s.fit_scale=%.4f\n", name, fitScale);
    std::printf("%s.first_paint_at_fit_ms=%.2f (includes one-off library start-up)\n", name, firstMs);
    std::printf("%s.repaint_after_new_picture_at_fit_ms=%.2f\n", name, newPictureMs);
    std::printf("%s.repaint_fit_ms=%.2f\n", name, fitMs);
    std::printf("%s.repaint_100pct_ms=%.2f\n", name, oneMs);
    std::printf("%s.repaint_800pct_ms=%.2f\n", name, eightMs);
    std::printf("%s.animated_wheel_frame_ms=%.2f\n", name, animatedMs);
    std::fflush(stdout);

    view.scene()->removeItem(item);
    delete item;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const double megapixels = argc > 1 ? std::atof(argv[1]) : 24.0;
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    const int height = int(std::lround(width / 1.5));
    std::printf("platform=%s\npicture=%dx%d\nview=1920x1080\n", qPrintable(QGuiApplication::platformName()), width,
                height);

    DisplayZoomView view;
    view.setAnimatedZoom(true); // as the application runs it: no scale snapping
    view.resize(1920, 1080);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    QPixmap overlay(300, 200);
    overlay.fill(QColor(255, 255, 255, 200));
    view.setFieldPixmap(overlay, 0, DisplayZoomView::TopRight, 0, 1.0, QPoint());
    view.setFieldPixmap(overlay, 0, DisplayZoomView::Right, 0, 1.0, QPoint());
    view.setFieldPixmap(overlay, 0, DisplayZoomView::BottomRight, 0, 1.0, QPoint());

    const QPixmap picture = starPicture(width, height);
    measure("pixmap_item", new QGraphicsPixmapItem(picture), view);
    auto *smooth = new QGraphicsPixmapItem(picture);
    smooth->setTransformationMode(Qt::SmoothTransformation);
    measure("smooth_pixmap_item", smooth, view);
    measure("zoom_pixmap_item", new ZoomPixmapItem(picture), view);
    return 0;
}
