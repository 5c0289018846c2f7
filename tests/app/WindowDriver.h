#pragma once

// Drives the whole main window as a user would, for the window tests: one
// window per process, star images written into a temporary folder, clicks at
// scene points, the status labels, modal boxes answered from a timer, and the
// engine run directly on the same image and centre for the expected numbers.

#include "app/ApplicationSettings.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MeasurementControls.h"
#include "engine/SiemensStarAnalyzer.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "support/SyntheticStar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <opencv2/core.hpp>

namespace WindowDriver {

// The window starts three software-rendered OpenGL graphs; with the suite's
// tests running side by side that can take far longer than Qt's 5 s default.
constexpr int windowExposedTimeoutMs = 60000;

// Names and settings the window expects, no shell registration and no update
// check; call once before the window is built.
inline void prepareApplication()
{
    qputenv(noShellRegistrationVariable, "1");
    QCoreApplication::setOrganizationName("Vornak");
    QCoreApplication::setApplicationName("Kalvor");
    lastCheckForUpdatesTime.setValue(QDateTime::currentDateTime());
}

inline std::unique_ptr<MainWindow> showWindow()
{
    prepareApplication();
    auto window = std::make_unique<MainWindow>();
    window->resize(1600, 1000);
    window->showMainWindow();
    if (!QTest::qWaitForWindowExposed(window.get(), windowExposedTimeoutMs))
        return nullptr;
    return window;
}

// Opens a file as the frame does for the open dialog, recent files, drops
// and the command line (its slot, called by name).
inline bool openImage(MainWindow &window, const QString &path)
{
    bool opened = false;
    QMetaObject::invokeMethod(&window, "openSDI", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                              Q_ARG(QString, path));
    return opened;
}

inline MTFView *view(MainWindow &window)
{
    return static_cast<MTFView *>(window.centralWidget());
}

// The status-bar labels in their order: position, pixel values, spare, click,
// centre.
enum Label {
    PositionLabel,
    PixelValueLabel,
    SpareLabel,
    ClickLabel,
    CenterLabel
};
inline QLabel *statusLabel(MainWindow &window, Label label)
{
    QList<QLabel *> labels;
    for (QLabel *candidate : window.statusBar()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (candidate->minimumWidth() == 200)
            labels << candidate;
    }
    return labels.value(label);
}

template<typename T>
T *control(MainWindow &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

// A 16-bit R, G, B TIFF of the star, through GDAL.
inline bool writeStarTiff(const QString &path, const KalvorTest::SyntheticStar &star)
{
    return HugeImage::write(path, star.render());
}

// Waits until the view's zoom animation (after an opening) has come to rest,
// so that a viewport point keeps its scene point.
inline void waitForSteadyView(MTFView *v)
{
    QTransform previous;
    const bool steady = QTest::qWaitFor(
        [v, &previous] {
            const QTransform now = v->transform();
            const bool unchanged = now == previous;
            previous = now;
            QTest::qWait(40);
            return unchanged && v->transform() == now;
        },
        5000);
    if (!steady)
        qWarning("The view's zoom did not come to rest within 5 s");
}

// Waits until the debounce of every measurement box has acted: no box timer
// runs any more (a box that refuses a value sets another, which starts its
// timer again). However busy the machine, the handlers have then run.
inline bool waitForSettledControls(MainWindow &window, int timeoutMs = 60000)
{
    const auto *controls = window.findChild<MeasurementControls *>();
    if (!controls)
        return false;
    return QTest::qWaitFor(
        [controls] {
            for (int box = 0; box < MeasurementControls::BoxCount; ++box) {
                if (controls->timer(MeasurementControls::Box(box))->isActive())
                    return false;
            }
            return true;
        },
        timeoutMs);
}

// A press and release at a scene point of the view, with modifiers, once the
// view is steady. Returns the scene point the view reports for the viewport
// pixel it hit.
inline QPointF clickAt(MainWindow &window, const QPointF &scenePoint, Qt::KeyboardModifiers modifiers)
{
    MTFView *v = view(window);
    waitForSteadyView(v);
    const QPoint pos = v->mapFromScene(scenePoint);
    QTest::mouseMove(v->viewport(), pos);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, modifiers, pos);
    return v->mapToScene(pos);
}

// Answers the next modal message box with its default button and keeps its
// title and text. Stops looking when destroyed, so that it never answers a
// box meant for a later check.
class BoxAnswer
{
public:
    BoxAnswer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_timer.stop();
            m_title = box->windowTitle();
            m_text = box->text();
            m_answered = true;
            box->accept();
        });
        m_timer.start(10);
    }
    bool answered() const { return m_answered; }
    // Waits up to a minute for the box (a loaded machine is slow).
    bool waitAnswered()
    {
        return QTest::qWaitFor([this] { return m_answered; }, 60000);
    }
    QString text() const { return m_text; }
    QString title() const { return m_title; }

private:
    QTimer m_timer;
    bool m_answered = false;
    QString m_text;
    QString m_title;
};

// The engine alone on the image file, measured around the same centre with
// the window's default controls: what a Ctrl+click must report.
struct EngineRun
{
    SiemensStarAnalyzer analyzer;
    MeasureStatus status = MeasureStatus::NoImage;
};
inline std::unique_ptr<EngineRun> measureDirectly(const QString &path, const QPointF &center, int ringCount,
                                                  NFactorRule rule = NFactorRule::OutermostRing)
{
    auto run = std::make_unique<EngineRun>();
    run->analyzer.initData();
    run->analyzer.setImage(QuorImage(path, nullptr).toWorkingRgb());
    run->analyzer.fixedRadius = true;
    MeasureOptions options;
    options.ringCount = ringCount;
    options.roiHalf = ringCount;
    options.gsd = 50.0f;
    options.nFactorRule = rule;
    options.neighbourhood = 1;
    options.subpx = 5;
    options.sleRings = 5;
    run->status = run->analyzer.measureAt(center, options);
    return run;
}

} // namespace WindowDriver
