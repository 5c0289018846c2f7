#include "app/StatusMessageRoom.h"

#include <QEvent>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>

namespace {

// QStatusBar draws its message from 6 pixels in and keeps 2 pixels off the
// first permanent widget.
constexpr int MessageLeft = 6;
constexpr int MessageGap = 2;
// Room a permanent widget takes beyond its own width (the layout's spacing,
// the item frame the style draws), rounded up: a read-out steps aside a few
// pixels early rather than cover the message's last letters.
constexpr int ReadOutSlack = 10;
// The bar's own margins beside the size grip.
constexpr int BarSlack = 16;

} // namespace

StatusMessageRoom::StatusMessageRoom(QStatusBar *bar, const QList<QWidget *> &readOuts)
    : QObject(bar)
    , m_bar(bar)
{
    for (QWidget *readOut : readOuts)
        m_readOuts.append(readOut);
    connect(bar, &QStatusBar::messageChanged, this, &StatusMessageRoom::arrange);
    bar->installEventFilter(this);
}

int StatusMessageRoom::widthNeeded(const QStatusBar &bar, const QString &message)
{
    return MessageLeft + bar.fontMetrics().horizontalAdvance(message) + MessageGap;
}

bool StatusMessageRoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar && event->type() == QEvent::Resize)
        arrange();
    return QObject::eventFilter(watched, event);
}

void StatusMessageRoom::arrange()
{
    const QString message = m_bar->currentMessage();
    bool fits = true;
    if (!message.isEmpty()) {
        // What the read-outs take when shown, with the size grip's corner on
        // the right.
        int readOutWidth = m_bar->style()->pixelMetric(QStyle::PM_SizeGripSize) + BarSlack;
        for (const QPointer<QWidget> &readOut : m_readOuts) {
            if (readOut)
                readOutWidth += std::max(readOut->minimumWidth(), readOut->sizeHint().width()) + ReadOutSlack;
        }
        fits = widthNeeded(*m_bar, message) + readOutWidth <= m_bar->width();
    }
    for (const QPointer<QWidget> &readOut : m_readOuts) {
        if (readOut)
            readOut->setVisible(fits);
    }
}
