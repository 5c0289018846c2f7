// A start with a file, as the command line opens one: the three 3-D graphs,
// whose first render is the slowest part of a start in software OpenGL, wait
// until the view has painted the picture, not only until its first paint,
// which comes while the file is still being read and shows nothing. Then
// they show one at a time, each after the one before has rendered, so that
// the window answers between their first renders.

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

// "shown N" and "rendered N" for each graph N, in the order they came.
class GraphLog : public QObject
{
public:
    QStringList events;
    QList<QWindow *> graphs;

    void watch(QWindow *graph)
    {
        const QString name = QString::number(graphs.size());
        graphs.append(graph);
        connect(graph, &QWindow::visibleChanged, this, [this, name](bool visible) {
            if (visible)
                events << "shown " + name;
        });
        graph->installEventFilter(this);
    }

    // Whether every graph was shown only after the one shown before it had
    // rendered.
    bool shownOneAfterAnother(QString *why) const
    {
        QString previous;
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (!events[i].startsWith("shown "))
                continue;
            const QString graph = events[i].mid(6);
            if (!previous.isEmpty()) {
                const qsizetype shownBefore = events.indexOf("shown " + previous);
                const qsizetype rendered = events.indexOf("rendered " + previous, shownBefore);
                if (rendered < 0 || rendered > i) {
                    *why = "graph " + graph + " shown before graph " + previous + " rendered: " + events.join(", ");
                    return false;
                }
            }
            previous = graph;
        }
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *graph = static_cast<QWindow *>(watched);
        if ((event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest) && graph->isExposed())
            events << "rendered " + QString::number(graphs.indexOf(graph));
        return false;
    }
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
        GraphLog log;
        for (QWindow *candidate : QGuiApplication::allWindows()) {
            auto *graph = qobject_cast<Q3DSurface *>(candidate);
            if (!graph)
                continue;
            log.watch(graph);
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
        QString why;
        QVERIFY2(log.shownOneAfterAnother(&why), qPrintable(why));
    }
};

KALVOR_TEST_MAIN(TestGlStartup)
#include "tst_gl_startup.moc"
