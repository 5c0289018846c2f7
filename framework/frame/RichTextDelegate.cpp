/*
 * Paints, measures and handles mouse events for item view cells whose text is HTML, and leaves
 * cells with plain text to the base class. Painting, measuring and hit testing each build a fresh
 * QTextDocument through setUpDocument, and painting and hit testing both place it with
 * documentOrigin, so a click lands on the link that was drawn there. Each of them must first run
 * initStyleOption on a copy of the option, because the helpers read the cell's text, font and
 * features from it. A link found under the mouse goes to openLogLink, which checks its scheme
 * before passing it on.
 */
#include "framework/frame/RichTextDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <QUrl>
#include <QtMath>

namespace {

// The role can only veto: false forces plain text, while true or no answer still leaves the
// decision to the look of the text.
bool isRichText(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QVariant marked = index.data(RichTextDelegate::RichTextRole);
    if (marked.isValid() && !marked.toBool())
        return false;
    return Qt::mightBeRichText(option.text);
}

// The text as the reader sees it, for measuring only. "Help -> <b>F1</b>" becomes "Help -> F1":
// the arrow stays, since no "<" comes before it. The link pattern is greedy and may span several
// links, but the tag pattern then strips whatever tags were left inside.
QString withoutTags(const QString &html)
{
    static const QRegularExpression link(QStringLiteral("<a href[^>]+>(.*)</a>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = html;
    text.replace(link, QStringLiteral("\\1"));
    text.replace(tag, QString());
    return text;
}

// The margin a style leaves on each side of an item's text; setUpDocument takes it off twice,
// documentOrigin adds it once on the left.
int textMargin(const QStyleOptionViewItem &option)
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

// The cell's HTML laid out without the document's own margin, so that it sits
// on the line where a plain text of the same font would; in a view that wraps
// text, wrapped where a plain text would be.
void setUpDocument(QTextDocument &document, const QStyleOptionViewItem &option)
{
    document.setDocumentMargin(0);
    document.setDefaultFont(option.font);
    document.setHtml(option.text);
    if (option.features & QStyleOptionViewItem::WrapText) {
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
        // The lower bound matters: a negative text width would tell the document not to wrap. A
        // text rectangle of 100 with a margin of 3 wraps at 94.
        document.setTextWidth(qMax(1, textRect.width() - 2 * textMargin(option)));
    }
}

// Where the document's top left goes in the view: where the style puts a plain
// text (behind the icon, with its text margin), centred vertically in the row.
QPointF documentOrigin(const QTextDocument &document, const QStyleOptionViewItem &option)
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    const qreal spare = option.rect.height() - document.size().height();
    // A document of height 20 in a row of 30 starts 5 below the row's top; one of height 40 starts
    // at the top, not above it.
    return QPointF(textRect.left() + textMargin(option), option.rect.top() + qMax<qreal>(0, spare / 2));
}

// The width a cell's text wraps at where its view wraps text: the views ask
// a row's height without the cell's width, which its column then gives.
int wrapWidth(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (option.rect.width() > 0)
        return option.rect.width();
    if (const auto *tree = qobject_cast<const QTreeView *>(option.widget))
        return tree->columnWidth(index.column());
    if (const auto *table = qobject_cast<const QTableView *>(option.widget))
        return table->columnWidth(index.column());
    // Unknown width: sizeHint then measures the text without wrapping.
    return -1;
}

} // namespace

RichTextDelegate::RichTextDelegate(QWidget *viewWidget)
    : QStyledItemDelegate(viewWidget)
    , view(viewWidget)
{
    // Without tracking, move events come only while a button is held, and the cursor could not
    // change on hover.
    view->setMouseTracking(true);
}

RichTextDelegate::~RichTextDelegate() = default;

// Rich cells are drawn in two passes: the style draws the cell without its text, then the document
// goes on top.
void RichTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (!isRichText(opt, index)) {
        // The base class fills in the option by itself, so it gets the untouched one.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    QTextDocument document;
    setUpDocument(document, opt);
    // Must come before the text is cleared, as the style's text rectangle can depend on the text.
    const QPointF origin = documentOrigin(document, opt);

    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter);

    const QSize iconSize = opt.icon.actualSize(opt.rect.size());
    // From here on coordinates are relative to the document's top left, the clip's too; restore()
    // undoes both for the next cell.
    painter->translate(origin);
    const QRect clip(0, 0, opt.rect.width() + iconSize.width(), opt.rect.height());
    painter->setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette = QPalette();
    // Draws no text cursor.
    context.cursorPosition = -1;
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

// A size from the model wins. Otherwise the style measures the text without its tags, so that
// markup does not widen the cell.
QSize RichTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant hint = index.data(Qt::SizeHintRole);
    if (hint.isValid())
        return hint.toSize();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    bool wraps = false;
    if (opt.features & QStyleOptionViewItem::WrapText) {
        // The style wraps a text inside a valid rectangle of the cell's width.
        const int width = wrapWidth(opt, index);
        wraps = width > 0;
        if (wraps)
            opt.rect = QRect(0, 0, width, qMax(1, opt.rect.height()));
    }
    const bool rich = isRichText(opt, index);
    // A copy, because the document below still needs the HTML in opt.
    QStyleOptionViewItem measured = opt;
    if (rich)
        measured.text = withoutTags(opt.text);
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &measured, QSize(), opt.widget);
    if (rich && wraps) {
        // Its marked words may take more lines than the plain text.
        QTextDocument document;
        setUpDocument(document, opt);
        // The taller one counts: with 30 from the style and 45.2 from the document, the row gets
        // 46.
        size.setHeight(qMax(size.height(), qCeil(document.size().height())));
    }
    return size;
}

// Looks up the link under the mouse in a document laid out as paint() does it, sets the cursor to
// match and opens the link on release, not on press.
bool RichTextDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    Q_UNUSED(model);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (!isRichText(opt, index))
        return false;
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease) {
        QTextDocument document;
        setUpDocument(document, opt);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The layout wants the position relative to the document, not to the view.
        const QPointF position = mouse->position() - documentOrigin(document, opt);
        const QString anchor = document.documentLayout()->anchorAt(position);
        if (!anchor.isEmpty()) {
            view->setCursor(Qt::PointingHandCursor);
            if (event->type() == QEvent::MouseButtonRelease)
                openLogLink(QUrl(anchor, QUrl::TolerantMode));
        } else {
            view->unsetCursor();
        }
    } else if (event->type() == QEvent::Leave) {
        view->unsetCursor();
    }
    return false;
}

// A link without a scheme is refused too, since an empty scheme is not in the list. False can also
// mean that the link was allowed but could not be opened.
bool openLogLink(const QUrl &url)
{
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                     QStringLiteral("view")};
    if (!allowed.contains(url.scheme().toLower()))
        return false;
    return QDesktopServices::openUrl(url);
}
