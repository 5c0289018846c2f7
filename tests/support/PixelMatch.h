#pragma once

// Pixel checks of drawing tests: colour classes, counts and the saved picture
// of a widget (kept in the test's build folder to look at).

#include <QDir>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace KalvorTest {

inline bool isRed(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) < 110 && qBlue(p) < 110;
}

inline bool isGreen(QRgb p)
{
    return qRed(p) < 60 && qGreen(p) > 200 && qBlue(p) < 60;
}

inline bool isCyan(QRgb p)
{
    return qRed(p) < 60 && qGreen(p) > 200 && qBlue(p) > 200;
}

inline bool isMagenta(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 110 && qBlue(p) > 200;
}

// Pixels of the area (the whole image by default) that match.
template<typename Match>
int countPixels(const QImage &image, Match match, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += match(image.pixel(x, y));
    return count;
}

// The widget as drawn, saved as NAME.png in the working folder.
inline QImage savedPicture(QWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::current().filePath(name + ".png"));
    return image;
}

} // namespace KalvorTest
