/*
 * Turns a crash report request into a command line and back, and keeps a note of the last restart.
 * toArguments() and fromArguments() mirror each other through the same option constants and fixed
 * positions, so a change of layout has to be made in both. RestartGuard holds only a file path:
 * record() writes a JSON marker there, and a later argumentsFor(), even in another process,
 * compares it with the new crash.
 */
#include "framework/frame/CrashReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

const QString CrashReport::reportOption = QStringLiteral("--crash-report");
const QString CrashReport::applicationOption = QStringLiteral("--crash-application");
const QString CrashReport::errorOption = QStringLiteral("--crash-error");

namespace {
const QString argumentsSeparator = QStringLiteral("--");
}

bool CrashReport::isRequested(const QStringList &programArguments)
{
    return programArguments.size() > 1 && programArguments.at(1) == reportOption;
}

std::optional<CrashReport> CrashReport::fromArguments(const QStringList &programArguments)
{
    // <program> --crash-report <path> --crash-application <name> --crash-error <n> -- <arguments>
    if (programArguments.size() < 8 || !isRequested(programArguments) || programArguments.at(3) != applicationOption
        || programArguments.at(5) != errorOption || programArguments.at(7) != argumentsSeparator)
        return std::nullopt;
    bool numeric = false;
    CrashReport report;
    report.reportPath = programArguments.at(2);
    report.applicationName = programArguments.at(4);
    report.error = programArguments.at(6).toInt(&numeric);
    // toInt() gives 0 for text that is no number, and 0 means that the report exists, so the flag
    // has to be checked as well.
    if (!numeric || report.reportPath.isEmpty())
        return std::nullopt;
    // Taken as they stand, so options among the crashed run's own arguments are not interpreted;
    // with exactly 8 elements the list is empty.
    report.arguments = programArguments.mid(8);
    return report;
}

QStringList CrashReport::toArguments(const QString &program) const
{
    return QStringList{program,     reportOption,           reportPath,        applicationOption, applicationName,
                       errorOption, QString::number(error), argumentsSeparator}
    + arguments;
}

RestartGuard::RestartGuard(const QString &markerPath)
    : m_markerPath(markerPath)
{}

QStringList RestartGuard::argumentsFor(const QStringList &crashedArguments, const QDateTime &now) const
{
    QFile file(m_markerPath);
    if (crashedArguments.isEmpty() || !file.open(QIODevice::ReadOnly))
        return crashedArguments;
    const QJsonObject marker = QJsonDocument::fromJson(file.readAll()).object();
    QStringList restarted;
    for (const QJsonValue &argument : marker.value(QStringLiteral("arguments")).toArray())
        restarted.append(argument.toString());
    // A damaged marker or one without a time gives -1, which never counts as a repeat.
    const qint64 restartedAt = marker.value(QStringLiteral("time")).toInteger(-1);
    const qint64 sinceRestart = now.toSecsSinceEpoch() - restartedAt;
    // Restarted at 1000, a crash at 1059 is a repeat and one at 1060 is not; a negative
    // difference, after the clock was set back, is none either.
    const bool repeated = restartedAt >= 0 && sinceRestart >= 0 && sinceRestart < repeatWindowSeconds;
    return repeated && restarted == crashedArguments ? QStringList() : crashedArguments;
}

bool RestartGuard::record(const QStringList &restartArguments, const QDateTime &now) const
{
    QJsonObject marker;
    marker.insert(QStringLiteral("time"), now.toSecsSinceEpoch());
    marker.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(restartArguments));
    // The old marker is replaced only in commit(), which also fails after a failed write, so the
    // result of write() needs no check of its own.
    QSaveFile file(m_markerPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(marker).toJson(QJsonDocument::Compact));
    return file.commit();
}
