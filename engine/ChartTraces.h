#pragma once

#include <QList>

#include <array>
#include <complex>
#include <limits>
#include <vector>

// Exploration version: figures only.
class ChartTraces
{
public:
    struct RingBins
    {
        double mean = 0;
        std::complex<double> lower, fundamental, upper, second, third;
    };
    struct ChannelFigures
    {
        double evenRatio = std::numeric_limits<double>::quiet_NaN();
        double brightShare = std::numeric_limits<double>::quiet_NaN();
        double squareness = std::numeric_limits<double>::quiet_NaN();
        double lift = std::numeric_limits<double>::quiet_NaN();
        double rawLift = std::numeric_limits<double>::quiet_NaN();
        double evenSlope = 0, meanSlope = 0, sharpMean = 0, span = 0;
        double thirdRatio = std::numeric_limits<double>::quiet_NaN();
        int sharpRings = 0, blurredRings = 0, evenRings = 0, thirdRings = 0;
        double offsetX = std::numeric_limits<double>::quiet_NaN();
        double offsetY = std::numeric_limits<double>::quiet_NaN();
        std::vector<RingBins> bins;
    };

    static ChartTraces read(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, double ringStep,
                            double cycles, const std::array<const QList<double> *, 3> &meanMax,
                            const std::array<const QList<double> *, 3> &meanMin);

    std::array<ChannelFigures, 3> channels;
};
