#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <gdal_priv.h>

// Opening and creating GDAL datasets, shared by the back end and the GDAL
// helpers. Datasets come as GDALDatasetUniquePtr, which closes them, so that
// no early return can leak one.
namespace GdalDataset {

// Opens a local regular file with the image drivers only (GTiff, PNG, JPEG,
// BMP, HFA), so that a file cannot pull in remote or other sources the way a
// virtual raster can, and a FIFO or device cannot block the caller. VRT files
// are refused with a logged error. Null on failure.
GDALDatasetUniquePtr open(const QString &fileName, bool update, bool shared = false);

// True when one of those drivers claims the file, whether or not it can then
// read it.
bool isRecognised(const QString &fileName);

// The driver that creates files with the suffix of fileName: "tif" and "tiff"
// GTiff, "img" HFA. Null with the reason in *error when the suffix is unknown
// or the driver is missing.
GDALDriver *creationDriver(const QString &fileName, QString *error);

// The creation suffixes by description: "IMG images" -> img; "TIF images" ->
// tif, tiff.
QMap<QString, QStringList> creationFileTypes();

} // namespace GdalDataset
