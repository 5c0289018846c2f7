#include "app/SteadyPicture.h"

#include "app/MTFView.h"

#include <QResizeEvent>
#include <QStatusBar>

#include <utility>

SteadyPicture::SteadyPicture(QStatusBar &bar, MTFView &view)
    : QObject(&bar)
    , m_bar(&bar)
    , m_view(&view)
{
    bar.installEventFilter(this);
    view.installEventFilter(this);
}

bool SteadyPicture::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Resize)
        return false;
    const auto *resize = static_cast<QResizeEvent *>(event);
    // The window lays out its status bar before its central widget: the bar's
    // change comes first, then the view's, both before the view handles its
    // own (this filter runs before it).
    if (watched == m_bar) {
        if (resize->oldSize().isValid() && resize->oldSize().width() == resize->size().width())
            m_barGrowth += resize->size().height() - resize->oldSize().height();
        return false;
    }
    if (watched != m_view || !resize->oldSize().isValid())
        return false;
    const int growth = std::exchange(m_barGrowth, 0);
    const bool byBarAlone = resize->size().width() == resize->oldSize().width()
        && resize->oldSize().height() - resize->size().height() == growth;
    if (byBarAlone && growth != 0)
        setHidden(m_hidden + growth);
    else if (resize->size() != resize->oldSize())
        setHidden(0);
    return false;
}

void SteadyPicture::setHidden(int hidden)
{
    if (hidden == m_hidden || !m_view)
        return;
    m_hidden = hidden;
    // Laid out at once, over the view's new size: the viewport keeps its own
    // size, and the view handles no change of it.
    m_view->setHiddenBelow(hidden);
}
