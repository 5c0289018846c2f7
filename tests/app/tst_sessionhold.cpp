// The hold that lends the session's engine to a pool thread: what a hold
// refuses, and in which order its release tells the result and the end of
// the hold.

#include "app/SessionHold.h"
#include "framework/core/ProgressReporter.h"

#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <QStringList>

#include <stdexcept>

Q_DECLARE_METATYPE(SessionHold::Holder)

class TestSessionHold : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releaseAnnouncesBeforeTheHoldEnds()
    {
        SessionHold hold;
        QStringList order;
        connect(&hold, &SessionHold::heldChanged, this, [&](bool held) {
            order << (held ? "held" : hold.isHeld() ? "free while held" : "free");
        });
        {
            SessionHold::Scope outer(hold, SessionHold::Holder::CentreScan);
            {
                // A hold within a hold neither holds nor frees the session again.
                SessionHold::Scope inner(hold, SessionHold::Holder::Measurement);
                inner.release([&] { order << "inner result"; });
            }
            QVERIFY(hold.isHeld());
            outer.release([&] { order << (hold.isHeld() ? "result while held" : "result"); });
        }
        QCOMPARE(order, QStringList({"held", "inner result", "result", "free"}));
    }

    void workThatThrowsAnnouncesNothing()
    {
        SessionHold hold;
        QStringList order;
        connect(&hold, &SessionHold::heldChanged, this, [&](bool held) { order << (held ? "held" : "free"); });
        try {
            SessionHold::Scope scope(hold, SessionHold::Holder::CentreScan);
            throw std::runtime_error("the work failed");
        } catch (const std::runtime_error &) {}
        QVERIFY(!hold.isHeld());
        QCOMPARE(order, QStringList({"held", "free"}));
    }

    // One sentence per refusal, in the wording of the window's input gate:
    // the log says what the caller is told.
    void refusalSaysWhatHolds_data()
    {
        QTest::addColumn<SessionHold::Holder>("holder");
        QTest::addColumn<QString>("said");
        QTest::newRow("centre scan")
            << SessionHold::Holder::CentreScan
            << "A centre scan is running: opening an image is refused; Cancel in its progress window ends it.";
        QTest::newRow("measurement")
            << SessionHold::Holder::Measurement
            << "A measurement is running: opening an image is refused; try again once it has ended.";
    }

    void refusalSaysWhatHolds()
    {
        QFETCH(SessionHold::Holder, holder);
        QFETCH(QString, said);
        SessionHold hold;
        RecordingSink log;
        QString why;
        QVERIFY(!hold.refusedWhileHeld("opening an image", &why));
        QVERIFY(why.isEmpty());
        QVERIFY(log.texts().isEmpty());
        const SessionHold::Scope scope(hold, holder);
        QVERIFY(hold.refusedWhileHeld("opening an image", &why));
        QCOMPARE(why, said);
        const QList<std::pair<Log::LogLevel, QString>> logged = log.messages();
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].first, Log::Warning);
        QCOMPARE(logged[0].second.trimmed(), said);
    }

    void runnersStayWhileHeld()
    {
        SessionHold hold;
        int measured = 0;
        hold.setMeasureRunner([&](const std::function<void()> &work) {
            ++measured;
            work();
        });
        {
            const SessionHold::Scope scope(hold, SessionHold::Holder::Measurement);
            // Refused: the work under way keeps the runner it started with.
            hold.setMeasureRunner({});
            hold.setWorkRunner([](const std::function<void(ProgressReporter &)> &) { return true; });
        }
        bool ran = false;
        hold.runMeasurement([&] { ran = true; });
        QVERIFY(ran);
        QCOMPARE(measured, 1);
        // The default runs the work where it is called, never cancelled.
        ran = false;
        QVERIFY(!hold.runWork([&](ProgressReporter &) { ran = true; }));
        QVERIFY(ran);
        // An empty runner puts the default back.
        hold.setMeasureRunner({});
        hold.runMeasurement([] {});
        QCOMPARE(measured, 1);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestSessionHold)
#include "tst_sessionhold.moc"
