#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSharedDataPointer>
#include <QSize>

#include <array>
#include <functional>

class RadiometricCorrectionMapData;

// Per-pixel radiometric correction of 16-bit samples: a dark offset is
// subtracted and the rest multiplied by the pixel's gain. Gains are kept as
// floats (mode 0) or as unsigned fixed-point numbers with 13 fractional bits
// (mode 1: 8192 is 1.0, the largest gain 65535 / 8192). The dark offset is
// none, one value for every pixel, or one per pixel of the map.
//
// A value type: copies share one body until one of them changes. A map that
// nobody changes may be applied from any number of threads at once; apply and
// applyRegion divide their pixels among OpenMP threads.
class RadiometricCorrectionMap
{
public:
    enum Mode {
        FloatGains = 0,
        FixedPointGains = 1,
    };

    explicit RadiometricCorrectionMap(int mode = FloatGains);
    RadiometricCorrectionMap(const RadiometricCorrectionMap &other);
    RadiometricCorrectionMap &operator=(const RadiometricCorrectionMap &other);
    ~RadiometricCorrectionMap();

    int mode() const;
    // Takes effect for the next builder; the lists are not converted.
    void setMode(int mode);
    QSize size() const;
    bool isValid() const { return !size().isEmpty(); }
    // Empties the lists and the size; keeps the mode.
    void clear();

    QList<float> gains() const;
    QList<quint16> fixedGains() const;
    QList<quint16> dark() const;

    // Builders. Each sets the size and one gain per pixel (row-major) in the
    // list of the current mode. A single dark value of 0 means no offset; a
    // dark frame becomes the per-pixel offset. Per-pixel inputs need
    // width x height entries. An empty size, a short input or a mode other
    // than 0 and 1 changes nothing (the last two with a warning).
    //
    // Gain level / max(flat, 1); fixed point in integer arithmetic,
    // min(65535, level * 8192 / max(flat, 1)).
    void setFlatField(quint16 dark, const QList<quint16> &flat, QSize size, quint16 level);
    void setFlatField(const QList<quint16> &flat, QSize size, quint16 level);
    // Gain 1 / inverse; fixed point clamp(round(8192 / inverse), 0, 65535).
    void setInverseGains(quint16 dark, const QList<double> &inverseGains, QSize size);
    void setInverseGains(const QList<double> &inverseGains, QSize size);
    // The same with the inverse gain of each pixel computed by a function of
    // (row, column), called from several threads at once.
    void setInverseGains(quint16 dark, QSize size, const std::function<double(int row, int column)> &inverseGain);
    // One inverse gain per Bayer position p = 2 * (row % 2) + (column % 2).
    void setBayerInverseGains(quint16 dark, const std::array<double, 4> &inverseGains, QSize size);
    void setDarkFrameFlatField(const QList<quint16> &dark, const QList<quint16> &flat, QSize size, quint16 level);
    void setDarkFrameInverseGains(const QList<quint16> &dark, const QList<double> &inverseGains, QSize size);
    // Gain level / (weights / scale + 1) / max(flat, 1): the weights are
    // fractions of scale by which a pixel's gain is lowered. Fixed point
    // min(65535, scale * level * 8192 / ((scale + weights) * max(flat, 1))) in
    // 64-bit integers. A scale below 1 is refused with a warning.
    void setDarkFrameFlatFieldWeighted(const QList<quint16> &dark, const QList<quint16> &flat,
                                       const QList<quint16> &weights, QSize size, int scale, quint16 level);
    // Devignetting of one Bayer position p (0..3 as above; 4 for every pixel):
    // inverse gain V / factor of the radial model (RadialVignetting.h) for the
    // pixels of that position, 1 for the others.
    void setBayerPositionDevignetting(quint16 dark, double a, double b, double c, QPointF centreNormalized, QSize size,
                                      double factor, int position);

    // Corrects size.width x size.height samples in place. Float gains:
    // clamp(round((v - dark) * gain), 0, 65535) in single precision. Fixed
    // point: ((v -sat dark) * gain) >> 16 << 3, a multiple of 8, saturating at
    // 65535. False, and nothing changed, when the size differs from the map's
    // or the map's lists do not fit it.
    bool apply(quint16 *samples, QSize size) const;
    // Corrects region.width x region.height samples (row-major) with the map
    // entries of the region: sample k uses column region.x + k % width, row
    // region.y + k / width, for gains and a per-pixel dark offset alike. False
    // when the region is empty or not inside the map.
    bool applyRegion(quint16 *samples, const QRect &region) const;

private:
    // Sets the size and one gain per pixel by the rule of the mode.
    template<typename FloatRule, typename FixedRule>
    void build(QSize size, FloatRule floatRule, FixedRule fixedRule);

    QSharedDataPointer<RadiometricCorrectionMapData> d;
};
