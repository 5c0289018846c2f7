#include "framework/widgets/ZoomPixmapItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace {

// Halves a picture by averaging each 2 x 2 block (premultiplied colours, so
// transparent pixels do not darken their neighbours) into half, which is
// reallocated only when its size or format does not fit. Painting runs on
// the GUI thread and splits the rows over the GUI thread's own OpenMP team:
// a pool the work shares (OpenCV's) runs below the GUI thread's priority
// (WorkPriority.h), and the painting would wait for it.
void halveInto(const QImage &source, QImage &half)
{
    const QImage image =
        source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_RGB32
        ? source
        : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize size(std::max(1, image.width() / 2), std::max(1, image.height() / 2));
    if (half.size() != size || half.format() != image.format())
        half = QImage(size, image.format());
    const int rows = std::min(half.height(), image.height() / 2);
    const int columns = std::min(half.width(), image.width() / 2);
    // Small pictures are not worth the team's start.
    const bool parallel = qint64(rows) * columns >= 1 << 18;
#pragma omp parallel for schedule(static) if (parallel)
    for (int y = 0; y < rows; ++y) {
        const auto *top = reinterpret_cast<const quint32 *>(image.constScanLine(2 * y));
        const auto *bottom = reinterpret_cast<const quint32 *>(image.constScanLine(2 * y + 1));
        auto *to = reinterpret_cast<quint32 *>(half.scanLine(y));
        // Two of a pixel's four bytes at a time, each in 16 bits, where the
        // sum of four and the rounding half fit.
        constexpr quint32 Bytes = 0x00ff00ff;
        constexpr quint32 Half = 0x00020002;
        for (int x = 0; x < columns; ++x) {
            const quint32 a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            const quint32 even = (a & Bytes) + (b & Bytes) + (c & Bytes) + (d & Bytes) + Half;
            const quint32 odd =
                ((a >> 8) & Bytes) + ((b >> 8) & Bytes) + ((c >> 8) & Bytes) + ((d >> 8) & Bytes) + Half;
            to[x] = ((even >> 2) & Bytes) | (((odd >> 2) & Bytes) << 8);
        }
    }
}

} // namespace

ZoomPixmapItem::ZoomPixmapItem(QGraphicsItem *parent)
    : QGraphicsPixmapItem(parent)
{
    setFlag(ItemUsesExtendedStyleOption);
}

ZoomPixmapItem::ZoomPixmapItem(const QPixmap &pixmap, QGraphicsItem *parent)
    : QGraphicsPixmapItem(pixmap, parent)
{
    setFlag(ItemUsesExtendedStyleOption);
}

const QImage &ZoomPixmapItem::halved(int level)
{
    const QPixmap &source = pixmap();
    if (source.cacheKey() != m_sourceKey) {
        m_validLevels = 0;
        m_sourceKey = source.cacheKey();
    }
    if (m_levels.size() < level)
        m_levels.resize(level);
    for (; m_validLevels < level; ++m_validLevels)
        halveInto(m_validLevels == 0 ? source.toImage() : m_levels.at(m_validLevels - 1), m_levels[m_validLevels]);
    return m_levels.at(level - 1);
}

void ZoomPixmapItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const QPixmap &source = pixmap();
    const double detail = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    if (source.isNull() || detail >= 1) {
        QGraphicsPixmapItem::paint(painter, option, widget);
        return;
    }
    // The level whose own scale on the screen lies in (0.5, 1]: bilinear
    // filtering of it misses no picture detail the screen could show.
    int level = int(std::floor(std::log2(1 / detail)));
    while (level > 0 && ((source.width() >> level) < 1 || (source.height() >> level) < 1))
        --level;
    if (level == 0) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(offset(), source);
        return;
    }
    const QImage &picture = halved(level);
    // Halving drops an odd last row or column; stretch the copy over the whole
    // picture so that its edges stay where the item's are.
    const QRectF target(offset(), QSizeF(source.size()));
    const double fx = picture.width() / target.width();
    const double fy = picture.height() / target.height();
    QRectF exposed = target;
    if (option)
        exposed &= option->exposedRect;
    if (exposed.isEmpty())
        return;
    const QRectF from((exposed.left() - target.left()) * fx, (exposed.top() - target.top()) * fy, exposed.width() * fx,
                      exposed.height() * fy);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(exposed, picture, from);
}
