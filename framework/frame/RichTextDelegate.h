#pragma once

#include <QStyledItemDelegate>

class QUrl;

// Draws the cells of a column as HTML when they hold rich text, measures them
// by their text without tags, shows a pointing hand over links and opens a
// link when it is clicked (only the schemes openLogLink allows).
//
// A cell is rich text when Qt::mightBeRichText() says so of its display text
// and, where the model answers RichTextRole, that role is true: a model can so
// keep texts from outside (file names, messages) from being read as markup.
// GUI thread only.
class RichTextDelegate : public QStyledItemDelegate
{
public:
    // Role a model may answer with a bool: whether the display text is HTML.
    static constexpr int RichTextRole = Qt::UserRole + 0x52;

    // view is the widget whose cursor follows the links; it must not be null.
    explicit RichTextDelegate(QWidget *view);
    ~RichTextDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Always false, so that the view's own handling goes on.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QWidget *view;
};

// Opens a link shown in the log: http, https, mailto and the program's "view"
// scheme only, so that no text in the log can start a program. False when the
// link was refused.
bool openLogLink(const QUrl &url);
