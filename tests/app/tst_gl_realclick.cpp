// A Ctrl+click made by the X server, press and release a few milliseconds
// apart as a hand clicks: the window gets both through its X connection, the
// release while the measurement that the press started still runs. The view
// is left still: moving the pointer without a button after it pans nothing,
// the position read-out follows the pointer, and the next Ctrl+click
// measures where it is made.

#include "WindowDriver.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"
#include "support/XTestInput.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>

#include <atomic>

using WindowDriver::windowTimeoutMs;

namespace {

// Notes the releases of the left button that reach a widget.
class ReleaseWatch : public QObject
{
public:
    explicit ReleaseWatch(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            released = true;
        return false;
    }
    std::atomic<bool> released{false};
};

// On a pool thread: until released or a minute has passed; true when released.
bool waitForRelease(const ReleaseWatch &watch)
{
    QElapsedTimer guard;
    guard.start();
    while (!watch.released && guard.elapsed() < windowTimeoutMs)
        QThread::msleep(1);
    return watch.released;
}

QString pointText(const QPointF &point)
{
    return QStringLiteral("%1;%2").arg(point.x(), 0, 'f', 2).arg(point.y(), 0, 'f', 2);
}

} // namespace

class TestGlRealClick : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
    XTestInput input;

    // Where the last measurement was asked for, as the status bar says.
    QString clickedText() const { return WindowDriver::statusLabel(*window, WindowDriver::ClickLabel)->text(); }

    // Scroll bar values: the part of the picture the view shows.
    QPoint scrolled() const
    {
        const MTFView *v = WindowDriver::view(*window);
        return {v->horizontalScrollBar()->value(), v->verticalScrollBar()->value()};
    }

    // A quick Ctrl+click at the viewport point. Its measurement waits on the
    // pool until the view has the release, so that the release comes while
    // the work runs however fast the machine is. False when it did not.
    bool ctrlClick(const QPoint &at)
    {
        MTFView *v = WindowDriver::view(*window);
        MeasurementSession &session = window->session();
        ReleaseWatch watch(v->viewport());
        bool releasedMeanwhile = false;
        const MeasurementSession::MeasureRunner windowRunner = session.measureRunner();
        session.setMeasureRunner([&](const std::function<void()> &work) {
            windowRunner([&] {
                if (QThread::currentThread() != qApp->thread())
                    releasedMeanwhile = waitForRelease(watch);
                work();
            });
        });
        const auto restore = qScopeGuard([&] { session.setMeasureRunner(windowRunner); });
        QSignalSpy measured(&session, &MeasurementSession::measured);
        input.moveTo(v->viewport()->mapToGlobal(at));
        input.setControl(true);
        input.setLeftButton(true);
        input.setLeftButton(false, 10);
        input.setControl(false);
        input.sync();
        return QTest::qWaitFor([&measured] { return measured.count() == 1; }, windowTimeoutMs) && releasedMeanwhile;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(input.isAvailable(), "no X display with the XTEST extension");
        QVERIFY(dir.isValid());
        window = WindowDriver::showWindow();
        QVERIFY(window);
    }

    void cleanupTestCase() { window.reset(); }

    void quickCtrlClickLeavesTheViewStill()
    {
        const KalvorTest::SyntheticStar star{
            .width = 400, .height = 400, .centerX = 200.3, .centerY = 199.6, .sigma = {1.5, 1.5, 1.5}};
        const QString path = dir.filePath("star.tif");
        QVERIFY(WindowDriver::writeStarTiff(path, star));
        QVERIFY(WindowDriver::openImage(*window, path));
        MTFView *v = WindowDriver::view(*window);
        v->roiSize = 84;
        // Zoomed in about the star in the middle, so that a drag would pan.
        const QPoint middle = v->viewport()->rect().center();
        for (int notch = 0; notch < 3; ++notch) {
            QTest::mouseMove(v->viewport(), middle);
            QWheelEvent wheel(middle, v->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(v->viewport(), &wheel);
            QVERIFY(WindowDriver::waitForSteadyView(v));
        }
        QVERIFY2(v->horizontalScrollBar()->maximum() > 0 && v->verticalScrollBar()->maximum() > 0,
                 "the picture does not scroll");

        QVERIFY(WindowDriver::waitForSettledLayout(*window));
        const QPoint first = v->mapFromScene(QPointF(star.centerX, star.centerY));
        const QPointF firstPoint = v->mapToScene(first);
        QVERIFY2(ctrlClick(first), "no measurement while the release came");
        QCOMPARE(clickedText(), pointText(firstPoint));
        QVERIFY(WindowDriver::waitForSettledLayout(*window));
        const QPoint shown = scrolled();

        const QPoint moved = first + QPoint(60, 40);
        const QPointF under = v->mapToScene(moved);
        input.moveTo(v->viewport()->mapToGlobal(moved));
        input.sync();
        QTRY_COMPARE_WITH_TIMEOUT(WindowDriver::statusLabel(*window, WindowDriver::PositionLabel)->text(),
                                  pointText(under), windowTimeoutMs);
        QCOMPARE(scrolled(), shown);
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/realclick-moved.png"));

        // The next Ctrl+click asks for the point under the pointer (the
        // rings may then move to the star's centre).
        QSignalSpy asked(v, &ZoomView::clicked);
        QVERIFY2(ctrlClick(moved), "no measurement while the release came");
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(1).toPointF(), under);
    }

    // A measurement's notes take a line each in the status bar, which grows
    // below the picture: the picture stays where it is on the screen, so
    // that the pointer at the same screen point reads, and a click there
    // asks for, the same image point as before.
    void pictureStaysWhenTheStatusBarGrows()
    {
        const KalvorTest::SyntheticStar star{
            .width = 600, .height = 500, .centerX = 300.3, .centerY = 249.6, .sigma = {2.0, 2.0, 2.0}};
        const QString path = dir.filePath("blurred.tif");
        QVERIFY(WindowDriver::writeStarTiff(path, star));
        QVERIFY(WindowDriver::openImage(*window, path));
        MTFView *v = WindowDriver::view(*window);
        v->roiSize = 84;
        QVERIFY(WindowDriver::waitForSettledLayout(*window));
        QLabel *notes = WindowDriver::statusLabel(*window, WindowDriver::WarningLabel);
        QLabel *position = WindowDriver::statusLabel(*window, WindowDriver::PositionLabel);
        QVERIFY(notes->text().isEmpty());
        const int barHeight = window->statusBar()->height();
        const auto sceneAt = [v](const QPoint &global) { return v->mapToScene(v->viewport()->mapFromGlobal(global)); };
        // A few pixels off the star's centre: the rings go to the centre, and
        // a note says so.
        const QPoint aim = v->viewport()->mapToGlobal(v->mapFromScene(QPointF(star.centerX + 6, star.centerY - 5)));
        const QPointF aimed = sceneAt(aim);
        input.moveTo(aim);
        input.sync();
        QTRY_COMPARE_WITH_TIMEOUT(position->text(), pointText(aimed), windowTimeoutMs);

        QVERIFY2(ctrlClick(v->viewport()->mapFromGlobal(aim)), "no measurement while the release came");
        QVERIFY2(notes->text().count('\n') >= 1, qPrintable(notes->text()));
        QVERIFY(WindowDriver::waitForSettledLayout(*window));
        QVERIFY2(window->statusBar()->height() > barHeight,
                 qPrintable(QString("a bar of %1 px, %2 px before").arg(window->statusBar()->height()).arg(barHeight)));
        QCOMPARE(sceneAt(aim), aimed);
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/realclick-notes.png"));

        // Away and back: the read-out of the same screen point.
        input.moveTo(aim + QPoint(40, 30));
        input.sync();
        QTRY_VERIFY_WITH_TIMEOUT(position->text() != pointText(aimed), windowTimeoutMs);
        input.moveTo(aim);
        input.sync();
        QTRY_COMPARE_WITH_TIMEOUT(position->text(), pointText(aimed), windowTimeoutMs);
        QSignalSpy asked(v, &ZoomView::clicked);
        QVERIFY2(ctrlClick(v->viewport()->mapFromGlobal(aim)), "no measurement while the release came");
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(1).toPointF(), aimed);
    }
};

KALVOR_TEST_MAIN(TestGlRealClick)
#include "tst_gl_realclick.moc"
