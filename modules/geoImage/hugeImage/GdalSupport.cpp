/*
 * Ties GDAL to the application's logging, progress and cancellation, and copies raster files
 * through GDAL's drivers. The logger pointer is shared by the process: gdalErrorHandler formats
 * each message for it, and GdalReadGuard's handler, pushed on top for one thread, keeps failures
 * and then forwards to the same place. registerGdal must run before drivers are looked up; the
 * guard and gdalRecognisesImage call it themselves, while convertRasterFile relies on its caller.
 */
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
// Becomes true even when a null logger is installed, so registerGdal then leaves that choice
// alone.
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
    // GDAL reports a fraction from 0 to 1, passed on in thousandths: 0.25 becomes 250 of 1000.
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
    // FALSE turns strict copying off, so the driver may adapt what the target format cannot hold
    // exactly.
    const GDALDatasetUniquePtr output(driver->CreateCopy(target.toLocal8Bit().constData(), input.get(), FALSE, nullptr,
                                                         gdalProgressCallback, progress));
    if (!output) {
        qWarning().noquote() << "Could not create" << source; // the source, as the method defines it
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
    // Failures, fatal errors and unknown classes keep this level; the cases for debug messages and
    // warnings lower it.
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
    // The number is filled in before the message is appended, so a "%1" inside GDAL's text stays
    // as it is. With an empty message the last trim removes the prefix's trailing space: "GDAL
    // Failure (4):".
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
    // Set before the handler is installed, so that the first message already finds its logger.
    gdalErrorLogger = logger;
    loggerInstalled = true;
    return CPLSetErrorHandler(gdalErrorHandler);
}

void registerGdal()
{
    // Held through the whole registration, so a second thread returns only when the drivers are
    // ready. setGdalErrorLogger is called under this lock and must not take it itself.
    QMutexLocker lock(&registrationMutex);
    if (registered)
        return;
    // Comes before the drivers, so that messages from their registration reach the logger too.
    if (!loggerInstalled)
        setGdalErrorLogger(Logger::instance());
    GDALAllRegister();
    registered = true;
}

bool gdalRecognisesImage(const QString &fileName)
{
    registerGdal();
    return GdalDataset::isRecognised(fileName);
}

namespace {

// A thread-local configuration option set for the guard's lifetime; the
// previous thread-local value (usually none) is given back afterwards.
QByteArray swapThreadOption(const char *key, const QByteArray &value)
{
    const char *previous = CPLGetThreadLocalConfigOption(key, nullptr);
    // Copied before the option changes, since setting it can free the string GDAL returned. A null
    // array stands for "not set" and later removes the option, unlike an empty value.
    const QByteArray old = previous ? QByteArray(previous) : QByteArray();
    CPLSetThreadLocalConfigOption(key, value.isNull() ? nullptr : value.constData());
    return old;
}

} // namespace

GdalReadGuard::GdalReadGuard(int maxJpegScans)
{
    registerGdal();
    m_previousJpegWarning = swapThreadOption("GDAL_ERROR_ON_LIBJPEG_WARNING", "YES");
    m_previousScanLimit = swapThreadOption("GDAL_JPEG_MAX_ALLOWED_SCAN_NUMBER", QByteArray::number(maxJpegScans));
    // GDAL keeps this object's address until the destructor pops the handler.
    CPLPushErrorHandlerEx(handle, this);
}

// Undoes the constructor in reverse order. Handler stack and options belong to the thread, so a
// guard must die on the thread that made it, and nested guards in reverse order of creation.
GdalReadGuard::~GdalReadGuard()
{
    CPLPopErrorHandler();
    swapThreadOption("GDAL_JPEG_MAX_ALLOWED_SCAN_NUMBER", m_previousScanLimit);
    swapThreadOption("GDAL_ERROR_ON_LIBJPEG_WARNING", m_previousJpegWarning);
}

void CPL_STDCALL GdalReadGuard::handle(CPLErr errorClass, CPLErrorNum errorNumber, const char *message)
{
    // With nested guards only the innermost records a failure, because the message goes on to
    // gdalErrorHandler and not to the outer guard.
    auto *guard = static_cast<GdalReadGuard *>(CPLGetErrorHandlerUserData());
    if (guard && (errorClass == CE_Failure || errorClass == CE_Fatal))
        guard->m_failures.append(QString::fromUtf8(message ? message : "").trimmed());
    if (gdalErrorLogger)
        gdalErrorHandler(errorClass, errorNumber, message);
    else
        CPLDefaultErrorHandler(errorClass, errorNumber, message);
}
