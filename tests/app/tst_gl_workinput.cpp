// The user's input while the window works: a batch that no stray key ends,
// input during a batch, a centre scan or a measurement refused (or kept) and
// said in the status bar at once, reading the log and laying out the docks
// let through, and a close request during a batch that offers to cancel it
// while the batch runs on.

#include "WindowDriver.h"
#include "app/CenterScanTask.h"
#include "app/MeasurementSession.h"
#include "app/StatusMessageRoom.h"
#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"
#include "framework/frame/LogWidget.h"
#include "framework/widgets/ProgressDialog.h"

#include "support/BoxAnswerer.h"
#include "support/FileChooserStub.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"
#include "support/XTestInput.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <functional>

namespace {

using WindowDriver::windowTimeoutMs;

const QPointF starCenter(76.3, 69.6);

// Small, so that each image's two centre scans stay quick.
KalvorTest::SyntheticStar smallStar(double sigma)
{
    return KalvorTest::SyntheticStar{.width = 150,
                                     .height = 140,
                                     .centerX = starCenter.x(),
                                     .centerY = starCenter.y(),
                                     .cycles = 24,
                                     .sigma = {sigma, sigma, sigma},
                                     .outerRadius = 60};
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Waits on a pool thread until open() or a minute has passed.
void waitOpen(const std::atomic<bool> &open)
{
    QElapsedTimer guard;
    guard.start();
    while (!open && guard.elapsed() < windowTimeoutMs)
        QThread::msleep(2);
}

// Holds the first centre scan on its pool thread until opened, behind its
// progress window, so that the test acts while the work runs, however quick
// the scan would be. The scans after it run at once.
class ScanHold
{
public:
    ScanHold()
    {
        CenterScanTask::setScanFunction([this](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
                                               const QPointF &centre, int roiHalf, bool moveToBest) {
            if (!m_taken.exchange(true)) {
                m_waiting = true;
                waitOpen(m_open);
            }
            return analyzer.scanAroundCenter(&reporter, centre, roiHalf, moveToBest);
        });
    }
    ~ScanHold()
    {
        open();
        CenterScanTask::setScanFunction({});
    }
    ScanHold(const ScanHold &) = delete;
    ScanHold &operator=(const ScanHold &) = delete;

    bool isWaiting() const { return m_waiting; }
    void open() { m_open = true; }

private:
    std::atomic<bool> m_taken{false};
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_open{false};
};

// Calls act once, on the GUI thread, when ready() holds: from inside
// whatever loop the work runs.
class WhenReady : public QObject
{
public:
    WhenReady(std::function<bool()> ready, std::function<void()> act)
        : m_ready(std::move(ready))
        , m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_acted || !m_ready())
                return;
            m_acted = true;
            m_act();
        });
        m_timer.start(10);
    }
    bool acted() const { return m_acted; }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_act;
    QTimer m_timer;
    bool m_acted = false;
};

// Where a key the user types goes: the window that has the keyboard, else
// the main window.
QWindow *keyboardWindow(MainWindow &window)
{
    QWindow *focus = QGuiApplication::focusWindow();
    return focus ? focus : window.windowHandle();
}

} // namespace

class TestGlWorkInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<KalvorTest::FileChooserStub> chooser;
    QTemporaryDir folder;

    QString images() const { return folder.filePath("images"); }
    QString message() const { return window->statusBar()->currentMessage(); }
    QSpinBox *ringBox() const { return WindowDriver::control<QSpinBox>(*window, "ringCountBox"); }

    // What a test saw while the work ran.
    struct Seen
    {
        QString said;
        bool progressShown = false;
        bool progressHadKeyboard = false;
        bool progressModal = false;
        bool canceled = false;
        bool fits = false; // the message fits the status bar
    };

    Seen look(const QString &screenshot)
    {
        Seen seen;
        seen.said = message();
        seen.fits = StatusMessageRoom::widthNeeded(*window->statusBar(), seen.said) <= window->statusBar()->width();
        if (ProgressDialog *progress = WindowDriver::progressWindow()) {
            seen.progressShown = true;
            seen.progressHadKeyboard = QGuiApplication::focusWindow() == progress->windowHandle();
            seen.progressModal = progress->isModal();
            seen.canceled = progress->wasCanceled();
        }
        const QString base = QCoreApplication::applicationDirPath() + "/workinput-" + screenshot;
        window->grab().save(base + ".png");
        if (ProgressDialog *progress = WindowDriver::progressWindow())
            progress->grab().save(base + "-progress.png");
        return seen;
    }

    // A batch over the image folder, started from its menu entry as the user
    // starts it; act runs while its first centre scan is held. The boxes seen.
    QStringList runBatch(const QString &protocol, const std::function<void()> &act,
                         const std::function<void(KalvorTest::BoxAnswerer &)> &planAnswers = {})
    {
        ScanHold hold;
        WhenReady meanwhile([&hold] { return hold.isWaiting(); },
                            [&] {
                                act();
                                hold.open();
                            });
        QStringList boxes = WindowDriver::runBatchDialog(
            *window,
            [&](StackDialogWidget *dialog) {
                chooser->answerNext(images());
                QTest::mouseClick(dialog->findChild<QToolButton *>("toolButton_imgfolder"), Qt::LeftButton);
                chooser->answerNext(protocol);
                QTest::mouseClick(dialog->findChild<QToolButton *>("toolButton_protocol"), Qt::LeftButton);
                QTest::mouseClick(dialog->findChild<QPushButton *>("pushButton_run"), Qt::LeftButton);
            },
            {}, planAnswers);
        if (!meanwhile.acted())
            boxes << QStringLiteral("the batch never scanned");
        return boxes;
    }

    QString protocolPath() const
    {
        return folder.filePath(QStringLiteral("protocol-%1.txt").arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    // Both images measured: a line of numbers each.
    static void verifyMeasuredLines(const QString &protocol, int count)
    {
        const QStringList lines = linesOf(protocol);
        QCOMPARE(lines.size(), count + 1);
        for (const QString &line : lines.mid(1)) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 8);
            QVERIFY2(fields[1].toDouble() > 0, qPrintable(line));
            QCOMPARE_LE(std::abs(fields[6].toDouble() - starCenter.x()), 0.5);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkpath("images"));
        QVERIFY(WindowDriver::writeStarTiff(folder.filePath("images/star_a.tif"), smallStar(1.3)));
        QVERIFY(WindowDriver::writeStarTiff(folder.filePath("images/star_b.tif"), smallStar(1.6)));
        chooser = std::make_unique<KalvorTest::FileChooserStub>();
        // The smallest window the status bar's sentences must fit.
        window = WindowDriver::showWindow(QSize(1280, 720));
        QVERIFY(window);
    }

    void cleanupTestCase()
    {
        window.reset();
        chooser.reset();
    }

    // Whatever the user does in the window during a batch starts nothing
    // and ends nothing: the progress window never has the keyboard, a key
    // that reaches the window (Return, Space, Escape among them) is
    // refused, and so are the ring box, a Ctrl+click, key A, Ctrl+O and the
    // menu bar, each said in the status bar at once. The batch runs to
    // "Finished" with both images measured.
    void inputDuringABatch_data()
    {
        QTest::addColumn<QString>("said");
        QTest::newRow("Return") << "A batch is running: key Return is refused";
        QTest::newRow("Space") << "A batch is running: key Space is refused";
        QTest::newRow("Escape") << "A batch is running: key Esc is refused";
        QTest::newRow("ring box") << "A batch is running: a change to the tool bars is refused";
        QTest::newRow("Ctrl+click") << "A batch is running: Ctrl+click is refused";
        QTest::newRow("key A") << "A batch is running: key A is refused";
        QTest::newRow("Ctrl+O") << "A batch is running: Open File (Ctrl+O) is refused";
        QTest::newRow("File menu") << "A batch is running: the menu bar is refused";
    }

    void inputDuringABatch()
    {
        QFETCH(QString, said);
        const QString input = QString::fromLatin1(QTest::currentDataTag());
        qsizetype fileRequests = -1;
        qsizetype fileRequestsAfter = -2;
        Seen seen;
        bool menuOpened = false;
        QString ringsBefore;
        QString ringsAfter;
        const QString protocol = protocolPath();
        const QStringList boxes = runBatch(protocol, [&] {
            ringsBefore = ringBox()->text();
            fileRequests = chooser->requests().size();
            if (input == "Return" || input == "Space" || input == "Escape") {
                const Qt::Key key = input == "Return" ? Qt::Key_Return
                    : input == "Space"                ? Qt::Key_Space
                                                      : Qt::Key_Escape;
                QTest::keyClick(keyboardWindow(*window), key);
            } else if (input == "ring box") {
                ringBox()->selectAll();
                QTest::keyClicks(ringBox(), "30");
                QTest::keyClick(ringBox(), Qt::Key_Return);
            } else if (input == "Ctrl+click") {
                WindowDriver::clickAt(*window, starCenter, Qt::ControlModifier);
            } else if (input == "key A") {
                QTest::keyClick(window.get(), Qt::Key_A);
            } else if (input == "Ctrl+O") {
                QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
            } else if (input == "File menu") {
                QMenuBar *bar = window->menuBar();
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().first()).center());
                menuOpened = QApplication::activePopupWidget() != nullptr;
            }
            ringsAfter = ringBox()->text();
            fileRequestsAfter = chooser->requests().size();
            seen = look("batch-" + input.toLower().replace(' ', '-').replace('+', '-'));
        });
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});
        verifyMeasuredLines(protocol, 2);
        QVERIFY2(seen.said.startsWith(said), qPrintable(seen.said));
        QVERIFY2(seen.fits, qPrintable(seen.said));
        QVERIFY(seen.progressShown);
        QVERIFY(!seen.progressModal);
        QVERIFY(!seen.progressHadKeyboard);
        QVERIFY(!seen.canceled);
        QVERIFY(!menuOpened);
        QCOMPARE(ringsAfter, ringsBefore);
        QCOMPARE(fileRequestsAfter, fileRequests);
    }

    // Reading and laying out start and change no work: during a batch the
    // log's scroll bar scrolls it, a double click on a message shows it
    // whole, a separator between docks resizes them, a dock's float button
    // floats it and the tab of a dock placed over another shows that one.
    // Nothing is said, and the batch runs to "Finished".
    void readingDuringABatch_data()
    {
        QTest::addColumn<QString>("input");
        for (const char *input :
             {"log scroll bar", "log double click", "dock separator", "dock float button", "dock tab"})
            QTest::newRow(input) << QString::fromLatin1(input);
    }

    void readingDuringABatch()
    {
        QFETCH(QString, input);
        auto *logs = window->findChild<QDockWidget *>("Logs");
        auto *logView = window->findChild<LogWidget *>();
        QVERIFY(logs && logView);
        const QByteArray layout = window->saveState();
        const auto restore = qScopeGuard([&] {
            for (QDialog *details : window->findChildren<QDialog *>()) {
                if (details->findChild<QTextBrowser *>("logDetails"))
                    details->close();
            }
            logs->setFloating(false);
            window->restoreState(layout);
            logs->hide();
        });
        logs->show();
        QDockWidget *beside = nullptr;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock != logs && dock->isVisible() && window->dockWidgetArea(dock) == window->dockWidgetArea(logs))
                beside = dock;
        }
        QVERIFY(beside);
        if (input == "dock tab")
            window->tabifyDockWidget(beside, logs);
        for (int line = 0; line < 300; ++line)
            LogStream(Log::Info) << "A line to read" << line;
        QTRY_VERIFY(logView->verticalScrollBar()->maximum() > 0);

        QString effect = "nothing done";
        Seen seen;
        const QString protocol = protocolPath();
        const QStringList boxes = runBatch(protocol, [&] {
            if (input == "log scroll bar") {
                QScrollBar *bar = logView->verticalScrollBar();
                const int before = bar->value();
                // The groove above the handle, which sits at the bottom.
                QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 4));
                effect = QString("scrolled from %1 to %2").arg(before).arg(bar->value());
                if (bar->value() < before)
                    effect = "scrolled";
            } else if (input == "log double click") {
                const QModelIndex target = logView->indexAt(logView->viewport()->rect().center());
                const QPoint row = logView->visualRect(target).center();
                int doubleClicks = 0;
                const auto counted = connect(logView, &QAbstractItemView::doubleClicked, [&] { ++doubleClicks; });
                // As a hand double-clicks: a click, then the second press
                // (which arrives as a double click) and its release.
                QTest::mouseClick(logView->viewport(), Qt::LeftButton, {}, row);
                QTest::mouseDClick(logView->viewport(), Qt::LeftButton, {}, row);
                QTest::mouseRelease(logView->viewport(), Qt::LeftButton, {}, row);
                disconnect(counted);
                const auto detailsShown = [&] {
                    for (QDialog *details : window->findChildren<QDialog *>()) {
                        if (details->isVisible() && details->findChild<QTextBrowser *>("logDetails"))
                            return true;
                    }
                    return false;
                };
                if (QTest::qWaitFor(detailsShown, windowTimeoutMs))
                    effect = "shown whole";
                else
                    effect = QString("nothing done: row %1 aimed at, %2 under the point, %3 double clicks")
                                 .arg(target.row())
                                 .arg(logView->indexAt(row).row())
                                 .arg(doubleClicks);
            } else if (input == "dock separator") {
                // The gap between two docks side by side is a separator of the window.
                QDockWidget *left = nullptr;
                QPoint gap;
                const QList<QDockWidget *> docks = window->findChildren<QDockWidget *>();
                for (QDockWidget *a : docks) {
                    for (QDockWidget *b : docks) {
                        if (a == b || !a->isVisible() || !b->isVisible() || a->isFloating() || b->isFloating())
                            continue;
                        const QRect first = a->geometry();
                        const QRect second = b->geometry();
                        if (second.left() > first.right() && second.left() - first.right() < 12
                            && second.top() < first.bottom() && second.bottom() > first.top()) {
                            left = a;
                            gap = QPoint(
                                (first.right() + second.left()) / 2,
                                (std::max(first.top(), second.top()) + std::min(first.bottom(), second.bottom())) / 2);
                        }
                    }
                }
                if (!left || window->childAt(gap)) {
                    effect = "no separator between docks";
                    return;
                }
                const int before = left->width();
                const QPoint to = gap - QPoint(40, 0);
                QTest::mousePress(window.get(), Qt::LeftButton, {}, gap);
                // A move with the button held (QTest's moves carry no button).
                QMouseEvent drag(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(window.get(), &drag);
                // The window moves its separators from the event loop; a hand releases later.
                const bool resized = QTest::qWaitFor([&] { return left->width() != before; }, windowTimeoutMs);
                QTest::mouseRelease(window.get(), Qt::LeftButton, {}, to);
                effect = resized ? "resized" : "not resized";
            } else if (input == "dock float button") {
                auto *button = logs->findChild<QAbstractButton *>("qt_dockwidget_floatbutton");
                if (button)
                    QTest::mouseClick(button, Qt::LeftButton);
                effect = logs->isFloating() ? "floated" : "docked";
            } else if (input == "dock tab") {
                QTabBar *tabs = nullptr;
                for (QTabBar *bar : window->findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
                    if (bar->isVisible() && bar->count() == 2)
                        tabs = bar;
                }
                if (!tabs) {
                    effect = "no tabs";
                    return;
                }
                const int other = 1 - tabs->currentIndex();
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(other).center());
                effect = tabs->currentIndex() == other ? "switched" : "not switched";
            }
            seen = look("reading-" + QString(input).replace(' ', '-'));
        });
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});
        verifyMeasuredLines(protocol, 2);
        QVERIFY2(!seen.said.contains("refused"), qPrintable(seen.said));
        const QString expected = input == "log scroll bar" ? "scrolled"
            : input == "log double click"                  ? "shown whole"
            : input == "dock separator"                    ? "resized"
            : input == "dock float button"                 ? "floated"
                                                           : "switched";
        QCOMPARE(effect, expected);
    }

    // During key A's star finding the window refuses a Ctrl+click and says
    // so; the progress window has the keyboard, where Return does nothing
    // and Escape cancels key A, as the user who just pressed A expects.
    void inputDuringKeyA_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("code"); // MeasurementSession::FindCode
        QTest::newRow("Return") << int(Qt::Key_Return) << int(MeasurementSession::Scanned);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(MeasurementSession::ScanCanceled);
    }

    void inputDuringKeyA()
    {
        QFETCH(int, key);
        QFETCH(int, code);
        QVERIFY(WindowDriver::openImage(*window, folder.filePath("images/star_a.tif")));
        QVERIFY(WindowDriver::activate(*window));
        ScanHold hold;
        Seen clicked;
        bool progressHadKeyboard = false;
        bool keyTaken = false;
        WhenReady meanwhile(
            [&hold] { return hold.isWaiting(); },
            [&] {
                WindowDriver::clickAt(*window, starCenter, Qt::ControlModifier);
                clicked = look("keya-ctrl-click");
                ProgressDialog *progress = WindowDriver::progressWindow();
                if (progress && QTest::qWaitForWindowActive(progress, windowTimeoutMs)) {
                    progressHadKeyboard = true;
                    QTest::keyClick(progress->windowHandle(), Qt::Key(key));
                    // Escape clicks Cancel animated; the scan
                    // must not end before it sees that.
                    auto *cancel = progress->findChild<QPushButton *>("cancelButton");
                    keyTaken = QTest::qWaitFor(
                        [&] { return key == Qt::Key_Escape ? progress->wasCanceled() : !cancel->isDown(); },
                        windowTimeoutMs);
                }
                hold.open();
            });
        int result = -99;
        QVERIFY(QMetaObject::invokeMethod(window.get(), "findStarautomatically", Q_RETURN_ARG(int, result)));
        QVERIFY(meanwhile.acted());
        QVERIFY2(clicked.said.startsWith("A centre scan is running: Ctrl+click is refused"), qPrintable(clicked.said));
        QVERIFY2(clicked.fits, qPrintable(clicked.said));
        QVERIFY(progressHadKeyboard);
        QVERIFY(keyTaken);
        QCOMPARE(result, code);
        QVERIFY(!WindowDriver::progressWindow());
    }

    // During a measurement at a point a Ctrl+click, key A and Ctrl+O are
    // refused and said; a ring box change is kept and acts once the
    // measurement has ended.
    void inputDuringAMeasurement()
    {
        QVERIFY(WindowDriver::openImage(*window, folder.filePath("images/star_b.tif")));
        MeasurementSession &session = window->session();
        const MeasurementSession::MeasureRunner windowRunner = session.measureRunner();
        std::atomic<bool> waiting{false};
        std::atomic<bool> open{false};
        session.setMeasureRunner([&](const std::function<void()> &work) {
            windowRunner([&] {
                if (QThread::currentThread() != qApp->thread()) {
                    waiting = true;
                    waitOpen(open);
                }
                work();
            });
        });
        const auto restore = qScopeGuard([&] {
            open = true;
            session.setMeasureRunner(windowRunner);
        });
        const qsizetype fileRequests = chooser->requests().size();
        QStringList said;
        QList<bool> fits;
        int measuredMeanwhile = 0;
        WhenReady meanwhile([&waiting] { return waiting.load(); },
                            [&] {
                                const QMetaObject::Connection counting = connect(
                                    &session, &MeasurementSession::measured, this, [&] { ++measuredMeanwhile; });
                                const auto record = [&](const QString &name) {
                                    const Seen seen = look("measurement-" + name);
                                    said << seen.said;
                                    fits << seen.fits;
                                };
                                WindowDriver::clickAt(*window, starCenter + QPointF(3, 2), Qt::ControlModifier);
                                record("ctrl-click");
                                QTest::keyClick(window.get(), Qt::Key_A);
                                record("key-a");
                                QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
                                record("ctrl-o");
                                ringBox()->selectAll();
                                QTest::keyClicks(ringBox(), "30");
                                QTest::keyClick(ringBox(), Qt::Key_Return);
                                record("ring-box");
                                disconnect(counting);
                                open = true;
                            });
        QList<int> ringCounts;
        const QMetaObject::Connection measured =
            connect(&session, &MeasurementSession::measured, this, [&] { ringCounts << window->analyzer().ringCount; });
        WindowDriver::clickAt(*window, starCenter, Qt::ControlModifier);
        QVERIFY(WindowDriver::waitForSettledControls(*window));
        disconnect(measured);
        QVERIFY(meanwhile.acted());
        const QStringList expected{
            "A measurement is running: Ctrl+click is refused; try again once it has ended.",
            "A measurement is running: key A is refused; try again once it has ended.",
            "A measurement is running: Open File (Ctrl+O) is refused; try again once it has ended.",
            "A measurement is running: the change acts once it has ended.",
        };
        QCOMPARE(said, expected);
        QCOMPARE(fits, QList<bool>(4, true));
        QCOMPARE(measuredMeanwhile, 0);
        QCOMPARE(chooser->requests().size(), fileRequests);
        QVERIFY(!WindowDriver::progressWindow());
        // The click's measurement, then the ring box's with 30 rings.
        QCOMPARE(ringCounts.size(), 2);
        QCOMPARE(ringCounts[1], 30);
        QCOMPARE(ringBox()->value(), 30);
    }

    // While the offer to cancel is open the batch runs on: the user reads
    // the question while the next image is measured, answers No, and the
    // batch runs to "Finished" with every image measured.
    void batchRunsOnWhileTheCloseQuestionIsOpen()
    {
        RecordingSink log;
        bool nextImageWhileAsked = false;
        const auto nextImageStarted = [&log] { return log.texts().filter("2/2: Processing").size() == 1; };
        QElapsedTimer asked;
        const QString protocol = protocolPath();
        const QStringList boxes = runBatch(
            protocol, [&] { window->close(); },
            [&](KalvorTest::BoxAnswerer &answers) {
                answers.answerNextWhen(QMessageBox::No, [&] {
                    if (!asked.isValid())
                        asked.start();
                    nextImageWhileAsked = nextImageStarted();
                    // A box that holds the batch would be asked for ever.
                    return nextImageWhileAsked || asked.elapsed() > windowTimeoutMs;
                });
            });
        const QString question =
            "Close: A batch is running. Cancel it and close the window?\nThe image being measured is finished first.";
        QCOMPARE(boxes, (QStringList{question, "Batch process: Finished"}));
        QVERIFY2(nextImageWhileAsked, qPrintable(log.texts().join('\n')));
        verifyMeasuredLines(protocol, 2);
        QVERIFY(window->isVisible());
    }

    // Made by the X server as a hand makes them, during a batch: a click on
    // a tool bar button is refused, leaves the button and the keyboard focus
    // where they were, and is said again, counted, when it comes again;
    // after it Ctrl+O and key A are refused by their names, and Ctrl+Q offers
    // to cancel the batch, which runs on after No.
    void quitAfterARefusedToolBarClick()
    {
        XTestInput input;
        QVERIFY2(input.isAvailable(), "no X display with the XTEST extension");
        if (!window->isVisible()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get(), windowTimeoutMs));
        }
        auto *button = WindowDriver::control<QPushButton>(*window, "bicubicButton");
        QVERIFY(button && button->isVisible() && !button->isChecked());
        RecordingSink log;
        QStringList said;
        QStringList faults;
        bool checkedMeanwhile = false;
        const QString protocol = protocolPath();
        // Up to the first thing not said, which the rest follows from.
        const auto waitSaid = [&](const QString &what) {
            if (!faults.isEmpty())
                return;
            const bool seen = QTest::qWaitFor([&] { return message().contains(what); }, windowTimeoutMs);
            said << message();
            if (!seen)
                faults << QString("\"%1\" never said").arg(what);
        };
        const auto typeKey = [&](Qt::Key key, bool control) {
            if (control)
                input.setControl(true);
            input.setKey(key, true);
            input.setKey(key, false);
            if (control)
                input.setControl(false);
            input.sync();
        };
        const QStringList boxes = runBatch(
            protocol,
            [&] {
                if (!WindowDriver::activate(*window)) {
                    faults << "the window never had the keyboard";
                    return;
                }
                QWidget *focus = QApplication::focusWidget();
                for (int click = 0; click < 2; ++click) {
                    input.moveTo(button->mapToGlobal(button->rect().center()));
                    input.setLeftButton(true);
                    input.setLeftButton(false, 40);
                    input.sync();
                    waitSaid(click == 0 ? QString("a change to the tool bars is refused") : QString("(2 times)"));
                    checkedMeanwhile = checkedMeanwhile || button->isChecked();
                    if (QApplication::focusWidget() != focus)
                        faults << QString("the focus went to %1")
                                      .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                       : QString("nothing"));
                }
                look("real-toolbar-click");
                typeKey(Qt::Key_O, true);
                waitSaid("Open File (Ctrl+O) is refused");
                typeKey(Qt::Key_A, false);
                waitSaid("key A is refused");
                typeKey(Qt::Key_Q, true);
                waitSaid("closing the window would cancel it");
                waitSaid("goes on");
                look("real-quit-answered");
            },
            [](KalvorTest::BoxAnswerer &answers) { answers.answerNext(QMessageBox::No); });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n') + "\n" + said.join('\n')));
        QVERIFY(!checkedMeanwhile);
        QVERIFY(!button->isChecked());
        const QString question =
            "Close: A batch is running. Cancel it and close the window?\nThe image being measured is finished first.";
        QCOMPARE(boxes, (QStringList{question, "Batch process: Finished"}));
        verifyMeasuredLines(protocol, 2);
        QVERIFY(window->isVisible());
        // Each refusal is in the log as often as it was made.
        QCOMPARE(log.texts().filter("a change to the tool bars is refused").size(), 2);
    }

    // A close request during a batch, the window's or Ctrl+Q, asks whether
    // to cancel it. No: the batch runs to "Finished" and the window stays.
    // Yes: the image being measured gets its line, the batch ends as
    // cancelled and the window closes.
    void closeDuringABatch_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("answer");
        QTest::newRow("close, No") << "close" << int(QMessageBox::No);
        QTest::newRow("Ctrl+Q, No") << "Ctrl+Q" << int(QMessageBox::No);
        QTest::newRow("Ctrl+Q, Yes") << "Ctrl+Q" << int(QMessageBox::Yes);
        QTest::newRow("close, Yes") << "close" << int(QMessageBox::Yes);
    }

    void closeDuringABatch()
    {
        QFETCH(QString, request);
        QFETCH(int, answer);
        const bool agreed = answer == QMessageBox::Yes;
        RecordingSink log;
        Seen answered;
        bool answerSaid = false;
        const QString protocol = protocolPath();
        // A row after a Yes finds the window closed.
        if (!window->isVisible()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get(), windowTimeoutMs));
            WindowDriver::activate(*window);
        }
        const QString shot =
            QString::fromLatin1(QTest::currentDataTag()).toLower().remove(',').replace(' ', '-').replace('+', '-');
        const QStringList boxes = runBatch(
            protocol,
            [&] {
                if (request == "close")
                    window->close();
                else
                    QTest::keyClick(keyboardWindow(*window), Qt::Key_Q, Qt::ControlModifier);
                look("close-asked-" + shot);
                // The question comes from the event loop; its answer is said.
                answerSaid = QTest::qWaitFor(
                    [this] { return message().contains("goes on") || message().contains("window closes"); },
                    windowTimeoutMs);
                answered = look("close-answered-" + shot);
            },
            [answer](KalvorTest::BoxAnswerer &boxes) { boxes.answerNext(QMessageBox::StandardButton(answer)); });
        const QString question =
            "Close: A batch is running. Cancel it and close the window?\nThe image being measured is finished first.";
        // Said once, before the question: its answer may have come by the time the test looks.
        const QString offer = "A batch is running: closing the window would cancel it.";
        QVERIFY2(log.texts().filter(offer).size() == 1, qPrintable(log.texts().join('\n')));
        QVERIFY(StatusMessageRoom::widthNeeded(*window->statusBar(), offer) <= window->statusBar()->width());
        QVERIFY(answerSaid);
        QVERIFY(answered.fits);
        QVERIFY(!answered.canceled);
        if (!agreed) {
            QCOMPARE(boxes, (QStringList{question, "Batch process: Finished"}));
            QCOMPARE(answered.said, QStringLiteral("A batch is running and goes on."));
            verifyMeasuredLines(protocol, 2);
            QVERIFY(window->isVisible());
            return;
        }
        QCOMPARE(boxes, QStringList{question});
        QCOMPARE(answered.said,
                 QStringLiteral("A batch is running: it ends after the image being measured; then the window closes."));
        verifyMeasuredLines(protocol, 1);
        QVERIFY2(log.texts().contains(QStringLiteral("Canceled ")), qPrintable(log.texts().join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), windowTimeoutMs);
    }
};

KALVOR_TEST_MAIN(TestGlWorkInput)
#include "tst_gl_workinput.moc"
