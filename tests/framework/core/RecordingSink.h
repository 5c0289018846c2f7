#pragma once

#include "framework/core/LoggingDelegate.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

// Registers itself with the root logger for its lifetime and keeps every
// message it gets, from any thread.
class RecordingSink : public LoggingDelegate
{
public:
    RecordingSink() : LoggingDelegate(QStringLiteral("recording")) { Logger::addDelegate(this); }
    ~RecordingSink() override { Logger::removeDelegate(this); }

    void log(Log::LogLevel level, const QString &text) override
    {
        QMutexLocker lock(&m_mutex);
        m_messages.append({level, text});
    }

    QList<std::pair<Log::LogLevel, QString>> messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    mutable QMutex m_mutex;
    QList<std::pair<Log::LogLevel, QString>> m_messages;
};
