#include "app/PlotPainting.h"

#include <QFontInfo>
#include <QHash>
#include <QImage>

namespace PlotPainting {

namespace {

qreal measuredDigitHeight(const QFont &font)
{
    const QString digits = QStringLiteral("0123456789");
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(digits) + 4, metrics.height() + 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(2, 1 + metrics.ascent()), digits);
    painter.end();
    qreal height = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const QRgb darkest =
            *std::min_element(line, line + image.width(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
        height += (255 - qGray(darkest)) / 255.0;
    }
    return height;
}

} // namespace

qreal digitHeight(const QFont &font)
{
    // Drawing the digits costs more than a paint may spend on it, and the
    // plots ask for the same few fonts on every paint.
    thread_local QHash<QString, qreal> known;
    const QString key = font.key();
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    const qreal height = measuredDigitHeight(font);
    known.insert(key, height);
    return height;
}

int minimumPointSize(const QWidget &widget, QFont font)
{
    const int systemSize = std::max(1, int(std::lround(QFontInfo(widget.font()).pointSizeF())));
    const qreal wanted = digitHeight(widget.font());
    // A font without measurable digits keeps the system's size.
    for (int size = systemSize; size <= 2 * systemSize; ++size) {
        font.setPointSize(size);
        if (digitHeight(font) >= wanted)
            return size;
    }
    return systemSize;
}

} // namespace PlotPainting
