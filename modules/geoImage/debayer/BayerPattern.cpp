/*
 * Turns a Bayer layout code into the packed word bayerColor decodes; 0 matches no layout, so it
 * can signal refusal.
 */
#include "modules/geoImage/debayer/BayerPattern.h"

#include <QDebug>

quint32 bayerFilters(int pattern)
{
    switch (pattern) {
    case 0:
        return 0x94949494u;
    case 1:
        return 0x61616161u;
    case 2:
        return 0x49494949u;
    case 3:
        return 0x16161616u;
    default:
        qWarning("Unsupported bayer pattern");
        return 0;
    }
}
