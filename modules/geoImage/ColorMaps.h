#pragma once

#include <QRgb>

#include <vector>

// Colour tables of the NamedEnum::ColorMap values. Values outside the
// enumeration are taken as GrayScale. Tables are built on first use, kept for
// the whole run and handed out as copies, so the calls are safe from any thread
// and the caller may change what it gets.

// The 65536 entries of the map for 16-bit samples, entry i for the sample i:
// three components red, green, blue each (196608 values), but four (red,
// green, blue, alpha; 262144 values) for AlphaBlack and AlphaWhite.
std::vector<quint16> colorMap16(int map);

// The map as 0xAARRGGBB entries, entry 0 for the lowest value. Length: size
// for maps with stops and for Rainbow (so size 0 gives an empty table); 256
// for GrayScale, MinIsWhite, AlphaBlack, AlphaWhite and unlisted values; for
// PseudoRandom and the palettes 256 when size is 256, otherwise 1024. Every
// entry is opaque except those of AlphaBlack and AlphaWhite.
std::vector<QRgb> colorMapRgb(int map, int size);

// Components per entry of colorMap16(map): 4 for the alpha maps, else 3.
int colorMap16Components(int map);
