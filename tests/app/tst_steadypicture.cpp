// The picture stays where it is on the screen while the status bar below the
// view changes its number of lines, whether the picture fills the view (and
// scrolls) or lies inside it (and is centred); any other change of the view's
// size lets the view fit it as usual.

#include "app/MTFView.h"
#include "app/SteadyPicture.h"

#include "support/TestMain.h"

#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineF>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>

namespace {

// A picture whose every point looks different, 800 x 600.
QPixmap picture()
{
    QPixmap pixmap(800, 600);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 800, 600);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

} // namespace

class TestSteadyPicture : public QObject
{
    Q_OBJECT

    struct Window
    {
        QMainWindow window;
        MTFView *view = new MTFView;
        QLabel *notes = new QLabel;
        SteadyPicture *steady = nullptr;

        Window()
        {
            window.setCentralWidget(view);
            view->setAnimatedZoom(false);
            auto *item = new QGraphicsPixmapItem(picture());
            view->scene()->addItem(item);
            view->setMaximumTargetArea(item->boundingRect());
            window.statusBar()->addPermanentWidget(notes);
            steady = new SteadyPicture(*window.statusBar(), *view);
            window.resize(700, 500);
        }

        // The picture's point under a point of the window.
        QPointF pictureAt(const QPoint &inWindow) const
        {
            return view->mapToScene(view->viewport()->mapFrom(&window, inWindow));
        }
        QRect viewportInWindow() const
        {
            return QRect(view->viewport()->mapTo(&window, QPoint(0, 0)), view->viewport()->size());
        }
        // Lets the window lay out what changed the bar's height.
        void settle() const
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    };

private Q_SLOTS:
    void pictureStaysWhileTheBarChangesItsLines_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("larger than the view") << 2.0;
        QTest::newRow("inside the view") << 0.4;
    }

    void pictureStaysWhileTheBarChangesItsLines()
    {
        QFETCH(double, scale);
        Window w;
        w.notes->setText("one note");
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.settle();
        w.view->setScale(scale);
        w.view->centerOn(QPointF(400, 300));
        const QPoint aim = w.viewportInWindow().center() + QPoint(37, 41);
        const QPointF aimed = w.pictureAt(aim);
        const QRect viewport = w.viewportInWindow();
        const int barHeight = w.window.statusBar()->height();
        const int viewHeight = w.view->height();

        w.notes->setText("one note\nanother note\na third note");
        QTRY_VERIFY(w.window.statusBar()->height() > barHeight);
        w.settle();
        QCOMPARE(w.view->height(), viewHeight - (w.window.statusBar()->height() - barHeight));
        QCOMPARE(w.pictureAt(aim), aimed);
        QCOMPARE(w.viewportInWindow(), viewport);
        QCOMPARE(w.steady->hiddenBelow(), w.window.statusBar()->height() - barHeight);
        w.window.grab().save(QDir::current().filePath(
            QString("steadypicture_%1_tall.png").arg(QTest::currentDataTag()).replace(' ', '_')));

        w.notes->setText("one note\nanother note");
        w.settle();
        QCOMPARE(w.pictureAt(aim), aimed);
        w.notes->setText("one note");
        QTRY_COMPARE(w.window.statusBar()->height(), barHeight);
        w.settle();
        QCOMPARE(w.pictureAt(aim), aimed);
        QCOMPARE(w.viewportInWindow(), viewport);
        QCOMPARE(w.steady->hiddenBelow(), 0);
        QCOMPARE(w.view->viewport()->size(), w.view->size());
    }

    // Once the bar has grown, a new window size gives the viewport the view's
    // whole area, whose middle keeps its picture point, as the view keeps it
    // for any resize.
    void otherResizeFitsTheWholeView()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.settle();
        w.view->setScale(2.0);
        w.view->centerOn(QPointF(400, 300));
        w.notes->setText("one note\nanother note\na third note");
        w.settle();
        QVERIFY(w.steady->hiddenBelow() > 0);
        const QPointF middle = w.view->mapToScene(w.view->viewport()->rect().center());
        w.window.resize(760, 540);
        QTRY_COMPARE(w.window.size(), QSize(760, 540));
        w.settle();
        QCOMPARE(w.steady->hiddenBelow(), 0);
        QCOMPARE(w.view->viewport()->size(), w.view->size());
        const QPointF after = w.view->mapToScene(w.view->viewport()->rect().center());
        QCOMPARE_LE(QLineF(after, middle).length(), 1.0 / 2.0);
    }
};

KALVOR_TEST_MAIN(TestSteadyPicture)
#include "tst_steadypicture.moc"
