#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>

// CIELab of demosaiced candidates, for the homogeneity test of AHD.
//
// The tables are built once during static initialisation and only read
// afterwards, so any thread may use them without locking.
struct CieLabTables
{
    // f(t) of CIELab at t = i / 65535: the cube root above 0.008856, the
    // linear segment 7.787 t + 16 / 116 below.
    std::array<float, 65536> cubeRoot;
    // sRGB (D65) to XYZ, each row divided by the white point's component.
    float matrix[3][3];
};

const CieLabTables &cieLabTables();

// An R, G, B triple of 16-bit values as CIELab scaled by 64 and truncated:
// L in 0..6400, a and b signed. Values below the 16-bit range (8-bit samples
// as they are) go through the same tables unscaled.
inline void scaledLab(const CieLabTables &tables, int r, int g, int b, qint16 lab[3])
{
    const float(&m)[3][3] = tables.matrix;
    float f[3];
    for (int i = 0; i < 3; ++i) {
        // The 0.5 joins after the first product, in single precision, as the
        // method defines it.
        const float value = float(r) * m[i][0] + 0.5f + float(g) * m[i][1] + float(b) * m[i][2];
        f[i] = tables.cubeRoot[size_t(std::clamp(int(value), 0, 65535))];
    }
    lab[0] = qint16((116.0f * f[1] - 16.0f) * 64.0f);
    lab[1] = qint16(500.0f * (f[0] - f[1]) * 64.0f);
    lab[2] = qint16(200.0f * (f[1] - f[2]) * 64.0f);
}
