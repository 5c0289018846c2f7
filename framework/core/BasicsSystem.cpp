/*
 * Answers questions about the machine and its user from Qt, POSIX calls and /proc, and carries out
 * small actions such as running a program or showing a file in the file manager. The functions
 * keep no results between calls, so a query reflects the moment it is made. A query that fails
 * says so through its result: a null string, zero version numbers, or false with the outputs left
 * as they were. Those that need a GUI or an event loop first check which application object
 * exists, so they can also be called from a console program.
 */
#include "framework/core/BasicsSystem.h"

#include "framework/core/Logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDataStream>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Basics {

// The order differs from the declaration order in SystemInfo, where oemId comes first. operator>>
// reads in this same order, so the two must change together or stored data is misread.
QDataStream &operator<<(QDataStream &stream, const SystemInfo &info)
{
    return stream << info.processorCount << info.oemId << info.pageSize << info.processorType;
}

QDataStream &operator>>(QDataStream &stream, SystemInfo &info)
{
    return stream >> info.processorCount >> info.oemId >> info.pageSize >> info.processorType;
}

void runInGuiThread(std::function<void()> function)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!function)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    // On the application's own thread a blocking queued call would deadlock, waiting for an event
    // loop that this very call holds up, so the function is called directly.
    if (!application || QThread::currentThread() == application->thread()) {
        function();
        return;
    }
    // Blocks until the GUI thread's event loop has run the call, so whatever the
    // function wrote is visible to the caller on return.
    QMetaObject::invokeMethod(application, std::move(function), Qt::BlockingQueuedConnection);
}

void runCommandInBlockingConsole(const QString &workingDirectory, const QString &program, const QStringList &arguments,
                                 int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setProgram(program);
    process.setArguments(arguments);
    // The program talks to this process's terminal, as a console program
    // would to its own console window.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return;
    // waitForFinished also returns false when the process had already ended before the call, so
    // the state decides whether there is still something to kill.
    if (!process.waitForFinished(timeoutMs) && process.state() != QProcess::NotRunning) {
        process.kill();
        // Collects the killed process, so that the QProcess is not destroyed while it is still
        // running.
        process.waitForFinished();
    }
}

void revealInExplorer(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    // Captures the folder by value because the D-Bus answer arrives after revealInExplorer has
    // returned.
    const auto openFolder = [folder] {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QDesktopServices::openUrl(folder);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes file URIs rather than plain paths, hence the conversion of the absolute
    // path.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // The call does not block: the answer, or the error after 5 seconds without one, is delivered
    // by the calling thread's event loop. The watcher has no parent and therefore deletes itself
    // in the handler.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder](QDBusPendingCallWatcher *self) {
        if (self->isError())
            openFolder();
        self->deleteLater();
    });
}

bool shutdownComputer(unsigned int delaySeconds)
{
    LogStream(Log::Warning) << "Shutting the computer down is not supported on this platform; "
                               "requested delay in seconds:"
                            << delaySeconds;
    return false;
}

void sleep(int milliseconds)
{
    // A negative number cast to unsigned long would turn into an enormous wait.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void waitProcessingEvents(int totalMs, int stepMs)
{
    if (stepMs < 1)
        stepMs = 100;
    totalMs = std::max(totalMs, 0);
    const bool haveEvents = QCoreApplication::instance() != nullptr;
    // For 250 ms in steps of 100 this makes two rounds of sleeping and event processing, and the
    // remaining 50 ms are slept after the loop. Time spent on events is not deducted, so the whole
    // wait can exceed totalMs.
    for (int step = totalMs / stepMs; step > 0; --step) {
        sleep(stepMs);
        if (haveEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    sleep(totalMs % stepMs);
}

QString windowsVersion()
{
    return QSysInfo::prettyProductName().simplified();
}

OsVersion osVersion()
{
    OsVersion version;
    // Only the leading numbers count: "6.1.0-13-amd64" gives 6, 1 and 0. The third number is
    // optional, and a missing one converts to 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(QSysInfo::kernelVersion());
    if (match.hasMatch()) {
        version.majorVersion = match.captured(1).toInt();
        version.minorVersion = match.captured(2).toInt();
        version.buildNumber = match.captured(3).toInt();
    }
    return version;
}

SystemInfo systemInfo()
{
    SystemInfo info;
    const QString architecture = QSysInfo::currentCpuArchitecture();
    if (architecture == QLatin1String("x86_64")) {
        info.oemId = 9;
        info.processorType = 8664;
    } else if (architecture == QLatin1String("i386")) {
        info.oemId = 0;
        info.processorType = 586;
    } else if (architecture == QLatin1String("arm64")) {
        // This test must stay ahead of the prefix test below, since "arm64" also starts with "arm"
        // and would get code 5.
        info.oemId = 12;
    } else if (architecture.startsWith(QLatin1String("arm"))) {
        info.oemId = 5;
    } else {
        info.oemId = 0xffff;
    }
    // sysconf returns -1 on failure; the lower bound keeps the count usable as a divisor or thread
    // count.
    info.processorCount = qint32(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    info.pageSize = qint32(sysconf(_SC_PAGESIZE));
    return info;
}

QString installationFolder()
{
    return QStringLiteral("/opt/Vornak Orva-Box");
}

QString computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QString() : name;
}

QString userName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, and 8192 bytes are used then. The strings
    // in entry point into this buffer, so it must outlive the conversion to QString.
    std::vector<char> buffer(size > 0 ? size_t(size) : 8192);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when the user id has no entry and signals that by a null result
    // pointer, so both are checked before USER is tried.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    const QString fromEnvironment = qEnvironmentVariable("USER");
    return fromEnvironment.isEmpty() ? QString() : fromEnvironment;
}

bool memoryStatus(quint64 &availablePhysical, quint64 &totalPhysical)
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Lines such as "MemTotal:       16318480 kB".
    qint64 availableKb = -1;
    qint64 totalKb = -1;
    const QList<QByteArray> lines = meminfo.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // simplified() collapses the padding between the columns, so the name is field 0 and the
        // number field 1.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const qint64 kb = fields.at(1).toLongLong(&ok);
        if (!ok)
            continue;
        if (fields.at(0) == "MemTotal:")
            totalKb = kb;
        else if (fields.at(0) == "MemAvailable:")
            availableKb = kb;
    }
    // Both lines must have been found, and the outputs are written only after this check. No
    // available memory is a valid answer, a total of 0 is not.
    if (availableKb < 0 || totalKb <= 0)
        return false;
    availablePhysical = quint64(availableKb) * 1024;
    totalPhysical = quint64(totalKb) * 1024;
    return true;
}

bool diskSpace(const QString &path, qint64 &freeBytes, qint64 &totalBytes)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady() || storage.bytesFree() < 0 || storage.bytesTotal() < 0)
        return false;
    // bytesFree includes blocks reserved for the superuser, so it can be more than an ordinary
    // user may still write.
    freeBytes = storage.bytesFree();
    totalBytes = storage.bytesTotal();
    return true;
}

double screenScaleFactor(int screen)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 1.0;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return 1.0;
    // With two screens, index 5 becomes 1 and -1 becomes 0. The empty list has to be ruled out
    // first, as the upper bound would then lie below the lower one.
    const int index = std::clamp(screen, 0, int(screens.size()) - 1);
    return screens.at(index)->logicalDotsPerInch() / 96.0;
}

} // namespace Basics
