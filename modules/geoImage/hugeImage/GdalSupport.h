#pragma once

#include <QString>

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
