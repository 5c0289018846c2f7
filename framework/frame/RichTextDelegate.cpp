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
    document.setDefaultFont(option.font);
    document.setHtml(opt.text);

    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter);

    const QSize iconSize = opt.icon.actualSize(opt.rect.size());
    painter->translate(opt.rect.left() + iconSize.width(), opt.rect.top() + 2);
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
        document.setHtml(opt.text);
        const QSize iconSize = opt.icon.actualSize(opt.rect.size());
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPointF position = mouse->position() - QPointF(opt.rect.left() + iconSize.width(), opt.rect.top());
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
