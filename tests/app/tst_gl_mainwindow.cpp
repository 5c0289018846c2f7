/*
 * Checks the assembled main window from outside: its menus, shortcuts, docks, tool bars and status
 * labels are looked up by title, key or object name and compared with fixed expected lists, so a
 * renamed, moved or added control shows up here. One window is built before the first test and
 * shared by the others, which is why a test that changes it has to put it back. Two tests need
 * more than that window: the update schedule builds a second one for its rows, since the timer is
 * looked for right after construction, and the refusal without OpenGL runs the program as a child
 * process.
 */
#include "WindowDriver.h"

#include "support/TestMain.h"

#include <Q3DSurface>
#include <QAbstractButton>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Hidden actions drop out and a separator becomes "|", so one list comparison covers order,
// grouping and visibility together. Because of the hidden ones, an index into the result need not
// be an index into the actions.
QStringList visibleTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions) {
        if (action->isVisible())
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    return texts;
}

// The title is compared as stored, mnemonic included: "&File" matches and "File" does not. The
// result is null when no title matches, and also when the matching action opens no menu, so
// callers check it before use.
QMenu *menuTitled(QMainWindow &window, const QString &title)
{
    for (QAction *action : window.menuBar()->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot with a _data partner
// once per row. A failed check returns from its slot at once, skipping whatever stands below it.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private Q_SLOTS:
    // If this fails, Qt Test runs none of the tests, so they use the window pointer without
    // checking it.
    void initTestCase()
    {
        window = WindowDriver::showWindow();
        QVERIFY(window);
    }

    // Widgets have to be destroyed while the application object still exists; resetting here does
    // not depend on how long the test object lives.
    void cleanupTestCase() { window.reset(); }

    void visibleMenuBar()
    {
        QCOMPARE(visibleTexts(window->menuBar()->actions()), QStringList({"&File", "Process ring", "&Window", "?"}));
    }

    void processRingMenu_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        // An empty key sequence states that the entry has no shortcut; it is compared like the
        // others.
        QTest::newRow("mtf") << 0 << "&Plot MTF" << QKeySequence();
        QTest::newRow("sle") << 1 << "&Plot SLE" << QKeySequence();
        QTest::newRow("fft") << 2 << "&Plot FFT" << QKeySequence();
        QTest::newRow("batch") << 3 << "&Process Batch" << QKeySequence();
        QTest::newRow("export") << 4 << "&Export Protocol" << QKeySequence();
        QTest::newRow("blur") << 5 << "&Blur Img" << QKeySequence();
        QTest::newRow("psf") << 6 << "&Get PSF around center" << QKeySequence(Qt::Key_V);
        QTest::newRow("lines") << 7 << "&Plot Lines (OpenCV-LSD)" << QKeySequence(Qt::Key_O);
    }

    void processRingMenu()
    {
        QFETCH(int, position);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QMenu *menu = menuTitled(*window, "Process ring");
        QVERIFY(menu);
        const QList<QAction *> actions = menu->actions();
        // Comes before at(), which must not be called with an index out of range. It also makes a
        // ninth entry fail, which the rows for positions 0 to 7 would not notice at the end of the
        // menu.
        QCOMPARE(actions.size(), 8);
        QCOMPARE(actions.at(position)->text(), text);
        QCOMPARE(actions.at(position)->shortcut(), shortcut);
        // The menu as parent means the action is deleted together with its menu.
        QCOMPARE(actions.at(position)->parent(), menu);
    }

    void helpMenuEndsWithUpdateAndWebsite()
    {
        QMenu *menu = menuTitled(*window, "?");
        QVERIFY(menu);
        const QStringList texts = visibleTexts(menu->actions());
        // Guards both look-ups below: with three texts, size() - 4 would be -1. The visible
        // actions are a subset of all, so four texts also mean at least four actions.
        QVERIFY2(texts.size() >= 4, qPrintable(texts.join(", ")));
        QCOMPARE(texts.mid(texts.size() - 4),
                 QStringList({"&Help", "|", "Check for Updates", "Vornak Kalvor Website"}));
        // Counts from the end over all actions, hidden ones too, whereas texts holds only the
        // visible. The two agree as long as no hidden action stands among the last four.
        const QAction *help = menu->actions().at(menu->actions().size() - 4);
        QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
    }

    void windowShortcuts_data()
    {
        QTest::addColumn<QKeySequence>("shortcut");
        for (const QKeySequence &key :
             {QKeySequence(Qt::Key_L), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_3),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_4), QKeySequence(Qt::Key_Q), QKeySequence(Qt::Key_E),
              QKeySequence(Qt::Key_N), QKeySequence(Qt::Key_M), QKeySequence(Qt::Key_X), QKeySequence(Qt::Key_A),
              QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_W)})
            QTest::newRow(qPrintable(key.toString())) << key;
    }

    void windowShortcuts()
    {
        QFETCH(QKeySequence, shortcut);
        int found = 0;
        // Lists only actions added to the window itself; those that live in a menu alone do not
        // appear here.
        for (const QAction *action : window->actions()) {
            if (action->shortcut() == shortcut) {
                ++found;
                QVERIFY(action->text().isEmpty());
                QCOMPARE(action->parent(), window.get());
            }
        }
        // Exactly one, because Qt treats a key shared by two enabled actions in the same window as
        // ambiguous and triggers neither.
        QCOMPARE(found, 1);
    }

    void docks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Qt::DockWidgetArea>("area");
        QTest::addColumn<bool>("surface");
        QTest::newRow("histogram") << "Histogram" << Qt::RightDockWidgetArea << false;
        QTest::newRow("signal") << "Signal Plot" << Qt::RightDockWidgetArea << false;
        QTest::newRow("mtf plot") << "MTF Plot / FFT Plot" << Qt::RightDockWidgetArea << false;
        QTest::newRow("mtf 2d") << "MTF 2D" << Qt::BottomDockWidgetArea << true;
        QTest::newRow("center phase") << "CenterPhase 2D" << Qt::BottomDockWidgetArea << true;
        QTest::newRow("center mtf") << "CenterMTF 2D" << Qt::BottomDockWidgetArea << true;
    }

    void docks()
    {
        QFETCH(QString, name);
        QFETCH(Qt::DockWidgetArea, area);
        QFETCH(bool, surface);
        auto *dock = window->findChild<QDockWidget *>(name);
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), name);
        QCOMPARE(window->dockWidgetArea(dock), area);
        QVERIFY(dock->widget());
        QVERIFY(dock->minimumWidth() > 0);
        // The class behind QWidget::createWindowContainer() is private to Qt, so it can only be
        // recognised by its class name.
        if (surface)
            QCOMPARE(dock->widget()->metaObject()->className(), "QWindowContainer");
    }

    void surfacesHaveNoSeries()
    {
        int graphs = 0;
        // A Q3DSurface is a QWindow, not a widget, so it is searched among the application's
        // windows. That list spans the whole application: a second main window alive at this
        // moment would raise the count above 3.
        for (QWindow *candidate : QGuiApplication::allWindows()) {
            if (auto *graph = qobject_cast<Q3DSurface *>(candidate)) {
                ++graphs;
                QVERIFY(graph->hasContext());
                QVERIFY(graph->seriesList().isEmpty());
            }
        }
        QCOMPARE(graphs, 3);
    }

    void toolBars()
    {
        auto *plots = window->findChild<QToolBar *>("Plots");
        QVERIFY(plots);
        QCOMPARE(plots->windowTitle(), QString("Plots"));
        QCOMPARE(window->toolBarArea(plots), Qt::TopToolBarArea);
        QCOMPARE(plots->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QStringList contents;
        for (QAction *action : plots->actions()) {
            QWidget *widget = plots->widgetForAction(action);
            // An action added to a tool bar gets a QToolButton from the bar and is listed by its
            // text, such as "&Plot MTF". A widget placed on the bar is listed by object name, such
            // as "ringCountBox", since its action carries no telling text.
            contents << (widget && !qobject_cast<QToolButton *>(widget) ? widget->objectName() : action->text());
        }
        QCOMPARE(contents,
                 QStringList({"&Plot Lines (OpenCV-LSD)", "&Plot MTF", "&Plot SLE", "&Plot FFT", "&Process Batch",
                              "&Export Protocol", "&Blur Img", "&Get PSF around center", "ringCountBox", "ringStepBox",
                              "xMaxBox", "yMaxBox", "nbhBox", "subpxBox", "homographyButton", "gsdBox", "sigmaBox"}));

        auto *interpolation = window->findChild<QToolBar *>("Interpolation methods");
        QVERIFY(interpolation);
        QCOMPARE(window->toolBarArea(interpolation), Qt::LeftToolBarArea);
        QStringList names;
        for (QAction *action : interpolation->actions())
            names << interpolation->widgetForAction(action)->objectName();
        QCOMPARE(names,
                 QStringList({"nearestButton", "bilinearButton", "bicubicButton", "rMinBox", "rMaxBox", "gMinBox",
                              "gMaxBox", "bMinBox", "bMaxBox", "extNormButton", "nFactorEqualOneButton",
                              "baseWaveButton", "basePeaksButton", "phaseShiftButton", "esfAntiAliasedButton",
                              "sleRingsBox", "cSLEMaxBox", "cSLEOffsetBox", "cSLEStepBox"}));
        auto *homography = window->findChild<QAbstractButton *>("homographyButton");
        QVERIFY(homography);
        QCOMPARE(homography->text(), QString("&Homography"));
    }

    // By name, as the tests find them; the cursor read-out fills the first
    // two once the pointer moves over the view, which a virtual screen's
    // pointer may do at any time.
    void statusLabels_data()
    {
        QTest::addColumn<int>("label");
        // False means that the text is not checked, not that it must be filled.
        QTest::addColumn<bool>("emptyAtStart");
        QTest::newRow("position") << int(WindowDriver::PositionLabel) << false;
        QTest::newRow("pixel values") << int(WindowDriver::PixelValueLabel) << false;
        QTest::newRow("warning") << int(WindowDriver::WarningLabel) << true;
        QTest::newRow("click") << int(WindowDriver::ClickLabel) << true;
        QTest::newRow("centre") << int(WindowDriver::CenterLabel) << true;
    }

    void statusLabels()
    {
        QFETCH(int, label);
        QFETCH(bool, emptyAtStart);
        const QLabel *shown = WindowDriver::statusLabel(*window, WindowDriver::Label(label));
        QVERIFY(shown);
        QCOMPARE(shown->minimumWidth(), 200);
        // The labels in the status bar's order, left to right.
        if (label > 0) {
            // Relies on the Label values being consecutive in the bar's order; label 0 has no left
            // neighbour and is skipped.
            const QLabel *left = WindowDriver::statusLabel(*window, WindowDriver::Label(label - 1));
            QCOMPARE_LT(left->x(), shown->x());
        }
        if (emptyAtStart)
            QVERIFY(shown->text().isEmpty());
    }

    void imageTypes()
    {
        QCOMPARE(window->supportedExtensions(1), QStringList({"tif", "tiff", "png", "jpg", "jpeg", "bif", "orva"}));
        QVERIFY(!window->supportsFolders());
    }

    void resizeWithoutMeasurementKeepsFields()
    {
        auto *view = window->findChild<MTFView *>();
        QVERIFY(view);
        QPixmap marker(40, 40);
        marker.fill(Qt::red);
        view->setFieldPixmap(marker, 7, DisplayZoomView::TopLeft);
        // Counts the purely red pixels in the viewport's top left 120 x 120. The marker has 40 x
        // 40 = 1600, and the checks ask for at least 800, which leaves room for a shifted or
        // partly covered marker.
        const auto redPixels = [view] {
            const QImage shot = view->viewport()->grab(QRect(0, 0, 120, 120)).toImage();
            int count = 0;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x)
                    count += shot.pixelColor(x, y) == QColor(Qt::red);
            }
            return count;
        };
        QCOMPARE_GE(redPixels(), 40 * 40 / 2);
        const QSize size = window->size();
        window->resize(size - QSize(37, 23));
        // A window system may apply a resize later, so the size is awaited before the pixels are
        // counted again.
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), size - QSize(37, 23), WindowDriver::windowTimeoutMs);
        QCOMPARE_GE(redPixels(), 40 * 40 / 2);
        // The same number and corner as in setFieldPixmap() address the marker. It is removed and
        // the old size restored because later tests, the screenshot among them, use this window.
        view->clearField(7, DisplayZoomView::TopLeft);
        window->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), size, WindowDriver::windowTimeoutMs);
    }

    void screenshot()
    {
        const QString path = QCoreApplication::applicationDirPath() + "/mainwindow-screenshot.png";
        QVERIFY(window->grab().save(path));
    }

    void updateCheckSchedule_data()
    {
        QTest::addColumn<qint64>("secondsAgo"); // -1: never checked
        QTest::addColumn<bool>("due");
        QTest::newRow("never") << qint64(-1) << true;
        QTest::newRow("an hour ago") << qint64(3600) << false;
        QTest::newRow("exactly a day") << qint64(86400) << false;
        QTest::newRow("a day and a second") << qint64(86401) << true;
    }

    void updateCheckSchedule()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(bool, due);
        // Read once and used for both times, so the row of 86400 seconds tests the limit exactly:
        // a day is not yet due, one second more is.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime last = secondsAgo < 0 ? QDateTime() : now.addSecs(-secondsAgo);
        QCOMPARE(isUpdateCheckDue(last, now), due);

        // The window is built a little after this time is stored. Rows that are not due are
        // therefore moved 60 seconds toward now: 86400 becomes 86340 seconds ago, and a slow build
        // does not cross the limit. Due rows need no margin, as passing time only makes them more
        // due.
        lastCheckForUpdatesTime.setValue(
            secondsAgo < 0 ? QDateTime() : QDateTime::currentDateTime().addSecs(-secondsAgo - (due ? 0 : -60)));
        // Built after the setting is stored, so that its constructor can find the value. The
        // window and its child timer are gone when the row ends.
        const std::unique_ptr<MainWindow> second = WindowDriver::buildWindow();
        auto *timer = second->findChild<QTimer *>("updateCheckTimer");
        // When no check is due, the timer must not exist at all; a stopped one would fail.
        QCOMPARE(timer != nullptr, due);
        if (timer) {
            QVERIFY(timer->isSingleShot());
            QCOMPARE(timer->interval(), 1000);
        }
    }

    void refusesWithoutOpenGL()
    {
        QProcess program;
        // A copy of the environment: removing the display variables affects the child process
        // only, and this test keeps its own display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without an X display the offscreen platform has no OpenGL at all.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("KALVOR_ERROR_BOX_TIMEOUT_MS", "100");
        program.setProcessEnvironment(environment);
        program.start(KALVOR_PROGRAM, {});
        // Returns false if the program did not start or still runs after 30 seconds, so the checks
        // below see a process that has ended.
        QVERIFY(program.waitForFinished(30000));
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), QString("Error"));
        // Unix passes on only the low eight bits of an exit status, so a program that returns -1
        // is seen as 255.
        QCOMPARE(program.exitCode(), 255);
    }
};

KALVOR_TEST_MAIN(TestMainWindow)
#include "tst_gl_mainwindow.moc"
