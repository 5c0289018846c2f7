// Opening a 24-megapixel 16-bit RGB TIFF in the main window, from the open
// call to the picture painted in the view, against reading the same file
// with GDAL alone (all bands, pixel-interleaved, one RasterIO). Needs a
// display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_openimage [REPEAT]
// Runs in a private settings folder. Prints key=value lines (milliseconds,
// medians over REPEAT runs, default 5).

#include "WindowBenchSandbox.h"
#include "app/MainWindow.h"
#include "framework/core/MemoryTuning.h"
#include "framework/frame/ZelMainWindow.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "support/SyntheticStar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <gdal_priv.h>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

bool readWithGdal(const QString &path)
{
    GDALAllRegister();
    const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toLocal8Bit().constData(), GDAL_OF_RASTER));
    if (!dataset)
        return false;
    const int width = dataset->GetRasterXSize();
    const int height = dataset->GetRasterYSize();
    const int bands = dataset->GetRasterCount();
    std::vector<quint16> pixels(size_t(width) * height * bands);
    const int itemSize = int(sizeof(quint16));
    return dataset->RasterIO(GF_Read, 0, 0, width, height, pixels.data(), width, height, GDT_UInt16, bands, nullptr,
                             itemSize * bands, qint64(itemSize) * bands * width, itemSize, nullptr)
        == CE_None;
}

bool openInWindow(MainWindow &window, const QString &path)
{
    bool opened = false;
    QMetaObject::invokeMethod(&window, "openSDI", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                              Q_ARG(QString, path));
    // Painted: the view repaints now, with the new picture.
    window.centralWidget()->repaint();
    return opened;
}

} // namespace

int main(int argc, char **argv)
{
    MemoryTuning::keepLargeBuffersInHeap();
    QTemporaryDir home;
    enterWindowBenchSandbox(home);
    QApplication application(argc, argv);
    const int repeat = std::max(1, argc > 1 ? atoi(argv[1]) : 5);

    const QString path = home.filePath("star24mp.tif");
    const KalvorTest::SyntheticStar star{
        .width = 6000, .height = 4000, .centerX = 3000.3, .centerY = 2000.7, .sigma = {1.5, 1.75, 2.0}};
    cv::Mat rgb;
    star.renderIntegrated().convertTo(rgb, CV_16U);
    if (!HugeImage::write(path, rgb)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    rgb.release();

    MainWindow window;
    window.resize(1600, 1000);
    window.showMainWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    std::vector<double> gdal;
    std::vector<double> open;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!readWithGdal(path))
            return 1;
        gdal.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        if (!openInWindow(window, path))
            return 1;
        open.push_back(timer.nsecsElapsed() / 1e6);
        // Let the histogram's delayed refresh run outside the timed part.
        QTest::qWait(400);
    }
    const double gdalMs = median(gdal);
    const double openMs = median(open);
    std::printf("gdal_read_ms=%.1f\nopen_painted_ms=%.1f\nratio=%.2f\n", gdalMs, openMs, openMs / gdalMs);
    return 0;
}
