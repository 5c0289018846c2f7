#pragma once

#include <QObject>
#include <QPointer>

class MTFView;
class QStatusBar;

// Keeps the picture of the image view where it is on the screen while the
// status bar below it changes its number of lines (a measurement's notes,
// one per line): a view that shrank with it would keep its middle (as a
// zoomable view does) and move every image point under the pointer, so that
// the user's next click, aimed at what was shown, lands elsewhere.
//
// The view's viewport keeps its place and size meanwhile: the lines the bar
// takes from the view hide the viewport's bottom edge, and lines it gives
// back show it again (or leave a strip below it, where the bar is shorter
// than when the view was last laid out). Any other change of the view's size
// (the window's, a dock's) gives the viewport the view's whole area again,
// which the view then fits as it always does. GUI thread only.
class SteadyPicture : public QObject
{
    Q_OBJECT

public:
    // Both belong to the window, which they must outlive; a child of bar.
    SteadyPicture(QStatusBar &bar, MTFView &view);

    // Pixels of the viewport hidden under the status bar; negative: the
    // height of the strip left below it.
    int hiddenBelow() const { return m_hidden; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHidden(int hidden);

    QPointer<QStatusBar> m_bar;
    QPointer<MTFView> m_view;
    int m_hidden = 0;
    // What the bar grew by (negative: shrank) since the view was last
    // resized: the view's next resize is that change when nothing else
    // changed.
    int m_barGrowth = 0;
};
