// A start with a file, as the command line opens one: the three 3-D graphs,
// whose first render is the slowest part of a start in software OpenGL, wait
// until the view has painted the picture, not only until its first paint,
// which comes while the file is still being read and shows nothing.

#include "WindowDriver.h"

#include "framework/core/BackgroundWork.h"
#include "support/PostedWork.h"
#include "support/TestMain.h"

#include <Q3DSurface>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QTemporaryDir>

namespace {

// Whether the view has painted, and whether with a picture in its scene.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(MTFView *view)
        : m_view(view)
    {
        view->viewport()->installEventFilter(this);
    }
    bool paintedEmpty = false;
    bool paintedPicture = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            (hasPicture() ? paintedPicture : paintedEmpty) = true;
        return false;
    }

private:
    bool hasPicture() const
    {
        for (const QGraphicsItem *item : m_view->scene()->items()) {
            const auto *picture = dynamic_cast<const QGraphicsPixmapItem *>(item);
            if (picture && !picture->pixmap().isNull())
                return true;
        }
        return false;
    }
    MTFView *m_view;
};

} // namespace

class TestGlStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

private Q_SLOTS:
    void graphsWaitForThePicture()
    {
        const QString path = folder.filePath("star.tif");
        const KalvorTest::SyntheticStar star{
            .width = 400, .height = 300, .centerX = 200.3, .centerY = 150.7, .sigma = {1.5, 1.5, 1.5}};
        QVERIFY(WindowDriver::writeStarTiff(path, star));

        std::unique_ptr<MainWindow> window = WindowDriver::buildWindow();
        PaintWatch paints(WindowDriver::view(*window));
        int shown = 0;
        bool shownBeforePicture = false;
        for (QWindow *candidate : QGuiApplication::allWindows()) {
            auto *graph = qobject_cast<Q3DSurface *>(candidate);
            if (!graph)
                continue;
            connect(graph, &QWindow::visibleChanged, this, [&](bool visible) {
                if (!visible)
                    return;
                ++shown;
                shownBeforePicture = shownBeforePicture || !paints.paintedPicture;
            });
        }
        // The read ends only after the view has painted without the picture
        // and the event loop has come round, as a large file's read does.
        bool readAfterEmptyPaint = false;
        window->session().setReadRunner([&](const std::function<void()> &work) {
            readAfterEmptyPaint = QTest::qWaitFor([&] { return paints.paintedEmpty; }, WindowDriver::windowTimeoutMs)
                && KalvorTest::waitForPostedWork(window.get());
            BackgroundWork::runWhileAnswering(work);
        });
        // As the start-up pass opens a file named on the command line.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "openSDI", Qt::QueuedConnection, Q_ARG(QString, path)));
        window->showMainWindow();

        QTRY_COMPARE_WITH_TIMEOUT(shown, 3, WindowDriver::windowTimeoutMs);
        QVERIFY(readAfterEmptyPaint);
        QVERIFY(paints.paintedPicture);
        QVERIFY(!shownBeforePicture);
    }
};

KALVOR_TEST_MAIN(TestGlStartup)
#include "tst_gl_startup.moc"
