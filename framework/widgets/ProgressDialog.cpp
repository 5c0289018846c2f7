#include "framework/widgets/ProgressDialog.h"

#include "framework/widgets/SteadyProgressBar.h"

#include "framework/core/BasicsFormat.h"
#include "framework/core/ETACalculator.h"
#include "framework/core/Logger.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QException>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// ---------------------------------------------------------------------------
// MyProgressDialog

struct MyProgressDialog::Private
{
    std::atomic<bool> canceled{false};
    bool autoClose = true;
    QLabel *label = nullptr;
    QLabel *elapsedLabel = nullptr;
    QLabel *remainingLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *cancelButton = nullptr;
    QHBoxLayout *buttonRow = nullptr;
    ETACalculator etaCalculator{1000, 30};
    QElapsedTimer elapsedTimer;
    // Declared after the calculator, so destroyed (and stopped) before it.
    QTimer elapsedTicker;
};

MyProgressDialog::MyProgressDialog(const QString &labelText, bool showRemainingTime, bool showElapsedTime,
                                   QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(&d->etaCalculator, &ETACalculator::remainingTimeChanged, this, &MyProgressDialog::showRemainingTime);

    auto *layout = new QVBoxLayout(this);
    d->label = new QLabel(labelText, this);
    d->label->setObjectName(QStringLiteral("label"));
    d->label->setAlignment(Qt::AlignCenter);
    layout->addWidget(d->label);

    if (showElapsedTime) {
        d->elapsedLabel = new QLabel(QStringLiteral("Elapsed:   "), this);
        d->elapsedLabel->setObjectName(QStringLiteral("elapsedLabel"));
        d->elapsedLabel->setAlignment(Qt::AlignCenter);
        layout->addWidget(d->elapsedLabel);
        d->elapsedTimer.start();
        connect(&d->elapsedTicker, &QTimer::timeout, this, &MyProgressDialog::showElapsedTime);
        d->elapsedTicker.start(1000);
    }
    if (showRemainingTime) {
        d->remainingLabel = new QLabel(QStringLiteral("Left: -"), this);
        d->remainingLabel->setObjectName(QStringLiteral("remainingLabel"));
        d->remainingLabel->setAlignment(Qt::AlignCenter);
        layout->addWidget(d->remainingLabel);
        // The first estimates are too rough to be worth showing.
        d->remainingLabel->hide();
        QTimer::singleShot(4000, d->remainingLabel, &QLabel::show);
    }

    d->progressBar = new SteadyProgressBar(this);
    d->progressBar->setObjectName(QStringLiteral("progressBar"));
    d->progressBar->setRange(0, -1);
    d->progressBar->setTextVisible(false);
    layout->addWidget(d->progressBar);

    d->buttonRow = new QHBoxLayout;
    d->buttonRow->addStretch(1);
    d->cancelButton = new QPushButton(tr("&Cancel"), this);
    d->cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // As the only button Cancel would be the default (Return) and have the
    // focus (Space): a key meant for another window would cancel the work.
    d->cancelButton->setAutoDefault(false);
    d->cancelButton->setFocusPolicy(Qt::NoFocus);
    d->buttonRow->addWidget(d->cancelButton);
    layout->addLayout(d->buttonRow);
    connect(d->cancelButton, &QPushButton::clicked, this, &MyProgressDialog::onCancel);
}

MyProgressDialog::~MyProgressDialog() = default;

void MyProgressDialog::setAutoClose(bool autoClose)
{
    d->autoClose = autoClose;
}

bool MyProgressDialog::autoClose() const
{
    return d->autoClose;
}

bool MyProgressDialog::wasCanceled() const
{
    return d->canceled.load();
}

QProgressBar *MyProgressDialog::progressBar() const
{
    return d->progressBar;
}

void MyProgressDialog::setLabelText(const QString &text)
{
    d->label->setText(text);
}

void MyProgressDialog::setValue(int value)
{
    d->progressBar->setValue(value);
    if (d->autoClose && d->progressBar->maximum() >= 1 && value == d->progressBar->maximum())
        accept();
}

void MyProgressDialog::setMaximum(int maximum)
{
    if (maximum == d->progressBar->maximum())
        return;
    d->progressBar->setRange(0, maximum);
    d->progressBar->setTextVisible(maximum > 0);
    Q_EMIT maximumChanged(maximum);
}

void MyProgressDialog::resetEta()
{
    d->etaCalculator.reset();
}

void MyProgressDialog::onCancel()
{
    d->canceled = true;
    d->cancelButton->setEnabled(false);
    Q_EMIT canceled();
}

void MyProgressDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through the button, so that it does nothing while the button
    // is disabled.
    if (event->key() == Qt::Key_Escape) {
        d->cancelButton->animateClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

QPushButton *MyProgressDialog::cancelButton() const
{
    return d->cancelButton;
}

QHBoxLayout *MyProgressDialog::buttonRow() const
{
    return d->buttonRow;
}

bool MyProgressDialog::showsRemainingTime() const
{
    return d->remainingLabel != nullptr;
}

ETACalculator &MyProgressDialog::etaCalculator() const
{
    return d->etaCalculator;
}

void MyProgressDialog::showRemainingTime(int seconds)
{
    if (!d->remainingLabel)
        return;
    if (seconds < 0)
        d->remainingLabel->setText(QStringLiteral("Left: -"));
    else
        d->remainingLabel->setText(QStringLiteral("Left: ") + Basics::durationText(qint64(seconds) * 1000, true));
}

void MyProgressDialog::showElapsedTime()
{
    d->elapsedLabel->setText(QStringLiteral("Elapsed: %1").arg(Basics::elapsedTimeText(d->elapsedTimer.elapsed())));
}

// ---------------------------------------------------------------------------
// ProgressDialog

struct ProgressDialog::Private
{
    int flags = 0;
    // Touched by the reporting thread only.
    qint64 lastValue = 0;
    qint64 lastMaximum = -1;

    QWaitCondition resumed;
    QMutex pauseMutex;
    std::atomic<bool> paused{false};
    // Set under pauseMutex while a worker waits in isCanceled().
    std::atomic<bool> holding{false};

    QPushButton *pauseButton = nullptr;
    // The task has ended and the dialog waits for the user to close it.
    bool finished = false;
    // exec() watches a task that has not ended yet.
    bool taskRunning = false;
    // How the dialog was ended while its task still ran: it ends so once the task has.
    std::optional<int> deferredResult;
};

ProgressDialog::ProgressDialog(const QString &title, int flags, QWidget *parent)
    : MyProgressDialog(QStringLiteral("Processing"), flags & ShowRemainingTime, flags & ShowElapsedTime, parent)
    , d(std::make_unique<Private>())
{
    d->flags = flags;
    setWindowTitle(title);
    setAutoClose(flags & AutoClose);
    if (flags & ClickToCancel) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    }
    if (!(flags & Cancelable))
        cancelButton()->setEnabled(false);
    if (flags & Pausable) {
        d->pauseButton = new QPushButton(tr("Pause"), this);
        d->pauseButton->setObjectName(QStringLiteral("pauseButton"));
        d->pauseButton->setCheckable(true);
        buttonRow()->insertWidget(1, d->pauseButton);
        connect(d->pauseButton, &QPushButton::clicked, this, &ProgressDialog::setPaused);
    }
    setLabelText(title);
}

ProgressDialog::~ProgressDialog()
{
    // Nobody may wait in isCanceled() any more; let a stray waiter go rather
    // than leave it on a destroyed wait condition.
    QMutexLocker lock(&d->pauseMutex);
    d->paused = false;
    d->resumed.wakeAll();
}

void ProgressDialog::setLabelText(const char *text)
{
    QMetaObject::invokeMethod(this, "setLabelText", Qt::AutoConnection, Q_ARG(QString, QString::fromUtf8(text)));
}

void ProgressDialog::setProgress(qint64 value, qint64 maximum)
{
    if (d->lastMaximum == -1 || d->lastMaximum != maximum) {
        d->lastValue = 0;
        d->lastMaximum = maximum;
        QMetaObject::invokeMethod(this, "setMaximum", Qt::AutoConnection, Q_ARG(int, maximum == -1 ? -1 : 1000));
    }
    if (maximum == 0)
        return;
    const qint64 perMille = value * 1000 / maximum;
    if (perMille != d->lastValue * 1000 / maximum) {
        QMetaObject::invokeMethod(this, "setValue", Qt::AutoConnection,
                                  Q_ARG(int, int(std::clamp<qint64>(perMille, INT_MIN, INT_MAX))));
    }
    d->lastValue = value;
    if (showsRemainingTime())
        etaCalculator().update(value, maximum);
}

bool ProgressDialog::isCanceled()
{
    if (wasCanceled())
        return true;
    if (!d->paused)
        return false;
    QMutexLocker lock(&d->pauseMutex);
    while (d->paused && !wasCanceled()) {
        d->holding = true;
        d->resumed.wait(&d->pauseMutex);
    }
    d->holding = false;
    return wasCanceled();
}

bool ProgressDialog::isHoldingWorker() const
{
    return d->holding;
}

void ProgressDialog::setPaused(bool paused)
{
    {
        QMutexLocker lock(&d->pauseMutex);
        if (d->paused == paused)
            return;
        if (d->paused)
            d->resumed.wakeAll();
        d->paused = paused;
    }
    // Outside the lock: a receiver may well poll isCanceled() itself.
    Q_EMIT pausedStateChanged(paused);
    if (d->pauseButton)
        d->pauseButton->setChecked(paused);
}

void ProgressDialog::onCancel()
{
    if (d->finished) {
        accept();
        return;
    }
    // Cancel first, then let a paused worker run on: it wakes to the
    // cancellation in the poll that held it.
    MyProgressDialog::onCancel();
    setPaused(false);
    if (d->pauseButton)
        d->pauseButton->setEnabled(false);
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    // The window ends itself; closing means the same as the Cancel (or, after
    // the task, Close) button and does nothing while that is disabled.
    cancelButton()->animateClick();
    event->ignore();
}

void ProgressDialog::keyPressEvent(QKeyEvent *event)
{
    // Should a key reach it after all, it ends nothing.
    if (d->flags & ClickToCancel) {
        event->accept();
        return;
    }
    MyProgressDialog::keyPressEvent(event);
}

void ProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void ProgressDialog::connectFutureWatcher(QFutureWatcherBase *watcher)
{
    connect(watcher, &QFutureWatcherBase::finished, this, &ProgressDialog::onFinished);
    // A future without progress of its own announces the empty range (0, 0)
    // and the value 0 when the watcher connects; passing those on would undo
    // what the task already reported through the reporter. Only a future with
    // a range drives the bar.
    auto hasRange = std::make_shared<bool>(false);
    connect(watcher, &QFutureWatcherBase::progressRangeChanged, this, [this, hasRange](int minimum, int maximum) {
        if (maximum <= minimum)
            return;
        *hasRange = true;
        setMaximum(maximum);
    });
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, hasRange](int value) {
        if (*hasRange)
            setValue(value);
    });
    connect(this, &MyProgressDialog::canceled, watcher, &QFutureWatcherBase::cancel);
}

namespace {

// QtConcurrent wraps exceptions that are no QException; the inner text is the
// one worth logging.
QString exceptionText(const std::exception &exception)
{
    if (const auto *wrapper = dynamic_cast<const QUnhandledException *>(&exception)) {
        if (wrapper->exception()) {
            try {
                std::rethrow_exception(wrapper->exception());
            } catch (const std::exception &inner) {
                return QString::fromLocal8Bit(inner.what());
            } catch (...) {
                return QStringLiteral("unknown exception");
            }
        }
    }
    return QString::fromLocal8Bit(exception.what());
}

} // namespace

void ProgressDialog::done(int result)
{
    // The work behind the dialog goes on after its last report (AutoClose's
    // moment): the dialog, its Cancel and the painting stay until it ends.
    if (d->taskRunning) {
        d->deferredResult = result;
        return;
    }
    QDialog::done(result);
}

int ProgressDialog::exec(QFutureWatcherBase *watcher)
{
    d->taskRunning = true;
    const int result = (d->flags & Modeless) ? execModeless() : QDialog::exec();
    try {
        // Returns at once, rethrowing what the task threw: the dialog ends
        // only with its task. Only an event loop ended from outside (the
        // application quitting) gets here earlier, and the task may still
        // use its caller's frame then.
        watcher->waitForFinished();
    } catch (const std::exception &exception) {
        LogStream(Log::Error) << exceptionText(exception);
        return 0;
    } catch (...) {
        LogStream(Log::Error) << "unknown exception";
        return 0;
    }
    // wasCanceled, not isCanceled: the GUI thread must never block on Pause.
    return wasCanceled() ? 0 : result;
}

int ProgressDialog::execModeless()
{
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    // Takes the keyboard as a modal dialog would, unless it must leave it.
    if (!(d->flags & ClickToCancel))
        activateWindow();
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    return result();
}

void ProgressDialog::onFinished()
{
    d->taskRunning = false;
    const std::optional<int> deferred = std::exchange(d->deferredResult, std::nullopt);
    if (wasCanceled())
        reject();
    cancelButton()->setEnabled(false);
    if (d->pauseButton)
        d->pauseButton->setEnabled(false);
    setMaximum(1);
    setValue(1);
    if (wasCanceled() || !isVisible())
        return;
    if (deferred) {
        QDialog::done(*deferred);
    } else if (!autoClose()) {
        // Nothing else would ever end this dialog: hand the user a Close button.
        d->finished = true;
        cancelButton()->setText(tr("&Close"));
        cancelButton()->setEnabled(true);
    }
}
