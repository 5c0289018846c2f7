#include "modules/geoImage/hugeImage/GdalSupport.h"

#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"
#include "modules/geoImage/hugeImage/private/GDALImageData.h"

#include <QFileInfo>
#include <QMutex>
#include <QtDebug>

#include <gdal_priv.h>

namespace {

QMutex registrationMutex;
bool registered = false;
bool loggerInstalled = false;
Logger *gdalErrorLogger = nullptr;

} // namespace

int CPL_STDCALL gdalProgressCallback(double complete, const char *message, void *progressArg)
{
    auto *progress = static_cast<ProgressReporter *>(progressArg);
    if (!progress)
        return 1;
    if (progress->isCanceled())
        return 0;
    if (message)
        progress->setLabelText(message);
    progress->setProgress(qint64(complete * 1000), 1000);
    return 1;
}

bool convertRasterFile(const QString &source, const QString &target, ProgressReporter *progress)
{
    const QString suffix = QFileInfo(target).suffix().toLower();
    const char *driverName = GDALImageData::driverForSuffix(suffix);
    if (!driverName) {
        qWarning().noquote() << "Unknown file extension" << suffix << ". Choose one of: 'tif' or 'img'";
        return false;
    }
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver) {
        qWarning().noquote() << "Erdas imagine driver(HFA .img) not available.\nDid you forget to call "
                                "GDALAllRegister()";
        return false;
    }
    GDALDataset *input = GDALImageData::openDataset(source, false, true);
    if (!input) {
        qWarning().noquote() << "Could not open" << source;
        return false;
    }
    GDALDataset *output =
        driver->CreateCopy(target.toLocal8Bit().constData(), input, FALSE, nullptr, gdalProgressCallback, progress);
    if (!output) {
        GDALClose(input);
        qWarning().noquote() << "Could not create" << source; // the source, as the method defines it
        return false;
    }
    GDALClose(output);
    GDALClose(input);
    return true;
}

void CPL_STDCALL gdalErrorHandler(CPLErr errorClass, CPLErrorNum errorNumber, const char *message)
{
    if (!gdalErrorLogger) {
        qWarning("Should. Not. Happen.");
        return;
    }
    QString prefix;
    Log::LogLevel level = Log::Warning;
    switch (errorClass) {
    case CE_Debug:
        prefix = QStringLiteral("Debug message (%1): ");
        level = Log::Trace;
        break;
    case CE_Warning:
        prefix = QStringLiteral("Warning (%1): ");
        level = Log::Info;
        break;
    case CE_Failure:
        prefix = QStringLiteral("Failure (%1): ");
        break;
    case CE_Fatal:
        prefix = QStringLiteral("Fatal Error (%1): ");
        break;
    default:
        prefix = QStringLiteral("Unknown Error (%1): ");
        break;
    }
    const QString text =
        QStringLiteral("GDAL ") + prefix.arg(errorNumber) + QString::fromUtf8(message ? message : "").trimmed();
    gdalErrorLogger->log(level, text.trimmed());
}

CPLErrorHandler setGdalErrorLogger(Logger *logger)
{
    if (gdalErrorLogger) {
        LogStream(gdalErrorLogger, Log::Error)
            << "Somebody just snatched the GDAL error logging capabilities from you.";
        if (logger)
            LogStream(logger, Log::Error) << "You just snatched the GDAL error logging capabilities from somebody.";
    }
    gdalErrorLogger = logger;
    loggerInstalled = true;
    return CPLSetErrorHandler(gdalErrorHandler);
}

void registerGdal()
{
    QMutexLocker lock(&registrationMutex);
    if (registered)
        return;
    if (!loggerInstalled)
        setGdalErrorLogger(Logger::instance());
    GDALAllRegister();
    registered = true;
}
