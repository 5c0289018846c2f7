#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSharedDataPointer>
#include <QSize>

#include <functional>

class RadiometricCorrectionMap8Data;

// Per-pixel radiometric correction of 8-bit pictures: one dark offset in 8-bit
// units for every pixel and one float gain per pixel (row-major).
//
// A value type: copies share one body until one of them changes. A map that
// nobody changes may be applied from any number of threads at once; apply and
// applyRegion divide the rows among OpenMP threads.
class RadiometricCorrectionMap8
{
public:
    RadiometricCorrectionMap8();
    RadiometricCorrectionMap8(const RadiometricCorrectionMap8 &other);
    RadiometricCorrectionMap8 &operator=(const RadiometricCorrectionMap8 &other);
    ~RadiometricCorrectionMap8();

    QList<float> gains() const;
    uchar offset() const;
    QSize size() const;
    bool isValid() const { return !size().isEmpty(); }
    // Empties the gains, sets the offset to 0 and the size to empty.
    void clear();

    // Sets the size, the offset and the gain of every pixel by a function of
    // (row, column), called from several threads at once. An empty size
    // changes nothing.
    void setGains(uchar offset, QSize size, const std::function<float(int row, int column)> &gain);

    // Corrects the picture in place; false, and nothing changed, when its size
    // differs from the map's. The 32-bit formats (RGB32, ARGB32 and ARGB32
    // premultiplied) get clamp(round((v - offset) * gain * f), 0, 255) on red,
    // green and blue with f = factorR, factorG, factorB (alpha untouched);
    // Grayscale8 gets clamp(round((v - offset) * gain), 0, 255); other formats
    // are left unchanged.
    bool apply(QImage &image, double factorR, double factorG, double factorB) const;
    // The same for a picture of the region's size with the map entries of the
    // region: pixel (x, y) uses entry (region.x + x, region.y + y). Nothing
    // happens when the sizes differ or the region is not inside the map.
    void applyRegion(QImage &image, const QRect &region, double factorR, double factorG, double factorB) const;

private:
    QSharedDataPointer<RadiometricCorrectionMap8Data> d;
};
