/*
 * Checks how the progress dialog follows work done on another thread: which widgets its flags
 * create, how reports become bar values, and what ends the dialog. Tests of pure display call
 * setProgress() on the GUI thread and read the widgets at once. Tests of a running task start it
 * with QtConcurrent, mostly register a whenever() callback, and then enter exec(), which blocks
 * the test while the callback looks at the dialog. Semaphores hold the task at a known point until
 * then. Such callbacks must be registered before exec() and must release the semaphore their task
 * waits for.
 */
#include "framework/widgets/ProgressDialog.h"

#include "framework/core/ETACalculator.h"

#include "support/TestMain.h"
#include "support/Whenever.h"

#include "support/RecordingSink.h"

#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <stdexcept>

using Report = std::pair<qint64, qint64>; // value, maximum

namespace {

using KalvorTest::whenever;

// Reaches the calculator that feeds the "Left:" label.
class InspectableDialog : public ProgressDialog
{
public:
    using ProgressDialog::etaCalculator;
    using ProgressDialog::ProgressDialog;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table for the
// slot without that ending, which then runs once per row and reads its row with QFETCH.
class TestProgressDialog : public QObject
{
    Q_OBJECT

    static QPushButton *button(QWidget *dialog, const char *name) { return dialog->findChild<QPushButton *>(name); }
    // Looks the widget up by object name and gives nullptr when there is no such child. flags()
    // relies on that to tell a widget that was not created from one that is merely disabled or
    // hidden.
    static QLabel *label(QWidget *dialog, const char *name) { return dialog->findChild<QLabel *>(name); }

private Q_SLOTS:
    // The flags are written as numbers, so a changed bit value fails here even if the enumerators
    // still agree with each other. 0x33 is 0x1 + 0x2 + 0x10 + 0x20: auto close, cancelable and the
    // two time labels. 0x37 adds 0x4, the Pause button.
    void flags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("cancelEnabled");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<bool>("elapsed");
        QTest::addColumn<bool>("remaining");
        QTest::addColumn<bool>("autoClose");
        QTest::newRow("none") << 0 << false << false << false << false << false;
        QTest::newRow("auto close") << 0x1 << false << false << false << false << true;
        QTest::newRow("cancelable") << 0x2 << true << false << false << false << false;
        QTest::newRow("pausable") << 0x4 << false << true << false << false << false;
        QTest::newRow("bit 8 means nothing") << 0x8 << false << false << false << false << false;
        QTest::newRow("center scan") << 0x33 << true << false << true << true << true;
        QTest::newRow("all") << 0x37 << true << true << true << true << true;
    }

    void flags()
    {
        QFETCH(int, flags);
        QFETCH(bool, cancelEnabled);
        QFETCH(bool, pause);
        QFETCH(bool, elapsed);
        QFETCH(bool, remaining);
        QFETCH(bool, autoClose);

        ProgressDialog dialog("Center Scan", flags);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Center Scan"));
        QCOMPARE(label(&dialog, "label")->text(), QStringLiteral("Center Scan"));
        // The Cancel button exists whatever the flags are and is only disabled without its flag,
        // because closableAfterTheTask() needs it later as the Close button. Pause and the time
        // labels are not created at all without theirs.
        QCOMPARE(button(&dialog, "cancelButton")->isEnabled(), cancelEnabled);
        QCOMPARE(button(&dialog, "cancelButton")->text(), QStringLiteral("&Cancel"));
        QCOMPARE(button(&dialog, "pauseButton") != nullptr, pause);
        QCOMPARE(label(&dialog, "elapsedLabel") != nullptr, elapsed);
        QCOMPARE(label(&dialog, "remainingLabel") != nullptr, remaining);
        QCOMPARE(dialog.autoClose(), autoClose);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // Busy until the first measurable report.
        QCOMPARE(dialog.progressBar()->maximum(), 0);
        // A bar with no range has no percentage to print, so its text stays off until a report
        // with a maximum of zero or more arrives, as the textVisible column of perMille_data()
        // shows.
        QVERIFY(!dialog.progressBar()->isTextVisible());
        if (pause) {
            // Pause stands between the stretch and Cancel.
            QVERIFY(button(&dialog, "pauseButton")->isCheckable());
            auto *row = dialog.findChild<QHBoxLayout *>();
            QVERIFY(row);
            // indexOf() counts the stretch as a layout item too: it takes index 0, which leaves 1
            // for Pause and 2 for Cancel.
            QCOMPARE(row->indexOf(button(&dialog, "pauseButton")), 1);
            QCOMPARE(row->indexOf(button(&dialog, "cancelButton")), 2);
        }
        if (remaining) {
            QCOMPARE(label(&dialog, "remainingLabel")->text(), QStringLiteral("Left: -"));
            // isVisible() would say nothing here: the dialog is not shown, so it is false for its
            // children whether or not they were hidden.
            QVERIFY(label(&dialog, "remainingLabel")->isHidden());
        }
        // The blanks stand in until the first tick; elapsedTimeTicks() waits for the text that
        // replaces them.
        if (elapsed)
            QCOMPARE(label(&dialog, "elapsedLabel")->text(), QStringLiteral("Elapsed:   "));
    }

    // Reports on the GUI thread reach the slots directly, so the bar can be
    // read after each call.
    void perMille_data()
    {
        // Each report is a value and its maximum. A maximum of -1 means that the amount of work is
        // unknown; otherwise the bar runs to a fixed 1000 and the value is scaled to that.
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<QList<int>>("maxima"); // maximumChanged emissions
        QTest::addColumn<QList<int>>("values"); // bar values sent
        QTest::addColumn<bool>("textVisible");

        QTest::newRow("busy") << QList<Report>{{0, -1}} << QList<int>{-1} << QList<int>{} << false;
        QTest::newRow("busy resends its maximum")
            << QList<Report>{{0, -1}, {0, -1}} << QList<int>{-1, -1} << QList<int>{} << false;
        // The division truncates: 1000 / 3 gives 333 and 2000 / 3 gives 666, not 667. The bar's
        // maximum is 1000 for all three reports, so it is announced once.
        QTest::newRow("thirds") << QList<Report>{{1, 3}, {2, 3}, {3, 3}} << QList<int>{1000}
                                << QList<int>{333, 666, 1000} << true;
        // 1000 / 3000 and 2000 / 3000 both truncate to 0, and the third report gives 1. That is
        // the one change the bar gets to see, so a long job with tiny steps does not flood the GUI
        // thread.
        QTest::newRow("unchanged per mille is not sent")
            << QList<Report>{{1, 3000}, {2, 3000}, {3, 3000}} << QList<int>{1000} << QList<int>{1} << true;
        // The same value 5 is 500 per mille of 10 but 250 of 20, so it has to be sent again. The
        // bar's own maximum stays 1000, hence the single entry in the second column.
        QTest::newRow("new maximum restarts the comparison")
            << QList<Report>{{5, 10}, {5, 20}} << QList<int>{1000} << QList<int>{500, 250} << true;
        // With a maximum of 0 there is no ratio to form. The bar still leaves the busy state, with
        // its range at 1000 and its text shown, but no value goes out.
        QTest::newRow("maximum zero sends no value")
            << QList<Report>{{5, 0}} << QList<int>{1000} << QList<int>{} << true;
        // Both amounts exceed 32 bits, and so does the product with 1000. A step through int
        // anywhere on the way would not arrive at 750.
        QTest::newRow("64-bit amounts") << QList<Report>{{3000000000000LL, 4000000000000LL}} << QList<int>{1000}
                                        << QList<int>{750} << true;
        QTest::newRow("busy, then measurable")
            << QList<Report>{{0, -1}, {1, 4}} << QList<int>{-1, 1000} << QList<int>{250} << true;
    }

    void perMille()
    {
        QFETCH(QList<Report>, reports);
        QFETCH(QList<int>, maxima);
        QFETCH(QList<int>, values);
        QFETCH(bool, textVisible);

        ProgressDialog dialog("Work", ProgressDialog::Cancelable);
        // The spies are attached after the constructor has finished, so the dialog's own setup is
        // not recorded and the lists hold nothing but the effect of the reports.
        QSignalSpy maximumSpy(&dialog, &MyProgressDialog::maximumChanged);
        QSignalSpy valueSpy(dialog.progressBar(), &QProgressBar::valueChanged);
        for (const Report &r : reports)
            dialog.setProgress(r.first, r.second);
        QList<int> sentMaxima;
        for (const QList<QVariant> &arguments : maximumSpy)
            sentMaxima.append(arguments.at(0).toInt());
        QList<int> sentValues;
        for (const QList<QVariant> &arguments : valueSpy)
            sentValues.append(arguments.at(0).toInt());
        QCOMPARE(sentMaxima, maxima);
        QCOMPARE(sentValues, values);
        QCOMPARE(dialog.progressBar()->isTextVisible(), textVisible);
    }

    void autoCloseAcceptsAtTheMaximum()
    {
        // No task is being watched here, so the full bar closes the dialog inside setProgress()
        // itself. With a task the closing is put off, see autoCloseWaitsForTheTask().
        ProgressDialog closing("Work", ProgressDialog::AutoClose);
        closing.show();
        closing.setProgress(1, 2);
        QVERIFY(closing.isVisible());
        closing.setProgress(2, 2);
        QVERIFY(!closing.isVisible());
        QCOMPARE(closing.result(), int(QDialog::Accepted));

        // The same full report without AutoClose leaves the dialog open.
        ProgressDialog staying("Work", 0);
        staying.show();
        staying.setProgress(2, 2);
        QVERIFY(staying.isVisible());
    }

    // A worker's reports travel by name through queued slot calls.
    void workerReportsReachTheWidgets()
    {
        ProgressDialog dialog("Work", 0);
        dialog.show();
        QSignalSpy maximumSpy(&dialog, &MyProgressDialog::maximumChanged);
        // Keeps the task unfinished while the widgets are read, so what the checks see comes from
        // the reports and not from the end of the work.
        QSemaphore done;
        QFuture<void> worker = QtConcurrent::run([&] {
            dialog.setLabelText("Größe prüfen");
            dialog.setProgress(0, -1);
            dialog.setProgress(5, 10);
            done.acquire();
        });
        // QTRY_COMPARE runs the event loop, without which the queued calls would not be delivered.
        // Queued calls from one thread to one object keep their order, so once 500 (5 of 10) has
        // arrived, the label text and the busy report sent before it have arrived as well.
        QTRY_COMPARE(dialog.progressBar()->value(), 500);
        QCOMPARE(label(&dialog, "label")->text(), QStringLiteral("Größe prüfen"));
        QCOMPARE(dialog.progressBar()->maximum(), 1000);
        QCOMPARE(maximumSpy.size(), 2);
        QCOMPARE(maximumSpy.at(0).at(0).toInt(), -1);
        QCOMPARE(maximumSpy.at(1).at(0).toInt(), 1000);
        // The worker sits in acquire(), so waiting for it before this release would block forever.
        done.release();
        worker.waitForFinished();
    }

    void execRunsUntilTheTaskEnds()
    {
        ProgressDialog dialog("Work", ProgressDialog::AutoClose | ProgressDialog::Cancelable);
        QFuture<int> task = QtConcurrent::run([&dialog] {
            dialog.setLabelText("Initializing");
            dialog.setProgress(0, -1);
            for (int step = 1; step <= 50; ++step) {
                // A worker that saw a cancellation would return -1, so the result of 50 checked
                // below also proves that the poll stayed false through all 50 steps.
                if (dialog.isCanceled())
                    return -1;
                dialog.setProgress(step, 50);
            }
            return 50;
        });
        // exec() runs the event loop that delivers the worker's reports, and returns 1 for work
        // that ran to its end and 0 for work that was cancelled or threw.
        QCOMPARE(dialog.exec(task), 1);
        QCOMPARE(task.result(), 50);
        QVERIFY(!dialog.wasCanceled());
        QCOMPARE(dialog.progressBar()->value(), dialog.progressBar()->maximum());
    }

    // The last report is not the end of the work (a measurement follows a
    // scan): AutoClose's accept waits for the task, and meanwhile the dialog
    // shows, paints and answers Cancel.
    void autoCloseWaitsForTheTask_data()
    {
        QTest::addColumn<bool>("cancelAfterTheLastReport");
        QTest::newRow("work runs on") << false;
        QTest::newRow("cancelled after the last report") << true;
    }

    void autoCloseWaitsForTheTask()
    {
        QFETCH(bool, cancelAfterTheLastReport);
        ProgressDialog dialog("Work", ProgressDialog::AutoClose | ProgressDialog::Cancelable);
        QSemaphore go;
        // Written by the worker and read by the test's thread, hence atomic.
        std::atomic<bool> sawCancel{false};
        QFuture<void> task = QtConcurrent::run([&] {
            // Fills the bar while the task is still running. An AutoClose that went by the bar
            // alone would close the dialog now, before the callback below could find it visible.
            dialog.setProgress(1, 1);
            // Bounded only so that a dialog gone too early fails instead of hanging.
            go.tryAcquire(1, 60000);
            sawCancel = dialog.isCanceled();
        });
        bool shownAfterTheLastReport = false;
        bool cancelOffered = false;
        // The callback stores what it finds and the checks follow after exec(). A check that
        // failed in here would leave just the lambda, before go.release(), and the worker would
        // sit out its whole minute.
        whenever(
            &dialog, [&] { return dialog.progressBar()->value() == dialog.progressBar()->maximum(); },
            [&] {
                shownAfterTheLastReport = dialog.isVisible();
                QPushButton *cancel = button(&dialog, "cancelButton");
                cancelOffered = cancel->isEnabled();
                if (cancelAfterTheLastReport)
                    QTest::mouseClick(cancel, Qt::LeftButton);
                // Comes after the click, so that the worker's poll, which waits for this, is
                // certain to run later than the cancellation.
                go.release();
            });
        QCOMPARE(dialog.exec(task), cancelAfterTheLastReport ? 0 : 1);
        // Holds in the cancelled row too: Cancel changes the result to 0 but does not make exec()
        // return while the worker still uses the dialog.
        QVERIFY(task.isFinished());
        QVERIFY(shownAfterTheLastReport);
        QVERIFY(cancelOffered);
        QCOMPARE(sawCancel.load(), cancelAfterTheLastReport);
        QVERIFY(!dialog.isVisible());
    }

    // The task reports before exec() starts watching it: the watcher's empty
    // range must not undo the reports.
    void reportsBeforeExecKeepTheirRange()
    {
        ProgressDialog dialog("Work", ProgressDialog::AutoClose);
        QSemaphore reported;
        QSemaphore go;
        QFuture<void> task = QtConcurrent::run([&] {
            dialog.setProgress(5, 10);
            reported.release();
            go.acquire();
            dialog.setProgress(10, 10);
        });
        // Blocks the GUI thread without running its event loop, so the report of 5 out of 10 is
        // still queued when exec() begins. It is delivered after the dialog has started to watch
        // the task, which is the order under test.
        QVERIFY(reported.tryAcquire(1, 10000));
        // A value the bar does not take in this test, so a callback that did not run shows up in
        // the comparison.
        int maximum = -2;
        int value = -2;
        whenever(
            &dialog, [&] { return dialog.progressBar()->value() == 500; },
            [&] {
                maximum = dialog.progressBar()->maximum();
                value = dialog.progressBar()->value();
                go.release();
            });
        QCOMPARE(dialog.exec(task), 1);
        QCOMPARE(maximum, 1000);
        QCOMPARE(value, 500);
    }

    // A future that carries progress of its own drives the bar directly.
    void futureProgressDrivesTheBar()
    {
        ProgressDialog dialog("Work", ProgressDialog::AutoClose);
        QSemaphore go;
        // QtConcurrent passes the promise in because the function takes one as its first
        // parameter. Its range and value reach the bar unscaled: 2 of 4 is shown as 2 of 4, not as
        // 500 of 1000.
        QFuture<void> task = QtConcurrent::run([&](QPromise<void> &promise) {
            promise.setProgressRange(0, 4);
            promise.setProgressValue(2);
            go.acquire();
        });
        int maximum = -2;
        whenever(
            &dialog, [&] { return dialog.progressBar()->value() == 2; },
            [&] {
                maximum = dialog.progressBar()->maximum();
                go.release();
            });
        // The worker does not report 4, so the bar is not what ends the dialog: exec() returns
        // because the task has finished.
        QCOMPARE(dialog.exec(task), 1);
        QCOMPARE(maximum, 4);
    }

    void cancelStopsTheWorker()
    {
        ProgressDialog dialog("Work", ProgressDialog::AutoClose | ProgressDialog::Cancelable);
        QSignalSpy canceledSpy(&dialog, &MyProgressDialog::canceled);
        QSemaphore running;
        // A canceled future drops its result: the worker reports by variable.
        // It works until it sees the cancellation; a dialog that never passes
        // that on fails the test when the worker gives up.
        std::atomic<bool> stoppedByCancel{false};
        QFuture<void> task = QtConcurrent::run([&] {
            const QDeadlineTimer giveUp(60000);
            for (int step = 0; !dialog.isCanceled() && !giveUp.hasExpired(); ++step) {
                // Reached once, so the semaphore gets a single token. Cancel is then clicked on a
                // worker that is well inside its loop and not on one that has yet to start.
                if (step == 10)
                    running.release();
                // The cap keeps the value within the maximum however long the loop runs. From step
                // 10000 on the bar is full while the work goes on, which must not close the dialog
                // either.
                dialog.setProgress(std::min(step, 10000), 10000);
                QThread::yieldCurrentThread();
            }
            // Asked again after the loop, because the loop may also have ended through the
            // deadline; then this is false and the test fails.
            stoppedByCancel = dialog.isCanceled();
        });
        // available() looks at the semaphore without taking its token.
        whenever(
            &dialog, [&] { return running.available() > 0; }, [&] { button(&dialog, "cancelButton")->click(); });
        QCOMPARE(dialog.exec(task), 0);
        QVERIFY(dialog.wasCanceled());
        QVERIFY(stoppedByCancel);
        QCOMPARE(canceledSpy.size(), 1);
        // The button does not come back as Close, as it does after a task that was not cancelled.
        QVERIFY(!button(&dialog, "cancelButton")->isEnabled());
    }

    void escapeCancels_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("cancelable") << int(ProgressDialog::Cancelable) << true;
        QTest::newRow("not cancelable") << 0 << false;
        // ClickToCancel narrows Cancelable: the button works, but the Escape key no longer reaches
        // it.
        QTest::newRow("cancelled by a click only")
            << int(ProgressDialog::Cancelable | ProgressDialog::ClickToCancel) << false;
    }

    void escapeCancels()
    {
        QFETCH(int, flags);
        QFETCH(bool, cancels);
        // There is no task and no exec() here, so whatever happens to the dialog comes from the
        // key alone.
        ProgressDialog dialog("Work", flags);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // The button's animated click: down until it clicks.
        QTRY_VERIFY(!button(&dialog, "cancelButton")->isDown());
        QCOMPARE(dialog.wasCanceled(), cancels);
        QVERIFY(dialog.isVisible()); // the task, not the key, ends the dialog
    }

    // Return and Space belong to what the user types: wherever the dialog's
    // focus is, they never press Cancel.
    void returnAndSpaceDoNotCancel_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void returnAndSpaceDoNotCancel()
    {
        QFETCH(int, key);
        ProgressDialog dialog("Work", ProgressDialog::Cancelable);
        dialog.show();
        // Focus goes to a widget only in an active window. Without the wait the key might be sent
        // to the dialog itself and not to the child that would really receive it.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget *focus = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
        QTest::keyClick(focus, Qt::Key(key));
        // A key that did press the button would cancel with a delay, when the animated click ends.
        // Waiting for the button to come up makes the check below meaningful.
        QTRY_VERIFY(!button(&dialog, "cancelButton")->isDown());
        QVERIFY(!dialog.wasCanceled());
    }

    // Modeless: exec() runs until the task has ended and blocks no other
    // window meanwhile.
    void modelessBlocksNoWindow()
    {
        QWidget other;
        other.show();
        ProgressDialog dialog("Work",
                              ProgressDialog::AutoClose | ProgressDialog::Cancelable | ProgressDialog::Modeless);
        QSemaphore go;
        QFuture<void> task = QtConcurrent::run([&] {
            go.tryAcquire(1, 60000);
            dialog.setProgress(1, 1);
        });
        // Both start with the failing value, so a callback that is not called fails the test.
        bool shown = false;
        bool modal = true;
        whenever(
            &dialog, [&] { return dialog.isVisible(); },
            [&] {
                shown = true;
                // Asks the dialog and the application, since a modal window of any kind would
                // block the other one.
                modal = dialog.isModal() || QApplication::activeModalWidget() != nullptr;
                go.release();
            });
        QCOMPARE(dialog.exec(task), 1);
        QVERIFY(shown);
        QVERIFY(!modal);
        QVERIFY(!dialog.isVisible());
    }

    void pauseHoldsTheWorker_data()
    {
        QTest::addColumn<bool>("thenCancel");
        QTest::newRow("pause, then cancel") << true;
        QTest::newRow("pause, then resume") << false;
    }

    void pauseHoldsTheWorker()
    {
        QFETCH(bool, thenCancel);
        ProgressDialog dialog("Work",
                              ProgressDialog::AutoClose | ProgressDialog::Cancelable | ProgressDialog::Pausable);
        QSignalSpy pausedSpy(&dialog, &ProgressDialog::pausedStateChanged);
        QPushButton *pause = button(&dialog, "pauseButton");
        // Paused before the task starts, so the worker's very first poll is the one that is held.
        pause->click();
        QVERIFY(pause->isChecked());
        QCOMPARE(pausedSpy.size(), 1);

        QSemaphore polling;
        QAtomicInt released;
        std::atomic<bool> sawCancel{false};
        bool heldWhilePaused = false;
        QFuture<void> task = QtConcurrent::run([&] {
            polling.release();
            sawCancel = dialog.isCanceled();
            // Set once isCanceled() has returned. While it is 0, the worker is still inside the
            // poll or has not reached it.
            released = 1;
        });
        // The token in polling shows only that the worker is about to poll; isHoldingWorker()
        // tells that it has really got stuck there.
        whenever(
            &dialog, [&] { return polling.available() > 0 && dialog.isHoldingWorker(); },
            [&] {
                // The worker waits in its poll, and has not come out of it.
                heldWhilePaused = dialog.isHoldingWorker() && !released.loadRelaxed();
                if (thenCancel)
                    button(&dialog, "cancelButton")->click();
                else
                    pause->click();
            });
        const int result = dialog.exec(task);
        QVERIFY(heldWhilePaused);
        QCOMPARE(sawCancel.load(), thenCancel);
        QCOMPARE(result, thenCancel ? 0 : 1);
        // Both rows end with the button up: in one the second click released it, in the other the
        // cancellation did. The worker is let go either way, and the second signal carries false.
        QVERIFY(!pause->isChecked());
        QCOMPARE(pausedSpy.size(), 2);
        QCOMPARE(pausedSpy.at(1).at(0).toBool(), false);
    }

    // Without AutoClose the finished task leaves a Close button behind, so the
    // user can end a dialog that could not be canceled.
    void closableAfterTheTask()
    {
        ProgressDialog dialog("Work", 0);
        QSemaphore go;
        QFuture<int> task = QtConcurrent::run([&] {
            go.acquire();
            return 7;
        });
        QPushButton *cancel = button(&dialog, "cancelButton");
        bool stayedOpen = false;
        bool cancelWasDisabled = false;
        QString buttonText;
        whenever(
            &dialog, [&] { return dialog.isVisible(); },
            [&] {
                // While the task runs, closing the window does nothing.
                dialog.close();
                // Closing clicks the disabled button, animated: nothing is down.
                stayedOpen = dialog.isVisible() && !cancel->isDown();
                cancelWasDisabled = !cancel->isEnabled();
                go.release();
                // Registered from inside the first callback, since the two conditions follow one
                // another. The button is disabled from the start, so it becoming enabled means
                // that the task has ended and Close is on offer.
                whenever(
                    &dialog, [&] { return cancel->isEnabled(); },
                    [&] {
                        buttonText = cancel->text();
                        cancel->click();
                    });
            });
        // The button is the same one that cancels, but after the task has ended a click on it
        // counts as accepting: the result is 1 and wasCanceled() stays false.
        QCOMPARE(dialog.exec(task), 1);
        QVERIFY(stayedOpen);
        QVERIFY(cancelWasDisabled);
        QCOMPARE(buttonText, QStringLiteral("&Close"));
        QCOMPARE(task.result(), 7);
        QVERIFY(!dialog.wasCanceled());
    }

    void closeRequestAfterTheTaskEndsTheDialog()
    {
        ProgressDialog dialog("Work", 0);
        QFuture<int> task = QtConcurrent::run([] { return 1; });
        QPushButton *cancel = button(&dialog, "cancelButton");
        // The button is enabled once the task is over. From then on close() is obeyed, whereas
        // closableAfterTheTask() shows it being refused while the work runs.
        whenever(
            &dialog, [&] { return cancel->isEnabled(); }, [&] { dialog.close(); });
        QCOMPARE(dialog.exec(task), 1);
    }

    void taskThatThrows()
    {
        ProgressDialog dialog("Work", ProgressDialog::AutoClose);
        QFuture<int> task = QtConcurrent::run([]() -> int { throw std::runtime_error("boom"); });
        // Set up before exec() so that it is there to record what is logged when the exception is
        // picked up. The exception does not leave exec(): it becomes one error message and the
        // result 0.
        RecordingSink sink;
        QCOMPARE(dialog.exec(task), 0);
        QCOMPARE(sink.messages().size(), 1);
        QCOMPARE(sink.messages().first().first, Log::Error);
        // The blank after the text is part of the logged message.
        QCOMPARE(sink.messages().first().second, QStringLiteral("boom "));
    }

    void remainingTimeLabel_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << -1 << "Left: -";
        QTest::newRow("zero") << 0 << "Left: 0 sec";
        QTest::newRow("minutes") << 75 << "Left: 1:15 min";
        // 90061 seconds are 25 hours, 1 minute and 1 second. Hours run on past 24, minutes get no
        // leading zero and the seconds are dropped.
        QTest::newRow("a day and more") << 90061 << "Left: 25:1h";
    }

    void remainingTimeLabel()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        InspectableDialog dialog("Work", ProgressDialog::ShowRemainingTime);
        // Changes the label first. Its initial text is already "Left: -", so without this the row
        // with -1 would pass even if the signal had no effect.
        Q_EMIT dialog.etaCalculator().remainingTimeChanged(5);
        Q_EMIT dialog.etaCalculator().remainingTimeChanged(seconds);
        QCOMPARE(label(&dialog, "remainingLabel")->text(), text);
    }

    void progressGoingBackClearsTheEstimate()
    {
        InspectableDialog dialog("Work", ProgressDialog::ShowRemainingTime);
        dialog.setProgress(5, 10);
        // The calculator gets the raw value 5 and not the 500 per mille that the bar shows.
        QCOMPARE(dialog.etaCalculator().value(), 5);
        Q_EMIT dialog.etaCalculator().remainingTimeChanged(5);
        QCOMPARE(label(&dialog, "remainingLabel")->text(), QStringLiteral("Left: 5 sec"));
        // Falling from 5 to 2 makes the estimate worthless, so the label returns to the dash at
        // once and does not wait for the calculator's next signal.
        dialog.setProgress(2, 10);
        QCOMPARE(label(&dialog, "remainingLabel")->text(), QStringLiteral("Left: -"));
    }

    void elapsedTimeTicks()
    {
        ProgressDialog dialog("Work", ProgressDialog::ShowElapsedTime);
        QLabel *elapsed = label(&dialog, "elapsedLabel");
        // The initial text holds no digits and cannot match, so the wait ends with the first tick.
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression("^Elapsed: \\d+ sec$").match(elapsed->text()).hasMatch(), 5000);
    }
};

// The moc output is included after this because the class with Q_OBJECT is defined in a .cpp file;
// without it the class would have no meta object and the program would not link.
KALVOR_TEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
