#pragma once

#include "framework/core/LoggingDelegate.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <utility>

// A sink that keeps every message it gets, from any thread. By default it is
// registered with the root logger for its lifetime; tests of the registration
// itself build it unregistered and register it themselves.
class RecordingSink : public LoggingDelegate
{
public:
    enum Registration {
        Registered,
        Unregistered
    };

    explicit RecordingSink(Registration registration = Registered)
        : LoggingDelegate(QStringLiteral("recording"))
    {
        if (registration == Registered)
            Logger::addDelegate(this);
    }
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

    // The texts of every message, in arrival order.
    QStringList texts() const
    {
        QStringList result;
        for (const auto &message : messages())
            result.append(message.second);
        return result;
    }

private:
    mutable QMutex m_mutex;
    QList<std::pair<Log::LogLevel, QString>> m_messages;
};
