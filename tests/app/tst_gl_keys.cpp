#include "WindowDriver.h"

#include "app/GraphWidget.h"
#include "app/ScanSignalWidget.h"
#include "framework/core/LoggingDelegate.h"
#include "framework/frame/LogWidget.h"
#include "support/BoxAnswerer.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLineF>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

using KalvorTest::SyntheticStar;
using namespace WindowDriver;

namespace {

const QString sentinel = QStringLiteral("clipboard untouched");

// Keeps each message with its level and whether it was marked as HTML.
class MarkedSink : public LoggingDelegate
{
public:
    struct Message
    {
        Log::LogLevel level;
        QString text;
        bool html;
    };
    QList<Message> messages;

    MarkedSink()
        : LoggingDelegate(QStringLiteral("marked"))
    {
        Logger::addDelegate(this);
    }
    ~MarkedSink() override { Logger::removeDelegate(this); }
    void log(Log::LogLevel level, const QString &text) override
    {
        messages.append({level, text, RichLogText::isActive()});
    }
};

QString three(double value)
{
    return QString::number(value, 'f', 3);
}

QString statusMessage(MainWindow &window)
{
    return window.statusBar()->currentMessage();
}

// A star drawn in the top left corner of a grey image: the grey far from it
// holds no star.
SyntheticStar cornerStar()
{
    return SyntheticStar{.width = 300, .height = 300, .centerX = 60.3, .centerY = 60.6, .outerRadius = 50};
}
const QPointF greyPoint(220.5, 220.5);

} // namespace

// The keys the window handles itself, the result line and the help box.
class TestKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
    QString path;

    const SiemensStarAnalyzer &analyzer() const { return window->analyzer(); }

    // The keys act once a plot has been shown, which the first measurement
    // does through the plot dispatch.
    bool plotShown()
    {
        QGuiApplication::clipboard()->setText(sentinel);
        QTest::keyClick(window.get(), Qt::Key_C);
        return QGuiApplication::clipboard()->text() != sentinel;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        path = dir.filePath("star, one.tif");
        QVERIFY(writeStarTiff(path, SyntheticStar{.width = 300, .height = 300, .centerX = 150.3, .centerY = 149.6}));
        window = showWindow();
        QVERIFY(window);
    }

    void cleanupTestCase() { window.reset(); }

    void keysDoNothingBeforeAPlot()
    {
        QVERIFY(openImage(*window, path));
        QVERIFY(!plotShown());
        QCOMPARE(statusMessage(*window), QString("Nothing copied: no measurement"));
        auto *signal = window->findChild<ScanSignalWidget *>();
        QVERIFY(signal);
        const std::array<bool, 3> before = signal->singleChannel;
        QTest::keyClick(window.get(), Qt::Key_2);
        QCOMPARE(signal->singleChannel, before);
    }

    void resultLine()
    {
        QVERIFY(openImage(*window, path));
        const QPointF clicked = clickAt(*window, QPointF(150.5, 150.5), Qt::ControlModifier);
        QVERIFY2(plotShown(), "key C copied nothing after a measurement");
        const SiemensStarData &d = *analyzer().data;
        QStringList fields{"star, one.tif"};
        for (int c = 0; c < 3; ++c)
            fields << three(d.mtf10[c]);
        for (int c = 0; c < 3; ++c)
            fields << three(d.mtf10Poly[c]);
        for (int c = 0; c < 3; ++c)
            fields << three(d.mtf10GaussOf(c));
        // The centre the rings went around, where the numbers come from.
        fields << "42" << three(analyzer().center.x()) << three(analyzer().center.y());
        QCOMPARE_LT(QLineF(clicked, analyzer().center).length(), 1.5);
        QCOMPARE(QGuiApplication::clipboard()->text(), fields.join(','));
        QCOMPARE(QGuiApplication::clipboard()->text().count(','), 13);
    }

    // Key C copies the numbers of the measurement that stands, or nothing:
    // the clipboard keeps what it held, and the status bar says why.
    void nothingCopiedWithoutNumbers_data()
    {
        QTest::addColumn<QString>("image");
        // Ctrl+clicks before key C: the star's centre, the grey, or "open"
        // for the image opened again.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("message");
        const QString none("Nothing copied: no measurement");
        const QString noStar("Nothing copied: no Siemens star at this point");
        QTest::newRow("a new image, after the last one was measured") << "star" << QStringList{"star", "open"} << none;
        QTest::newRow("no star at the click") << "corner" << QStringList{"grey"} << noStar;
        QTest::newRow("no star, after a measurement") << "corner" << QStringList{"star", "grey"} << noStar;
        QTest::newRow("a refused region, after no star") << "corner" << QStringList{"grey", "outside"} << noStar;
        QTest::newRow("a refused region first") << "corner" << QStringList{"outside"} << none;
    }

    void nothingCopiedWithoutNumbers()
    {
        QFETCH(QString, image);
        QFETCH(QStringList, clicks);
        QFETCH(QString, message);
        const QString imagePath = image == "star" ? path : dir.filePath("corner.tif");
        if (image == "corner")
            QVERIFY(writeStarTiff(imagePath, cornerStar()));
        QVERIFY(openImage(*window, imagePath));
        const QPointF star = image == "star" ? QPointF(150.5, 150.5) : QPointF(60.5, 60.5);
        KalvorTest::BoxAnswerer boxes;
        for (const QString &click : std::as_const(clicks)) {
            if (click == "open")
                QVERIFY(openImage(*window, imagePath));
            else
                clickAt(*window,
                        click == "star"       ? star
                            : click == "grey" ? greyPoint
                                              : QPointF(-20, 150),
                        Qt::ControlModifier);
        }
        QCOMPARE(boxes.summaries().size(), clicks.count("outside"));

        QGuiApplication::clipboard()->setText(sentinel);
        QVERIFY(pressKey(*window, Qt::Key_C));
        QCOMPARE(QGuiApplication::clipboard()->text(), sentinel);
        QCOMPARE(statusMessage(*window), message);
        // Measured, the line is copied again.
        clickAt(*window, star, Qt::ControlModifier);
        QVERIFY(statusMessage(*window).isEmpty());
        QVERIFY(pressKey(*window, Qt::Key_C));
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QFileInfo(imagePath).fileName() + ','));
    }

    // A value the measurement has not got keeps its column, in words: green
    // so sharp (sigma 0.3) that its MTF stays above a tenth up to the
    // innermost ring (0.64 line/pixel, 6 cycles on rings 3 pixels apart, on
    // which the analytic MTF is 0.84), blue without any pattern, so that no
    // n-factor normalises it, red blurred by sigma 1.5 (its MTF falls to a
    // tenth between the two innermost rings).
    void lineKeepsItsColumns()
    {
        SyntheticStar star{.width = 300, .height = 300, .centerX = 150.3, .centerY = 149.6, .cycles = 6};
        star.sigma = {1.5, 0.3, 1.5};
        cv::Mat rgb = star.render();
        cv::Mat flatBlue(rgb.size(), CV_16UC1, cv::Scalar(30000));
        cv::insertChannel(flatBlue, rgb, 2);
        const QString partialPath = dir.filePath("partial.tif");
        QVERIFY(HugeImage::write(partialPath, rgb));
        QVERIFY(openImage(*window, partialPath));
        auto *step = control<QDoubleSpinBox>(*window, "ringStepBox");
        step->setValue(3.0);
        QVERIFY(waitForSettledControls(*window));
        const auto restore = qScopeGuard([&] {
            step->setValue(1.0);
            QVERIFY(waitForSettledControls(*window));
        });
        const QPointF clicked = clickAt(*window, QPointF(150.5, 150.5), Qt::ControlModifier);
        QVERIFY(pressKey(*window, Qt::Key_C));

        const SiemensStarData &d = *analyzer().data;
        QCOMPARE_GT(d.mtf10[0], 0.0);
        QCOMPARE(d.mtf10[1], -1.0);
        for (const double value : {d.mtf10[2], d.mtf10Poly[2], d.mtf10GaussOf(2)})
            QCOMPARE(value, -1.0);
        // The record's values where it has them.
        const auto shown = [](double value, const QString &missing) { return value >= 0 ? three(value) : missing; };
        QStringList fields{"partial.tif"};
        fields << three(d.mtf10[0]) << "not reached"
               << "not measured";
        fields << shown(d.mtf10Poly[0], "not reached") << shown(d.mtf10Poly[1], "not reached") << "not measured";
        fields << three(d.mtf10GaussOf(0)) << shown(d.mtf10GaussOf(1), "not measured") << "not measured";
        fields << QString::number(analyzer().ringCount) << three(analyzer().center.x()) << three(analyzer().center.y());
        QCOMPARE_LT(QLineF(clicked, analyzer().center).length(), 1.5);
        QCOMPARE(QGuiApplication::clipboard()->text(), fields.join(','));
        QCOMPARE(QGuiApplication::clipboard()->text().split(',').size(), 13);

        // The plot's title says the same.
        auto *graph = window->findChild<GraphWidget *>();
        QVERIFY(graph);
        QString title = graph->mtfTitle();
        QCOMPARE(title.replace(QChar::Nbsp, ' ').remove(QChar(0x200B)),
                 QString("Siemens star MTF10 [R|G|B] = [%1|not reached|not measured] unit line/pixel")
                     .arg(three(d.mtf10[0])));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/keys_partial_star.png"));
    }

    void channelKeys()
    {
        QVERIFY(openImage(*window, path));
        clickAt(*window, QPointF(150.5, 150.5), Qt::ControlModifier);
        QVERIFY2(plotShown(), "key C copied nothing after a measurement");
        auto *signal = window->findChild<ScanSignalWidget *>();
        QTest::keyClick(window.get(), Qt::Key_2);
        QTest::keyClick(window.get(), Qt::Key_3);
        QCOMPARE(signal->singleChannel, (std::array<bool, 3>{true, false, false}));
        QTest::keyClick(window.get(), Qt::Key_2);
        QCOMPARE(signal->singleChannel, (std::array<bool, 3>{false, false, false}));
        QTest::keyClick(window.get(), Qt::Key_1);
        QTest::keyClick(window.get(), Qt::Key_2);
        QCOMPARE(signal->singleChannel, (std::array<bool, 3>{false, false, false}));
        // All visible again.
        QTest::keyClick(window.get(), Qt::Key_1);
        QTest::keyClick(window.get(), Qt::Key_2);
        QTest::keyClick(window.get(), Qt::Key_3);
        QCOMPARE(signal->singleChannel, (std::array<bool, 3>{false, false, false}));
    }

    // The short help written into the log: seven messages at info level,
    // the link as the program's own HTML.
    void helpTextInTheLog()
    {
        MarkedSink sink;
        window->logHelpText();
        const QStringList expected{
            "Help -------------------------------------> F1<br>",
            "<br>",
            "Zoom in/out ----------------------------> mouse wheel up/down<br>",
            "Measurement at mouse position --------> ctrl + left mouse btn<br>",
            "<br>",
            "Online Documentation:<br>",
            "<a href='https://www.vornak.invalid/box/kalvor.html'>www.vornak.invalid/kalvor.html</a>",
        };
        QStringList texts;
        for (const MarkedSink::Message &message : std::as_const(sink.messages)) {
            texts << message.text;
            QCOMPARE(message.level, Log::Info);
            QVERIFY2(message.html, qPrintable(message.text));
        }
        QCOMPARE(texts, expected);
    }

    void helpBox()
    {
        QAction *help = nullptr;
        for (QAction *action : window->findChildren<QAction *>()) {
            if (action->shortcut() == QKeySequence(Qt::Key_F1))
                help = action;
        }
        QVERIFY(help);
        KalvorTest::BoxAnswerer box;
        help->trigger();
        QVERIFY(box.waitForBoxes());
        QCOMPARE(box.title(), QString("Shortcuts and Doc"));
        const QStringList lines = box.text().split("<br>");
        QCOMPARE(lines.size(), 18);
        QCOMPARE(lines[0], QString("Help ------------------------------------> <b>F1</b>"));
        QCOMPARE(lines[1], QString());
        QCOMPARE(lines[14], QString("Toggle wireframe MTF2D -----------------> <b>e</b>"));
        QCOMPARE(lines[16], QString("Online Documentation:"));
        QCOMPARE(lines[17],
                 QString("<a href='https://www.vornak.invalid/box/kalvor.html'>www.vornak.invalid/kalvor.html</a>"));
    }
};

KALVOR_TEST_MAIN(TestKeys)
#include "tst_gl_keys.moc"
