#pragma once

// The state of a HistogramWidget, shared by its two source files.

#include "framework/widgets/HistogramWidget.h"

#include <QPixmap>
#include <QPointer>

#include <cmath>

struct HistogramWidget::Private
{
    // Takes the stored gamma (loading the setting on first use).
    Private();
    // Writes the gamma back when it differs from the stored one.
    ~Private();
    Q_DISABLE_COPY_MOVE(Private)

    QPixmap cache; // null: render again at the next paint
    QList<Histogram> histograms;
    HistogramSettings settings;
    bool tracking = false;
    bool interactive = true;
    bool autoAdjust = false;
    bool gammaEnabled = true;
    bool popupEnabled = false;
    bool autoAdjustEnabled = false;
    Handle dragHandle = Handle::None;
    QPointer<HistogramWidget> popup;
    std::vector<QRgb> colorMap;
    bool interacting = false;
    double lowerPercentile = 0.5;
    double upperPercentile = 99.5;
    int currentChannel = 0;
};

namespace HistogramGamma {

// Whether a gamma may be used and stored: finite and positive.
inline bool isValid(double gamma)
{
    return gamma > 0 && std::isfinite(gamma);
}

} // namespace HistogramGamma
