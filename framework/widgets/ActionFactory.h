#pragma once

// One way to make the actions of menus, tool bars and context menus: the tool
// tip and status tip repeat the text without its "&" mnemonic markers, and
// the action is added to the widget that owns it.

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QWidget>

// An action with text, icon and shortcut (set also when empty), owned by
// parent and added to it (QWidget::addAction).
QAction *createAction(QWidget *parent, const QString &text, const QIcon &icon,
                      const QKeySequence &shortcut = QKeySequence());

// The same with triggered() connected to receiver's slot (automatic connection;
// the slot takes nothing or the checked flag, its result is ignored).
template<typename Receiver, typename Slot>
QAction *createAction(QWidget *parent, const QIcon &icon, const QString &text, const Receiver *receiver, Slot slot,
                      const QKeySequence &shortcut = QKeySequence())
{
    QAction *action = createAction(parent, text, icon, shortcut);
    QObject::connect(action, &QAction::triggered, receiver, slot);
    return action;
}

template<typename Receiver, typename Slot>
QAction *createAction(QWidget *parent, const QString &text, const Receiver *receiver, Slot slot,
                      const QKeySequence &shortcut = QKeySequence())
{
    return createAction(parent, QIcon(), text, receiver, slot, shortcut);
}
