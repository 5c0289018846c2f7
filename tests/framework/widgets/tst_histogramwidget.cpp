/*
 * Drives a histogram widget with calls, synthetic mouse and wheel events, a dialog and a context
 * menu, then checks the bounds, visible range, gamma and signals that result. Tests that depend on
 * pixel positions build on a shared setup in which one value covers one pixel, so a mouse
 * coordinate can be read directly as a bound. Signals are recorded after the setup, which keeps
 * the setup's own emissions out of the counts. Several tests take their rows from a matching data
 * function. The stored gamma outlives a widget and passes from one test to the next in the same
 * process, so tests that need a particular gamma set it themselves.
 */
#include "framework/widgets/HistogramWidget.h"

#include "support/TestMain.h"
#include "support/Whenever.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using KalvorTest::whenever;

// 400 one-unit bins over -0.5 .. 399.5 shown on a 400-pixel widget: value v
// lies at pixel round(v), and pixel x reads back as value x.
Histogram flatHistogram()
{
    // The count of 10 matters as well as the geometry: the percentile tests leave out the two
    // outer bins and work with 398 · 10 = 3980 counts, so another count here shifts their expected
    // bounds.
    return Histogram(QList<quint64>(400, 10), -0.5, 399.5);
}

// The common start of the mouse tests. The default bounds of 100 and 300 lie far enough apart for
// a press to hit one handle without ambiguity.
struct Fixture
{
    HistogramWidget widget;

    // The order matters for the axis: resetVisibleArea() takes the full range of the histogram,
    // -0.5 .. 399.5, so it has to follow setHistogram(). The gamma is set explicitly because a new
    // widget starts with the one an earlier test stored; 1 puts its handle midway between the
    // bounds.
    Fixture(double min = 100, double max = 300)
    {
        widget.resize(400, 100);
        widget.setHistogram(flatHistogram());
        widget.resetVisibleArea();
        widget.setBounds(min, max);
        widget.setGamma(1.0);
        widget.setTracking(true);
        widget.show();
    }
};

// What a drag emits, in order.
struct SignalLog
{
    // Both signals go into one list, so a test can check their order relative to each other and
    // not just how often they came.
    QStringList events;
    // Holds one record per settingsChanged, so its index counts those signals and not the entries
    // of events.
    QList<HistogramSettings> settings;

    // The lambdas capture this and the connections have no context object that would end them, so
    // a log must stay at its address and outlive the last signal it is connected to.
    explicit SignalLog(HistogramWidget &widget)
    {
        QObject::connect(&widget, &HistogramWidget::settingsChanged, [this](const HistogramSettings &s) {
            events << "settingsChanged";
            settings << s;
        });
        QObject::connect(&widget, &HistogramWidget::userIsInteracting,
                         [this](bool on) { events << QString("userIsInteracting(%1)").arg(on ? "true" : "false"); });
    }
};

// Returns the bounds of the current channel, which is how the wheel test sees which channel was
// chosen.
Range<double> bounds(HistogramWidget &widget)
{
    Range<double> r;
    widget.getBounds(r.min, r.max);
    return r;
}

} // namespace

// Qt Test runs the slots in the order of their declaration and in one process. A slot with a _data
// partner runs once for each row of that table.
class TestHistogramWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The names are set before a widget exists, because the gamma setting is loaded at the first
    // one and the names decide which settings file is used. The application name differs from that
    // of the gamma test, so the two do not share a file.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("KalvorTest");
        QCoreApplication::setApplicationName("histogramwidget");
    }

    void freshWidget()
    {
        HistogramWidget widget;
        const HistogramSettings s = widget.settings();
        // A minimum above the maximum, here 0 and -1, marks a range that is not set yet. The
        // visible range and the one channel range both start like this.
        QCOMPARE(s.min, 0.0);
        QCOMPARE(s.max, -1.0);
        QCOMPARE(s.channelRanges.size(), 1);
        QCOMPARE(s.channelRanges[0].min, 0.0);
        QCOMPARE(s.channelRanges[0].max, -1.0);
        QCOMPARE(widget.minimumSizeHint(), QSize(256, 16));
        QCOMPARE(widget.toolTip(), QString("Histogram"));
        QVERIFY(widget.testAttribute(Qt::WA_MouseTracking));

        // Without bounds the mouse does nothing.
        widget.resize(400, 100);
        widget.show();
        SignalLog log(widget);
        QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(0, 50));
        QTest::mouseMove(&widget, QPoint(100, 50));
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(100, 50));
        QVERIFY(log.events.isEmpty());
    }

    void setHistogramTakesItsRange()
    {
        HistogramWidget widget;
        // The spy is attached before the first histogram, so the zero count below also shows that
        // taking over the histogram's range emits nothing.
        QSignalSpy spy(&widget, &HistogramWidget::settingsChanged);
        widget.setHistogram(Histogram(QList<quint64>(65536, 1), -0.5, 65535.5));
        const HistogramSettings s = widget.settings();
        // The bounds are the values of the outer bins and not their edges: bins of width 1 from
        // -0.5 to 65535.5 give 0 and 65535.
        QCOMPARE(bounds(widget).min, 0.0);
        QCOMPARE(bounds(widget).max, 65535.0);
        QCOMPARE(s.min, 0.0);
        QCOMPARE(s.max, 65535.0);
        QCOMPARE(spy.count(), 0);

        // Equal bounds and the same gamma: setBounds is silent, setGamma is not.
        widget.setBounds(0, 65535);
        QCOMPARE(spy.count(), 0);
        widget.setGamma(widget.gamma());
        QCOMPARE(spy.count(), 1);

        // This uses the outer edges of the bins, which makes the axis half a unit wider at both
        // ends than the 0 .. 65535 taken over above.
        widget.resetVisibleArea();
        QCOMPARE(widget.settings().min, -0.5);
        QCOMPARE(widget.settings().max, 65535.5);
    }

    void drag_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<int>("pressX");
        QTest::addColumn<int>("moveX");
        QTest::addColumn<double>("expectedMin");
        QTest::addColumn<double>("expectedMax");
        QTest::addColumn<double>("expectedGamma");
        QTest::addColumn<QStringList>("expectedEvents");

        // The drag test makes a single move, so one settingsChanged is expected; the release at
        // the same position adds no second one.
        const QStringList tracked{"userIsInteracting(true)", "settingsChanged", "userIsInteracting(false)"};
        // Without tracking the start of the drag is not announced, but its end still is, so a
        // receiver must cope with a false that had no true before it.
        const QStringList untracked{"settingsChanged", "userIsInteracting(false)"};
        // Bounds 100 and 300 sit at pixels 100 and 300, gamma 1 halfway at 200.
        QTest::newRow("minimum") << 100.0 << 300.0 << true << 101 << 150 << 150.0 << 300.0 << 1.0 << tracked;
        // The pointer goes to 350, past the maximum at 300. The dragged minimum stops at 300 and
        // neither pushes the maximum along nor swaps with it.
        QTest::newRow("minimum stops at maximum")
            << 100.0 << 300.0 << true << 100 << 350 << 300.0 << 300.0 << 1.0 << tracked;
        // The press is one pixel beside the handle, yet the result is 250 and not 251: the bound
        // takes the pointer's value, and the offset of the press is dropped.
        QTest::newRow("maximum") << 100.0 << 300.0 << true << 299 << 250 << 100.0 << 250.0 << 1.0 << tracked;
        QTest::newRow("maximum stops at minimum")
            << 100.0 << 300.0 << true << 303 << 50 << 100.0 << 100.0 << 1.0 << tracked;
        QTest::newRow("maximum untracked")
            << 100.0 << 300.0 << false << 299 << 250 << 100.0 << 250.0 << 1.0 << untracked;
        // exp(1 - 2 (x - a) / (b - a)) with a = 100, b = 300.
        QTest::newRow("gamma") << 100.0 << 300.0 << true << 200 << 250 << 100.0 << 300.0 << std::exp(-0.5) << tracked;
        // At pixel 120 the exponent is 1 - 2 · 20 / 200 = 0.8, so moving left of the middle raises
        // the gamma above 1, to about 2.23.
        QTest::newRow("gamma to the left")
            << 100.0 << 300.0 << true << 198 << 120 << 100.0 << 300.0 << std::exp(0.8) << tracked;
        // The pointer at 399 counts as 300, the maximum. Without that limit the exponent would be
        // 1 - 2 · 299 / 200 = -1.99 instead of -1.
        QTest::newRow("gamma limited to 1/e")
            << 100.0 << 300.0 << true << 202 << 399 << 100.0 << 300.0 << std::exp(-1.0) << tracked;
        // Pixel 30 is 70 pixels from the nearest handle, so no drag starts and not even the end of
        // an interaction is reported.
        QTest::newRow("empty space") << 100.0 << 300.0 << true << 30 << 60 << 100.0 << 300.0 << 1.0 << QStringList();
        // Both bounds on pixel 200.
        QTest::newRow("both, 2 px away") << 200.0 << 200.0 << true << 202 << 260 << 260.0 << 260.0 << 1.0 << tracked;
        // With the handles on one pixel, distance and side decide: 2 pixels away moves both
        // bounds, 5 pixels to the left takes the minimum, 5 to the right the maximum, and 8 pixels
        // away nothing.
        QTest::newRow("minimum, 5 px left") << 200.0 << 200.0 << true << 195 << 150 << 150.0 << 200.0 << 1.0 << tracked;
        QTest::newRow("maximum, 5 px right")
            << 200.0 << 200.0 << true << 205 << 250 << 200.0 << 250.0 << 1.0 << tracked;
        QTest::newRow("nothing, 8 px away")
            << 200.0 << 200.0 << true << 208 << 250 << 200.0 << 200.0 << 1.0 << QStringList();
    }

    void drag()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, tracking);
        QFETCH(int, pressX);
        QFETCH(int, moveX);
        QFETCH(double, expectedMin);
        QFETCH(double, expectedMax);
        QFETCH(double, expectedGamma);
        QFETCH(QStringList, expectedEvents);

        Fixture f(min, max);
        // The fixture switches tracking on, so the value of the row has to be set after it.
        f.widget.setTracking(tracking);
        QVERIFY(QTest::qWaitForWindowExposed(&f.widget));
        // Attached after the setup, because the fixture's setGamma() emits settingsChanged even
        // for an unchanged gamma and would spoil the expected list.
        SignalLog log(f.widget);

        QTest::mousePress(&f.widget, Qt::LeftButton, {}, QPoint(pressX, 50));
        // Between press and move an untracked drag does not count as interacting, and neither does
        // a press that hit no handle.
        QCOMPARE(f.widget.isInteracting(), tracking && !expectedEvents.isEmpty());
        QTest::mouseMove(&f.widget, QPoint(moveX, 50));
        QTest::mouseRelease(&f.widget, Qt::LeftButton, {}, QPoint(moveX, 50));

        QCOMPARE(log.events, expectedEvents);
        QVERIFY(!f.widget.isInteracting());
        QCOMPARE(bounds(f.widget).min, expectedMin);
        QCOMPARE(bounds(f.widget).max, expectedMax);
        QCOMPARE_LE(std::abs(f.widget.gamma() - expectedGamma), 1e-12);
        // This holds because a row has a single move: the record that was sent is already the
        // final one. With several moves the earlier records would differ.
        for (const HistogramSettings &s : log.settings)
            QCOMPARE(s, f.widget.settings());
    }

    // Three moves give three settingsChanged between the start and the end of the interaction, and
    // the release at the last position adds none.
    void dragMovesPublishEveryStep()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.widget));
        SignalLog log(f.widget);
        QTest::mousePress(&f.widget, Qt::LeftButton, {}, QPoint(100, 50));
        for (int x : {110, 120, 130})
            QTest::mouseMove(&f.widget, QPoint(x, 50));
        QTest::mouseRelease(&f.widget, Qt::LeftButton, {}, QPoint(130, 50));
        QCOMPARE(log.events,
                 QStringList({"userIsInteracting(true)", "settingsChanged", "settingsChanged", "settingsChanged",
                              "userIsInteracting(false)"}));
        // The log keeps copies, so the first record still shows 110 after the bound has moved on
        // to 130.
        QCOMPARE(log.settings[0].channelRanges[0].min, 110.0);
        QCOMPARE(log.settings[2].channelRanges[0].min, 130.0);

        // Not interactive: the mouse does nothing.
        f.widget.setInteractive(false);
        QVERIFY(!f.widget.testAttribute(Qt::WA_MouseTracking));
        QTest::mousePress(&f.widget, Qt::LeftButton, {}, QPoint(130, 50));
        QTest::mouseMove(&f.widget, QPoint(200, 50));
        QTest::mouseRelease(&f.widget, Qt::LeftButton, {}, QPoint(200, 50));
        // Still the five events of the first drag: switching interaction off emits neither of the
        // logged signals, and the second drag leaves no trace.
        QCOMPARE(log.events.size(), 5);
        QCOMPARE(bounds(f.widget).min, 130.0);
    }

    void dragWithAutoAdjustSetsPercentiles()
    {
        // 400 bins of 10: the first and last are left out, so 3980 counts on
        // values 1 .. 398. Dragging the minimum to 50 puts 50 bins (1 .. 50,
        // 500 counts) below it: 500 / 3980 of the counts.
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.widget));
        f.widget.setAutoAdjust(true);
        // The press position is read from the widget instead of assuming 100, so the drag takes
        // hold of the minimum wherever it lies once auto adjust is on.
        QTest::mousePress(&f.widget, Qt::LeftButton, {}, QPoint(qRound(bounds(f.widget).min), 50));
        QTest::mouseMove(&f.widget, QPoint(50, 50));
        QTest::mouseRelease(&f.widget, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(bounds(f.widget).min, 50.0);

        // The next auto adjust uses the dragged percentile: the value at which
        // 500 of 3980 counts are reached is 50, and the bound is the bin below.
        f.widget.adjust();
        QCOMPARE(bounds(f.widget).min, 49.0);
    }

    void wheelStepsThroughChannels()
    {
        HistogramWidget widget;
        widget.resize(400, 100);
        QList<Histogram> three{flatHistogram(), flatHistogram(), flatHistogram()};
        widget.setHistogram(three);
        widget.setAdjustIndiviualChannels(true);
        HistogramSettings s = widget.settings();
        QCOMPARE(s.channelRanges.size(), 3);
        // The minimums 10, 11 and 12 differ, so the value returned by the helper below tells which
        // channel is current.
        s.channelRanges = {{10, 20}, {11, 21}, {12, 22}};
        widget.setSettings(s);

        // sendEvent() delivers the event before it returns, so the bounds read afterwards already
        // belong to the new channel.
        const auto wheel = [&](int delta) {
            QWheelEvent event(QPointF(50, 50), widget.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&widget, &event);
            return bounds(widget).min;
        };
        // The widget starts on channel 0, so the first upward step shows channel 1. The third
        // wraps from channel 2 to 0, and the downward step after it wraps back to 2.
        QCOMPARE(wheel(120), 11.0);
        QCOMPARE(wheel(120), 12.0);
        QCOMPARE(wheel(120), 10.0);
        QCOMPARE(wheel(-120), 12.0);
        QCOMPARE(wheel(0), 11.0); // zero counts as downwards

        // More histograms than ranges: only channels with a range are chosen
        // (the current channel, 1, exists in both).
        s.channelRanges = {{10, 20}, {11, 21}};
        widget.setSettings(s);
        QCOMPARE(bounds(widget).min, 11.0);
        // With two ranges the step up from channel 1 wraps to 0, although a third histogram
        // exists; going on to channel 2 would index past the ranges.
        QCOMPARE(wheel(120), 10.0);
        QCOMPARE(wheel(120), 11.0);
        QCOMPARE(wheel(-120), 10.0);

        // Ranges but no histograms: the wheel has nothing to step through.
        widget.setHistogram(QList<Histogram>());
        // The last step above ended on channel 0, so 10 in both directions means that the channel
        // did not change.
        QCOMPARE(wheel(120), 10.0);
        QCOMPARE(wheel(-120), 10.0);
    }

    void individualChannels()
    {
        HistogramWidget widget;
        widget.setHistogram(QList<Histogram>{flatHistogram(), flatHistogram(), flatHistogram()});
        QVERIFY(!widget.adjustIndiviualChannels());
        // With three histograms this appends two ranges to the existing one, 1 + 2 = 3, and they
        // have the same bounds as the first. The second call below adds two more, 3 + 2 = 5.
        widget.setAdjustIndiviualChannels(true);
        QVERIFY(widget.adjustIndiviualChannels());
        QCOMPARE(widget.settings().channelRanges.size(), 3);
        for (const Range<double> &r : widget.settings().channelRanges)
            QCOMPARE(r, (Range<double>{0, 399}));
        // Twice on appends again: five ranges, as the switch is defined.
        widget.setAdjustIndiviualChannels(true);
        QCOMPARE(widget.settings().channelRanges.size(), 5);
        // Auto adjust reaches only the ranges that have a histogram.
        HistogramSettings s = widget.settings();
        // Ranges 3 and 4 have no histogram behind them. Their odd values make it visible if
        // adjust() touches them.
        s.channelRanges[3] = {5, 6};
        s.channelRanges[4] = {7, 8};
        widget.setSettings(s);
        widget.adjust();
        const QList<Range<double>> ranges = widget.settings().channelRanges;
        QCOMPARE(ranges.size(), 5);
        QCOMPARE(ranges[3], (Range<double>{5, 6}));
        QCOMPARE(ranges[4], (Range<double>{7, 8}));
        // Switching off cuts the list back to one range, however many the repeated calls had
        // added.
        widget.setAdjustIndiviualChannels(false);
        QCOMPARE(widget.settings().channelRanges.size(), 1);
    }

    void autoAdjust_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::addColumn<double>("expectedMin");
        QTest::addColumn<double>("expectedMax");

        // 100 counts on values 10 .. 19: 0.5 % of them is the first count, at
        // 10, and the lower bound is the value below it; 99.5 % rounds to the
        // hundredth count, at 19.
        QList<quint64> block(256, 0);
        // Ten values with ten counts each make the 100 counts. The outer bins, 0 and 255, are
        // empty, so leaving them out changes nothing in this row.
        for (int v = 10; v < 20; ++v)
            block[v] = 10;
        QTest::newRow("256 bins") << Histogram(block, -0.5, 255.5) << 9.0 << 19.0;

        // 16-bit data with clipped blacks and whites that are not counted, and
        // one sample at each value 1000 .. 1999: the 5th of the 1000 counted
        // samples is at 1004 (lower bound one below), the 995th at 1994.
        QList<quint64> wide(65536, 0);
        wide[0] = 5000;
        wide[65535] = 3000;
        for (int v = 1000; v < 2000; ++v)
            wide[v] = 1;
        QTest::newRow("65536 bins") << Histogram(wide, -0.5, 65535.5) << 1003.0 << 1994.0;

        // Bins of 4 values each over 0 .. 4095, all counts in bin 100 (values
        // 400 .. 403): the upper bound is that bin's smallest integer, the
        // lower one that of the bin below.
        QList<quint64> coarse(1024, 0);
        coarse[100] = 1000;
        // Bin 100 spans -0.5 + 100 · 4 = 399.5 to 403.5, so its smallest integer is 400. Bin 99
        // starts at 395.5, which gives 396.
        QTest::newRow("coarse bins") << Histogram(coarse, -0.5, 4095.5) << 396.0 << 400.0;
    }

    void autoAdjust()
    {
        QFETCH(Histogram, histogram);
        QFETCH(double, expectedMin);
        QFETCH(double, expectedMax);

        HistogramWidget widget;
        widget.setHistogram(histogram);
        const HistogramSettings before = widget.settings();
        QSignalSpy spy(&widget, &HistogramWidget::settingsChanged);
        widget.adjust();
        QCOMPARE(bounds(widget).min, expectedMin);
        QCOMPARE(bounds(widget).max, expectedMax);
        // Both bounds change but one signal is sent, so a receiver does not see a half adjusted
        // range.
        QCOMPARE(spy.count(), 1);
        // The visible range stays.
        QCOMPARE(widget.settings().min, before.min);
        QCOMPARE(widget.settings().max, before.max);

        // Switched on, auto adjust follows every new histogram.
        HistogramWidget automatic;
        // Switched on before the spy exists, so the count below belongs to setHistogram() alone.
        automatic.setAutoAdjust(true);
        QSignalSpy automaticSpy(&automatic, &HistogramWidget::settingsChanged);
        automatic.setHistogram(histogram);
        QCOMPARE(bounds(automatic).min, expectedMin);
        QCOMPARE(bounds(automatic).max, expectedMax);
        // Taking over the range of the first histogram is silent, so the single signal comes from
        // the adjustment that follows it.
        QCOMPARE(automaticSpy.count(), 1);
        QCOMPARE(automatic.settings().min, before.min);
        QCOMPARE(automatic.settings().max, before.max);
    }

    // In these rows nothing is left to count once the first and last bin are excluded, so no
    // percentile can be found.
    void autoAdjustOfEmptyHistogramChangesNothing_data()
    {
        QTest::addColumn<Histogram>("histogram");
        QTest::newRow("no bins") << Histogram();
        QTest::newRow("all zero") << Histogram(QList<quint64>(256, 0), -0.5, 255.5);
        QTest::newRow("only clipped") << Histogram(QList<quint64>{7, 0, 0, 0, 9}, -0.5, 4.5);
        // The single bin is first and last at once, so its 12 counts are left out as well.
        QTest::newRow("one bin") << Histogram(QList<quint64>{12}, -0.5, 0.5);
    }

    void autoAdjustOfEmptyHistogramChangesNothing()
    {
        QFETCH(Histogram, histogram);
        HistogramWidget widget;
        widget.setHistogram(histogram);
        // Bounds of 3 and 4 are set before the spy is created, so this change is not counted and a
        // later one would show.
        widget.setBounds(3, 4);
        const HistogramSettings before = widget.settings();
        QSignalSpy spy(&widget, &HistogramWidget::settingsChanged);
        widget.adjust();
        widget.setAutoAdjust(true);
        // The second histogram arrives with auto adjust on and bounds already set. It must neither
        // adjust them nor replace them with its own range.
        widget.setHistogram(histogram);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(widget.settings().channelRanges, before.channelRanges);
    }

    // The text in the first column selects the setter. The gamma and settings rows use a alone,
    // and their b is a filler.
    void refusedValues_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::newRow("gamma 0") << "gamma" << 0.0 << 0.0;
        QTest::newRow("gamma negative") << "gamma" << -1.0 << 0.0;
        QTest::newRow("gamma NaN") << "gamma" << notANumber << 0.0;
        QTest::newRow("gamma infinite") << "gamma" << infinity << 0.0;
        // A reversed visible range is refused, whereas equal ends are accepted and widened, as
        // equalEndsSpanSomething shows.
        QTest::newRow("visible reversed") << "visible" << 10.0 << 5.0;
        QTest::newRow("visible NaN") << "visible" << notANumber << 5.0;
        QTest::newRow("visible infinite") << "visible" << 0.0 << infinity;
        QTest::newRow("bounds NaN") << "bounds" << notANumber << 5.0;
        QTest::newRow("bounds infinite") << "bounds" << -infinity << 5.0;
        QTest::newRow("settings gamma 0") << "settings" << 0.0 << 0.0;
        QTest::newRow("settings gamma NaN") << "settings" << notANumber << 0.0;
    }

    void refusedValues()
    {
        QFETCH(QString, call);
        QFETCH(double, a);
        QFETCH(double, b);
        Fixture f;
        const HistogramSettings before = f.widget.settings();
        QSignalSpy spy(&f.widget, &HistogramWidget::settingsChanged);
        // A text other than these three names falls through to setSettings(), so a misspelt name
        // in a new row would test the wrong setter without a message.
        if (call == "gamma") {
            f.widget.setGamma(a);
        } else if (call == "visible") {
            f.widget.setVisibleRange(a, b);
        } else if (call == "bounds") {
            f.widget.setBounds(a, b);
        } else {
            // Starting from the current record leaves the gamma as the sole reason for refusing
            // it.
            HistogramSettings s = before;
            s.gamma = a;
            f.widget.setSettings(s);
        }
        QCOMPARE(spy.count(), 0);
        QCOMPARE(f.widget.settings(), before);
        QCOMPARE(f.widget.gamma(), 1.0);
        // Grabbing the widget makes it paint, so the drawing code also runs after the refused
        // call.
        QVERIFY(!f.widget.grab().isNull());
    }

    void equalEndsSpanSomething()
    {
        // A histogram of one value: its bounds are equal, and the axis is
        // widened to that value's bin instead of spanning nothing.
        HistogramWidget widget;
        widget.resize(300, 80);
        // The three bins stand for the values 7, 8 and 9. The bounds span them all, including the
        // empty outer ones, since they follow the bins and not the counts.
        widget.setHistogram(Histogram(QList<quint64>{0, 50, 0}, 6.5, 9.5));
        QCOMPARE(bounds(widget).min, 7.0);
        QCOMPARE(bounds(widget).max, 9.0);
        widget.setHistogram(Histogram(QList<quint64>{50}, 7.5, 8.5));
        // This widget already has bounds from the first histogram, so those of the new one are
        // requested explicitly.
        widget.resetBounds();
        QCOMPARE(bounds(widget).min, 8.0);
        QCOMPARE(bounds(widget).max, 8.0);

        HistogramWidget single;
        single.resize(300, 80);
        single.setHistogram(Histogram(QList<quint64>{50}, 7.5, 8.5));
        // A new widget takes its axis from the first histogram. The bounds are 8 .. 8, and the
        // axis becomes 7.5 .. 8.5 so that mapping values to pixels has a width to divide by.
        QCOMPARE(single.settings().min, 7.5);
        QCOMPARE(single.settings().max, 8.5);

        // Equal ends move apart by half a unit on both sides: 5 .. 5 becomes 4.5 .. 5.5. The same
        // rule is checked through setBoundsAsVisibleArea() and setSettings() below.
        widget.setVisibleRange(5, 5);
        QCOMPARE(widget.settings().min, 4.5);
        QCOMPARE(widget.settings().max, 5.5);
        widget.setBoundsAsVisibleArea(); // bounds 8 .. 8
        QCOMPARE(widget.settings().min, 7.5);
        QCOMPARE(widget.settings().max, 8.5);

        HistogramSettings s(3, 3, 1);
        widget.setSettings(s);
        QCOMPARE(widget.settings().min, 2.5);
        QCOMPARE(widget.settings().max, 3.5);
        QVERIFY(!widget.grab().isNull());
        QVERIFY(!single.grab().isNull());
    }

    void settingsWithoutRanges()
    {
        Fixture f;
        HistogramSettings s(0, 399, 1);
        // An empty list is the case under test: the widget must end up with one unset range,
        // minimum above maximum, because other code reads the range of the current channel.
        s.channelRanges.clear();
        f.widget.setSettings(s);
        QCOMPARE(f.widget.settings().channelRanges.size(), 1);
        QVERIFY(f.widget.settings().channelRanges[0].min > f.widget.settings().channelRanges[0].max);
        // An unset range: the mouse does nothing, and nothing breaks.
        QTest::mousePress(&f.widget, Qt::LeftButton, {}, QPoint(100, 50));
        QTest::mouseRelease(&f.widget, Qt::LeftButton, {}, QPoint(100, 50));
        QVERIFY(!f.widget.grab().isNull());
        // An unset range can still be adjusted. 0.5 % of 3980 is 19.9, rounded to 20, which the
        // values 1 and 2 fill together; 99.5 % is 3960.1, rounded to 3960, exactly the counts up
        // to 396. Without rounding the upper bound would be 397.
        f.widget.adjust();
        // 0.5 % of the 3980 counted (10 per value 1 .. 398) is reached at 2,
        // 99.5 % at 396.
        QCOMPARE(f.widget.settings().channelRanges[0], (Range<double>{1, 396}));
    }

    void values_data()
    {
        QTest::addColumn<QString>("minText");
        QTest::addColumn<QString>("maxText");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<double>("expectedMin");
        QTest::addColumn<double>("expectedMax");
        QTest::addColumn<double>("expectedVisibleMin");
        QTest::addColumn<double>("expectedVisibleMax");

        // The fixture: bounds 100 .. 300, visible -0.5 .. 399.5.
        QTest::newRow("inside") << "120"
                                << "250.5" << true << 120.0 << 250.5 << -0.5 << 399.5;
        // Bounds outside the visible range take the axis with them, so that it becomes -100 ..
        // 500; bounds inside it leave the axis alone.
        QTest::newRow("beyond the visible range") << "-100"
                                                  << "500" << true << -100.0 << 500.0 << -100.0 << 500.0;
        QTest::newRow("cancelled") << "120"
                                   << "250" << false << 100.0 << 300.0 << -0.5 << 399.5;
        // The maximum is a valid number here, but one unreadable field rejects both, so the old
        // pair stays complete.
        QTest::newRow("letters") << "12a"
                                 << "250" << true << 100.0 << 300.0 << -0.5 << 399.5;
        QTest::newRow("min above max") << "10"
                                       << "5" << true << 100.0 << 300.0 << -0.5 << 399.5;
        QTest::newRow("not finite") << "-inf"
                                    << "inf" << true << 100.0 << 300.0 << -0.5 << 399.5;
        QTest::newRow("equal inside") << "150"
                                      << "150" << true << 150.0 << 150.0 << -0.5 << 399.5;
        // The axis moves to the new bounds instead of growing to include them, and since they are
        // equal it is widened to 599.5 .. 600.5.
        QTest::newRow("equal beyond") << "600"
                                      << "600" << true << 600.0 << 600.0 << 599.5 << 600.5;
    }

    void values()
    {
        QFETCH(QString, minText);
        QFETCH(QString, maxText);
        QFETCH(bool, accept);
        QFETCH(double, expectedMin);
        QFETCH(double, expectedMax);
        QFETCH(double, expectedVisibleMin);
        QFETCH(double, expectedVisibleMax);

        Fixture f;
        QString shownMin;
        QString shownMax;
        // Registered before enterValues(), which does not return until the modal dialog is closed;
        // the callback has to run while that call is still waiting.
        whenever(
            &f.widget, [] { return QApplication::activeModalWidget() != nullptr; },
            [&] {
                QWidget *dialog = QApplication::activeModalWidget();
                if (!dialog)
                    return;
                auto *minEdit = dialog->findChild<QLineEdit *>("min");
                auto *maxEdit = dialog->findChild<QLineEdit *>("max");
                auto *buttons = dialog->findChild<QDialogButtonBox *>();
                // If the expected children are not found the dialog is closed anyway, since
                // enterValues() would otherwise wait forever and the test would hang instead of
                // failing.
                if (!minEdit || !maxEdit || !buttons) {
                    dialog->close();
                    return;
                }
                shownMin = minEdit->text();
                shownMax = maxEdit->text();
                minEdit->setText(minText);
                maxEdit->setText(maxText);
                const auto button = accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel;
                QTest::mouseClick(buttons->button(button), Qt::LeftButton);
            });
        f.widget.enterValues();

        // These texts stay empty if the callback did not reach the edits, so the checks also prove
        // that the dialog was really operated.
        QCOMPARE(shownMin, QString("100"));
        QCOMPARE(shownMax, QString("300"));
        QCOMPARE(bounds(f.widget).min, expectedMin);
        QCOMPARE(bounds(f.widget).max, expectedMax);
        QCOMPARE(f.widget.settings().min, expectedVisibleMin);
        QCOMPARE(f.widget.settings().max, expectedVisibleMax);
        QVERIFY(!f.widget.grab().isNull());
    }

    void contextMenu()
    {
        HistogramWidget widget;
        widget.resize(400, 100);
        // A gamma other than 1 is needed for the Reset gamma entry to be enabled and for its
        // effect to be visible.
        widget.setGamma(0.5);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        QStringList entries;
        whenever(
            &widget, [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; },
            [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                // The action is remembered and triggered after the loop, so the recorded on and
                // off states are those from before the gamma changes.
                QAction *resetGamma = nullptr;
                for (QAction *action : menu->actions()) {
                    if (action->isSeparator())
                        continue;
                    entries << QString("%1:%2").arg(action->text(), action->isEnabled() ? "on" : "off");
                    if (action->text() == "Reset gamma")
                        resetGamma = action;
                }
                if (resetGamma)
                    resetGamma->trigger();
                menu->close();
            });
        // The signal is emitted directly instead of sending a right click. The callback is already
        // waiting, because the menu has to be read and closed before the entries are compared
        // below.
        emit widget.customContextMenuRequested(QPoint(10, 10));

        // No histogram: adjusting and resetting the bounds are off, resetting
        // the gamma (0.5) is on.
        QCOMPARE(entries,
                 QStringList({"Adjust:off", "Reset all:on", "Reset bounds:off", "Reset gamma:on",
                              "Set bounds as visible area:on", "Enter values:on", "Reset visible area:on",
                              "Adjust individual channels:off"}));
        // Resetting leads to 1 and not to 0.5, the value a widget starts with when the stored
        // gamma is unusable.
        QCOMPARE(widget.gamma(), 1.0);
    }

    void clearKeepsInteractionFlags()
    {
        Fixture f;
        f.widget.setAutoAdjust(true);
        // Switching the gamma handling off does not block the setter: the 2 set next is the value
        // the last check finds stored.
        f.widget.setGammaEnabled(false);
        f.widget.setGamma(2.0);
        f.widget.clear();
        QVERIFY(f.widget.getAutoAdjust());
        const HistogramSettings s = f.widget.settings();
        QCOMPARE(s.min, 0.0);
        QCOMPARE(s.max, -1.0);
        // The cleared record stored its gamma, which the new one has read before.
        QCOMPARE(s.gamma, f.widget.gamma());
        // A widget made after clear() sees the 2 that the cleared record stored. The cleared
        // widget itself is compared with its own gamma, because its value depends on what was
        // stored earlier.
        HistogramWidget next;
        QCOMPARE(next.gamma(), 2.0);
    }

    void popupShowsDisplayHistograms()
    {
        // Gamma 1 and bounds 0 .. 255: output level j counts the input at j.
        QList<quint64> bins(256);
        // The counts rise by 3 from bin to bin, so no two are equal and a count tells exactly
        // which bin was read.
        for (int i = 0; i < 256; ++i)
            bins[i] = quint64(i * 3 + 1);
        const Histogram input(bins, -0.5, 255.5);
        // countAt steps by n - 1 over the range: level j reads input bin
        // trunc((j + 0.5) / 256 · 255).
        const auto expectedBin = [&](double value) { return bins[int(std::trunc((value + 0.5) / 256.0 * 255.0))]; };

        const QList<Histogram> linear =
            HistogramWidget::applySettingsToHistograms({input}, HistogramSettings(0, 255, 1));
        QCOMPARE(linear.size(), 1);
        QCOMPARE(linear[0].bins.size(), 256);
        QCOMPARE(linear[0].min, -0.5);
        QCOMPARE(linear[0].max, 255.5);
        // Level 128, for example, reads bin trunc(128.5 / 256 · 255) = trunc(127.998) = 127, whose
        // count is 127 · 3 + 1 = 382.
        for (int j : {0, 1, 64, 128, 255})
            QCOMPARE(linear[0].bins[j], expectedBin(j));

        // Gamma 0.5: level j samples 255 · (j / 255)², level 128 near 64.
        const QList<Histogram> bent =
            HistogramWidget::applySettingsToHistograms({input}, HistogramSettings(0, 255, 0.5));
        // For level 128 the input value is 255 · (128 / 255)² = 64.25, which falls in bin
        // trunc(64.75 / 256 · 255) = 64 with a count of 193.
        for (int j : {0, 1, 64, 128, 255})
            QCOMPARE(bent[0].bins[j], expectedBin(255.0 * std::pow(j / 255.0, 2)));

        // The popup opens on a drag and goes at the release.
        Fixture f;
        f.widget.setPopupEnabled(true);
        QVERIFY(QTest::qWaitForWindowExposed(&f.widget));
        // The fixture's widget is a top-level HistogramWidget too, so the popup is recognised as
        // the one that was not there before the press.
        const QWidgetList before = QApplication::topLevelWidgets();
        QTest::mousePress(&f.widget, Qt::LeftButton, {}, QPoint(100, 50));
        HistogramWidget *popup = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w) && w->isVisible() && qobject_cast<HistogramWidget *>(w))
                popup = qobject_cast<HistogramWidget *>(w);
        QVERIFY(popup);
        QCOMPARE(popup->size(), QSize(400, 64));
        QVERIFY(popup->windowFlags() & Qt::FramelessWindowHint);
        // The pointer turns null when the popup is destroyed. The check after the release retries,
        // because the deletion may happen later in the event loop.
        QPointer<HistogramWidget> watch(popup);
        QTest::mouseRelease(&f.widget, Qt::LeftButton, {}, QPoint(100, 50));
        QTRY_VERIFY(watch.isNull());
    }

    // The image goes while the user drags a bound: the drag ends with it.
    void clearDuringDragEndsTheDrag()
    {
        Fixture f;
        f.widget.setPopupEnabled(true);
        QVERIFY(QTest::qWaitForWindowExposed(&f.widget));
        SignalLog log(f.widget);
        const QWidgetList before = QApplication::topLevelWidgets();
        QTest::mousePress(&f.widget, Qt::LeftButton, {}, QPoint(100, 50));
        QTest::mouseMove(&f.widget, QPoint(120, 50));
        // A guarded pointer, since clear() may destroy the popup and the check after it must not
        // touch a deleted widget.
        QPointer<HistogramWidget> popup;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w) && w->isVisible() && qobject_cast<HistogramWidget *>(w))
                popup = qobject_cast<HistogramWidget *>(w);
        QVERIFY(popup);
        QVERIFY(f.widget.isInteracting());

        f.widget.clear();
        // Either a deleted or a hidden popup is accepted here, while the release of a normal drag
        // has to delete it.
        QTRY_VERIFY2(!popup || !popup->isVisible(), "the drag's popup stayed on screen");
        QVERIFY(!f.widget.isInteracting());
        QCOMPARE(log.events.last(), QStringLiteral("userIsInteracting(false)"));
        // The count is taken after clear() has reported the end of the drag. The release that
        // follows finds no drag, so it must not report the end a second time.
        const int eventsAtClear = log.events.size();
        QTest::mouseRelease(&f.widget, Qt::LeftButton, {}, QPoint(120, 50));
        QCOMPARE(log.events.size(), eventsAtClear);
    }
};

// The moc output is included after this line because the class with Q_OBJECT is declared in a
// source file and not in a header.
KALVOR_TEST_MAIN(TestHistogramWidget)
#include "tst_histogramwidget.moc"
