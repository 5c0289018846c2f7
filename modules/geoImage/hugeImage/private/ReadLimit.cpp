/*
 * Works out the bytes a matrix would need and compares them with the common read limit before
 * anything is allocated.
 */
#include "modules/geoImage/hugeImage/private/ReadLimit.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

bool fitsReadLimit(qint64 columns, qint64 rows, qint64 channels, qint64 bytesPerValue)
{
    // 128-bit: four factors of up to 31 bits each cannot overflow.
    const __int128 bytes = static_cast<__int128>(columns) * rows * channels * bytesPerValue;
    // A read of exactly the limit passes.
    if (bytes <= HugeImage::maxReadBytes)
        return true;
    // Rounded down: 100000 x 50000 pixels of 3 bands at 2 bytes are 30000000000 bytes, logged as
    // 28610 MB. An excess of less than one megabyte can therefore show the same number for need
    // and limit.
    const qint64 megabytes = qint64(bytes / (1024 * 1024));
    LogStream(Log::Error) << QStringLiteral("Image read refused: %1 x %2 pixels of %3 bands need "
                                            "%4 MB, more than the limit of %5 MB.")
                                 .arg(columns)
                                 .arg(rows)
                                 .arg(channels)
                                 .arg(megabytes)
                                 .arg(HugeImage::maxReadBytes / (1024 * 1024));
    return false;
}
