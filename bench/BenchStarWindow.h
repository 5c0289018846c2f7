#pragma once

// The star the window benchmarks measure, and the window that shows it.

#include "app/MainWindow.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QMetaObject>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// A width x height star blurred by 1.5, 1.75 and 2.0 pixels in R, G, B and
// centred at (width / 2 + 0.3, height / 2 + 0.7), written into home as a
// 16-bit TIFF: its path, empty (with the reason printed) when it cannot be
// written.
inline QString writeBenchStar(const QTemporaryDir &home, int width, int height, QPointF *center)
{
    *center = QPointF(width / 2 + 0.3, height / 2 + 0.7);
    KalvorTest::SyntheticStar star;
    star.width = width;
    star.height = height;
    star.centerX = center->x();
    star.centerY = center->y();
    star.sigma = {1.5, 1.75, 2.0};
    cv::Mat rgb;
    star.renderIntegrated().convertTo(rgb, CV_16U);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    const QString path = home.filePath("star.tif");
    if (!cv::imwrite(path.toStdString(), bgr)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return {};
    }
    return path;
}

// Shows the window at 1600 x 1000 and opens path in it as the command line
// does; false (with the reason printed) when it cannot.
inline bool showWithImage(MainWindow &window, const QString &path)
{
    window.resize(1600, 1000);
    window.showMainWindow();
    bool opened = false;
    // The slot the frame itself calls by name for the command line.
    if (!QTest::qWaitForWindowExposed(&window)
        || !QMetaObject::invokeMethod(&window, "openSDI", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                                      Q_ARG(QString, path))
        || !opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return false;
    }
    return true;
}
