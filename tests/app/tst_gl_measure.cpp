#include "WindowDriver.h"
#include "app/GraphWidget.h"
#include "engine/NoStarScenes.h"
#include "engine/StarScene.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "app/ScanSignalWidget.h"
#include "support/CameraChart.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"
#include "support/Whenever.h"

#include <QCheckBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QLineF>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

using KalvorTest::SyntheticStar;
using namespace WindowDriver;

namespace {

// Centre off the pixel grid; 400 x 400 leaves room for 84 rings.
SyntheticStar star(double sigma)
{
    return SyntheticStar{
        .width = 400, .height = 400, .centerX = 200.3, .centerY = 199.6, .sigma = {sigma, sigma, sigma}};
}

// The plateau test's oracle: the blur's MTF at the outermost ring against the
// ring at 80 % of its radius, as the star's closed form gives them. A rise of
// more than 5 % outward is no plateau.
bool risesTowardTheRim(double sigma, int rings)
{
    const auto frequency = [](double radius) { return 36 / (std::numbers::pi * radius); };
    const double outer = SyntheticStar::analyticMtf(sigma, frequency(rings));
    const double inner = SyntheticStar::analyticMtf(sigma, frequency(std::lround(0.8 * rings)));
    return outer > 1.05 * inner;
}

// The dark orange of warnings, antialiased text included.
bool isWarningPixel(QRgb p)
{
    return qRed(p) > 130 && qGreen(p) > 30 && qGreen(p) < 120 && qBlue(p) < 50 && qRed(p) > qGreen(p) + 60;
}

int warningPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += isWarningPixel(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

QString three(double value)
{
    return QString::number(value, 'f', 3);
}

// The label's notes less the one that says the rings moved to the star's
// centre: a click at the centre lands on the view's nearest pixel, which on a
// sharp star may lie beyond the tolerance.
QString notesBesidesTheMove(const QString &briefs)
{
    QStringList kept = briefs.split('\n', Qt::SkipEmptyParts);
    kept.removeIf([](const QString &brief) { return brief.startsWith("Measured at the star's centre"); });
    return kept.join("; ");
}

// The messages from the first "Begin Protocol" on.
QStringList protocolIn(const QStringList &messages)
{
    for (int i = 0; i < messages.size(); ++i) {
        if (messages[i].contains("Begin Protocol"))
            return messages.mid(i, 9);
    }
    return {};
}

// Holds the window's measurements at a point on their pool thread until
// opened, through the window's own measure runner, and records where and
// how the work ran; the window's runner comes back when it goes.
class Gate
{
public:
    explicit Gate(MeasurementSession &session)
        : m_session(session)
        , m_windowRunner(session.measureRunner())
    {
        session.setMeasureRunner([this](const std::function<void()> &work) {
            m_windowRunner([&] {
                offGuiThread = QThread::currentThread() != qApp->thread();
                // On the GUI thread nothing could open it.
                if (offGuiThread)
                    m_open.wait(false);
                work();
                m_ended = true;
            });
            endedBeforeReturning = m_ended;
        });
    }
    ~Gate() { m_session.setMeasureRunner(m_windowRunner); }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    void open()
    {
        m_open = true;
        m_open.notify_all();
    }

    std::atomic<bool> offGuiThread{false};
    bool endedBeforeReturning = false;

private:
    MeasurementSession &m_session;
    const MeasurementSession::MeasureRunner m_windowRunner;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_ended{false};
};

// Counts the paint events a widget gets.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

} // namespace

// Measurement at a point through the window: Ctrl+click, the protocol, the
// status labels, the n-factor rules, the other click modes and the cursor
// read-out.
class TestMeasure : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
    QString blurredPath;
    QString sharpPath;

    const SiemensStarAnalyzer &analyzer() const { return window->analyzer(); }

    // Opens the file again (fresh record) and measures with a Ctrl+click at
    // the star centre with the region of interest given.
    QPointF openAndMeasure(const QString &path, int roiSize)
    {
        if (!openImage(*window, path))
            return {-1, -1};
        view(*window)->roiSize = roiSize;
        return clickAt(*window, QPointF(200.3, 199.6), Qt::ControlModifier);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        blurredPath = dir.filePath("blurred.tif");
        sharpPath = dir.filePath("sharp.tif");
        QVERIFY(writeStarTiff(blurredPath, star(1.5)));
        QVERIFY(writeStarTiff(sharpPath, star(0.5)));
        window = showWindow();
        QVERIFY(window);
    }

    void cleanupTestCase() { window.reset(); }

    // Opening resets the interpolation and Ext norm, not this one.
    void cleanup() { control<QPushButton>(*window, "nFactorEqualOneButton")->setChecked(false); }

    void ctrlClickMeasuresAsTheEngine()
    {
        RecordingSink log;
        const QPointF clicked = openAndMeasure(blurredPath, 84);
        QCOMPARE(analyzer().center, clicked);
        QCOMPARE(analyzer().ringCount, 42);
        QCOMPARE(control<QSpinBox>(*window, "ringCountBox")->value(), 42);

        const auto expected = measureDirectly(blurredPath, clicked, 42);
        QCOMPARE(expected->status, MeasureStatus::Measured);
        const SiemensStarData &e = *expected->analyzer.data;
        const SiemensStarData &m = *analyzer().data;
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(m.mtf10[c], e.mtf10[c]);
            QCOMPARE(m.mtf10Poly[c], e.mtf10Poly[c]);
            QCOMPARE(m.mtf10GaussOf(c), e.mtf10GaussOf(c));
            QCOMPARE(m.psfGauss[c].psfSigma, e.psfGauss[c].psfSigma);
            QCOMPARE(analyzer().nFactor[c], e.ringModulation[c].at(41));
        }

        const QString r = three(e.mtf10Poly[0]);
        const QStringList protocol = protocolIn(log.texts());
        const auto row = [](const QString &label, const std::array<double, 3> &v) {
            return label + " " + three(v[0]) + " | " + three(v[1]) + " | " + three(v[2]) + " ";
        };
        const QStringList expectedProtocol{
            "________________________ Begin Protocol ________________________ ",
            row("MTF10 polynomial approx. R|G|B: ", e.mtf10Poly),
            row("MTF10 Gaussian approx. R|G|B: ", {e.mtf10GaussOf(0), e.mtf10GaussOf(1), e.mtf10GaussOf(2)}),
            row("Sigma of PSF Gaussian approx. R|G|B: ",
                {e.psfGauss[0].psfSigma, e.psfGauss[1].psfSigma, e.psfGauss[2].psfSigma}),
            "Center (x,y) = ( " + three(clicked.x()) + " , " + three(clicked.y()) + " ) ",
            "----------------------------------------------------------------- ",
            row("MTF10 R|G|B: ", e.mtf10),
            "_________________________ End Protocol _________________________ ",
            " ",
        };
        QCOMPARE(protocol, expectedProtocol);
        QVERIFY(!r.contains("nan"));
    }

    void labelsAfterAMeasurement()
    {
        const QPointF clicked = openAndMeasure(blurredPath, 84);
        QLabel *click = statusLabel(*window, ClickLabel);
        QCOMPARE(click->text(), QString("%1;%2").arg(clicked.x(), 0, 'f', 2).arg(clicked.y(), 0, 'f', 2));
        QCOMPARE(click->styleSheet(), QString("QLabel { color : blue; }"));
        QLabel *centre = statusLabel(*window, CenterLabel);
        QCOMPARE(centre->styleSheet(), QString("QLabel { color : green; }"));
        const QStringList xy = centre->text().split(';');
        QCOMPARE(xy.size(), 2);
        // The refined centre lies near the star's true centre.
        QCOMPARE_LT(std::abs(xy[0].toDouble() - 200.3), 0.5);
        QCOMPARE_LT(std::abs(xy[1].toDouble() - 199.6), 0.5);
        const cv::Vec3w pixel = star(1.5).render().at<cv::Vec3w>(int(clicked.y()), int(clicked.x()));
        QCOMPARE(statusLabel(*window, PixelValueLabel)->text(),
                 QString("%1 %2 %3 ").arg(pixel[0]).arg(pixel[1]).arg(pixel[2]));
    }

    // Independent of the engine: a Gaussian blur of sigma 1.5 has a PSF sigma
    // of 1.5 and an MTF10 of 0.683 / 1.5 lines per pixel. Bicubic sampling
    // and n-factor 1 (the star's full contrast) measure it within 1 %;
    // bilinear sampling adds blur of its own.
    void psfSigmaOfKnownBlur()
    {
        openAndMeasure(blurredPath, 84);
        auto *one = control<QPushButton>(*window, "nFactorEqualOneButton");
        QTest::mouseClick(one, Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(*window, "bicubicButton"), Qt::LeftButton);
        QVERIFY(one->isChecked());
        QVERIFY(analyzer().useBicubic);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(analyzer().nFactor[c], 1.0);
            QCOMPARE_LT(std::abs(analyzer().data->psfGauss[c].psfSigma / 1.5 - 1), 0.01);
            QCOMPARE_LT(std::abs(analyzer().data->mtf10GaussOf(c) / SyntheticStar::analyticMtf10(1.5) - 1), 0.01);
        }
    }

    void invalidRoiShowsABox()
    {
        openAndMeasure(blurredPath, 84);
        const QString centreBefore = statusLabel(*window, CenterLabel)->text();
        KalvorTest::BoxAnswerer box;
        clickAt(*window, QPointF(20.5, 30.5), Qt::ControlModifier);
        QVERIFY(box.waitForBoxes());
        QCOMPARE(box.title(), QString("Measurement"));
        QCOMPARE(box.text(), QString("Measurement impossible. Invalid ROI"));
        QCOMPARE(statusLabel(*window, CenterLabel)->text(), centreBefore);
    }

    void extNormRules_data()
    {
        QTest::addColumn<int>("rMax");
        QTest::addColumn<int>("rMin");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<double>("redFactor");
        QTest::newRow("3000 over 1000") << 3000 << 1000 << false << 0.5;
        QTest::newRow("reset values 0") << 0 << 0 << true << -1.0;
        QTest::newRow("max below min") << 1000 << 3000 << true << -1.0;
    }

    // Ext norm divides by the reference contrast; references that cannot
    // normalise are refused, and the outermost ring normalises instead.
    void extNormRules()
    {
        QFETCH(int, rMax);
        QFETCH(int, rMin);
        QFETCH(bool, refused);
        QFETCH(double, redFactor);
        const QPointF clicked = openAndMeasure(blurredPath, 84);
        for (const char *name : {"gMaxBox", "bMaxBox"})
            control<QSpinBox>(*window, name)->setValue(3000);
        for (const char *name : {"gMinBox", "bMinBox"})
            control<QSpinBox>(*window, name)->setValue(1000);
        control<QSpinBox>(*window, "rMaxBox")->setValue(rMax);
        control<QSpinBox>(*window, "rMinBox")->setValue(rMin);
        RecordingSink log;
        KalvorTest::BoxAnswerer box;
        auto *extNorm = control<QPushButton>(*window, "extNormButton");
        QTest::mouseClick(extNorm, Qt::LeftButton);
        QVERIFY(extNorm->isChecked());
        QCOMPARE(box.answered(), refused);
        const SiemensStarData &m = *analyzer().data;
        if (refused) {
            QVERIFY(box.text().contains("Ext norm"));
            const auto expected = measureDirectly(blurredPath, clicked, 42);
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(analyzer().nFactor[c], expected->analyzer.nFactor[c]);
                QCOMPARE(m.mtf10[c], expected->analyzer.data->mtf10[c]);
            }
        } else {
            QCOMPARE(analyzer().nFactor[0], redFactor);
            QCOMPARE(analyzer().nFactor[1], 0.5);
        }
        const QString protocol = protocolIn(log.texts()).join('\n');
        QVERIFY(!protocol.isEmpty());
        QVERIFY2(!protocol.contains("nan"), qPrintable(protocol));
        QTest::mouseClick(extNorm, Qt::LeftButton);
        QVERIFY(!extNorm->isChecked());
    }

    void plateauWarning_data()
    {
        QTest::addColumn<bool>("blurred");
        QTest::newRow("blurred star") << true;
        QTest::newRow("sharp star") << false;
    }

    // 84 rings: sigma 1.5 still loses modulation toward the outermost ring
    // (0.81 there against 0.72 at 80 % of its radius), sigma 0.5 does not
    // (0.98 against 0.96).
    void plateauWarning()
    {
        QFETCH(bool, blurred);
        RecordingSink log;
        openAndMeasure(blurred ? blurredPath : sharpPath, 168);
        QCOMPARE(analyzer().ringCount, 84);
        const bool warned = log.texts().join('\n').contains("no plateau");
        QCOMPARE(warned, blurred);
    }

    void plateauWarningBesideTheNumbers_data()
    {
        QTest::addColumn<double>("sigma");
        QTest::addColumn<int>("roiSize");
        QTest::newRow("blurred star, 42 rings") << 1.5 << 84;
        QTest::newRow("sharp star, 84 rings") << 0.5 << 168;
    }

    // A channel without a plateau is normalised by a ring that has not reached
    // the star's full contrast, so its MTF reads high. The user reads the
    // numbers in the status bar and the MTF plot, not in the hidden log: both
    // say so there, and the next measurement's outcome replaces it.
    void plateauWarningBesideTheNumbers()
    {
        QFETCH(double, sigma);
        QFETCH(int, roiSize);
        const bool expected = risesTowardTheRim(sigma, roiSize / 2);
        openAndMeasure(sigma > 1 ? blurredPath : sharpPath, roiSize);
        QCOMPARE(analyzer().ringCount, roiSize / 2);
        auto *label = control<QLabel>(*window, "warningLabel");
        auto *graph = window->findChild<GraphWidget *>();
        QVERIFY(label && graph);
        QVERIFY(label->isVisible());
        // Every channel has the same blur.
        QCOMPARE(notesBesidesTheMove(label->text()),
                 expected ? QString("No plateau in R|G|B: MTF reads high") : QString());
        QCOMPARE(label->toolTip().contains("nfactorEqualOne"), expected);
        graph->grab().save(QCoreApplication::applicationDirPath()
                           + QString("/measure-plateau-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
        const int noted = warningPixels(graph);
        if (expected || !label->text().isEmpty())
            QVERIFY2(noted > 100, qPrintable(QString("%1 warning pixels in the MTF plot").arg(noted)));
        else
            QCOMPARE(noted, 0);

        // The n-factor 1 needs no plateau: its measurement clears the warning.
        QTest::mouseClick(control<QPushButton>(*window, "nFactorEqualOneButton"), Qt::LeftButton);
        QCOMPARE(analyzer().nFactor[0], 1.0);
        QCOMPARE(label->text(), QString());
        QCOMPARE(warningPixels(graph), 0);
    }

    // A region of 10 px asks for 5 rings; the ring box holds at least 8, and
    // 8 rings are measured (reaching past the region, inside the image).
    void smallRegionMeasuresTheBoxMinimum()
    {
        const QPointF clicked = openAndMeasure(blurredPath, 10);
        QCOMPARE(control<QSpinBox>(*window, "ringCountBox")->value(), 8);
        QCOMPARE(analyzer().ringCount, 8);
        const auto expected = measureDirectly(blurredPath, clicked, 8);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(analyzer().data->mtf10[c], expected->analyzer.data->mtf10[c]);
    }

    // No star, nothing to measure: no protocol, no crash.
    void flatImageMeasuresNothing()
    {
        const QString flat = dir.filePath("flat.tif");
        QVERIFY(HugeImage::write(flat, cv::Mat(300, 300, CV_16UC3, cv::Scalar::all(30000))));
        QVERIFY(openImage(*window, flat));
        RecordingSink log;
        view(*window)->roiSize = 84;
        const QPointF clicked = clickAt(*window, QPointF(150.5, 150.5), Qt::ControlModifier);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(analyzer().data->mtf10[c], -1.0);
        // No protocol of -1 values: the log holds no block that reads as a result.
        QVERIFY2(protocolIn(log.texts()).isEmpty(), qPrintable(log.texts().join('\n')));

        // On screen it reads as a failure, not as a result: the status bar
        // says why, the MTF plot shows no number, and the clicked point is
        // not passed off as a refined centre.
        QCOMPARE(window->statusBar()->currentMessage(), QString("No Siemens star at this point"));
        auto *graph = window->findChild<GraphWidget *>();
        QVERIFY(graph);
        QVERIFY(!graph->hasData);
        QLabel *centre = statusLabel(*window, CenterLabel);
        QVERIFY(centre->styleSheet().isEmpty());
        QCOMPARE(centre->text(), QString("%1;%2 not refined").arg(clicked.x(), 0, 'f', 2).arg(clicked.y(), 0, 'f', 2));
        QCOMPARE(statusLabel(*window, WarningLabel)->text(), QString());
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/measure-flat.png"));

        // A star measured next is a result again.
        openAndMeasure(blurredPath, 84);
        QCOMPARE(window->statusBar()->currentMessage(), QString());
        QVERIFY(graph->hasData);
        QVERIFY(!protocolIn(log.texts()).isEmpty());
        QCOMPARE(centre->styleSheet(), QString("QLabel { color : green; }"));
    }

    void noStarShowsNoNumbers_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("message");
        const QString noStar("No Siemens star at this point");
        QTest::newRow("uniform noise") << "noise" << QPointF(150.3, 149.6) << noStar;
        // The refinement finds edges crossing at the square's corners.
        QTest::newRow("a checkerboard square") << "checkerboard" << QPointF(220, 220) << noStar;
        const SyntheticStar big = NoStarScenes::bigStar();
        QTest::newRow("200 pixels off a star's centre")
            << "big" << QPointF(big.centerX + 200, big.centerY) << QString("This point is not the star's centre");
    }

    // Where the rings show no star, or not around its centre, a Ctrl+click
    // reads as a failure: the status bar says which, the MTF plot and the
    // protocol hold no number, and no centre is marked green as a star's.
    void noStarShowsNoNumbers()
    {
        QFETCH(QString, picture);
        QFETCH(QPointF, point);
        QFETCH(QString, message);
        cv::Mat rgb;
        if (picture == "noise")
            rgb = NoStarScenes::uniformNoise(300, 300, 1);
        else if (picture == "checkerboard")
            rgb = NoStarScenes::checkerboard(400, 400, 40, 400);
        else
            rgb = StarScene::sensorImage(NoStarScenes::bigStar());
        const QString path = dir.filePath(picture + ".tif");
        QVERIFY(HugeImage::write(path, rgb));
        QVERIFY(openImage(*window, path));
        view(*window)->roiSize = 84;
        RecordingSink log;
        clickAt(*window, point, Qt::ControlModifier);

        QCOMPARE(window->statusBar()->currentMessage(), message);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(analyzer().data->mtf10[c], -1.0);
            QCOMPARE(analyzer().data->psfGauss[c].psfSigma, -1.0);
        }
        QVERIFY2(protocolIn(log.texts()).isEmpty(), qPrintable(log.texts().join('\n')));
        auto *graph = window->findChild<GraphWidget *>();
        QVERIFY(graph);
        QVERIFY(!graph->hasData);
        QVERIFY(statusLabel(*window, CenterLabel)->styleSheet().isEmpty());
        QCOMPARE(statusLabel(*window, WarningLabel)->text(), QString());
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/measure-nostar-"
                                    + QString(QTest::currentDataTag()).replace(' ', '-') + ".png"));
    }

    void rimWarningsBesideTheNumbers_data()
    {
        QTest::addColumn<double>("tilt"); // degrees about x, and half of it about y
        QTest::addColumn<int>("rings");   // 0: the whole rings inside the chart's rim, less 3 pixels
        QTest::addColumn<QString>("note");
        QTest::newRow("upright, rings inside") << 0.0 << 135 << QString();
        // Rings reach into the rim's blurred edge some pixels inside the rim
        // at 150.5. (The outermost ring still catches the blurred rim, so
        // that the star's cycles are read.)
        QTest::newRow("upright, rings past the rim") << 0.0 << 152 << QString("leave the star");
        // The rim of a chart turned by 15 and 7.5 degrees is 2 (1 - c) /
        // (1 + c) out of round, c = cos 15 cos 7.5: 4.3 %.
        QTest::newRow("15 and 7.5 degrees, rings inside") << 15.0 << 0 << QString("Star not round (4.3 %)");
        // The rim is judged over the whole star, whatever the ring count (42
        // rings of a star this blurred also lack a plateau, said first):
        // c = cos 20 cos 10 gives 7.7 %.
        QTest::newRow("20 and 10 degrees, 42 rings") << 20.0 << 42 << QString("Star not round (7.7 %)");
    }

    // Rings that reach past the star's rim, or a star seen at a tilt, make
    // the numbers misread it: the status bar and the MTF plot say so beside
    // them, and the warning's tool tip says what to do.
    void rimWarningsBesideTheNumbers()
    {
        QFETCH(double, tilt);
        QFETCH(int, rings);
        QFETCH(QString, note);
        const SyntheticStar tilted = StarScene::tiltedStar(tilt, tilt / 2, 150.5, 1.0);
        if (rings == 0) {
            double smallest = 1e9;
            for (int k = 0; k < 3600; ++k)
                smallest = std::min(smallest, StarScene::rimDistance(tilted, 2 * M_PI * k / 3600));
            rings = int(std::floor(smallest - 3));
        }
        const QString path = dir.filePath(QString("tilted-%1-%2.tif").arg(tilt).arg(rings));
        QVERIFY(HugeImage::write(path, StarScene::sensorImage(tilted)));
        // The size of a small laptop's window: every note stays whole.
        const QSize before = window->size();
        const auto restore = qScopeGuard([&] { window->resize(before); });
        window->resize(1280, 720);
        QVERIFY(openImage(*window, path));
        view(*window)->roiSize = 2 * rings;
        clickAt(*window, QPointF(tilted.centerX, tilted.centerY), Qt::ControlModifier);
        QCOMPARE(analyzer().ringCount, rings);

        auto *label = statusLabel(*window, WarningLabel);
        auto *graph = window->findChild<GraphWidget *>();
        QVERIFY(label && graph);
        const QString notes = notesBesidesTheMove(label->text());
        QVERIFY2(note.isEmpty() ? notes.isEmpty() : notes.contains(note), qPrintable(label->text()));
        QCOMPARE(graph->mtfNote, QString(label->text()).replace('\n', "; "));
        const QStringList lines = label->text().split('\n', Qt::SkipEmptyParts);
        const auto whole = [&] {
            const QFontMetrics metrics = label->fontMetrics();
            if (!label->isVisible() || label->contentsRect().height() < lines.size() * metrics.height())
                return false;
            for (const QString &line : lines) {
                if (metrics.horizontalAdvance(line) > label->contentsRect().width())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY2(whole(),
                     qPrintable(QString("\"%1\" in %2 x %3 pixels")
                                    .arg(label->text())
                                    .arg(label->contentsRect().width())
                                    .arg(label->contentsRect().height())));
        const QString tip = label->toolTip();
        QCOMPARE(tip.contains("Homography"), note.startsWith("Star not round"));
        QCOMPARE(tip.contains(QRegularExpression("at most 14[0-9] rings")), note == "leave the star");
        const QString shot = QString("measure-rim-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        graph->grab().save(QCoreApplication::applicationDirPath() + '/' + shot + ".png");
        window->grab().save(QCoreApplication::applicationDirPath() + '/' + shot + "-window.png");
        const int noted = warningPixels(graph);
        if (label->text().isEmpty())
            QCOMPARE(noted, 0);
        else
            QVERIFY2(noted > 100, qPrintable(QString("%1 warning pixels in the MTF plot").arg(noted)));
    }

    // A Ctrl+click a few pixels off the centre of a large star, with many
    // rings: the rings go around the star's centre, and the window shows
    // that the numbers come from there: the rings drawn, the click and
    // centre labels and the note beside the numbers.
    void offCentreClickShowsWhereItMeasured()
    {
        const SyntheticStar big{.width = 600,
                                .height = 600,
                                .centerX = 300.3,
                                .centerY = 299.6,
                                .sigma = {1.5, 1.5, 1.5},
                                .outerRadius = 280};
        const QString path = dir.filePath("big.tif");
        QVERIFY(writeStarTiff(path, big));
        QVERIFY(openImage(*window, path));
        view(*window)->roiSize = 400;
        const QPointF truth(big.centerX, big.centerY);
        const QPointF clicked = clickAt(*window, truth + QPointF(5, -3), Qt::ControlModifier);
        QCOMPARE(analyzer().ringCount, 200);

        const QPointF rings = analyzer().center;
        QVERIFY2(QLineF(rings, truth).length() < 0.3,
                 qPrintable(QString("rings around (%1, %2)").arg(rings.x()).arg(rings.y())));
        QCOMPARE_GT(QLineF(clicked, rings).length(), 4.0);
        const QString at = QString("%1;%2").arg(rings.x(), 0, 'f', 2).arg(rings.y(), 0, 'f', 2);
        QLabel *click = statusLabel(*window, ClickLabel);
        QLabel *centre = statusLabel(*window, CenterLabel);
        QCOMPARE(click->text(), at);
        QCOMPARE(centre->text(), at);
        QCOMPARE(centre->styleSheet(), QString("QLabel { color : green; }"));
        QVERIFY2(statusLabel(*window, WarningLabel)->text().contains("Measured at the star's centre"),
                 qPrintable(statusLabel(*window, WarningLabel)->text()));
        int circles = 0;
        for (QGraphicsItem *item : view(*window)->scene()->items()) {
            if (auto *circle = dynamic_cast<QGraphicsEllipseItem *>(item)) {
                ++circles;
                const QPointF middle = circle->rect().center();
                QVERIFY2(QLineF(middle, rings).length() < 0.51,
                         qPrintable(QString("a ring around (%1, %2)").arg(middle.x()).arg(middle.y())));
            }
        }
        QCOMPARE_GT(circles, 0);
        QVERIFY(waitForSteadyView(view(*window)));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/measure-offcentre.png"));
    }

    void realChartsInTheWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rings");
        QTest::addColumn<QString>("note"); // a brief the status bar shows; empty: none needed
        QTest::newRow("astigmatic 2.5 x 0.8, 42 rings") << "astigmatic" << 42 << QString();
        QTest::newRow("centre disc of 12 %, 200 rings") << "centre-mark" << 200 << QString("Centre mark");
    }

    // Stars as a camera photographs a printed chart, Ctrl+clicked on the
    // pixel of their centre: the window shows numbers, never "no star", and
    // says what qualifies them beside them.
    void realChartsInTheWindow()
    {
        QFETCH(QString, name);
        QFETCH(int, rings);
        QFETCH(QString, note);
        KalvorTest::CameraChart chart;
        chart.sensor.width = 700;
        chart.sensor.height = 700;
        chart.print.radius = 300;
        chart.print.centerX = 350.3;
        chart.print.centerY = 349.6;
        chart.sensor.noise = 100;
        if (name == "astigmatic")
            chart.lens.psf.fill(KalvorTest::ChartPsf::astigmatic(2.5, 0.8, 0));
        else
            chart.print.discShare = 0.12;
        const QString path = dir.filePath(name + ".tif");
        QVERIFY(chart.write(chart.photograph(), path.toStdString()));
        QVERIFY(openImage(*window, path));
        view(*window)->roiSize = 2 * rings;
        clickAt(*window, QPointF(350.5, 349.5), Qt::ControlModifier);
        QCOMPARE(analyzer().ringCount, rings);
        QVERIFY2(window->statusBar()->currentMessage().isEmpty(), qPrintable(window->statusBar()->currentMessage()));
        QVERIFY(SiemensStarData::isMeasured(analyzer().data->mtf10GaussOf(1)));
        QVERIFY(window->findChild<GraphWidget *>()->hasData);
        const QString notes = statusLabel(*window, WarningLabel)->text();
        QVERIFY2(note.isEmpty() || notes.contains(note), qPrintable(notes));
        QVERIFY(waitForSteadyView(view(*window)));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/measure-realchart-" + name + ".png"));
    }

    void starTheRingsCannotMeasure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rings");
        QTest::addColumn<QPointF>("offset");  // of the click from the star's centre
        QTest::addColumn<QString>("message"); // the status bar's, (\\d+) the rings advised; empty: numbers
        QTest::addColumn<QString>("note");    // a brief beside the numbers
        // The disc reaches 54 pixels, the rings 42: they show nothing of the
        // star, and more of them would.
        QTest::newRow("a disc larger than the rings, 42 rings")
            << "disc" << 42 << QPointF()
            << QString("The rings lie inside the mark at the star's centre: take at least (\\d+) rings") << QString();
        QTest::newRow("rings past the rim, 200 rings")
            << "small" << 200 << QPointF() << QString("The rings reach past the star's rim: take at most (\\d+) rings")
            << QString();
        QTest::newRow("blur these rings cannot see, 42 rings")
            << "blurred" << 42 << QPointF()
            << QString("The star is too blurred for these rings: take at least (\\d+) rings or a larger ring step")
            << QString();
        QTest::newRow("a chart seen at 45 degrees, 100 rings")
            << "tilted" << 100 << QPointF() << QString() << QString("Star not round");
        QTest::newRow("a click 50 pixels off, 42 rings")
            << "plain" << 42 << QPointF(30, -40) << QString() << QString("Measured at the star's centre");
        // As near the centre as a hand gets, a pixel or a few off: inside
        // the disc, or in the blur, nothing refines the click, and the whole
        // star tells its centre and what the rings there need.
        QTest::newRow("a disc larger than the rings, clicked 2 px off, 42 rings")
            << "disc" << 42 << QPointF(1.2, -1.6)
            << QString("The rings lie inside the mark at the star's centre: take at least (\\d+) rings") << QString();
        QTest::newRow("a disc larger than the rings, clicked 5 px off, 42 rings")
            << "disc" << 42 << QPointF(-4.0, -3.0)
            << QString("The rings lie inside the mark at the star's centre: take at least (\\d+) rings") << QString();
        QTest::newRow("blur these rings cannot see, clicked 3 px off, 42 rings")
            << "blurred" << 42 << QPointF(-1.8, 2.4)
            << QString("The star is too blurred for these rings: take at least (\\d+) rings or a larger ring step")
            << QString();
    }

    // A star lies around the click, but these rings cannot measure it: the
    // status bar says so and what to do, never that there is no star. Or
    // they measure it, and say beside the numbers what qualifies them.
    void starTheRingsCannotMeasure()
    {
        QFETCH(QString, name);
        QFETCH(int, rings);
        QFETCH(QPointF, offset);
        QFETCH(QString, message);
        QFETCH(QString, note);
        KalvorTest::CameraChart chart;
        chart.sensor.width = 900;
        chart.sensor.height = 900;
        chart.print.radius = 400;
        chart.print.centerX = 450.3;
        chart.print.centerY = 449.6;
        chart.sensor.noise = 100;
        if (name == "disc") {
            chart.print.discShare = 0.135;
        } else if (name == "small") {
            chart.print.radius = 130;
        } else if (name == "blurred") {
            chart.lens.psf.fill(KalvorTest::ChartPsf::gaussian(5));
        } else if (name == "tilted") {
            chart.print.radius = 300;
            chart.print.perspective = SyntheticStar::tiltedBy(45, 10, 11 * chart.print.radius);
        }
        const QString path = dir.filePath("rings-" + name + ".tif");
        QVERIFY(chart.write(chart.photograph(), path.toStdString()));
        QVERIFY(openImage(*window, path));
        view(*window)->roiSize = 2 * rings;
        const QPointF centre(chart.print.centerX, chart.print.centerY);
        RecordingSink log;
        const QPointF clicked = clickAt(*window, centre + offset, Qt::ControlModifier);
        QCOMPARE(analyzer().ringCount, rings);
        const QString said = window->statusBar()->currentMessage();
        const QRegularExpressionMatch advised = QRegularExpression(QString("^%1$").arg(message)).match(said);
        QVERIFY2(advised.hasMatch(), qPrintable(said));
        if (advised.lastCapturedIndex() == 1) {
            // The number the log's refusal gives, on the side the rings lie.
            const int advice = advised.captured(1).toInt();
            const bool fewer = name == "small";
            QVERIFY2(log.texts().filter(QString("Take at %1 %2 rings").arg(fewer ? "most" : "least").arg(advice)).size()
                         == 1,
                     qPrintable(log.texts().join('\n')));
            QVERIFY2(fewer ? advice < rings && advice <= chart.print.radius : advice > rings, qPrintable(said));
        }
        const bool numbers = message.isEmpty();
        QCOMPARE(window->findChild<GraphWidget *>()->hasData, numbers);
        const QString notes = statusLabel(*window, WarningLabel)->text();
        QVERIFY2(numbers ? notes.contains(note) : notes.isEmpty(), qPrintable(notes));
        if (!offset.isNull() && numbers)
            QVERIFY2(
                QLineF(analyzer().center, centre).length() < 0.5,
                qPrintable(QString("rings around (%1, %2)").arg(analyzer().center.x()).arg(analyzer().center.y())));
        if (!numbers) {
            // The log says how many rings to take.
            const QString said = log.texts().join('\n');
            QVERIFY2(said.contains(QRegularExpression("Take (at least|at most) \\d+ rings")), qPrintable(said));
        }
        if (!offset.isNull() && !numbers) {
            // The click lay as far off as the row means, and is not sent to
            // measure at the centre the user clicked.
            const double off = QLineF(clicked, centre).length();
            QVERIFY2(off >= 1 && off <= 5.5, qPrintable(QString("clicked %1 px off").arg(off)));
            QVERIFY2(!log.texts().join('\n').contains("measure at the star's centre"),
                     qPrintable(log.texts().join('\n')));
        }
        QVERIFY(waitForSteadyView(view(*window)));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/measure-rings-"
                                    + QString(QTest::currentDataTag()).replace(' ', '-').remove(',') + ".png"));
    }

    // "set fixed radius" stays checked after the batch dialog closes: a
    // Ctrl+click then measures at the point itself, and says so.
    void fixedRadiusSaysTheNumbersAreThePoints()
    {
        QVERIFY(openImage(*window, blurredPath));
        WindowDriver::runBatchDialog(*window, [](StackDialogWidget *dialog) {
            QTest::mouseClick(dialog->findChild<QCheckBox *>("checkBox_fixradius"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton *>("pushButton_cancel"), Qt::LeftButton);
        });
        const auto uncheck = qScopeGuard([&] {
            WindowDriver::runBatchDialog(*window, [](StackDialogWidget *dialog) {
                QTest::mouseClick(dialog->findChild<QCheckBox *>("checkBox_fixradius"), Qt::LeftButton);
                QTest::mouseClick(dialog->findChild<QPushButton *>("pushButton_cancel"), Qt::LeftButton);
            });
        });
        view(*window)->roiSize = 200;
        const QPointF clicked = clickAt(*window, QPointF(201.5, 198.5), Qt::ControlModifier);
        QCOMPARE(analyzer().center, clicked);
        QVERIFY2(statusLabel(*window, WarningLabel)->text().contains("Fixed radius: measured at the point"),
                 qPrintable(statusLabel(*window, WarningLabel)->text()));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/measure-fixed-radius.png"));
    }

    void externalMarkers()
    {
        openAndMeasure(blurredPath, 84);
        const QList<QPointF> points{{100.5, 100.5}, {300.5, 100.5}, {300.5, 300.5}, {100.5, 300.5}, {150.5, 150.5}};
        QList<QPointF> clicked;
        for (const QPointF &p : points)
            clicked << clickAt(*window, p, Qt::ControlModifier | Qt::ShiftModifier);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(analyzer().data->externalMarkers[i], clicked[i]);
    }

    void referencePatches()
    {
        openAndMeasure(blurredPath, 84);
        const cv::Mat image = star(1.5).render();
        const auto patchMean = [&image](const QPointF &p) {
            const cv::Rect patch = cv::Rect(int(p.x() - 5), int(p.y() - 5), 11, 11) & cv::Rect(0, 0, 400, 400);
            return cv::mean(image(patch));
        };
        const QPointF white = clickAt(*window, QPointF(3.5, 2.5), Qt::ControlModifier | Qt::AltModifier);
        const QPointF black = clickAt(*window, QPointF(200.5, 380.5), Qt::ControlModifier | Qt::AltModifier);
        const cv::Scalar whiteMean = patchMean(white);
        const cv::Scalar blackMean = patchMean(black);
        const char *maxBoxes[3] = {"rMaxBox", "gMaxBox", "bMaxBox"};
        const char *minBoxes[3] = {"rMinBox", "gMinBox", "bMinBox"};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE_LT(std::abs(analyzer().data->whiteRef[c] - whiteMean[c]), 1e-6);
            QCOMPARE_LT(std::abs(analyzer().data->blackRef[c] - blackMean[c]), 1e-6);
            QCOMPARE(control<QSpinBox>(*window, maxBoxes[c])->value(), int(whiteMean[c]));
            QCOMPARE(control<QSpinBox>(*window, minBoxes[c])->value(), int(blackMean[c]));
        }
        // A third click changes nothing.
        clickAt(*window, QPointF(250.5, 250.5), Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(control<QSpinBox>(*window, "rMaxBox")->value(), int(whiteMean[0]));
        QCOMPARE(control<QSpinBox>(*window, "rMinBox")->value(), int(blackMean[0]));
    }

    void referencePatchOutsideTheImage()
    {
        openAndMeasure(blurredPath, 84);
        RecordingSink log;
        clickAt(*window, QPointF(-40.5, 200.5), Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(analyzer().data->whiteRef[0], -1.0);
        QVERIFY(log.texts().join('\n').contains("outside the image"));
    }

    void circularEdgeClicks()
    {
        openAndMeasure(blurredPath, 84);
        MTFView *v = view(*window);
        const auto circles = [v] {
            int count = 0;
            for (QGraphicsItem *item : v->scene()->items())
                count += dynamic_cast<QGraphicsEllipseItem *>(item) != nullptr;
            return count;
        };
        // The measurement's ring overlay is in the scene already.
        const int before = circles();
        const QPointF first = clickAt(*window, QPointF(200.5, 200.5), Qt::AltModifier);
        QCOMPARE(circles(), before + 1);
        QCOMPARE(analyzer().center, first);
        v->roiSize = 120;
        clickAt(*window, QPointF(210.5, 205.5), Qt::AltModifier);
        // The evaluation of the circular edge redraws the overlay: the inner and
        // outer circles, and the edge circle when it found an edge.
        const int shown = circles();
        QVERIFY2(shown == 2 || shown == 3, qPrintable(QString::number(shown)));
        clickAt(*window, QPointF(220.5, 205.5), Qt::AltModifier);
        QCOMPARE(circles(), shown);
        // The evaluation replaced the measurement's rings: every circle left
        // centres on the first click.
        int cyan = 0;
        for (QGraphicsItem *item : v->scene()->items()) {
            auto *circle = dynamic_cast<QGraphicsEllipseItem *>(item);
            if (circle) {
                QCOMPARE_LT(std::abs(circle->rect().center().x() - first.x()), 0.51);
                cyan += circle->pen().color() == QColor(0, 230, 230, 175);
            }
        }
        QCOMPARE(cyan, 2);
    }

    void cursorReadOut()
    {
        openAndMeasure(blurredPath, 84);
        MTFView *v = view(*window);
        const QPoint pos = v->mapFromScene(QPointF(123.5, 77.5));
        QTest::mouseMove(v->viewport(), pos);
        const QPointF scene = v->mapToScene(pos);
        QTRY_COMPARE(statusLabel(*window, PositionLabel)->text(),
                     QString("%1;%2").arg(scene.x(), 0, 'f', 2).arg(scene.y(), 0, 'f', 2));
        const cv::Vec3w pixel =
            star(1.5).render().at<cv::Vec3w>(int(std::floor(scene.y())), int(std::floor(scene.x())));
        QCOMPARE(statusLabel(*window, PixelValueLabel)->text(),
                 QString("%1 %2 %3 ").arg(pixel[0]).arg(pixel[1]).arg(pixel[2]));
        // Left of the image the pixel values stay.
        QTest::mouseMove(v->viewport(), v->mapFromScene(QPointF(-30.5, 77.5)));
        QTRY_VERIFY(statusLabel(*window, PositionLabel)->text().startsWith("-30"));
        QCOMPARE(statusLabel(*window, PixelValueLabel)->text(),
                 QString("%1 %2 %3 ").arg(pixel[0]).arg(pixel[1]).arg(pixel[2]));
    }

    // A Ctrl+click as a hand makes it: the release arrives while the
    // measurement runs. It leaves the view still: a move without a button
    // pans nothing, the position read-out follows the pointer, and the next
    // Ctrl+click measures where it is made. Zoomed in before the click, or
    // clicked at fit zoom and zoomed in after.
    void releaseDuringTheMeasurementLeavesTheViewStill_data()
    {
        QTest::addColumn<bool>("zoomAfter");
        QTest::newRow("zoomed in") << false;
        QTest::newRow("fit, zoomed in after") << true;
    }

    void releaseDuringTheMeasurementLeavesTheViewStill()
    {
        QFETCH(bool, zoomAfter);
        QVERIFY(openImage(*window, blurredPath));
        MTFView *v = view(*window);
        v->roiSize = 84;
        const QPointF star(200.3, 199.6);
        const auto zoomIn = [v] {
            for (int notch = 0; notch < 3; ++notch) {
                // The view zooms about the pointer: the star, in the middle, stays in view.
                const QPoint at = v->viewport()->rect().center();
                QTest::mouseMove(v->viewport(), at);
                QWheelEvent wheel(at, v->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(v->viewport(), &wheel);
                QVERIFY(waitForSteadyView(v));
            }
        };
        const auto pointText = [](const QPointF &point) {
            return QString("%1;%2").arg(point.x(), 0, 'f', 2).arg(point.y(), 0, 'f', 2);
        };
        if (!zoomAfter)
            zoomIn();
        QVERIFY(waitForSettledLayout(*window));
        MeasurementSession &session = window->session();
        const QPoint pos = v->mapFromScene(star);
        QVERIFY(v->viewport()->rect().contains(pos));
        const QPointF clicked = v->mapToScene(pos);
        {
            Gate gate(session);
            KalvorTest::whenever(
                window.get(), [&session] { return session.isHeld(); },
                [&] {
                    QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::ControlModifier, pos);
                    gate.open();
                });
            QSignalSpy measured(&session, &MeasurementSession::measured);
            QTest::mouseMove(v->viewport(), pos);
            QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::ControlModifier, pos);
            QTRY_COMPARE_WITH_TIMEOUT(measured.count(), 1, windowTimeoutMs);
            QVERIFY(gate.offGuiThread);
        }
        // The rings went around the point clicked, or around the star's
        // centre where it lay beyond the tolerance from it.
        const QString measuredAt = statusLabel(*window, ClickLabel)->text();
        if (analyzer().centreFit == SiemensStarAnalyzer::CentreFit::MovedToCentre)
            QVERIFY2(QLineF(analyzer().center, star).length() < 0.02, qPrintable(measuredAt));
        else
            QCOMPARE(measuredAt, pointText(clicked));
        if (zoomAfter)
            zoomIn();
        QVERIFY(waitForSettledLayout(*window));
        const QScrollBar *across = v->horizontalScrollBar();
        const QScrollBar *down = v->verticalScrollBar();
        QVERIFY2(across->maximum() > 0 && down->maximum() > 0,
                 qPrintable(QString("scroll ranges %1, %2").arg(across->maximum()).arg(down->maximum())));
        const QPoint scrolled(across->value(), down->value());

        const QPoint moved = pos + QPoint(60, 40);
        const QPointF under = v->mapToScene(moved);
        QTest::mouseMove(v->viewport(), moved);
        QTRY_COMPARE(statusLabel(*window, PositionLabel)->text(), pointText(under));
        QCOMPARE(QPoint(across->value(), down->value()), scrolled);

        // The next Ctrl+click asks for the point under the pointer (the
        // rings may then move to the star's centre).
        QSignalSpy asked(v, &ZoomView::clicked);
        QSignalSpy measured(&session, &MeasurementSession::measured);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ControlModifier, moved);
        QVERIFY(waitForQueuedInput(*window));
        QCOMPARE(measured.count(), 1);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(1).toPointF(), under);
    }

    void screenshot()
    {
        openAndMeasure(blurredPath, 84);
        QVERIFY(waitForSteadyView(view(*window)));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/measure-screenshot.png"));
    }

    // A Ctrl+click measures on a pool thread, held until the test lets it
    // go: meanwhile the window paints, a second click is refused with a
    // sentence in the status bar, and a ring-box change waits for its turn. The numbers are
    // the engine's own for the first click, then for the new ring count.
    void measurementLeavesTheWindowAnswering()
    {
        QVERIFY(openImage(*window, blurredPath));
        view(*window)->roiSize = 84;
        MeasurementSession &session = window->session();
        Gate gate(session);
        RecordingSink log;
        auto *plot = window->findChild<ScanSignalWidget *>();
        auto *controls = window->findChild<MeasurementControls *>();
        QVERIFY(plot && controls);
        PaintCount paints(plot);
        bool painted = false;
        bool refusedBeforeLetGo = false;
        QString refusal;
        bool boxSettledMeanwhile = false;
        KalvorTest::whenever(
            window.get(), [&session] { return session.isHeld(); },
            [&] {
                plot->update();
                painted = QTest::qWaitFor([&paints] { return paints.count > 0; }, windowTimeoutMs);
                clickAt(*window, QPointF(190.5, 190.5), Qt::ControlModifier);
                refusal = window->statusBar()->currentMessage();
                control<QSpinBox>(*window, "ringCountBox")->setValue(30);
                boxSettledMeanwhile =
                    QTest::qWaitFor([controls] { return !controls->timer(MeasurementControls::RingCount)->isActive(); },
                                    windowTimeoutMs);
                refusedBeforeLetGo = session.isHeld();
                gate.open();
            });
        // What each announcement showed: the click's first, then the box's.
        QList<std::pair<int, std::array<double, 3>>> shown;
        const QMetaObject::Connection connection =
            connect(&session, &MeasurementSession::measured, this, [&](const MeasurementSession::Measurement &) {
                shown.append({analyzer().ringCount, analyzer().data->mtf10});
            });
        const QPointF clicked = clickAt(*window, QPointF(200.3, 199.6), Qt::ControlModifier);
        QVERIFY(waitForSettledControls(*window));
        disconnect(connection);
        QVERIFY(gate.offGuiThread);
        QVERIFY(painted);
        QVERIFY(refusedBeforeLetGo);
        QVERIFY2(refusal.startsWith("A measurement is running: Ctrl+click is refused"), qPrintable(refusal));
        // The refused click is logged once, not once more for the option set before it.
        QCOMPARE(log.texts().filter("refused").size(), 1);
        QVERIFY(boxSettledMeanwhile);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(analyzer().center, clicked);
        QCOMPARE(shown[0].first, 42);
        const auto expected = measureDirectly(blurredPath, clicked, 42);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(shown[0].second[c], expected->analyzer.data->mtf10[c]);

        // The ring box acts after the click's result, at the same centre.
        QCOMPARE(shown[1].first, 30);
        QCOMPARE(analyzer().ringCount, 30);
        QCOMPARE(view(*window)->roiSize, 60);
        EngineRecipe recipe = recipeOfControls(*window, 60);
        const auto again = measureDirectly(blurredPath, clicked, recipe);
        QCOMPARE(again->status, MeasureStatus::Measured);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(analyzer().data->mtf10[c], again->analyzer.data->mtf10[c]);
        // One protocol each, in their order, none of the refused click.
        QStringList centres;
        for (const QString &text : log.texts()) {
            if (text.startsWith("Center (x,y)"))
                centres << text;
        }
        const QString centre = "Center (x,y) = ( " + three(clicked.x()) + " , " + three(clicked.y()) + " ) ";
        QCOMPARE(centres, (QStringList{centre, centre}));
        QStringList firstMtf10;
        for (const QString &text : log.texts()) {
            if (text.startsWith("MTF10 R|G|B: "))
                firstMtf10 << text;
        }
        QCOMPARE(firstMtf10.size(), 2);
        QCOMPARE(firstMtf10[0],
                 "MTF10 R|G|B:  " + three(shown[0].second[0]) + " | " + three(shown[0].second[1]) + " | "
                     + three(shown[0].second[2]) + " ");
        QVERIFY(!session.isHeld());
    }

    // Closing the window during a measurement closes it once the measurement
    // has ended. The program's loop quitting meanwhile ends every loop inside
    // it: the measurement still ends before its call returns, and its result
    // is the engine's. Last: the window stays closed.
    void closingDuringAMeasurement()
    {
        QVERIFY(openImage(*window, blurredPath));
        view(*window)->roiSize = 84;
        MeasurementSession &session = window->session();
        Gate gate(session);
        KalvorTest::whenever(
            window.get(), [&session] { return session.isHeld(); },
            [&] {
                window->close();
                QCoreApplication::quit();
                gate.open();
            });
        QPointF clicked(-1, -1);
        QTimer::singleShot(0, window.get(),
                           [&] { clicked = clickAt(*window, QPointF(200.3, 199.6), Qt::ControlModifier); });
        // The program's own loop, which quit() ends.
        QCoreApplication::exec();
        QVERIFY(gate.endedBeforeReturning);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), windowTimeoutMs);
        QVERIFY(!session.isHeld());
        QCOMPARE(analyzer().center, clicked);
        const auto expected = measureDirectly(blurredPath, clicked, 42);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(analyzer().data->mtf10[c], expected->analyzer.data->mtf10[c]);
    }
};

KALVOR_TEST_MAIN(TestMeasure)
#include "tst_gl_measure.moc"
