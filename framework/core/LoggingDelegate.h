#pragma once

// Sinks of the root logger. A sink is registered with Logger::addDelegate and
// must accept log() from any thread.

#include "framework/core/Logger.h"

#include <QString>

class LoggingDelegate
{
public:
    // Does not register the sink.
    explicit LoggingDelegate(const QString &name);
    // Unregisters the sink. A sink that other threads may be logging to while it
    // dies should call Logger::removeDelegate(this) first thing in its own
    // destructor, before its members go.
    virtual ~LoggingDelegate();

    // Implementations drop messages below getMinLogLevel(). Called while the
    // sink set is locked for reading: it must not wait for another thread (which
    // may be blocked adding or removing a sink) nor add or remove sinks itself.
    virtual void log(Log::LogLevel level, const QString &text) = 0;
    // Pushes buffered output to its destination; the root logger calls it on
    // every sink before a Fatal message ends the process.
    virtual void flush();

    int getMinLogLevel() const { return m_minLogLevel; }
    QString name() const { return m_name; }

private:
    Q_DISABLE_COPY_MOVE(LoggingDelegate)

    int m_minLogLevel = Log::All;
    QString m_name;
};

// Writes through Qt's message output: levels Trace and Info as info, Warning as
// warning, Error as critical, each as the level name padded to 8 characters, a
// blank and the text. Other levels print nothing.
class ConsoleLoggingDelegate : public LoggingDelegate
{
public:
    ConsoleLoggingDelegate();
    ~ConsoleLoggingDelegate() override;
    void log(Log::LogLevel level, const QString &text) override;

    // Process-wide, never registered in the sink set.
    static ConsoleLoggingDelegate *instance();
};

class NullLoggingDelegate : public LoggingDelegate
{
public:
    NullLoggingDelegate();
    ~NullLoggingDelegate() override;
    void log(Log::LogLevel level, const QString &text) override;

    static NullLoggingDelegate *instance();
};
