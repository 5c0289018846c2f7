#pragma once

#include <QString>

// Readers that cannot open a file say only that they could not read it, or
// that it is not there (a file in a folder that may not be searched); the
// system knows why. Every image is tried here first so that its refusal
// carries that reason.
namespace ReadAccess {

// The system's reason why fileName cannot be looked at or opened for reading
// ("Permission denied", "No such file or directory"), or an empty text when
// it can, and for anything but a regular file, which the caller refuses in
// its own words without opening it.
QString refusal(const QString &fileName);

// Looks up encodedName and, for a regular file, opens it for reading and
// closes it again; 0 on success or for no regular file, otherwise the errno
// value of the failure.
using Probe = int (*)(const QByteArray &encodedName);

// Replaces the probe behind refusal(); nullptr restores the system's. For
// tests that need a refusal where this process reads every file (as root).
// Not thread-safe against concurrent loads: set it while no image loads.
void setProbe(Probe probe);

} // namespace ReadAccess
