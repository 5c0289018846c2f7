#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QStatusBar;
class QWidget;

// Gives a status-bar message the room it needs: the permanent read-outs
// (cursor position, pixel values, centres) would otherwise cut it off where
// they begin. While a message is shown that does not fit beside them, they
// step aside; they come back when it is cleared or the bar grows wide enough.
// GUI thread only.
class StatusMessageRoom : public QObject
{
    Q_OBJECT

public:
    // readOuts: permanent widgets of bar, which they must outlive.
    StatusMessageRoom(QStatusBar *bar, const QList<QWidget *> &readOuts);

    // The width a message needs from the bar's left edge, by the bar's font.
    static int widthNeeded(const QStatusBar &bar, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange();

    QStatusBar *m_bar;
    QList<QPointer<QWidget>> m_readOuts;
};
