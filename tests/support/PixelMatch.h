#pragma once

// Pixel checks of drawing tests: colour classes, counts and the saved picture
// of a widget (kept in the test's build folder to look at).

#include <QDir>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdlib>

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

// Pixels of a's area that differ from background and have no pixel of about
// their colour (each channel within 24) within one pixel in b: what a reader
// of a would miss in b.
inline int missingPixels(const QImage &a, const QImage &b, QRgb background, QRect area = QRect())
{
    if (area.isNull())
        area = a.rect();
    const auto alike = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= 24 && std::abs(qGreen(p) - qGreen(q)) <= 24
            && std::abs(qBlue(p) - qBlue(q)) <= 24;
    };
    int missing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            if (p == background)
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = b.rect().contains(x + dx, y + dy) && alike(p, b.pixel(x + dx, y + dy));
            missing += !found;
        }
    }
    return missing;
}

// Pixels of the area (the whole image by default) that differ between a and b.
inline int differingPixels(const QImage &a, const QImage &b, QRect area = QRect())
{
    if (area.isNull())
        area = a.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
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
