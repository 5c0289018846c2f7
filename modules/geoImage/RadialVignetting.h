#pragma once

#include <QPointF>
#include <QSize>

#include <algorithm>
#include <cmath>

// The radial brightness fall-off V of a camera frame of a given size, as the
// radiometric corrections model it: V = ((r2 * a + 1) + r4 * b) + r6 * c over
// the squared normalised distance r2 from the centre. The centre is given
// normalised, (0, 0) at the middle and +-1 at the edges; distances are divided
// by half the diagonal of a square with the longer side. Distances are taken
// in single precision, the polynomial in double.
struct RadialVignetting
{
    double a = 0;
    double b = 0;
    double c = 0;
    float centreX = 0;
    float centreY = 0;
    float radius = 0;

    RadialVignetting(double a, double b, double c, QPointF centreNormalized, QSize size)
        : a(a)
        , b(b)
        , c(c)
    {
        const int halfWidth = size.width() / 2;
        const int halfHeight = size.height() / 2;
        centreX = float(halfWidth * centreNormalized.x() + halfWidth);
        centreY = float(halfHeight * centreNormalized.y() + halfHeight);
        const float halfSide = float(std::max(size.width(), size.height()) / 2);
        radius = std::sqrt(2.0f * halfSide * halfSide);
    }

    // A 1 x 1 frame has no radius to normalise by.
    bool isUsable() const { return radius > 0; }

    double value(int row, int column) const
    {
        const float dy = float(row) - centreY;
        const float dx = float(column) - centreX;
        const float rho = std::sqrt(dy * dy + dx * dx) / radius;
        const double r2 = double(rho * rho);
        const double r4 = r2 * r2;
        return ((r2 * a + 1) + r4 * b) + r4 * r2 * c;
    }
};
