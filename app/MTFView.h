#pragma once

#include "framework/widgets/DisplayZoomView.h"

#include <QPainterPath>
#include <QRectF>

// The main window's image view: the zoomable view with overlay fields, plus
// the region of interest (ROI), a red circle roiSize image pixels across that
// follows the cursor. Ctrl+wheel changes its size in steps of 4 pixels,
// Ctrl+Shift+wheel turns angle; other wheel combinations zoom as the base view
// does. The circle is drawn in scene coordinates with a cosmetic pen, so it
// covers roiSize image pixels at any zoom while its line stays one screen
// pixel wide.
//
// The main window reads and writes the fields directly. GUI thread only.
class MTFView : public DisplayZoomView
{
public:
    explicit MTFView(QWidget *parent = nullptr);
    ~MTFView() override;

    int roiSize = 84;     // side of the ROI square and diameter of the circle, image pixels
    int angle = 0;        // degrees 0 .. 359, changed by Ctrl+Shift+wheel; nothing reads it
    bool circle = true;   // draw the circle; otherwise outline
    QRectF roi;           // the ROI square in scene coordinates; empty while the cursor is outside
    QPainterPath outline; // alternative outline, emptied by every change of roi

    // The viewport reaches this many pixels below the view's bottom edge,
    // where the window hides them (SteadyPicture); negative: it ends that
    // far above it. 0 at the start. Laid out at once over the view's size.
    void setHiddenBelow(int pixels);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    // Centres the ROI on a scene point, repainting where it was.
    void moveRoi(const QPointF &scenePos);
    void repaintRoiArea();
};
