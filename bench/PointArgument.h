#pragma once

// A point given on a benchmark's command line as "x,y".

#include <QPointF>
#include <QString>
#include <QStringList>

#include <cmath>

// Reads "x,y" into point; false unless both are finite numbers.
inline bool parsePoint(const QString &text, QPointF &point)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 2)
        return false;
    bool okX = false;
    bool okY = false;
    point = QPointF(parts[0].toDouble(&okX), parts[1].toDouble(&okY));
    return okX && okY && std::isfinite(point.x()) && std::isfinite(point.y());
}
