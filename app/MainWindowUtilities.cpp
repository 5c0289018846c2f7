/*
 * Implements independent helpers for list lookup, interpolation, path splitting, conversion of
 * OpenCV matrices and painting the plot grid. They share no state and can be called in any order.
 * Unusable input mostly gives a neutral result, such as -1, a null image or an untouched target.
 */
#include "app/MainWindowUtilities.h"

#include "app/PlotPainting.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace MainWindowUtilities {

QList<int> findEnclosingIndices(const QList<double> &values, double x)
{
    constexpr double nearEnough = 1250;
    for (qsizetype i = 1; i < values.size(); ++i) {
        // Strict on both sides, so a value equal to a list entry matches no pair. For {0, 1000,
        // 3000}, x = 500 gives {0, 1, 1}, x = 1500 gives {1, 2, -1} because 3000 is 1500 away, and
        // x = 1000 gives {-1, -1, -1}.
        if (values[i - 1] < x && x < values[i]) {
            const bool near = std::abs(values[i] - x) < nearEnough && std::abs(x - values[i - 1]) < nearEnough;
            return {int(i - 1), int(i), near ? 1 : -1};
        }
    }
    return {-1, -1, -1};
}

int findRowByFirstCell(const QList<QStringList> &rows, const QString &key)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The test for cells comes first because first() must not be called on an empty list.
        if (!rows[i].isEmpty() && rows[i].first() == key)
            return int(i);
    }
    return -1;
}

double interpolateLinear(double x1, double y1, double x2, double y2, double x)
{
    // Each y is weighted by the distance to the other point: (0, 10) and (4, 30) at x = 1 give (1
    // * 30 + 3 * 10) / 4 = 15. An x outside the two points extrapolates.
    return ((x - x1) * y2 + (x2 - x) * y1) / (x2 - x1);
}

QImage matToQImage(const cv::Mat &matrix, QImage::Format format)
{
    if (matrix.empty())
        return QImage();
    // This image only borrows the matrix's memory, with step as the row length since rows may be
    // padded. The copy returned below stays valid after the matrix is gone.
    const QImage view(matrix.data, matrix.cols, matrix.rows, qsizetype(matrix.step), format);
    return view.copy();
}

void splitPath(const QString &path, QString &name, QString &folder)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        name.clear();
        return;
    }
    name = parts.last();
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        folder += parts[i] + QLatin1Char('/');
}

void rgbToBayer(const cv::Mat &source, cv::Mat &target)
{
    // The typed row pointers below do not check the element type, so a mismatch has to be caught
    // here.
    if (source.type() != CV_16UC3 || target.type() != CV_16UC1 || source.rows < target.rows
        || source.cols < target.cols)
        return;
    for (int r = 0; r < target.rows; ++r) {
        const cv::Vec3w *in = source.ptr<cv::Vec3w>(r);
        quint16 *out = target.ptr<quint16>(r);
        for (int c = 0; c < target.cols; ++c) {
            // G on the diagonal of each 2 x 2 cell, R right of it, B below it.
            const int channel = (r % 2) == (c % 2) ? 1 : (r % 2 ? 2 : 0);
            // Channel 0 is taken as R, so the source must be ordered R, G, B and not B, G, R as
            // OpenCV often has it.
            out[c] = in[c][channel];
        }
    }
}

void drawMTFGrid(QPixmap &pixmap, double a, double b, double c, double d)
{
    const double width = pixmap.width();
    const double height = pixmap.height(); // 2H
    const auto linePen = [](int k) {
        // Multiples of 10 are also multiples of 5, so they are tested first.
        const int alpha = k % 10 == 0 ? 72 : (k % 5 == 0 ? 24 : 12);
        return PlotPainting::pen(QColor(0, 0, 0, alpha), 0);
    };
    const QPen labelPen = PlotPainting::pen(QColor(0, 0, 0, 160), 2);
    const QFont labelFont("Calibri", 12, 700);
    QPainter painter(&pixmap);
    painter.setFont(labelFont);

    // Pixels per 0.01: a width of 660 with a = 60 and c = 1.2 gives 600 / 120 = 5.
    const double sx = (width - a) / (c / 0.01);
    const double sy = height / (d / 0.01);
    // Positions grow by repeated addition, as the layout is defined; a step
    // that is not positive would never end.
    if (sx > 0 && std::isfinite(sx)) {
        // The running sum p only decides when to stop; the line itself is placed at k * sx.
        double p = 0;
        for (int k = 1;; ++k) {
            p += sx;
            if (!(p < width - a))
                break;
            const double x = a + k * sx;
            painter.setPen(linePen(k));
            painter.drawLine(QPointF(x, 1), QPointF(x, height - b));
            if (k % 10 == 0) {
                painter.setPen(labelPen);
                // The label box is a wide and centred on the line, inside the bottom margin; k =
                // 50 reads "0.5".
                painter.drawText(QRect(int(x - a / 2), int(height - b), int(a), int(b)), Qt::AlignCenter,
                                 QString::number(k / 100.0, 'f', 1));
            }
        }
    }
    // The scale spans the full height, but lines stop b pixels short of it. With height 600, b =
    // 50 and d = 1.2 the step is 5 pixels and the grid ends below 1.1.
    if (sy > 0 && std::isfinite(sy)) {
        double p = 0;
        for (int t = 1;; ++t) {
            p += sy;
            if (!(p < height - b))
                break;
            const double y = height - b - t * sy;
            painter.setPen(linePen(t));
            painter.drawLine(QPointF(a, y), QPointF(width - 1, y));
            if (t % 10 == 0) {
                painter.setPen(labelPen);
                // The top edge lies b / 2 above the line, which centres the label on it.
                painter.drawText(QRect(1, int(height - 1.5 * b - t * sy), int(a), int(b)), Qt::AlignCenter,
                                 QString::number(t / 100.0, 'f', 1));
            }
        }
    }

    painter.setPen(PlotPainting::pen(QColor(0, 0, 0, 160), 2, Qt::DashLine));
    // With height 600 and d = 1.2 this is 50 pixels, so the dashed lines lie 50 and 250 pixels
    // above the bottom margin.
    const double tenth = height / (d / 0.1); // pixels per 0.1
    for (const double y : {height - b - tenth, height - b - 5 * tenth})
        painter.drawLine(QPointF(a, y), QPointF(width - 1, y));
}

} // namespace MainWindowUtilities
