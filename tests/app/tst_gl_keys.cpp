#include "WindowDriver.h"

#include "app/ScanSignalWidget.h"
#include "framework/core/LoggingDelegate.h"
#include "framework/frame/LogWidget.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QTemporaryDir>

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
        fields << "42" << three(clicked.x()) << three(clicked.y());
        QCOMPARE(QGuiApplication::clipboard()->text(), fields.join(','));
        QCOMPARE(QGuiApplication::clipboard()->text().count(','), 13);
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
