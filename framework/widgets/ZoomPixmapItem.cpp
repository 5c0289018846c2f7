#include "framework/widgets/ZoomPixmapItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Halves a picture by averaging each 2 x 2 block (premultiplied colours, so
// transparent pixels do not darken their neighbours) into half, which is
// reallocated only when its size or format does not fit.
void halveInto(const QImage &source, QImage &half)
{
    const QImage image =
        source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_RGB32
        ? source
        : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize size(std::max(1, image.width() / 2), std::max(1, image.height() / 2));
    if (half.size() != size || half.format() != image.format())
        half = QImage(size, image.format());
    const cv::Mat from(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
                       size_t(image.bytesPerLine()));
    cv::Mat to(half.height(), half.width(), CV_8UC4, half.bits(), size_t(half.bytesPerLine()));
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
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
