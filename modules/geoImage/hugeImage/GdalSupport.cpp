#include "modules/geoImage/hugeImage/GdalSupport.h"

#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"
#include "modules/geoImage/hugeImage/private/GdalDataset.h"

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
    QString error;
    GDALDriver *driver = GdalDataset::creationDriver(target, &error);
    if (!driver) {
        qWarning().noquote() << error;
        return false;
    }
    const GDALDatasetUniquePtr input = GdalDataset::open(source, false, true);
    if (!input) {
        qWarning().noquote() << "Could not open" << source;
        return false;
    }
    const GDALDatasetUniquePtr output(driver->CreateCopy(target.toLocal8Bit().constData(), input.get(), FALSE, nullptr,
                                                         gdalProgressCallback, progress));
    if (!output) {
        qWarning().noquote() << "Could not create" << source;
        return false;
    }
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
