#include "framework/core/LoggingDelegate.h"

#include <QMessageLogger>

LoggingDelegate::LoggingDelegate(const QString &name)
    : m_name(name)
{}

LoggingDelegate::~LoggingDelegate()
{
    Logger::removeDelegate(this);
}

void LoggingDelegate::flush() {}

ConsoleLoggingDelegate::ConsoleLoggingDelegate()
    : LoggingDelegate(QStringLiteral("ConsoleLoggingDelegate"))
{}

ConsoleLoggingDelegate::~ConsoleLoggingDelegate() = default;

namespace {
// Set while this thread is inside the console sink. A message handler that
// routes Qt's messages back into the root logger can lead a sink (a file sink
// without a file) straight back here; that second round is dropped instead of
// looping for ever.
thread_local bool writingToConsole = false;

struct ConsoleReentryGuard
{
    ConsoleReentryGuard() { writingToConsole = true; }
    ~ConsoleReentryGuard() { writingToConsole = false; }
};
} // namespace

void ConsoleLoggingDelegate::log(Log::LogLevel level, const QString &text)
{
    if (level < getMinLogLevel() || writingToConsole)
        return;
    const QString line = Log::toString(level).leftJustified(8) + QLatin1Char(' ') + text;
    // No file, line or function in the context.
    const QMessageLogger output;
    ConsoleReentryGuard guard;
    switch (level) {
    case Log::Trace:
    case Log::Info:
        output.info().noquote().nospace() << line;
        break;
    case Log::Warning:
        output.warning().noquote().nospace() << line;
        break;
    case Log::Error:
        output.critical().noquote().nospace() << line;
        break;
    default:
        break;
    }
}

ConsoleLoggingDelegate *ConsoleLoggingDelegate::instance()
{
    // Never destroyed: the root logger may need it while exit runs.
    static ConsoleLoggingDelegate *const sink = new ConsoleLoggingDelegate;
    return sink;
}

NullLoggingDelegate::NullLoggingDelegate()
    : LoggingDelegate(QStringLiteral("NullLoggingDelegate"))
{}

NullLoggingDelegate::~NullLoggingDelegate() = default;

void NullLoggingDelegate::log(Log::LogLevel, const QString &) {}

NullLoggingDelegate *NullLoggingDelegate::instance()
{
    static NullLoggingDelegate *const sink = new NullLoggingDelegate;
    return sink;
}
