#pragma once

#include "framework/core/ProgressReporter.h"

#include <QDialog>
#include <QFuture>
#include <QFutureWatcher>

#include <memory>

class ETACalculator;
class QHBoxLayout;
class QProgressBar;
class QPushButton;

// A modal progress window: label, optional elapsed and remaining time, bar and
// Cancel button. Return and Space never press Cancel (it is neither the
// default button nor focusable); Escape and a click do. Its widgets are touched on the GUI thread only; other threads
// reach the slots below by name (QMetaObject::invokeMethod with the automatic
// connection type), so the names setLabelText, setValue and setMaximum are part
// of its contract.
class MyProgressDialog : public QDialog
{
    Q_OBJECT

public:
    MyProgressDialog(const QString &labelText, bool showRemainingTime, bool showElapsedTime, QWidget *parent = nullptr);
    ~MyProgressDialog() override;

    // Accept the dialog when the value reaches a maximum of at least 1.
    void setAutoClose(bool autoClose);
    bool autoClose() const;
    // Never blocks; any thread.
    bool wasCanceled() const;
    QProgressBar *progressBar() const;

Q_SIGNALS:
    void maximumChanged(int maximum);
    void canceled();

public Q_SLOTS:
    void setLabelText(const QString &text);
    void setValue(int value);
    // A negative maximum shows the busy bar.
    void setMaximum(int maximum);
    void resetEta();

protected Q_SLOTS:
    virtual void onCancel();

protected:
    void keyPressEvent(QKeyEvent *event) override;

    QPushButton *cancelButton() const;
    QHBoxLayout *buttonRow() const;
    // Fed only when the remaining time is shown.
    bool showsRemainingTime() const;
    ETACalculator &etaCalculator() const;

private:
    void showRemainingTime(int seconds);
    void showElapsedTime();

    struct Private;
    std::unique_ptr<Private> d;
};

// MyProgressDialog fed through the ProgressReporter interface from any thread,
// for work that runs in a QFuture while the GUI thread waits in exec(). Every
// report is scaled to per mille; a paused dialog holds the worker inside its
// next isCanceled(). One worker reports per dialog.
//
// Modeless leaves the other windows open to the user's input while exec()
// runs (their owner answers it); ClickToCancel keeps the keyboard where the
// user types: the dialog is shown without being activated, never takes the
// focus, and Escape does not cancel, so that only a click on Cancel (or on
// the window's close button) does.
class ProgressDialog : public MyProgressDialog, public ProgressReporter
{
    Q_OBJECT

public:
    enum Flag {
        AutoClose = 0x1,
        Cancelable = 0x2,
        Pausable = 0x4,
        ShowRemainingTime = 0x10,
        ShowElapsedTime = 0x20,
        Modeless = 0x40,
        ClickToCancel = 0x80,
    };

    ProgressDialog(const QString &title, int flags, QWidget *parent = nullptr);
    ~ProgressDialog() override;

    // ProgressReporter, any thread.
    using MyProgressDialog::setLabelText;
    void setLabelText(const char *text) override;
    void setProgress(qint64 value, qint64 maximum) override;
    bool isCanceled() override;
    // The worker waits inside isCanceled() for the pause to end. Any thread.
    bool isHoldingWorker() const;

    // Runs the dialog until the future's task has ended and returns the dialog's
    // result code: 0 when it was canceled or the task threw (which is logged),
    // else 1. While the task runs the dialog stays, whatever ends it meanwhile
    // (AutoClose at the last report included): that takes effect once the task
    // has ended. Once the task has ended, a dialog that does not close itself
    // can be closed by the user. Modal unless Modeless. GUI thread.
    template<typename T>
    int exec(const QFuture<T> &future)
    {
        QFutureWatcher<T> watcher;
        connectFutureWatcher(&watcher);
        watcher.setFuture(future);
        return exec(&watcher);
    }
    void connectFutureWatcher(QFutureWatcherBase *watcher);
    int exec(QFutureWatcherBase *watcher);
    using QDialog::exec;

public Q_SLOTS:
    void setPaused(bool paused);

    // Deferred while exec() watches a task that has not ended.
    void done(int result) override;

Q_SIGNALS:
    void pausedStateChanged(bool paused);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void onCancel() override;

private Q_SLOTS:
    void onFinished();

private:
    // exec()'s loop without modality.
    int execModeless();

    struct Private;
    std::unique_ptr<Private> d;
};
