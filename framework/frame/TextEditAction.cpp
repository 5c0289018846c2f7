/*
 * Builds the label and line edit that a menu shows for this action, and turns typing and Return in
 * the edit into signals. m_currentText carries the text from one created widget to the next. The
 * action filters the edit's events to catch Return and focus.
 */
#include "framework/frame/TextEditAction.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

TextEditAction::TextEditAction(const QString &label, const QString &text, QObject *parent)
    : QWidgetAction(parent)
    , m_currentText(text)
{
    setText(label);
}

TextEditAction::~TextEditAction() = default;

QWidget *TextEditAction::createWidget(QWidget *parent)
{
    auto *container = new QWidget(parent);
    auto *label = new QLabel(QAction::text(), container);
    auto *edit = new QLineEdit(container);
    edit->setPlaceholderText(QStringLiteral("<filter>"));
    // Set before textChanged is connected, so filling in the stored text reports nothing.
    edit->setText(m_currentText);
    edit->setClearButtonEnabled(true);
    edit->installEventFilter(this);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(edit);
    connect(edit, &QLineEdit::textChanged, this, &TextEditAction::onTextChanged);
    return container;
}

void TextEditAction::onTextChanged(const QString &text)
{
    if (text == m_currentText)
        return;
    m_currentText = text;
    Q_EMIT filterChanged(m_currentText);
}

bool TextEditAction::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
        Q_EMIT enterPressed();
        return true;
    }
    // Selecting waits for the event loop, since the mouse press that gave the focus would
    // otherwise clear the selection.
    if (event->type() == QEvent::FocusIn) {
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    return QWidgetAction::eventFilter(watched, event);
}
