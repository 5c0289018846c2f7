/*
 * Keeps a map of overlay fields per anchor and paints them over the scene in viewport pixels. The
 * setters change a field's entry, layoutAnchor then works out the rectangles from that field
 * onwards, and the area gathered in a dirty rectangle is sent to the viewport for repainting.
 * Drawing, hit testing and scrolling only read the stored rectangles, so a field must be laid out
 * before it can be seen or clicked. Time-outs live in a second map with the same two keys, and a
 * timer that fires removes its field and lets the later ones close up.
 */
#include "framework/widgets/DisplayZoomView.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QTimer>

namespace {

// Gap between stacked fields and between the viewport's edge and the first field.
constexpr int fieldSpacing = 10;
// Inner margin of a text box, and the radius of its corners.
constexpr int textMargin = 10;

// Bursts of picture or opacity changes repaint at once at most every 100 ms
// per operation; the rest is merged by scheduled updates.
void throttledRepaint(QElapsedTimer &clock, QWidget *viewport, const QRect &area)
{
    // The first call only starts the clock, so its elapsed time is near 0 and the area goes
    // through update(). A call that comes 100 ms or more after the last restart paints
    // synchronously, before the setter returns.
    if (!clock.isValid())
        clock.start();
    if (clock.elapsed() >= 100) {
        viewport->repaint(area);
        clock.restart();
    } else {
        viewport->update(area);
    }
}

// Both clocks are shared by all views in the process, so a repaint in one view also holds back
// immediate repaints in another. Pictures and opacity have separate clocks and do not delay each
// other.
QElapsedTimer pixmapRepaintClock;
QElapsedTimer opacityRepaintClock;

// Gives the reference point of an anchor's first field in a viewport of w x h; shiftFromPoint
// later turns it into a top left corner. For 800 x 600, Top gives (400, 10) and BottomRight gives
// (789, 589).
QPoint firstPoint(DisplayZoomView::Anchor anchor, int w, int h)
{
    switch (anchor) {
    case DisplayZoomView::Top:
        return {w / 2, fieldSpacing};
    case DisplayZoomView::Left:
        return {fieldSpacing, h / 2};
    case DisplayZoomView::Bottom:
        return {w / 2, h - fieldSpacing};
    case DisplayZoomView::Right:
        return {w - fieldSpacing, h / 2};
    case DisplayZoomView::TopLeft:
        return {fieldSpacing, fieldSpacing};
    case DisplayZoomView::BottomLeft:
        return {fieldSpacing, h - 1 - fieldSpacing};
    case DisplayZoomView::TopRight:
        return {w - 1 - fieldSpacing, fieldSpacing};
    case DisplayZoomView::BottomRight:
        return {w - 1 - fieldSpacing, h - 1 - fieldSpacing};
    case DisplayZoomView::Center:
    default:
        return {(w - 1) / 2, (h - 1) / 2};
    }
}

// The start point of a field placed after the field whose rectangle is p.
QPoint pointAfter(DisplayZoomView::Anchor anchor, const QRect &p, int w, int h)
{
    switch (anchor) {
    case DisplayZoomView::Top:
        return {w / 2, p.bottom() + fieldSpacing};
    case DisplayZoomView::Left:
        return {p.right() + fieldSpacing, h / 2};
    case DisplayZoomView::Bottom:
        return {w / 2, p.top() - fieldSpacing};
    case DisplayZoomView::Right:
        return {p.left() - fieldSpacing, h / 2};
    case DisplayZoomView::TopLeft:
        return {p.left(), p.bottom() + fieldSpacing};
    case DisplayZoomView::BottomLeft:
        return {p.left(), p.top() - fieldSpacing};
    case DisplayZoomView::TopRight:
        return {p.right(), p.bottom() + fieldSpacing};
    case DisplayZoomView::BottomRight:
        return {p.right(), p.top() - fieldSpacing};
    case DisplayZoomView::Center:
    default:
        // Centre fields do not stack: the previous rectangle is ignored and each field gets the
        // middle of the viewport again.
        return firstPoint(DisplayZoomView::Center, w, h);
    }
}

// Where the field's rectangle lies relative to its point, for content w x h
// and inner margin c.
QPoint shiftFromPoint(DisplayZoomView::Anchor anchor, int w, int h, int c)
{
    // The margin c lies on both sides of the content, so the full box is w + 2c wide and h + 2c
    // high. A picture of 100 x 40 (c = 0) at Top with point (400, 10) shifts by (-50, 0) and
    // covers x from 350 to 449. A centred text of 100 x 30 with c = 10 shifts by (-60, -25), half
    // of its 120 x 50 box.
    switch (anchor) {
    case DisplayZoomView::Top:
        return {-c - w / 2, 0};
    case DisplayZoomView::Left:
        return {0, -c - h / 2};
    case DisplayZoomView::Bottom:
        return {-c - w / 2, -h - 2 * c};
    case DisplayZoomView::Right:
        return {-w - 2 * c, -c - h / 2};
    case DisplayZoomView::TopLeft:
        return {0, 0};
    case DisplayZoomView::BottomLeft:
        return {0, -h - 2 * c};
    case DisplayZoomView::TopRight:
        return {-w - 2 * c, 0};
    case DisplayZoomView::BottomRight:
        return {-w - 2 * c, -h - 2 * c};
    case DisplayZoomView::Center:
    default:
        return {-c - w / 2, -c - h / 2};
    }
}

// The point of the next field, advanced past a field of content w x h,
// margin c and offset o.
QPoint advancedPoint(DisplayZoomView::Anchor anchor, const QPoint &p, const QPoint &o, int w, int h, int c)
{
    // For a text of 100 x 30 with margin 10 and no offset, down is 30 + 20 + 10 = 60, so at
    // TopLeft the point moves from (10, 10) to (10, 70). The box covers y from 10 to 59, which
    // leaves 10 free pixels.
    const int down = o.y() + h + 2 * c + fieldSpacing;
    const int across = o.x() + w + 2 * c + fieldSpacing;
    switch (anchor) {
    case DisplayZoomView::Top:
    case DisplayZoomView::TopLeft:
    case DisplayZoomView::TopRight:
        return {p.x(), p.y() + down};
    case DisplayZoomView::Bottom:
    case DisplayZoomView::BottomLeft:
    case DisplayZoomView::BottomRight:
        return {p.x(), p.y() - down};
    case DisplayZoomView::Left:
        return {p.x() + across, p.y()};
    case DisplayZoomView::Right:
        return {p.x() - across, p.y()};
    case DisplayZoomView::Center:
    default:
        return p;
    }
}

} // namespace

// One overlay: a picture or a text box. The rectangle is in viewport coordinates, includes the
// margin and the offset, and stays null until layoutAnchor has placed the field; opacity is
// applied to pictures only.
struct DisplayZoomView::Field
{
    QPixmap pixmap;
    QPoint offset;
    double opacity = 1.0;
    QStaticText text;
    QColor textColor;
    QColor backgroundColor;
    QRect rect;

    Field()
    {
        text.setTextFormat(Qt::RichText);
        // No width limit and no wrapping, so a box grows to its longest line and lines break only
        // where the text itself breaks them.
        text.setTextWidth(-1);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        text.setTextOption(option);
    }
};

// Both maps use the anchor as the outer key and the field id as the inner one. The stacking relies
// on QMap keeping ids sorted. The setters drop an anchor's inner map once it is empty.
struct DisplayZoomView::Private
{
    QMap<int, AnchorFields> fields;
    QMap<int, QMap<int, QTimer *>> timers;
    QFont font;
};

DisplayZoomView::DisplayZoomView(QWidget *parent)
    : ZoomView(parent)
    , d(std::make_unique<Private>())
{
    // The static makes the registration run once per process. It lets the anchor be passed as a
    // signal argument through queued connections.
    static const int anchorType = qRegisterMetaType<DisplayZoomView::Anchor>("DisplayZoomView::Anchor");
    Q_UNUSED(anchorType)
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
}

// Defined here because the unique_ptr needs the complete Private type to delete it, and the header
// only declares it.
DisplayZoomView::~DisplayZoomView() = default;

// Places the fields from startId on and leaves those with lower ids alone, whose rectangles must
// therefore be up to date. Old and new rectangles are joined into dirty, so the caller can repaint
// both the place a field left and the one it took.
void DisplayZoomView::layoutAnchor(AnchorFields &fields, Anchor anchor, int startId, QRect &dirty) const
{
    const QRect view = viewport()->rect();
    const int width = view.width();
    const int height = view.height();
    QPoint point;
    // startId need not exist. With ids 1, 4 and 7, a start of 5 places field 7 behind the
    // rectangle of field 4; with nothing before it, the anchor's first point is used.
    auto next = fields.lowerBound(startId);
    if (next != fields.begin())
        point = pointAfter(anchor, std::prev(next)->rect, width, height);
    else
        point = firstPoint(anchor, width, height);

    for (auto it = next; it != fields.end(); ++it) {
        Field &field = *it;
        QSize content;
        int margin = 0;
        if (!field.text.text().isEmpty()) {
            // Preparing with the identity transform and the view's font makes size() match what
            // drawAnchor paints, since that uses the same font and a reset transform.
            field.text.prepare(QTransform(), d->font);
            content = field.text.size().toSize();
            margin = textMargin;
        } else {
            content = field.pixmap.size();
        }
        const int w = content.width();
        const int h = content.height();
        const QRect placed(point + field.offset + shiftFromPoint(anchor, w, h, margin),
                           QSize(w + 2 * margin, h + 2 * margin));
        // Joined before the early return below, because a field can keep its rectangle and still
        // have new content, such as another text of the same size.
        dirty |= field.rect;
        dirty |= placed;
        const bool unchanged = placed == field.rect;
        field.rect = placed;
        // Later fields only move when this one did.
        if (unchanged)
            return;
        point = advancedPoint(anchor, point, field.offset, w, h, margin);
    }
}

void DisplayZoomView::layoutAnchorFrom(Anchor anchor, int id, QRect &dirty)
{
    auto found = d->fields.find(anchor);
    if (found != d->fields.end())
        layoutAnchor(*found, anchor, id, dirty);
}

void DisplayZoomView::setFieldPixmap(const QPixmap &pixmap, int id, Anchor anchor, int timeoutMs, double opacity,
                                     const QPoint &offset)
{
    QRect dirty;
    AnchorFields &fields = d->fields[anchor];
    // The old rectangle has to be noted now, since the insert below replaces the entry by one with
    // a null rectangle and the area of a larger old picture would not be repainted.
    if (auto it = fields.constFind(id); it != fields.cend())
        dirty = it->rect;
    if (pixmap.isNull()) {
        fields.remove(id);
    } else {
        // A fresh field drops any text stored under this id, which layoutAnchor would otherwise
        // measure instead of the picture.
        Field field;
        field.pixmap = pixmap;
        field.offset = offset;
        field.opacity = opacity;
        fields.insert(id, field);
        layoutAnchor(fields, anchor, id, dirty);
        dirty |= fields.value(id).rect;
    }
    // The lookup by operator[] above creates an empty map for an unused anchor, so it is dropped
    // again here. The reference must not be used after this.
    if (fields.isEmpty())
        d->fields.remove(anchor);
    throttledRepaint(pixmapRepaintClock, viewport(), dirty);
    // A value below 1, such as the default 0, also cancels a time-out left from an earlier picture
    // with this id.
    setFieldTimeout(anchor, id, timeoutMs);
}

void DisplayZoomView::setFieldText(const QString &text, int id, Anchor anchor, const QColor &textColor,
                                   const QColor &backgroundColor, const QPoint &offset)
{
    QRect dirty;
    AnchorFields &fields = d->fields[anchor];
    if (auto it = fields.constFind(id); it != fields.cend())
        dirty = it->rect;
    // A time-out set for the former content must not remove the new text.
    stopFieldTimer(anchor, id);
    if (!text.isEmpty()) {
        QString richText = text;
        // Rich text treats a line feed as plain white space, so it has to become a break tag.
        richText.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        Field &field = fields[id];
        field.text.setText(richText);
        field.textColor = textColor;
        field.backgroundColor = backgroundColor;
        field.offset = offset;
        layoutAnchor(fields, anchor, id, dirty);
    } else {
        fields.remove(id);
    }
    if (fields.isEmpty())
        d->fields.remove(anchor);
    viewport()->update(dirty);
}

void DisplayZoomView::setFieldText(const QString &text, int timeoutMs, int id, Anchor anchor, const QColor &textColor,
                                   const QColor &backgroundColor, const QPoint &offset)
{
    setFieldText(text, id, anchor, textColor, backgroundColor, offset);
    // Has to follow the call above, which cancels any time-out of this field.
    setFieldTimeout(anchor, id, timeoutMs);
}

void DisplayZoomView::setFieldOpacity(double opacity, int id, Anchor anchor)
{
    auto fields = d->fields.find(anchor);
    if (fields == d->fields.end())
        return;
    auto field = fields->find(id);
    // qFuzzyCompare is unreliable when one value is 0, so both are shifted by 1. A fully
    // transparent field set to 0 again thus counts as unchanged and causes no repaint.
    if (field == fields->end() || qFuzzyCompare(opacity + 1, field->opacity + 1))
        return;
    field->opacity = opacity;
    throttledRepaint(opacityRepaintClock, viewport(), field->rect);
}

// Keeps at most one single-shot timer per anchor and id. Calling it again with a positive time
// restarts the running timer from the beginning, so the times do not add up.
void DisplayZoomView::setFieldTimeout(Anchor anchor, int id, int timeoutMs)
{
    QMap<int, QTimer *> &timers = d->timers[anchor];
    QTimer *timer = timers.value(id);
    if (timeoutMs < 1) {
        if (timer) {
            timer->deleteLater();
            timers.remove(id);
        }
    } else if (timer) {
        timer->start(timeoutMs);
    } else {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        // All timers share one slot, which reads these two properties to find the field it has to
        // remove.
        timer->setProperty("ID", id);
        timer->setProperty("Side", int(anchor));
        connect(timer, &QTimer::timeout, this, &DisplayZoomView::onTimeout);
        timers.insert(id, timer);
        timer->start(timeoutMs);
    }
    if (timers.isEmpty())
        d->timers.remove(anchor);
}

void DisplayZoomView::stopFieldTimer(Anchor anchor, int id)
{
    auto timers = d->timers.find(anchor);
    if (timers == d->timers.end())
        return;
    // take() yields null for an id without a timer. Deletion is deferred because onTimeout calls
    // this while the timer is still emitting its signal.
    if (QTimer *timer = timers->take(id))
        timer->deleteLater();
    if (timers->isEmpty())
        d->timers.erase(timers);
}

void DisplayZoomView::onTimeout()
{
    // sender() is null unless a signal invoked the slot, so a direct call does nothing.
    auto *timer = qobject_cast<QTimer *>(sender());
    if (!timer)
        return;
    const int id = timer->property("ID").toInt();
    const auto anchor = Anchor(timer->property("Side").toInt());
    stopFieldTimer(anchor, id);
    auto fields = d->fields.find(anchor);
    if (fields == d->fields.end())
        return;
    QRect dirty;
    if (auto field = fields->constFind(id); field != fields->cend()) {
        dirty = field->rect;
        fields->erase(field);
    }
    // The id is gone by now, so the layout starts at the next higher one. If field 2 of 1, 2 and 3
    // expires, field 3 is placed behind field 1, and dirty covers its old and new place.
    layoutAnchor(*fields, anchor, id, dirty);
    if (fields->isEmpty())
        d->fields.erase(fields);
    viewport()->update(dirty);
}

void DisplayZoomView::setFieldFont(const QFont &font)
{
    d->font = font;
    QRect dirty;
    for (auto it = d->fields.begin(); it != d->fields.end(); ++it)
        layoutAnchor(*it, Anchor(it.key()), 0, dirty);
    viewport()->update(dirty);
}

void DisplayZoomView::clearField(int id, Anchor anchor)
{
    auto fields = d->fields.find(anchor);
    if (fields == d->fields.end() || !fields->contains(id))
        return;
    QRect dirty;
    layoutAnchor(*fields, anchor, id, dirty);
    fields->remove(id);
    if (fields->isEmpty())
        d->fields.erase(fields);
    viewport()->update(dirty);
}

void DisplayZoomView::clearFields(Anchor anchor)
{
    AnchorFields taken = d->fields.take(anchor);
    QRect dirty;
    // The fields have already left the view's map; the layout runs on the taken copy merely to
    // collect their rectangles for the repaint.
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        layoutAnchor(taken, anchor, it.key(), dirty);
    viewport()->update(dirty);
}

void DisplayZoomView::clearFields()
{
    QRect dirty;
    for (const AnchorFields &fields : std::as_const(d->fields)) {
        for (const Field &field : fields)
            dirty |= field.rect;
    }
    d->fields.clear();
    viewport()->update(dirty);
}

void DisplayZoomView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Field rectangles and the event position are both in viewport pixels, so no mapping is
    // needed. Where fields overlap, each one under the cursor is reported, and the press still
    // reaches ZoomView afterwards.
    for (auto fields = d->fields.cbegin(); fields != d->fields.cend(); ++fields) {
        for (auto field = fields->cbegin(); field != fields->cend(); ++field) {
            if (field->rect.contains(pos))
                Q_EMIT fieldClicked(Anchor(fields.key()), field.key(), event->button());
        }
    }
    ZoomView::mousePressEvent(event);
}

void DisplayZoomView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        for (auto fields = d->fields.cbegin(); fields != d->fields.cend(); ++fields) {
            for (auto field = fields->cbegin(); field != fields->cend(); ++field) {
                if (field->rect.contains(pos))
                    Q_EMIT fieldDoubleClicked(Anchor(fields.key()), field.key());
            }
        }
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void DisplayZoomView::resizeEvent(QResizeEvent *event)
{
    ZoomView::resizeEvent(event);
    QRect dirty;
    // Most anchors depend on the viewport's size, so layout starts at id 0. Where the first field
    // keeps its place, as at TopLeft, layoutAnchor stops after it.
    for (auto it = d->fields.begin(); it != d->fields.end(); ++it)
        layoutAnchor(*it, Anchor(it.key()), 0, dirty);
}

void DisplayZoomView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // Scrolling may shift the pixels already on screen, fields included. Each update covers the
    // field's fixed place and its shifted image: for dx = -5 the rectangle is widened by 5 pixels
    // to the left, for dy = 8 by 8 at the bottom.
    for (const AnchorFields &fields : std::as_const(d->fields)) {
        for (const Field &field : fields)
            viewport()->update(field.rect.adjusted(std::min(dx, 0), std::min(dy, 0), std::max(dx, 0), std::max(dy, 0)));
    }
}

void DisplayZoomView::drawForeground(QPainter *painter, const QRectF &rect)
{
    ZoomView::drawForeground(painter, rect);
    // Later anchors cover earlier ones where they overlap, so centre fields end up on top.
    static constexpr Anchor paintOrder[] = {TopLeft, TopRight, BottomLeft, BottomRight, Top,
                                            Bottom,  Left,     Right,      Center};
    painter->save();
    for (Anchor anchor : paintOrder) {
        auto fields = d->fields.constFind(anchor);
        if (fields != d->fields.cend())
            drawAnchor(painter, *fields);
    }
    painter->restore();
}

void DisplayZoomView::drawAnchor(QPainter *painter, const AnchorFields &fields) const
{
    // The painter arrives in scene coordinates; without the reset the fields would scroll, scale
    // and turn with the scene.
    painter->resetTransform();
    for (const Field &field : fields) {
        if (field.pixmap.isNull()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QBrush(field.backgroundColor, Qt::SolidPattern));
            painter->drawRoundedRect(field.rect, textMargin, textMargin);
            painter->setPen(field.textColor);
            painter->setFont(d->font);
            painter->drawStaticText(field.rect.topLeft() + QPoint(textMargin, textMargin), field.text);
        } else {
            painter->setOpacity(field.opacity);
            painter->drawPixmap(field.rect.topLeft(), field.pixmap);
            // Set back at once, because the text boxes that follow in this loop set no opacity of
            // their own.
            painter->setOpacity(1.0);
        }
    }
}
