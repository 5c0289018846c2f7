#include "framework/core/Logger.h"

#include "framework/core/LoggingDelegate.h"

#include <QLatin1StringView>
#include <QReadWriteLock>
#include <QSet>

#include <atomic>

namespace {

constexpr char rootLoggerName[] = "_._DUZ_._";

[[maybe_unused]] const int logLevelMetaTypeId = qRegisterMetaType<Log::LogLevel>("Log::LogLevel");

// Any thread may log while the GUI thread adds or removes sinks. Dispatch holds
// the lock for reading, so a sink being unregistered (or destroyed) waits until
// no message is in flight towards it. The lock is recursive because a sink may
// log again from inside log() (a Qt message routed back into the root logger).
struct SinkRegistry
{
    QReadWriteLock lock{QReadWriteLock::Recursive};
    QSet<LoggingDelegate *> sinks;
};

// Never destroyed: sinks in static storage unregister themselves during exit,
// possibly after this file's statics are gone.
SinkRegistry &sinkRegistry()
{
    static SinkRegistry *const registry = new SinkRegistry;
    return *registry;
}

std::atomic<bool> rootLoggerGone{false};

struct RootLoggerLifetime
{
    ~RootLoggerLifetime() { rootLoggerGone.store(true, std::memory_order_release); }
};

// The root's storage outlives exit so that child loggers still pointing at it
// find a logger that drops everything instead of freed memory; only
// Logger::instance() reports it gone.
Logger *rootLogger()
{
    static Logger *const root = new Logger(QString::fromLatin1(rootLoggerName), nullptr);
    static RootLoggerLifetime lifetime;
    return root;
}

} // namespace

QString Log::toString(int level)
{
    switch (level) {
    case Trace:
        return QStringLiteral("TRACE");
    case Info:
        return QStringLiteral("INFO");
    case Warning:
        return QStringLiteral("WARNING");
    case Error:
        return QStringLiteral("ERROR");
    case Fatal:
        return QStringLiteral("FATAL");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

Log::LogLevel Log::fromString(const QString &text)
{
    if (text.size() <= 3)
        return Off;
    switch (text.at(0).toUpper().unicode()) {
    case 'T':
        return Trace;
    case 'I':
        return Info;
    case 'W':
        return Warning;
    case 'E':
        return Error;
    case 'F':
        return Fatal;
    default:
        return Off;
    }
}

Logger::FatalException::FatalException(const QString &text)
    : m_text(text.toLocal8Bit())
{}

Logger::FatalException::~FatalException() = default;

const char *Logger::FatalException::what() const noexcept
{
    return m_text.constData();
}

Logger::Logger(const QString &name, Logger *parent)
    : m_parent(parent)
    , m_name(name)
{
    if (!m_parent && name != QLatin1StringView(rootLoggerName))
        m_parent = Logger::instance();
}

Logger::~Logger() = default;

Logger *Logger::instance()
{
    if (rootLoggerGone.load(std::memory_order_acquire))
        return nullptr;
    return rootLogger();
}

void Logger::log(Log::LogLevel level, const QString &text)
{
    if (!m_parent) {
        dispatch(level, text);
        return;
    }
    if (level < m_minLogLevel)
        return;
    if (m_name.isEmpty())
        m_parent->log(level, text);
    else
        m_parent->log(level, m_name + QLatin1StringView(": ") + text);
}

void Logger::dispatch(Log::LogLevel level, const QString &text)
{
    // After exit has destroyed the root, messages are dropped (and a Fatal one
    // no longer throws into the exit sequence).
    if (rootLoggerGone.load(std::memory_order_acquire))
        return;
    SinkRegistry &registry = sinkRegistry();
    {
        QReadLocker locker(&registry.lock);
        if (registry.sinks.isEmpty()) {
            ConsoleLoggingDelegate::instance()->log(level, text);
        } else {
            for (LoggingDelegate *sink : std::as_const(registry.sinks))
                sink->log(level, text);
        }
        // Nothing unwinds the process after a Fatal message, so buffered lines
        // would be lost.
        if (level == Log::Fatal) {
            for (LoggingDelegate *sink : std::as_const(registry.sinks))
                sink->flush();
        }
    }
    if (level == Log::Fatal)
        throw FatalException(text);
}

LogStream Logger::log(Log::LogLevel level)
{
    return LogStream(this, level);
}

void Logger::log(const QString &text)
{
    log(Log::Info, text);
}

int Logger::getMinLogLevel() const
{
    return m_minLogLevel;
}

void Logger::setMinLogLevel(Log::LogLevel level)
{
    if (level == Log::Off)
        log(Log::Info) << "Disabling Logger with name '" << m_name << "'.";
    m_minLogLevel = level;
}

void Logger::setMinLogLevel(const QString &level)
{
    setMinLogLevel(Log::fromString(level));
}

Logger *Logger::parent() const
{
    return m_parent;
}

void Logger::setParent(Logger *parent)
{
    m_parent = parent;
}

void Logger::rename(const QString &name)
{
    m_name = name;
}

void Logger::addDelegate(LoggingDelegate *delegate)
{
    if (!delegate)
        return;
    SinkRegistry &registry = sinkRegistry();
    bool duplicate = false;
    {
        QWriteLocker locker(&registry.lock);
        duplicate = registry.sinks.contains(delegate);
        if (!duplicate)
            registry.sinks.insert(delegate);
    }
    // Logged outside the lock: dispatch takes it again.
    if (duplicate) {
        if (Logger *root = instance())
            root->log(Log::Warning, QStringLiteral("LoggingDelegate %1 already registered").arg(delegate->name()));
    }
}

void Logger::removeDelegate(LoggingDelegate *delegate)
{
    if (!delegate)
        return;
    SinkRegistry &registry = sinkRegistry();
    QWriteLocker locker(&registry.lock);
    registry.sinks.remove(delegate);
}

NullLogger::NullLogger()
    : Logger(QString(), nullptr)
{}

void NullLogger::log(Log::LogLevel, const QString &) {}

NullLogger *NullLogger::instance()
{
    // Never destroyed, so it stays usable for code running during exit.
    static NullLogger *const logger = new NullLogger;
    return logger;
}

LogStream::LogStream(Log::LogLevel level)
    : LogStream(Logger::instance(), level)
{}

LogStream::LogStream(Logger *logger, Log::LogLevel level)
    : m_level(level)
    , m_logger(logger)
{}

LogStream::LogStream(LogStream &&other) noexcept
    : m_text(std::move(other.m_text))
    , m_level(other.m_level)
    , m_logger(other.m_logger)
{
    other.m_logger = nullptr;
}

LogStream::~LogStream()
{
    if (m_logger)
        m_logger->log(static_cast<Log::LogLevel>(m_level), m_text);
}
