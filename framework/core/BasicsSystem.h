#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QDataStream;

namespace Basics {

// Processor and memory page figures of the machine.
struct SystemInfo
{
    // Low 16 bits: processor architecture code (0 x86, 5 ARM, 9 x86-64,
    // 12 ARM64, 0xffff unknown).
    qint32 oemId = 0;
    // Logical processors.
    qint32 processorCount = 0;
    // Bytes per memory page.
    qint32 pageSize = 0;
    // Processor type code (586 x86, 8664 x86-64, 0 otherwise).
    qint32 processorType = 0;
};

// Stream form: processorCount, oemId, pageSize, processorType (int32 each).
QDataStream &operator<<(QDataStream &stream, const SystemInfo &info);
QDataStream &operator>>(QDataStream &stream, SystemInfo &info);

// Version numbers of the operating system (on Linux: of the kernel release, as
// in 6.1.0); the service pack and extended fields are empty or 0 there.
struct OsVersion
{
    qint32 majorVersion = 0;
    qint32 minorVersion = 0;
    qint32 buildNumber = 0;
    QString servicePack;
    qint32 servicePackMajor = 0;
    qint32 servicePackMinor = 0;
    qint32 suiteMask = 0;
    qint32 productType = 0;
};

// Runs `function` on the thread of the application object and returns after it
// has run. From a worker this blocks until the GUI thread's event loop gets to
// it, so the GUI thread must not be waiting for the caller. Without an
// application object the function runs on the calling thread.
void runInGuiThread(std::function<void()> function);

// Runs `program` (a path, spaces allowed; no shell is involved) with its output
// on this process's console, and waits until it ends or timeoutMs have passed
// (-1: no limit); a program still running then is killed.
void runCommandInBlockingConsole(const QString &workingDirectory, const QString &program, const QStringList &arguments,
                                 int timeoutMs);

// Shows the file in the desktop's file manager, selected where the file manager
// supports it, else opens the folder that holds it. Reports nothing.
void revealInExplorer(const QString &path);

// Not supported on this platform: logs a warning and returns false.
bool shutdownComputer(unsigned int delaySeconds);

// Suspends the calling thread; returns at once for 0 or less.
void sleep(int milliseconds);
// Waits totalMs in steps of stepMs (100 when below 1), processing the calling
// thread's events for up to 100 ms after each step.
void waitProcessingEvents(int totalMs, int stepMs);

// The operating system's product name, as in "Debian GNU/Linux 12 (bookworm)".
QString windowsVersion();
OsVersion osVersion();
SystemInfo systemInfo();

// The maker's installation folder; /opt stands for the Windows program folder.
QString installationFolder();

// Null when the query fails.
QString computerName();
QString userName();

// Physical memory in bytes; false (outputs untouched) when unknown.
bool memoryStatus(quint64 &availablePhysical, quint64 &totalPhysical);
// All free bytes and the size of the volume holding `path`; false (outputs
// untouched) when the volume cannot be queried.
bool diskSpace(const QString &path, qint64 &freeBytes, qint64 &totalBytes);

// Logical dots per inch of the screen / 96; the index is clamped to the
// existing screens. 1 when there is no screen.
double screenScaleFactor(int screen);

} // namespace Basics
