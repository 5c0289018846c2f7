#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

class QPixmap;

// Small stateless helpers of the main window that no command uses; kept as
// library facilities. MainWindow exposes them as its own operations.
namespace MainWindowUtilities {

// The indices (i - 1, i) of the first neighbours with values[i - 1] < x <
// values[i] in an ascending list, and a flag: 1 when x lies closer than 1250 to
// both, -1 otherwise. (-1, -1, -1) when no pair encloses x strictly.
QList<int> findEnclosingIndices(const QList<double> &values, double x);

// Index of the first row whose first cell equals key (case-sensitive), else
// -1. Rows without cells never match.
int findRowByFirstCell(const QList<QStringList> &rows, const QString &key);

// The value at x of the line through (x1, y1) and (x2, y2); not finite when
// x1 equals x2.
double interpolateLinear(double x1, double y1, double x2, double y2, double x);

// A deep copy of the matrix as an image of the given format, which must match
// the matrix's element layout; a null image for an empty matrix.
QImage matToQImage(const cv::Mat &matrix, QImage::Format format);

// Splits path at "/" (empty parts dropped): name := the last part, and every
// other part followed by "/" is appended to folder, which is not cleared
// first. "/data/run1/star.tif" gives "star.tif" and appends "data/run1/". A
// path without parts clears name and leaves folder alone.
void splitPath(const QString &path, QString &name, QString &folder);

// Fills the 16-bit one-channel target with a mosaic of the 16-bit R, G, B
// source: rows alternate G R G R ... and B G B G ... (Bayer format 0 of the
// working image). The target keeps its size and is left unchanged when the
// types differ or the source is smaller than the target.
void rgbToBayer(const cv::Mat &source, cv::Mat &target);

// Paints a grid onto the plot pixmap (W x 2H pixels) with left margin a,
// bottom margin b, x maximum c and y maximum d: a line every 0.01 (darker every
// 0.05 and 0.1, the tenths labelled), and dashed reference lines at MTF 10 %
// and 50 %. The x scale spans W - a pixels per c, the y scale 2H pixels per d
// measured from the bottom margin, as the export layout defines it.
void drawMTFGrid(QPixmap &pixmap, double a, double b, double c, double d);

} // namespace MainWindowUtilities
