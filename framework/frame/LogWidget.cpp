#include "framework/frame/LogWidget.h"

#include "framework/core/FileLoggingDelegate.h"
#include "framework/core/ZelSetting.h"
#include "framework/frame/RichTextDelegate.h"
#include "framework/frame/TextEditAction.h"
#include "framework/widgets/ActionFactory.h"
#include "framework/widgets/FileChooser.h"

#include <QAbstractTableModel>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>

namespace {

thread_local bool richTextMarked = false;

struct LogEntry
{
    // Milliseconds since the epoch: reading the clock as local time looks up
    // the time zone on every call, which a long batch would pay per line.
    qint64 time = 0;
    int level = Log::All;
    QString text;
    bool rich = false; // the text is HTML written by the program
    int repeats = 1;   // the message came this often (folded into this row)

    bool repeatedBy(const LogEntry &other) const
    {
        return other.level == level && other.rich == rich && other.text == text;
    }
    // The text with how often it came.
    QString shownText() const { return repeats > 1 ? QStringLiteral("%1 (%2 times)").arg(text).arg(repeats) : text; }
};

// A message the same as one of the last rows folds into that row, which
// counts it: the centre scans of an image the rings cannot measure repeat a
// few warnings, in turn, for every candidate, and would bury the one
// sentence that says what to do. Rows farther back than this stay apart,
// so that a fold never hides a message among rows the user no longer sees
// together.
constexpr size_t FoldReach = 8;

using EntryList = std::deque<LogEntry>;

enum Column {
    TimeColumn = 0,
    LevelColumn = 2,
    MessageColumn = 4,
    ColumnCount = 5
};

// One pump at a time in the whole process: pumping may log again.
std::atomic<bool> pumpRunning{false};

bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace

RichLogText::RichLogText()
    : m_wasActive(richTextMarked)
{
    richTextMarked = true;
}

RichLogText::~RichLogText()
{
    richTextMarked = m_wasActive;
}

bool RichLogText::isActive()
{
    return richTextMarked;
}

class LogWidgetPrivate : public QAbstractTableModel
{
public:
    explicit LogWidgetPrivate(LogWidget *owner)
        : QAbstractTableModel(owner)
        , view(owner)
        , lastLogPath(QStringLiteral(".LogWidget/.lastLogPath"),
                      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                          + QStringLiteral("/Logfile.txt"),
                      AbstractZelSetting::UserAppScope)
        , primesMessagePump(QStringLiteral("Advanced/Logging primes message pump"), true,
                            AbstractZelSetting::UserAppScope)
    {}

    ~LogWidgetPrivate() override
    {
        if (fileSink)
            Logger::removeDelegate(fileSink.get());
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(visibleList().size());
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : ColumnCount;
    }

    QVariant data(const QModelIndex &index, int role) const override;
    bool submit() override;

    void log(Log::LogLevel level, const QString &text, const QDateTime &time);
    void pumpMessages();
    void refilter();
    void trimTo(int limit);
    void setFilterText(const QString &text);
    void clearAll();

    bool usesVisibleEntries() const { return filterActive || minVisibleLevel != Log::All; }
    const EntryList &visibleList() const { return usesVisibleEntries() ? visibleEntries : allEntries; }
    bool accepts(const LogEntry &entry) const
    {
        return entry.level >= minVisibleLevel && (!filterActive || filterExpression.match(entry.text).hasMatch());
    }
    // Appends to the shown list as one block of rows, after dropping as many
    // of the oldest rows as the limit asks: a full log stays as cheap to extend
    // as an empty one. Entries that repeat a row within FoldReach fold into it.
    void appendShown(EntryList &list, EntryList &&entries);
    // Folds the entries that repeat a row of list, or an entry before them,
    // within FoldReach; returns the rest, in order. Rows of list that
    // counted one more are announced when announce is set.
    EntryList fold(EntryList &list, EntryList &&entries, bool announce);
    QString timeText(int row) const;
    // Scrolls to the newest row, unless a row was just pressed: it stays
    // under the pointer for a double click's time, as the second click
    // would otherwise land on the row after it and be lost; the scroll
    // follows then.
    void followNewest();

    EntryList allEntries;
    EntryList visibleEntries;
    LogWidget *view;
    int maxEntries = 10000;
    int clusterThreshold = 0;
    QString timeFormat = QStringLiteral("hh:mm:ss");
    bool autoScroll = true;
    QElapsedTimer sincePress;
    bool followPending = false;
    bool viewVisible = false;
    Log::LogLevel showDockLevel = Log::Error;
    Log::LogLevel minVisibleLevel = Log::All;
    QString filterText;
    QRegularExpression filterExpression;
    bool filterActive = false;
    std::atomic<int> submitScheduled{0};
    QList<LogEntry> pendingEntries; // guarded by mutex
    QMutex mutex;
    QElapsedTimer lastPumpTime;
    ZelSetting<QString> lastLogPath;
    ZelSetting<bool> primesMessagePump;
    std::shared_ptr<FileLoggingDelegate> fileSink;
};

QVariant LogWidgetPrivate::data(const QModelIndex &index, int role) const
{
    const EntryList &list = visibleList();
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(list.size()) || index.column() < 0
        || index.column() >= ColumnCount)
        return QVariant();
    const LogEntry &entry = list[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return timeText(index.row());
        case LevelColumn:
            return Log::toString(entry.level);
        case MessageColumn:
            return entry.shownText();
        default:
            return QString();
        }
    case Qt::BackgroundRole:
        if (entry.level == Log::Warning)
            return QColor(255, 255, 0, 128);
        if (entry.level > Log::Warning)
            return QColor(255, 0, 0, 128);
        return QVariant();
    case RichTextDelegate::RichTextRole:
        return index.column() == MessageColumn ? QVariant(entry.rich) : QVariant();
    default:
        return QVariant();
    }
}

QString LogWidgetPrivate::timeText(int row) const
{
    const EntryList &list = visibleList();
    const LogEntry &entry = list[static_cast<size_t>(row)];
    if (row > 0 && clusterThreshold > 0) {
        const qint64 gap = entry.time - list[static_cast<size_t>(row - 1)].time;
        if (gap < clusterThreshold)
            return QString();
    }
    return QDateTime::fromMSecsSinceEpoch(entry.time).toString(timeFormat);
}

void LogWidgetPrivate::log(Log::LogLevel level, const QString &text, const QDateTime &time)
{
    LogEntry entry{time.isValid() ? time.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(), level, text,
                   richTextMarked};
    {
        QMutexLocker lock(&mutex);
        pendingEntries.append(std::move(entry));
    }
    int expected = 0;
    if (submitScheduled.compare_exchange_strong(expected, 1)) {
        QTimer::singleShot(0, this, [this] { submit(); });
        return;
    }
    if (!isMainThread() || !primesMessagePump.value())
        return;
    if (lastPumpTime.isValid() && lastPumpTime.elapsed() <= 10)
        return;
    bool idle = false;
    if (!pumpRunning.compare_exchange_strong(idle, true))
        return;
    pumpMessages();
    lastPumpTime.start();
    pumpRunning.store(false);
}

// Keeps the window painting while the GUI thread logs a long series of
// messages. Only the view's own entries and pending layout and paint requests
// are processed: timers, queued calls and input would run other code of the
// program in the middle of the step that is logging.
void LogWidgetPrivate::pumpMessages()
{
    submit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

bool LogWidgetPrivate::submit()
{
    if (submitScheduled.load() == 0)
        return true;
    QList<LogEntry> batch;
    {
        QMutexLocker lock(&mutex);
        batch.swap(pendingEntries);
        submitScheduled.store(0);
    }
    if (batch.isEmpty())
        return true;

    bool showDock = false;
    if (!viewVisible) {
        for (const LogEntry &entry : std::as_const(batch))
            showDock = showDock || entry.level >= showDockLevel;
    }

    if (usesVisibleEntries()) {
        EntryList accepted;
        for (const LogEntry &entry : std::as_const(batch)) {
            if (accepts(entry))
                accepted.push_back(entry);
        }
        EntryList all = fold(allEntries, EntryList(batch.cbegin(), batch.cend()), false);
        allEntries.insert(allEntries.end(), std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
        if (maxEntries >= 0) {
            while (allEntries.size() > static_cast<size_t>(maxEntries))
                allEntries.pop_front();
        }
        appendShown(visibleEntries, std::move(accepted));
    } else {
        appendShown(allEntries, EntryList(batch.cbegin(), batch.cend()));
    }

    if (autoScroll)
        followNewest();
    if (showDock) {
        if (auto *dock = qobject_cast<QDockWidget *>(view->parentWidget()))
            dock->setVisible(true);
    }
    return true;
}

void LogWidgetPrivate::followNewest()
{
    const qint64 still = sincePress.isValid() ? QApplication::doubleClickInterval() - sincePress.elapsed() : 0;
    if (still <= 0) {
        view->scrollToBottom();
        return;
    }
    if (followPending)
        return;
    followPending = true;
    QTimer::singleShot(int(still), this, [this] {
        followPending = false;
        if (autoScroll)
            followNewest();
    });
}

EntryList LogWidgetPrivate::fold(EntryList &list, EntryList &&entries, bool announce)
{
    EntryList rest;
    int firstCounted = -1;
    int lastCounted = -1;
    for (LogEntry &entry : entries) {
        // The rows before this entry, newest first: those it brings, then the list's.
        LogEntry *repeated = nullptr;
        size_t looked = 0;
        for (auto it = rest.rbegin(); it != rest.rend() && looked < FoldReach && !repeated; ++it, ++looked) {
            if (it->repeatedBy(entry))
                repeated = &*it;
        }
        for (size_t back = 1; back <= list.size() && looked < FoldReach && !repeated; ++back, ++looked) {
            LogEntry &row = list[list.size() - back];
            if (!row.repeatedBy(entry))
                continue;
            repeated = &row;
            const int index = static_cast<int>(list.size() - back);
            firstCounted = firstCounted < 0 ? index : std::min(firstCounted, index);
            lastCounted = std::max(lastCounted, index);
        }
        if (repeated)
            repeated->repeats += entry.repeats;
        else
            rest.push_back(std::move(entry));
    }
    if (announce && firstCounted >= 0)
        Q_EMIT dataChanged(index(firstCounted, MessageColumn), index(lastCounted, MessageColumn), {Qt::DisplayRole});
    return rest;
}

void LogWidgetPrivate::appendShown(EntryList &list, EntryList &&entries)
{
    entries = fold(list, std::move(entries), true);
    if (maxEntries >= 0) {
        const size_t limit = static_cast<size_t>(maxEntries);
        while (entries.size() > limit)
            entries.pop_front();
        const size_t overflow = list.size() + entries.size() > limit ? list.size() + entries.size() - limit : 0;
        if (overflow > 0) {
            beginRemoveRows(QModelIndex(), 0, static_cast<int>(overflow) - 1);
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(overflow));
            endRemoveRows();
        }
    }
    if (entries.empty())
        return;
    const int first = static_cast<int>(list.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.size()) - 1);
    list.insert(list.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    endInsertRows();
}

void LogWidgetPrivate::refilter()
{
    beginResetModel();
    visibleEntries.clear();
    if (usesVisibleEntries()) {
        // Rows that the filter brings together fold as they would arriving.
        EntryList accepted;
        for (const LogEntry &entry : allEntries) {
            if (accepts(entry))
                accepted.push_back(entry);
        }
        visibleEntries = fold(visibleEntries, std::move(accepted), false);
    }
    endResetModel();
}

void LogWidgetPrivate::trimTo(int limit)
{
    maxEntries = limit;
    if (limit < 0 || allEntries.size() <= static_cast<size_t>(limit))
        return;
    beginResetModel();
    while (allEntries.size() > static_cast<size_t>(limit))
        allEntries.pop_front();
    while (visibleEntries.size() > static_cast<size_t>(limit))
        visibleEntries.pop_front();
    endResetModel();
}

void LogWidgetPrivate::clearAll()
{
    beginResetModel();
    allEntries.clear();
    visibleEntries.clear();
    {
        QMutexLocker lock(&mutex);
        pendingEntries.clear();
    }
    endResetModel();
}

void LogWidgetPrivate::setFilterText(const QString &text)
{
    const QString current = filterActive ? filterText : QString();
    if (text == current)
        return;
    filterText = text;
    filterActive = !text.isEmpty();
    filterExpression = QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
    refilter();
}

namespace {

const char *const messageTypeNames[] = {"QtDebugMsg", "QtWarningMsg", "QtCriticalMsg", "QtFatalMsg", "QtInfoMsg"};

thread_local bool handlingQtMessage = false;

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QStringList harmless{
        QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile"),
        QStringLiteral("QWinJumpList: AppendCategory() failed: 0x80070057, E_INVALIDARG."),
        QStringLiteral("QWindowsNativeFileDialogBase::onSelectionChange"),
        QStringLiteral("QWindowsWindow::setGeometry: Unable to set geometry"),
        QStringLiteral("The constructor with a shareWidget"),
    };
    for (const QString &prefix : harmless) {
        if (message.startsWith(prefix))
            return;
    }
    // The console stands in for the debugger output of other platforms.
    const QString formatted = qFormatLogMessage(type, context, message);
    if (!formatted.isEmpty())
        std::fprintf(stderr, "%s\n", formatted.toLocal8Bit().constData());
    // The console sink writes through Qt's messages: without this guard a
    // message would come back here for ever while no other sink is registered.
    if (handlingQtMessage)
        return;
    handlingQtMessage = true;
    const int index = qBound(0, static_cast<int>(type), 4);
    LogStream(Log::Warning) << messageTypeNames[index] << ":" << message;
    handlingQtMessage = false;
}

} // namespace

LogWidget::LogWidget(QWidget *parent)
    : QTreeView(parent)
    , LoggingDelegate(QStringLiteral("LogWidget"))
    , d(new LogWidgetPrivate(this))
{
    // A message is shown whole, wrapped at the view's edge: one cut there
    // would hide its end, where the advice stands. Rows are as tall as their
    // text, measured only as they come into view (rows scroll per item).
    setUniformRowHeights(false);
    setWordWrap(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setRootIsDecorated(false);
    setHeaderHidden(true);
    setAlternatingRowColors(true);
    setModel(d);
    header()->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(LevelColumn, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(MessageColumn, QHeaderView::Stretch);
    // Sized by the rows in view, not by a thousand rows around them: the
    // header would measure them again for every batch of a long log.
    header()->setResizeContentsPrecision(0);
    // Another width wraps the messages at other words: their rows are
    // measured again.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int oldSize, int newSize) {
        if (section == MessageColumn && oldSize != newSize)
            scheduleDelayedItemsLayout();
    });
    header()->resizeSection(1, 10);
    header()->resizeSection(3, 10);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &LogWidget::showContextMenu);
    connect(this, &QAbstractItemView::doubleClicked, this, &LogWidget::onItemDoubleClicked);
    setItemDelegateForColumn(MessageColumn, new RichTextDelegate(this));
    qInstallMessageHandler(qtMessageHandler);
}

LogWidget::~LogWidget()
{
    qInstallMessageHandler(nullptr);
    Logger::removeDelegate(this);
    setModel(nullptr);
    delete d;
}

void LogWidget::log(Log::LogLevel level, const QString &text)
{
    d->log(level, text, QDateTime());
}

void LogWidget::addEntry(const QDateTime &time, Log::LogLevel level, const QString &message)
{
    d->log(level, message, time);
}

int LogWidget::maxEntries() const
{
    return d->maxEntries;
}

int LogWidget::clusterThreshold() const
{
    return d->clusterThreshold;
}

QString LogWidget::timeFormat() const
{
    return d->timeFormat;
}

Log::LogLevel LogWidget::minVisibleLogLevel() const
{
    return d->minVisibleLevel;
}

bool LogWidget::isLoggingToFile() const
{
    return d->fileSink != nullptr;
}

void LogWidget::setMaxEntries(int maxEntries)
{
    d->trimTo(maxEntries);
}

void LogWidget::setClusterThreshold(int thresholdMsecs)
{
    d->clusterThreshold = thresholdMsecs;
    const int rows = d->rowCount();
    if (rows > 0)
        Q_EMIT d->dataChanged(d->index(0, TimeColumn), d->index(rows - 1, TimeColumn), {Qt::DisplayRole});
}

void LogWidget::setTimeFormat(const QString &format)
{
    d->timeFormat = format;
}

void LogWidget::showDockOnError(bool on)
{
    d->showDockLevel = on ? Log::Error : Log::Off;
}

void LogWidget::showDockOnLevel(Log::LogLevel level)
{
    d->showDockLevel = level;
}

void LogWidget::clear()
{
    d->clearAll();
}

void LogWidget::setAutoScroll(bool on)
{
    d->autoScroll = on;
    if (on)
        scrollToBottom();
}

void LogWidget::setMinVisibleLogLevel(Log::LogLevel level)
{
    if (level == d->minVisibleLevel)
        return;
    d->minVisibleLevel = level;
    d->refilter();
}

void LogWidget::changeMinVisibleLogLevel(bool on)
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!on || !action)
        return;
    setMinVisibleLogLevel(static_cast<Log::LogLevel>(action->property("ID").toInt()));
}

void LogWidget::showContextMenu(const QPoint &position)
{
    QMenu menu;
    createAction(&menu, tr("Clear"), this, &LogWidget::clear);
    menu.addSeparator();
    auto *levels = new QActionGroup(&menu);
    levels->setExclusive(true);
    for (int level = Log::Trace; level <= Log::Fatal; ++level) {
        auto *action = new QAction(Log::toString(level), levels);
        action->setCheckable(true);
        action->setProperty("ID", level);
        action->setChecked(level == d->minVisibleLevel);
        connect(action, &QAction::toggled, this, &LogWidget::changeMinVisibleLogLevel);
        menu.addAction(action);
    }
    menu.addSeparator();
    auto *autoScrollAction = new QAction(tr("Auto Scroll"), &menu);
    autoScrollAction->setCheckable(true);
    autoScrollAction->setChecked(d->autoScroll);
    connect(autoScrollAction, &QAction::toggled, this, &LogWidget::setAutoScroll);
    menu.addAction(autoScrollAction);
    if (d->fileSink)
        createAction(&menu, tr("Stop logging to file"), this, &LogWidget::stopLoggingToFile);
    else
        createAction(&menu, tr("Log to file"), this, &LogWidget::logToFile);
    auto *filter = new TextEditAction(tr("Filter:"), d->filterActive ? d->filterText : QString(), &menu);
    connect(filter, &TextEditAction::filterChanged, this, [this](const QString &text) { d->setFilterText(text); });
    connect(filter, &TextEditAction::enterPressed, &menu, &QMenu::close);
    menu.addAction(filter);
    menu.exec(viewport()->mapToGlobal(position));
}

void LogWidget::logToFile()
{
    const QString path = FileChooser::saveFile(window(), tr("Select log file"), d->lastLogPath.value());
    if (path.isEmpty())
        return;
    // Line by line: a crash or a kill must not take the last lines with it.
    d->fileSink = std::make_shared<FileLoggingDelegate>(path, false, true, true);
    Logger::addDelegate(d->fileSink.get());
    LogStream(Log::Info) << "Logging to" << path;
    d->lastLogPath.setValue(path);
}

void LogWidget::stopLoggingToFile()
{
    if (!d->fileSink)
        return;
    LogStream(Log::Info) << "Stopped logging to file";
    Logger::removeDelegate(d->fileSink.get());
    d->fileSink.reset();
}

void LogWidget::mousePressEvent(QMouseEvent *event)
{
    d->sincePress.start();
    QTreeView::mousePressEvent(event);
}

void LogWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    const QModelIndex message = d->index(index.row(), MessageColumn);
    QString text = message.data().toString();
    if (!message.data(RichTextDelegate::RichTextRole).toBool())
        text = text.toHtmlEscaped();
    setToolTip(QStringLiteral("<pre>") + d->index(index.row(), TimeColumn).data().toString() + QLatin1Char('\t')
               + d->index(index.row(), LevelColumn).data().toString() + QLatin1Char('\t') + text + QLatin1Char('\t')
               + QStringLiteral("</pre>"));
}

void LogWidget::closeEvent(QCloseEvent *event)
{
    Q_EMIT closed();
    QTreeView::closeEvent(event);
}

void LogWidget::showEvent(QShowEvent *event)
{
    d->viewVisible = true;
    QTreeView::showEvent(event);
}

void LogWidget::hideEvent(QHideEvent *event)
{
    d->viewVisible = false;
    QTreeView::hideEvent(event);
}

void LogWidget::onItemDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QModelIndex message = d->index(index.row(), MessageColumn);
    // Open beside the program, not in an event loop of its own: work that
    // runs meanwhile (a batch) goes on while the user reads.
    auto *dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *browser = new QTextBrowser(dialog);
    browser->setObjectName(QStringLiteral("logDetails"));
    // Links go through the same scheme check as in the table.
    browser->setOpenLinks(false);
    connect(browser, &QTextBrowser::anchorClicked, browser, [](const QUrl &url) { openLogLink(url); });
    if (message.data(RichTextDelegate::RichTextRole).toBool())
        browser->setHtml(message.data().toString());
    else
        browser->setPlainText(message.data().toString());
    layout->addWidget(browser);
    dialog->setMinimumSize(400, 300);
    dialog->open();
}
