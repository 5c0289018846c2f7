#include "framework/frame/RichTextDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace {

bool isRichText(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QVariant marked = index.data(RichTextDelegate::RichTextRole);
    if (marked.isValid() && !marked.toBool())
        return false;
    return Qt::mightBeRichText(option.text);
}

QString withoutTags(const QString &html)
{
    static const QRegularExpression link(QStringLiteral("<a href[^>]+>(.*)</a>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = html;
    text.replace(link, QStringLiteral("\\1"));
    text.replace(tag, QString());
    return text;
}

// The cell's HTML laid out without the document's own margin, so that it sits
// on the line where a plain text of the same font would.
void setUpDocument(QTextDocument &document, const QStyleOptionViewItem &option)
{
    document.setDocumentMargin(0);
    document.setDefaultFont(option.font);
    document.setHtml(option.text);
}

// Where the document's top left goes in the view: where the style puts a plain
// text (behind the icon, with its text margin), centred vertically in the row.
QPointF documentOrigin(const QTextDocument &document, const QStyleOptionViewItem &option)
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const qreal spare = option.rect.height() - document.size().height();
    return QPointF(textRect.left() + textMargin, option.rect.top() + qMax<qreal>(0, spare / 2));
}

} // namespace

RichTextDelegate::RichTextDelegate(QWidget *viewWidget)
    : QStyledItemDelegate(viewWidget)
    , view(viewWidget)
{
    view->setMouseTracking(true);
}

RichTextDelegate::~RichTextDelegate() = default;

void RichTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (!isRichText(opt, index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    QTextDocument document;
    setUpDocument(document, opt);
    const QPointF origin = documentOrigin(document, opt);

    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter);

    const QSize iconSize = opt.icon.actualSize(opt.rect.size());
    painter->translate(origin);
    const QRect clip(0, 0, opt.rect.width() + iconSize.width(), opt.rect.height());
    painter->setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette = QPalette();
    context.cursorPosition = -1;
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize RichTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant hint = index.data(Qt::SizeHintRole);
    if (hint.isValid())
        return hint.toSize();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (isRichText(opt, index))
        opt.text = withoutTags(opt.text);
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), opt.widget);
}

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

bool openLogLink(const QUrl &url)
{
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                     QStringLiteral("view")};
    if (!allowed.contains(url.scheme().toLower()))
        return false;
    return QDesktopServices::openUrl(url);
}
