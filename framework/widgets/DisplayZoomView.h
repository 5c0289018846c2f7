#pragma once

#include "framework/widgets/ZoomView.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPoint>

#include <memory>

// A ZoomView with overlay fields fixed to the viewport: pictures (drawn with
// an opacity) or rich-text boxes on a rounded rectangle, which do not move,
// scale or turn with the scene. Each field sits at one of nine anchors and has
// an id of 0 or more; fields of an edge or corner anchor stack away from the
// viewport's edge in id order, 10 pixels apart, while centre fields overlap in
// the middle. A field may expire after a time-out; presses and double-clicks
// on fields are reported. GUI thread only.
class DisplayZoomView : public ZoomView
{
    Q_OBJECT

public:
    enum Anchor : int {
        Center = 0,
        Top = 1,
        Left = 2,
        Bottom = 3,
        Right = 4,
        TopLeft = 5,
        BottomLeft = 6,
        TopRight = 7,
        BottomRight = 8,
    };
    Q_ENUM(Anchor)

    explicit DisplayZoomView(QWidget *parent = nullptr);
    ~DisplayZoomView() override;

    // Puts or replaces a picture field; a null pixmap removes it. A time-out
    // below 1 ms keeps the field.
    void setFieldPixmap(const QPixmap &pixmap, int id = 0, Anchor anchor = TopLeft, int timeoutMs = 0,
                        double opacity = 1.0, const QPoint &offset = QPoint());
    // Sets the text of a field (line feeds break lines) and cancels its
    // time-out; an empty text removes the field.
    void setFieldText(const QString &text, int id = 0, Anchor anchor = TopLeft, const QColor &textColor = Qt::black,
                      const QColor &backgroundColor = Qt::white, const QPoint &offset = QPoint());
    // The same, then a time-out (note: the time-out stands second here).
    void setFieldText(const QString &text, int timeoutMs, int id, Anchor anchor, const QColor &textColor,
                      const QColor &backgroundColor, const QPoint &offset = QPoint());
    void setFieldOpacity(double opacity, int id, Anchor anchor);
    // Starts, restarts or (below 1 ms) cancels a field's time-out.
    void setFieldTimeout(Anchor anchor, int id, int timeoutMs);
    void setFieldFont(const QFont &font);
    void clearField(int id, Anchor anchor);
    // Pending time-outs keep running and later find nothing to remove.
    void clearFields(Anchor anchor);
    void clearFields();

Q_SIGNALS:
    void fieldClicked(DisplayZoomView::Anchor anchor, int id, Qt::MouseButton button);
    void fieldDoubleClicked(DisplayZoomView::Anchor anchor, int id);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private Q_SLOTS:
    void onTimeout();

private:
    struct Private;
    struct Field;
    using AnchorFields = QMap<int, Field>;

    void layoutAnchor(AnchorFields &fields, Anchor anchor, int startId, QRect &dirty) const;
    void drawAnchor(QPainter *painter, const AnchorFields &fields) const;
    void stopFieldTimer(Anchor anchor, int id);
    void layoutAnchorFrom(Anchor anchor, int id, QRect &dirty);

    std::unique_ptr<Private> d;
};
