#pragma once

#include <QtGlobal>

// True when a matrix of columns x rows x channels values of bytesPerValue
// bytes stays within HugeImage::maxReadBytes; otherwise logs why the read is
// refused and returns false. Non-positive dimensions are the caller's test.
bool fitsReadLimit(qint64 columns, qint64 rows, qint64 channels, qint64 bytesPerValue);
