#pragma once

#include "modules/geoImage/Histogram.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>

class QPainter;

// Small operations on pictures of 8 bits per channel for previews, icons and
// overlays. 32-bit pixels are 0xAARRGGBB words (bytes B, G, R, A in memory).
// Pixel loops divide rows among OpenMP threads; the icon and pixmap functions
// need a QGuiApplication and belong to the GUI thread.

// Grey = (11 R + 16 G + 5 B) >> 5. toGrayscale gives a new Format_Grayscale8
// picture of a 32-bit one (RGB32, ARGB32, ARGB32 premultiplied); makeGrayscale
// turns every pixel of a 32-bit picture into the opaque grey. Other formats
// are refused with a warning (a null picture, or nothing changed).
QImage toGrayscale(const QImage &image);
void makeGrayscale(QImage &image);

// Byte histograms of 256 bins over -0.5..255.5: red, green and blue (in this
// order) of the 32-bit formats and of RGB888, one of Grayscale8; an empty list
// for other formats.
QList<Histogram> histograms(const QImage &image);

// In place on a 32-bit picture, on the colour bytes (alpha untouched unless a
// pixel is marked). With stretch, the colour bytes are stretched linearly from
// their smallest..largest value to 0..255; a picture that already spans
// 0..255, or whose colour bytes are all equal, is left unchanged (and not
// marked). With markClipped, a pixel whose first clipped colour byte (in
// memory order B, G, R) is 0 becomes opaque green 0xFF00FF00, one whose first
// is 255 opaque pink 0xFFFF1493; the others are stretched when asked.
// Other formats are refused with a warning.
void stretchContrast(QImage &image, bool stretch, bool markClipped);

// Row i exchanged with row height - 1 - i.
void flipVertically(QImage &image);
QImage rotated180(const QImage &image);

// Icons whose pixmaps (every mode, state and size of the source) are turned a
// quarter clockwise or counter-clockwise, or mirrored: orientation
// Qt::Horizontal left-right, Qt::Vertical top-bottom, anything else an icon
// without pixmaps.
QIcon rotatedIcon(const QIcon &icon);
QIcon rotatedIconCounterClockwise(const QIcon &icon);
QIcon mirroredIcon(const QIcon &icon, int orientation);

// The centred rectangle of fractions fx, fy of a w x h pixmap: left
// trunc(w (1 - fx) / 2), top trunc(h (1 - fy) / 2), width trunc(w fx), height
// trunc(h fy). setCentredMask masks the pixmap so that only it stays visible.
void setCentredMask(QPixmap &pixmap, double fraction);
void setCentredMask(QPixmap &pixmap, double fx, double fy);
// Erases, with the painter's background, everything of the pixmap's area
// outside the rectangle, and the rectangle's own border rows and columns.
void eraseOutside(QPainter &painter, const QPixmap &pixmap, const QRect &rect);
void eraseOutsideCentred(QPainter &painter, const QPixmap &pixmap, double fx, double fy);
