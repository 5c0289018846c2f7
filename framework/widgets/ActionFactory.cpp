/*
 * Builds a QAction, sets its shortcut, derives both tips from the menu text, and registers the
 * action with the parent widget when there is one.
 */
#include "framework/widgets/ActionFactory.h"

namespace {

// "&Open" → "Open", "Save && Exit" → "Save & Exit".
QString stripMnemonics(const QString &text)
{
    const QString placeholder = QStringLiteral("__%%__");
    QString stripped = text;
    // Doubled ampersands are parked first; otherwise the next step would delete both halves of
    // each pair.
    stripped.replace(QStringLiteral("&&"), placeholder);
    stripped.remove(QLatin1Char('&'));
    stripped.replace(placeholder, QStringLiteral("&"));
    return stripped;
}

} // namespace

QAction *createAction(QWidget *parent, const QString &text, const QIcon &icon, const QKeySequence &shortcut)
{
    auto *action = new QAction(icon, text, parent);
    action->setShortcut(shortcut);
    const QString tip = stripMnemonics(text);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    if (parent)
        parent->addAction(action);
    return action;
}
