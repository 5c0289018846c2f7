#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cpl_error.h>
#include <cpl_port.h>

class Logger;
class ProgressReporter;

// GDAL progress function: progressArg is a ProgressReporter* or null. Returns 0
// (stop) once the reporter is cancelled.
int CPL_STDCALL gdalProgressCallback(double complete, const char *message, void *progressArg);

// Copies a raster into a GeoTIFF ("tif", "tiff") or Erdas Imagine ("img")
// file chosen by the target's suffix. Expects GDAL to be registered.
bool convertRasterFile(const QString &source, const QString &target, ProgressReporter *progress);

// CPL error handler that passes GDAL's messages to the installed logger:
// "GDAL Failure (4): text" and the like, debug at Trace, warnings at Info,
// failures at Warning.
void CPL_STDCALL gdalErrorHandler(CPLErr errorClass, CPLErrorNum errorNumber, const char *message);

// Installs gdalErrorHandler for the given logger; returns the handler
// installed before. Install before GDAL is used from other threads.
CPLErrorHandler setGdalErrorLogger(Logger *logger);

// Registers GDAL's drivers once per process (thread-safe) and, unless a logger
// was installed already, routes GDAL's messages to the root logger.
void registerGdal();

// True when one of the image drivers the back end opens with claims the file,
// whether or not it can then read it. Regular local files only.
bool gdalRecognisesImage(const QString &fileName);

// While an instance lives, GDAL on this thread treats libjpeg's warnings
// about damaged data as failures, decodes at most maxJpegScans scans of a
// progressive JPEG, and the failures GDAL reports are kept here (they still
// reach the installed error handler). For reads of untrusted files.
class GdalReadGuard
{
public:
    explicit GdalReadGuard(int maxJpegScans);
    ~GdalReadGuard();
    GdalReadGuard(const GdalReadGuard &) = delete;
    GdalReadGuard &operator=(const GdalReadGuard &) = delete;

    // The failure texts in the order GDAL reported them.
    QStringList failures() const { return m_failures; }

private:
    static void CPL_STDCALL handle(CPLErr errorClass, CPLErrorNum errorNumber, const char *message);

    QStringList m_failures;
    QByteArray m_previousJpegWarning;
    QByteArray m_previousScanLimit;
};
