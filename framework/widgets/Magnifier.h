#pragma once

#include "framework/widgets/ZoomView.h"

// A round 200-pixel lens over a ZoomView that shows the scene under the cursor
// at four times the view's scale and follows the mouse. The view opens it on
// its magnifier key (ZoomView::setMagnifierEnabled); it grabs the keyboard and
// closes, releasing the keyboard, when that same key is released. It is a
// child widget of the view and goes with it. GUI thread only.
class Magnifier : public ZoomView
{
public:
    // closeKey: the key whose release closes the lens (the one that opened it).
    explicit Magnifier(ZoomView *parent, int closeKey = Qt::Key_Q);
    ~Magnifier() override;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void followCursor();

    int m_closeKey;
};
