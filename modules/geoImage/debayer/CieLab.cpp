#include "modules/geoImage/debayer/CieLab.h"

#include <cmath>

namespace {

CieLabTables buildCieLabTables()
{
    CieLabTables tables;
    for (int i = 0; i < 65536; ++i) {
        const double r = i / 65535.0;
        tables.cubeRoot[size_t(i)] = float(r > 0.008856 ? std::cbrt(r) : 7.787 * r + 16.0 / 116.0);
    }
    static constexpr double sRgbToXyz[3][3] = {
        {0.412453, 0.357580, 0.180423},
        {0.212671, 0.715160, 0.072169},
        {0.019334, 0.119193, 0.950227},
    };
    // The white point is held in single precision before it divides.
    static constexpr float white[3] = {0.950456f, 1.0f, 1.088754f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            tables.matrix[i][j] = float(sRgbToXyz[i][j] / double(white[i]));
    return tables;
}

// Filled before main, so that kernels never race to build it; the function
// below also serves callers from other static initialisers.
[[maybe_unused]] const CieLabTables &builtAtStart = cieLabTables();

} // namespace

const CieLabTables &cieLabTables()
{
    static const CieLabTables tables = buildCieLabTables();
    return tables;
}
