#include "app/ResultText.h"

#include "engine/SiemensStarData.h"

#include <algorithm>

namespace ResultText {

namespace {

// The channel's MTF holds values: a channel the measurement could not
// normalise holds the -1 marker at every ring, or no ring at all, and before
// the first measurement every value of the record is a default.
bool hasMtf(const SiemensStarData &data, int channel)
{
    const QList<double> &mtf = data.mtf[channel];
    return std::any_of(mtf.cbegin(), mtf.cend(), [](double value) { return value != -1.0; });
}

} // namespace

QString notReached()
{
    return QStringLiteral("not reached");
}

QString notMeasured()
{
    return QStringLiteral("not measured");
}

QString number(double value, const QString &missing)
{
    return SiemensStarData::isMeasured(value) ? QString::number(value, 'f', Decimals) : missing;
}

QString mtf10(const SiemensStarData &data, int channel)
{
    if (!hasMtf(data, channel))
        return notMeasured();
    return number(data.mtf10[channel], notReached());
}

QString mtf10Poly(const SiemensStarData &data, int channel)
{
    if (!hasMtf(data, channel) || data.polyMTF[channel].empty())
        return notMeasured();
    return number(data.mtf10Poly[channel], notReached());
}

QString mtf10Gauss(const SiemensStarData &data, int channel)
{
    // A Gaussian of amplitude 1 always falls to a tenth: without a value
    // there is no fit.
    if (!hasMtf(data, channel))
        return notMeasured();
    return number(data.mtf10GaussOf(channel), notMeasured());
}

} // namespace ResultText
