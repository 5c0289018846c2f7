#pragma once

// Process-wide logging. Components build one message with a temporary
// LogStream at an explicit level:
//
//     LogStream(Log::Warning) << "Cannot open" << path;
//
// The message goes to the root Logger, which hands it to every registered
// LoggingDelegate (sink), or to the console sink while none is registered.

#include <QByteArray>
#include <QDebug>
#include <QMetaType>
#include <QString>

#include <exception>

class LoggingDelegate;
class LogStream;

// Scope of the level type and its text forms.
class Log
{
public:
    enum LogLevel {
        All = 0, // as a minimum level lets everything through
        Trace = 1,
        Info = 2,
        Warning = 3,
        Error = 4,
        Fatal = 5, // the root logger throws Logger::FatalException after dispatching
        Off = 6    // as a minimum level drops everything
    };

    // "TRACE", "INFO", "WARNING", "ERROR", "FATAL"; "UNKNOWN" for anything else.
    static QString toString(int level);
    // Decided by the first letter (T, I, W, E, F, any case) of a text longer than
    // three characters; Off otherwise.
    static LogLevel fromString(const QString &text);
};

Q_DECLARE_METATYPE(Log::LogLevel)

class Logger : public Log
{
public:
    class FatalException : public std::exception
    {
    public:
        explicit FatalException(const QString &text);
        ~FatalException() override;
        const char *what() const noexcept override;

    private:
        QByteArray m_text; // local 8-bit encoding
    };

    // Without a parent every logger but the root one is chained to the root.
    explicit Logger(const QString &name, Logger *parent = nullptr);
    virtual ~Logger();

    // The root logger; null once it has been destroyed at process exit.
    static Logger *instance();

    // A child drops levels below its minimum and passes "name: text" to its
    // parent; the root passes the text to the sinks and throws on Fatal.
    virtual void log(Log::LogLevel level, const QString &text);
    LogStream log(Log::LogLevel level);
    void log(const QString &text);

    int getMinLogLevel() const;
    void setMinLogLevel(Log::LogLevel level);
    void setMinLogLevel(const QString &level);

    Logger *parent() const;
    void setParent(Logger *parent);
    void rename(const QString &name);

    // The caller keeps ownership. Registering twice warns and keeps one entry.
    static void addDelegate(LoggingDelegate *delegate);
    static void removeDelegate(LoggingDelegate *delegate);

private:
    Q_DISABLE_COPY_MOVE(Logger)

    void dispatch(Log::LogLevel level, const QString &text);

    Logger *m_parent;
    QString m_name;
    int m_minLogLevel = Log::All;
};

// Swallows every message.
class NullLogger : public Logger
{
public:
    using Logger::log;
    NullLogger();
    void log(Log::LogLevel level, const QString &text) override;

    static NullLogger *instance();
};

// One message under construction. Every streamed value is written as Qt's debug
// stream writes it, unquoted, followed by one blank. The destructor hands the
// text to the logger exactly once, an empty text included.
class LogStream
{
public:
    explicit LogStream(Log::LogLevel level);
    LogStream(Logger *logger, Log::LogLevel level);
    LogStream(LogStream &&other) noexcept;
    LogStream(const LogStream &) = delete;
    LogStream &operator=(const LogStream &) = delete;
    LogStream &operator=(LogStream &&) = delete;
    // A Fatal message cannot leave the destructor: it ends the process.
    ~LogStream();

    template<typename T>
    LogStream &operator<<(const T &value)
    {
        QDebug(&m_text).noquote().nospace() << value << ' ';
        return *this;
    }

private:
    QString m_text;
    int m_level;
    Logger *m_logger;
};
