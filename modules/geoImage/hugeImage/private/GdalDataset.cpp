/*
 * Opens and identifies local raster files through GDAL and picks the driver for new ones. open and
 * isRecognised share one path check and one driver list, so both turn away the same paths and
 * formats. creationDriver and creationFileTypes read one suffix table, so a row added there
 * changes both the suffixes accepted for new files and the file types offered.
 */
#include "modules/geoImage/hugeImage/private/GdalDataset.h"

#include "framework/core/Logger.h"

#include "modules/geoImage/RegularFile.h"

#include <QFileInfo>

namespace {

// The drivers an image file needs: the open dialog's tif, tiff, png, jpg,
// jpeg and bif (a BigTIFF variant, read by GTiff), bmp, and Erdas Imagine,
// which the create path writes.
const char *const imageDrivers[] = {"GTiff", "PNG", "JPEG", "BMP", "HFA", nullptr};
const char *const vrtDriver[] = {"VRT", nullptr};

struct CreationType
{
    const char *suffix;
    const char *driver;
    const char *description;
};

const CreationType creationTypes[] = {
    {"tif", "GTiff", "TIF images"},
    {"tiff", "GTiff", "TIF images"},
    {"img", "HFA", "IMG images"},
};

// GDAL reads names such as /vsicurl/... as remote sources: local regular
// files only.
bool isLocalRegularFile(const QString &fileName)
{
    return !fileName.startsWith(QLatin1String("/vsi")) && isRegularFile(fileName);
}

} // namespace

namespace GdalDataset {

GDALDatasetUniquePtr open(const QString &fileName, bool update, bool shared)
{
    if (!isLocalRegularFile(fileName))
        return nullptr;
    const QByteArray path = fileName.toLocal8Bit();
    unsigned flags = GDAL_OF_RASTER | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY);
    // A shared open may return a dataset GDAL already holds under the same name, counted by
    // reference; closing it then drops one reference.
    if (shared)
        flags |= GDAL_OF_SHARED;
    GDALDatasetH handle = GDALOpenEx(path.constData(), flags, imageDrivers, nullptr, nullptr);
    // Asked only after a failed open, to log why a VRT was turned away; other failures return null
    // without a message from here.
    if (!handle && GDALIdentifyDriverEx(path.constData(), GDAL_OF_RASTER, vrtDriver, nullptr)) {
        LogStream(Log::Error) << "Refusing to open" << fileName
                              << ": virtual raster (VRT) files are not accepted as images.";
    }
    return GDALDatasetUniquePtr(GDALDataset::FromHandle(handle));
}

bool isRecognised(const QString &fileName)
{
    return isLocalRegularFile(fileName)
        && GDALIdentifyDriverEx(fileName.toLocal8Bit().constData(), GDAL_OF_RASTER, imageDrivers, nullptr);
}

GDALDriver *creationDriver(const QString &fileName, QString *error)
{
    // suffix() takes the text after the last dot, so "scene.v2.TIF" gives "tif".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const CreationType &type : creationTypes) {
        if (suffix != QLatin1String(type.suffix))
            continue;
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(type.driver);
        if (!driver && error)
            *error = QStringLiteral("Erdas imagine driver(HFA .img) not available.\nDid you forget to call "
                                    "GDALAllRegister()");
        return driver;
    }
    if (error)
        *error = QStringLiteral("Unknown file extension %1 . Choose one of: 'tif' or 'img'").arg(suffix);
    return nullptr;
}

QMap<QString, QStringList> creationFileTypes()
{
    QMap<QString, QStringList> types;
    // operator[] starts an empty list at a new description, so rows sharing one are merged in
    // table order.
    for (const CreationType &type : creationTypes)
        types[QString::fromLatin1(type.description)].append(QString::fromLatin1(type.suffix));
    return types;
}

} // namespace GdalDataset
