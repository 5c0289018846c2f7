#pragma once

#include "framework/core/LoggingDelegate.h"

#include <QString>

class FileLoggingDelegatePrivate;

// Writes one UTF-8 line per message: an optional "yyyy-MM-dd hh:mm:ss.zzz "
// time stamp, the level name padded to 8 characters and the text. When the file
// cannot be opened it says so once and passes every message to the console.
class FileLoggingDelegate : public LoggingDelegate
{
public:
    // overwrite truncates the file, otherwise lines are appended.
    FileLoggingDelegate(const QString &fileName, bool timestamps, bool overwrite, bool flushEachWrite);
    // Unregisters itself before closing the file.
    ~FileLoggingDelegate() override;

    void log(Log::LogLevel level, const QString &text) override;
    void flush() override;
    // Flushes every `seconds` from the thread that created the sink (needs its
    // event loop).
    void setFlushInterval(int seconds);
    // Empty when no file is open.
    QString fileName() const;

private:
    Q_DISABLE_COPY_MOVE(FileLoggingDelegate)

    FileLoggingDelegatePrivate *d;
};
