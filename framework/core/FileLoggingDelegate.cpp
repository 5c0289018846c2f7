/*
 * Appends log lines to a file, or hands them to the console sink when the file could not be
 * opened. The constructor settles which of the two applies, and a null file pointer marks the
 * console case from then on. One mutex serialises writes with flushes, whether these come from a
 * caller, the timer or a write itself.
 */
#include "framework/core/FileLoggingDelegate.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QTimer>

class FileLoggingDelegatePrivate : public QObject
{
public:
    ~FileLoggingDelegatePrivate() override { delete file; }

    void flush()
    {
        QMutexLocker locker(&mutex);
        flushLocked();
    }
    // The caller must hold the mutex. It is not recursive, so log(), which already holds it, would
    // deadlock by calling flush().
    void flushLocked()
    {
        if (file)
            file->flush();
    }

    QFile *file = nullptr;
    QMutex mutex;
    QTimer flushTimer{this};
    bool timestamps = false;
    bool flushEachWrite = false;
};

FileLoggingDelegate::FileLoggingDelegate(const QString &fileName, bool timestamps, bool overwrite, bool flushEachWrite)
    : LoggingDelegate(QStringLiteral("FileLoggingDelegate"))
    , d(new FileLoggingDelegatePrivate)
{
    d->flushEachWrite = flushEachWrite;
    auto *file = new QFile(fileName);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (overwrite ? QIODevice::Truncate : QIODevice::Append);
    if (file->open(mode)) {
        d->file = file;
        d->timestamps = timestamps;
    } else {
        delete file;
        ConsoleLoggingDelegate::instance()->log(
            Log::Error,
            QStringLiteral("FileLoggingDelegate: Couldn't open file: %1\nLogging will go to console.").arg(fileName));
    }
    // With d as the receiver, the connection ends when d is deleted. The timer stays idle until
    // setFlushInterval() starts it.
    QObject::connect(&d->flushTimer, &QTimer::timeout, d, &FileLoggingDelegatePrivate::flush, Qt::UniqueConnection);
}

FileLoggingDelegate::~FileLoggingDelegate()
{
    // Out of the sink set before the file goes, so no thread writes into a
    // half-destroyed sink.
    Logger::removeDelegate(this);
    delete d;
}

void FileLoggingDelegate::log(Log::LogLevel level, const QString &text)
{
    if (level < getMinLogLevel())
        return;
    if (!d->file) {
        ConsoleLoggingDelegate::instance()->log(level, text);
        return;
    }
    // Built before taking the lock: lines of several threads may come out
    // slightly out of time order, but each is written whole.
    QByteArray line;
    if (d->timestamps)
        line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toUtf8();
    // Padding keeps the texts aligned: INFO gets four blanks, WARNING one.
    line += (Log::toString(level).leftJustified(8) + text + QLatin1Char('\n')).toUtf8();

    QMutexLocker locker(&d->mutex);
    d->file->write(line);
    if (d->flushEachWrite)
        d->flushLocked();
}

void FileLoggingDelegate::flush()
{
    d->flush();
}

void FileLoggingDelegate::setFlushInterval(int seconds)
{
    // The timer counts milliseconds, so 5 becomes 5000; calling again restarts it with the new
    // interval.
    d->flushTimer.start(seconds * 1000);
}

QString FileLoggingDelegate::fileName() const
{
    return d->file ? d->file->fileName() : QString();
}
