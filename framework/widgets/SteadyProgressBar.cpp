#include "framework/widgets/SteadyProgressBar.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace {
// Steps of one sweep from left to right and back, and their pace: motion
// enough to show the work goes on, at a fraction of the style's frame rate.
constexpr int SweepSteps = 40;
constexpr int StepMs = 100;
} // namespace

SteadyProgressBar::SteadyProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    m_ticker.setInterval(StepMs);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        m_busyStep = (m_busyStep + 1) % SweepSteps;
        update();
    });
}

void SteadyProgressBar::updateTicker()
{
    const bool run = isBusy() && isVisible();
    if (run && !m_ticker.isActive())
        m_ticker.start();
    else if (!run) {
        m_ticker.stop();
        m_busyStep = 0;
    }
}

void SteadyProgressBar::changeEvent(QEvent *event)
{
    QProgressBar::changeEvent(event);
    updateTicker();
}

void SteadyProgressBar::showEvent(QShowEvent *event)
{
    QProgressBar::showEvent(event);
    updateTicker();
}

void SteadyProgressBar::hideEvent(QHideEvent *event)
{
    QProgressBar::hideEvent(event);
    updateTicker();
}

void SteadyProgressBar::paintEvent(QPaintEvent *)
{
    // A change of range repaints, and has no signal of its own.
    updateTicker();
    QPainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // Without the style object the style starts no animation of its own.
    option.styleObject = nullptr;
    if (isBusy()) {
        paintBusy(painter, option);
        return;
    }
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}

void SteadyProgressBar::paintBusy(QPainter &painter, const QStyleOptionProgressBar &option)
{
    painter.drawPixmap(0, 0, groove(option));
    const QRect inner = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this).adjusted(1, 1, -1, -1);
    if (inner.width() < 4 || inner.height() < 1)
        return;
    const int blockWidth = std::max(inner.width() / 4, 2);
    const int half = SweepSteps / 2;
    const int phase = m_busyStep < half ? m_busyStep : SweepSteps - m_busyStep;
    const int x = inner.left() + (inner.width() - blockWidth) * phase / half;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(x, inner.top(), blockWidth, inner.height()), option.palette.color(QPalette::Highlight));
}

const QPixmap &SteadyProgressBar::groove(const QStyleOptionProgressBar &option)
{
    const qreal ratio = devicePixelRatioF();
    const GrooveKey key{size(), ratio, palette().cacheKey(), int(option.state)};
    if (m_groove.isNull() || key != m_grooveKey) {
        // The style's groove is antialiased too: drawn once, copied each step.
        m_groove = QPixmap(size() * ratio);
        m_groove.setDevicePixelRatio(ratio);
        m_groove.fill(Qt::transparent);
        QPainter painter(&m_groove);
        style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);
        m_grooveKey = key;
    }
    return m_groove;
}
