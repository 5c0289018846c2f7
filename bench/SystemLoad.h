#pragma once

// The machine's load, which the window benchmarks print at their start and
// end: their times mean little on a machine that others share.

#include <QFile>

// The system's one-minute load average; -1 where the system does not tell.
inline double oneMinuteLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().split(' ').value(0).toDouble();
}
