/*
 * Draws a bar and its label into a cached pixmap and copies that to the screen. The setters and a
 * resize drop the pixmap and ask for a repaint, and the next paint event draws it anew. Bar length
 * and label text both come from share(), so they follow the same limited value.
 */
#include "framework/widgets/SimpleBarWidget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int labelHeight = 12;

} // namespace

SimpleBarWidget::SimpleBarWidget(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{}

SimpleBarWidget::~SimpleBarWidget() = default;

QSize SimpleBarWidget::sizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(65535, 40) : QSize(40, 65535);
}

double SimpleBarWidget::share() const
{
    const double d = (m_value - m_min) / (m_max - m_min);
    // An empty range with the value on it gives 0 / 0, which the clamp would let through. Any
    // other finite value over an empty range gives an infinity, which the clamp turns into 0 or 1.
    if (std::isnan(d))
        return 0;
    return std::clamp(d, 0.0, 1.0);
}

int SimpleBarWidget::barLength(int extent) const
{
    // A share of 0.0625 has the fourth root 0.5, so an extent of 200 gives 100 pixels; fractions
    // are cut off.
    return int(extent * std::sqrt(std::sqrt(share())));
}

bool SimpleBarWidget::labelInsideBar() const
{
    // The limit is a share of about 6.25 %, whatever the height.
    return !(barLength(height()) < height() * 0.5);
}

QString SimpleBarWidget::labelText() const
{
    const double percent = share() * 100;
    QString number;
    // Examples: 0.0034 gives "0.34%", 0.034 gives "3.4%" and 0.057 gives "6%", though that last
    // label still stands above its bar.
    if (labelInsideBar() || share() >= 0.05)
        number = QString::number(std::round(percent));
    else if (share() < 0.005)
        number = QString::number(percent, 'f', 2);
    else
        number = QString::number(percent, 'f', 1);
    return QString("%1%").arg(number);
}

void SimpleBarWidget::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
    dropCache();
}

void SimpleBarWidget::setValue(double value)
{
    m_value = value;
    dropCache();
}

void SimpleBarWidget::setOrientation(Qt::Orientation orientation)
{
    m_orientation = orientation;
    dropCache();
}

void SimpleBarWidget::resizeEvent(QResizeEvent *)
{
    dropCache();
}

void SimpleBarWidget::setColor(QColor color)
{
    m_color = color;
    dropCache();
}

void SimpleBarWidget::dropCache()
{
    // A null pixmap is what makes paintEvent draw again.
    m_cache = QPixmap();
    update();
}

void SimpleBarWidget::paintEvent(QPaintEvent *)
{
    if (m_cache.isNull() && rect().isValid()) {
        const double ratio = devicePixelRatioF();
        // The pixmap is sized in device pixels; with its ratio set, the painter below still works
        // in widget coordinates.
        m_cache = QPixmap(int(std::round(width() * ratio)), int(std::round(height() * ratio)));
        m_cache.setDevicePixelRatio(ratio);
        const bool enabled = isEnabled();
        m_cache.fill(enabled ? QColor(Qt::white) : QColor(Qt::lightGray));

        QPainter painter(&m_cache);
        painter.setRenderHint(QPainter::Antialiasing, ratio > 1);
        painter.setPen(m_color);
        painter.setBrush(m_color);
        const int w = width();
        const int h = height();
        if (m_orientation == Qt::Horizontal) {
            painter.drawRect(0, 0, barLength(w), h);
        } else {
            const int length = barLength(h);
            painter.drawRect(0, h - length, w, h);
            const bool inside = labelInsideBar();
            const QRect label =
                inside ? QRect(0, h - length, w, labelHeight) : QRect(0, h - length - labelHeight, w, labelHeight);
            // Inside the bar the text takes the background's colour, to stand out against the
            // fill.
            if (inside)
                painter.setPen(enabled ? QColor(Qt::white) : QColor(Qt::lightGray));
            else
                painter.setPen(enabled ? QColor(Qt::black) : QColor(Qt::darkGray));
            painter.drawText(label, Qt::AlignHCenter | Qt::AlignBottom, labelText());
        }
    }
    QPainter(this).drawPixmap(0, 0, m_cache);
}
