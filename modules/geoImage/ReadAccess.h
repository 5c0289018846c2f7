#pragma once

#include <QString>

// Readers that cannot open a file say only that they could not read it, or
// that it is not there (a file in a folder that may not be searched); the
// system knows why. Every image is tried here first so that its refusal
// carries that reason.
namespace ReadAccess {

// The system's reason why fileName cannot be opened for reading ("Permission
// denied"), or an empty text when it can.
QString refusal(const QString &fileName);

// Opens encodedName for reading and closes it again; 0 on success, otherwise
// the errno value of the failure.
using Probe = int (*)(const QByteArray &encodedName);

// Replaces the probe behind refusal(); nullptr restores the system's. For
// tests that need a refusal where this process reads every file (as root).
// Not thread-safe against concurrent loads: set it while no image loads.
void setProbe(Probe probe);

} // namespace ReadAccess
