#pragma once

// The log view: the messages of the root Logger as a table (time, level,
// message), shown in the frame's "Logs" dock. It is a LoggingDelegate, so any
// thread may hand it messages; they are queued under a mutex and shown in
// batches from the GUI thread. Messages are shown as the text they are unless
// the code that logs them marks them as HTML with RichLogText; each is shown
// whole, wrapped at the view's edge. A message that repeats one of the last
// few rows (same level and text) folds into that row, which says how often
// it came ("... (3 times)").
//
// While a log view exists, Qt's own diagnostic messages are routed into the
// root logger at warning level.
//
// Thread rules: log() and addEntry() from any thread; everything else on the
// GUI thread.

#include "framework/core/LoggingDelegate.h"

#include <QDateTime>
#include <QString>
#include <QTreeView>

class LogWidgetPrivate;

// Messages logged on the calling thread while a guard lives are HTML written
// by the program (links, bold keys); the log view shows them as rich text.
//
//     RichLogText rich;
//     LogStream(Log::Info) << "Help -> <b>F1</b>";
class RichLogText
{
public:
    RichLogText();
    ~RichLogText();
    Q_DISABLE_COPY_MOVE(RichLogText)

    static bool isActive();

private:
    bool m_wasActive;
};

class LogWidget : public QTreeView, public LoggingDelegate
{
    Q_OBJECT
    Q_PROPERTY(int maxEntries READ maxEntries WRITE setMaxEntries)
    Q_PROPERTY(int clusterThreshold READ clusterThreshold WRITE setClusterThreshold)
    Q_PROPERTY(QString timeFormat READ timeFormat WRITE setTimeFormat)

public:
    explicit LogWidget(QWidget *parent = nullptr);
    ~LogWidget() override;

    // Any thread: queues the message with the current time.
    void log(Log::LogLevel level, const QString &text) override;

    // At most this many entries are kept, the oldest going first (10000 by
    // default); negative keeps all.
    int maxEntries() const;
    // Rows closer than this many milliseconds to the row above show no time.
    int clusterThreshold() const;
    QString timeFormat() const;
    Log::LogLevel minVisibleLogLevel() const;
    bool isLoggingToFile() const;

Q_SIGNALS:
    void closed();

public Q_SLOTS:
    void setMaxEntries(int maxEntries);
    void setClusterThreshold(int thresholdMsecs);
    void setTimeFormat(const QString &format);
    // A hidden dock opens for errors (true) or never (false).
    void showDockOnError(bool on);
    void showDockOnLevel(Log::LogLevel level);
    void clear();
    void setAutoScroll(bool on);
    void setMinVisibleLogLevel(Log::LogLevel level);
    // Any thread: queues a message with the given time.
    void addEntry(const QDateTime &time, Log::LogLevel level, const QString &message);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private Q_SLOTS:
    void showContextMenu(const QPoint &position);
    void changeMinVisibleLogLevel(bool on);
    void onItemDoubleClicked(const QModelIndex &index);

private:
    void logToFile();
    void stopLoggingToFile();

    LogWidgetPrivate *d;
};
