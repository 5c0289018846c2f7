/*
 * Checks both forms of createAction(), with an icon alone and with a receiver and slot, and the
 * version strings. Actions are created on a menu or tool bar and then inspected or triggered, with
 * Receiver counting the calls that arrive. In either form the action must be added to its parent
 * and get its tips from the text without mnemonic marks.
 */
#include "framework/core/Version.h"
#include "framework/widgets/ActionFactory.h"

#include "support/TestMain.h"

#include <QMenu>
#include <QPixmap>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace {

class Receiver : public QObject
{
    Q_OBJECT
public:
    int plainCalls = 0;
    QList<bool> checkedCalls;
    static inline int plainCallsOfAll = 0; // survives the receiver

public Q_SLOTS:
    void plain()
    {
        ++plainCalls;
        ++plainCallsOfAll;
    }
    void withChecked(bool checked) { checkedCalls.append(checked); }
    // Shares plainCalls with plain() but leaves the static counter alone; the connection drops the
    // returned value.
    bool returnsBool()
    {
        ++plainCalls;
        return true;
    }
};

} // namespace

class TestActionFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::newRow("mnemonic") << u"&Open File"_s << u"Open File"_s;
        QTest::newRow("mnemonic inside") << u"E&xit"_s << u"Exit"_s;
        QTest::newRow("doubled ampersand") << u"Save && &Close"_s << u"Save & Close"_s;
        // Read from the left, the first two ampersands give one literal & and the third marks B as
        // mnemonic, which leaves A&B.
        QTest::newRow("three ampersands") << u"A&&&B"_s << u"A&B"_s;
        QTest::newRow("plain") << u"Clear"_s << u"Clear"_s;
        // This character sequence comes out as a single ampersand in the tips, while the action's
        // text keeps it.
        QTest::newRow("placeholder text") << u"a__%%__b"_s << u"a&b"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void tips()
    {
        QFETCH(QString, text);
        QFETCH(QString, tip);
        QMenu menu;
        QAction *action = createAction(&menu, text, QIcon());
        QCOMPARE(action->text(), text);
        QCOMPARE(action->toolTip(), tip);
        // Qt falls back to the text for a missing tool tip but not for a status tip, so this shows
        // that the tip was really set.
        QCOMPARE(action->statusTip(), tip);
    }

    void basicForm()
    {
        QMenu menu;
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        const QIcon icon(pixmap);
        QAction *action = createAction(&menu, u"&Settings"_s, icon, QKeySequence(u"Ctrl+P"_s));
        QCOMPARE(action->parent(), &menu);
        QCOMPARE(menu.actions(), QList<QAction *>{action});
        QCOMPARE(action->shortcut(), QKeySequence(u"Ctrl+P"_s));
        QVERIFY(!action->icon().isNull());
    }

    void withoutShortcutStillAdded()
    {
        QToolBar toolBar;
        QAction *first = createAction(&toolBar, u"One"_s, QIcon());
        // An empty key sequence must behave like leaving the argument out.
        QAction *second = createAction(&toolBar, u"Two"_s, QIcon(), QKeySequence());
        QVERIFY(first->shortcut().isEmpty());
        QVERIFY(second->shortcut().isEmpty());
        QCOMPARE(toolBar.actions(), (QList<QAction *>{first, second}));
    }

    void ownedByParent()
    {
        // QPointer turns null when its object dies. Adding an action to a menu does not transfer
        // ownership, so this fails unless the menu is also the parent.
        QPointer<QAction> action;
        {
            QMenu menu;
            action = createAction(&menu, u"x"_s, QIcon());
        }
        QVERIFY(action.isNull());
    }

    void connectedSlot()
    {
        QMenu menu;
        Receiver receiver;
        QAction *action = createAction(&menu, u"&Clear"_s, &receiver, &Receiver::plain, QKeySequence(u"F5"_s));
        QCOMPARE(action->toolTip(), u"Clear"_s);
        QCOMPARE(action->shortcut(), QKeySequence(u"F5"_s));
        QVERIFY(action->icon().isNull());
        QCOMPARE(menu.actions(), QList<QAction *>{action});
        action->trigger();
        // Two triggers must give exactly two calls; a doubled connection would give four.
        action->trigger();
        QCOMPARE(receiver.plainCalls, 2);
    }

    void connectedSlotWithIconAndArgument()
    {
        QToolBar toolBar;
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::blue);
        Receiver receiver;
        const Receiver *constReceiver = &receiver;
        QAction *action =
            createAction(&toolBar, QIcon(pixmap), u"&Log to file"_s, constReceiver, &Receiver::withChecked);
        QVERIFY(!action->icon().isNull());
        QVERIFY(action->shortcut().isEmpty());
        QCOMPARE(action->statusTip(), u"Log to file"_s);
        // An action that is not checkable reports false each time. Checkable and initially
        // unchecked, it reports true and then false.
        action->setCheckable(true);
        action->trigger();
        action->trigger();
        QCOMPARE(receiver.checkedCalls, (QList<bool>{true, false}));
    }

    void slotReturningBool()
    {
        QMenu menu;
        Receiver receiver;
        QAction *action = createAction(&menu, u"Run"_s, &receiver, &Receiver::returnsBool);
        action->trigger();
        QCOMPARE(receiver.plainCalls, 1);
    }

    void receiverGoneDisconnects()
    {
        QMenu menu;
        auto *receiver = new Receiver;
        QAction *action = createAction(&menu, u"Run"_s, receiver, &Receiver::plain);
        delete receiver;
        // The static counter keeps the calls of earlier tests, 2 from connectedSlot() in a full
        // run, so only the difference counts.
        const int before = Receiver::plainCallsOfAll;
        action->trigger(); // must not reach the deleted receiver
        QCOMPARE(Receiver::plainCallsOfAll, before);
    }

    void version()
    {
        QCOMPARE(versionString(), u"0.0"_s);
        // Whole strings are compared, so blanks and punctuation are fixed as well, and the feature
        // list below is fixed in its order.
        QCOMPARE(versionText(), u"Version 0.0, build  from 00.00.0000 08:13:55"_s);
        QCOMPARE(buildFeatures(), (QStringList{u"SSE"_s, u"OpenMP"_s}));
    }
};

KALVOR_TEST_MAIN(TestActionFactory)
#include "tst_actionfactory.moc"
