/*
 * Checks how a line edit finds the number at the cursor, derives a step from the digit to the
 * right of it and applies that step by key or wheel. init() builds a fresh window with a focused
 * edit, and cleanup() destroys both. The usual path sets a text, places the cursor with clickAt(),
 * sends events to the edit and compares text, cursor or step. The table-driven tests get their
 * rows from the matching _data functions, whose column names and types must agree with the QFETCH
 * lines.
 */
#include "support/TestMain.h"

#include "framework/frame/SmartLineEdit.h"

#include <QSignalSpy>

#include <cmath>

namespace {

// Moves the cursor with the keys, as a user would, to the character position.
void clickAt(SmartLineEdit &edit, int position)
{
    // Home gives a fixed starting point, so the result does not depend on where setText() or an
    // earlier step left the cursor. Position 0 sends no Right key.
    QTest::keyClick(&edit, Qt::Key_Home);
    for (int i = 0; i < position; ++i)
        QTest::keyClick(&edit, Qt::Key_Right);
}

} // namespace

class TestSmartLineEdit : public QObject
{
    Q_OBJECT

    SmartLineEdit *m_edit = nullptr;
    // Owns the edit through the QObject parent, so m_edit dangles from cleanup() until the next
    // init().
    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    // Qt Test runs this before each test function and, in table-driven tests, before each row, so
    // no cursor or remembered step carries over.
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_edit = new SmartLineEdit(m_window.get());
        m_edit->resize(300, 30);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_edit->setFocus();
    }
    void cleanup() { m_window.reset(); }

    void stepFollowsCursor_data();
    void stepFollowsCursor();
    void stepKeys_data();
    void stepKeys();
    void stepsKeepPlace();
    void textWithoutNumber();
    void wheelSteps();
    void stepsDoNotEmitTextEdited();
    void keepsCursorOnNewText();
    void mousePressSetsStep();
};

void TestSmartLineEdit::mousePressSetsStep()
{
    m_edit->setText(QStringLiteral("123"));
    // Starts at the hundreds, so that the 0.1 below can only come from the click.
    QTest::keyClick(m_edit, Qt::Key_Home);
    QCOMPARE(m_edit->step(), 100.0);
    // A click right of the text puts the cursor behind the last digit.
    QTest::mouseClick(m_edit, Qt::LeftButton, Qt::NoModifier, QPoint(m_edit->width() - 5, m_edit->height() / 2));
    QCOMPARE(m_edit->cursorPosition(), 3);
    QCOMPARE_LE(std::abs(m_edit->step() - 0.1), 1e-15);
}

void TestSmartLineEdit::stepFollowsCursor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<double>("step");

    // The step is the place value of the digit right of the cursor: in 123, position 2 stands
    // before the 3 and gives 1. Behind the last digit it is the next smaller place, so position 3
    // gives 0.1.
    QTest::newRow("123 front") << "123" << 0 << 100.0;
    QTest::newRow("123 before 3") << "123" << 2 << 1.0;
    QTest::newRow("123 end") << "123" << 3 << 0.1;
    // The point has no place value of its own, so both sides of it mean the first decimal.
    QTest::newRow("1.25 before point") << "1.25" << 1 << 0.1;
    QTest::newRow("1.25 behind point") << "1.25" << 2 << 0.1;
    QTest::newRow("1.25 before 5") << "1.25" << 3 << 0.01;
    QTest::newRow("1.25 end") << "1.25" << 4 << 0.001;
    // Left of the sign counts as one place above the leading digit, so -12 gives 100 there.
    QTest::newRow("-12 before minus") << "-12" << 0 << 100.0;
    QTest::newRow("-12 before 1") << "-12" << 1 << 10.0;
    QTest::newRow("inside text") << "x = 12 px" << 5 << 1.0;
}

void TestSmartLineEdit::stepFollowsCursor()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(double, step);
    m_edit->setText(text);
    clickAt(*m_edit, cursor);
    // The tolerance grows with the step, because the steps run from 100 down to 0.001 and 0.1 has
    // no exact binary form.
    QCOMPARE_LE(std::abs(m_edit->step() - step), step * 1e-12);
}

void TestSmartLineEdit::stepKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("cursorAfter");

    QTest::newRow("41 up") << "41" << 1 << int(Qt::Key_Up) << "42" << 1;
    // The cursor keeps its place value, not its index: it moves from 1 to 2 and still stands
    // before the units.
    QTest::newRow("99 up carries") << "99" << 1 << int(Qt::Key_Up) << "100" << 2;
    QTest::newRow("95 tens up") << "95" << 0 << int(Qt::Key_PageUp) << "105" << 1;
    QTest::newRow("0.5 down crosses zero") << "0.5" << 0 << int(Qt::Key_Down) << "-0.5" << 1;
    QTest::newRow("-1 up") << "-1" << 1 << int(Qt::Key_Up) << "0" << 0;
    // The step of 0.1 adds a decimal. The cursor ends behind the new point, where the next step is
    // 0.1 again.
    QTest::newRow("123 end gains decimal") << "123" << 3 << int(Qt::Key_Up) << "123.1" << 4;
    QTest::newRow("1.50 thousandths") << "1.50" << 4 << int(Qt::Key_Up) << "1.501" << 4;
    QTest::newRow("1.25 units keep decimals") << "1.25" << 0 << int(Qt::Key_Up) << "2.25" << 0;
    QTest::newRow("5. loses point") << "5." << 0 << int(Qt::Key_Up) << "6" << 0;
    QTest::newRow("only number in text changes") << "x = 12 px" << 5 << int(Qt::Key_PageDown) << "x = 11 px" << 5;
    // Position 1 touches the end of the left number, so 1 becomes 1.1. At position 2 the minus is
    // read as the sign of the right number: -2 plus 1 is -1, which leaves 1-1.
    QTest::newRow("1-2 left number") << "1-2" << 1 << int(Qt::Key_Up) << "1.1-2" << 2;
    QTest::newRow("1-2 right number") << "1-2" << 2 << int(Qt::Key_Up) << "1-1" << 2;
    // As doubles, 0.1 plus 0.2 prints as 0.30000000000000004 at full precision; the text must show
    // just the one decimal.
    QTest::newRow("0.1 plus 0.2") << "0.2" << 2 << int(Qt::Key_Up) << "0.3" << 2;
}

void TestSmartLineEdit::stepKeys()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(int, key);
    QFETCH(QString, result);
    QFETCH(int, cursorAfter);

    m_edit->setText(text);
    clickAt(*m_edit, cursor);
    QTest::keyClick(m_edit, Qt::Key(key));
    QCOMPARE(m_edit->text(), result);
    QCOMPARE(m_edit->cursorPosition(), cursorAfter);
}

void TestSmartLineEdit::stepsKeepPlace()
{
    // 12 with the tens selected, stepped down three times: 2, -8, -18.
    m_edit->setText(QStringLiteral("12"));
    // The 2 has no tens digit left, and a cursor newly placed at its front would mean units. The
    // step must therefore survive from key to key.
    clickAt(*m_edit, 0);
    QStringList seen;
    QList<int> cursors;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(m_edit, Qt::Key_Down);
        seen.append(m_edit->text());
        cursors.append(m_edit->cursorPosition());
    }
    QCOMPARE(seen, QStringList({"2", "-8", "-18"}));
    QCOMPARE(cursors, QList<int>({0, 0, 1}));

    // -1 with the units selected, stepped up twice: 0, 1.
    m_edit->setText(QStringLiteral("-1"));
    clickAt(*m_edit, 1);
    QTest::keyClick(m_edit, Qt::Key_Up);
    QCOMPARE(m_edit->text(), QStringLiteral("0"));
    QCOMPARE(m_edit->cursorPosition(), 0);
    QTest::keyClick(m_edit, Qt::Key_Up);
    QCOMPARE(m_edit->text(), QStringLiteral("1"));
}

void TestSmartLineEdit::textWithoutNumber()
{
    m_edit->setText(QStringLiteral("abc"));
    clickAt(*m_edit, 1);
    // The step keys are consumed: neither the line edit (Up/Down would move
    // nothing, PageUp nothing) nor the parent sees them.
    struct KeySpy : QObject
    {
        int keys = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress)
                ++keys;
            return false;
        }
    } parentSpy;
    // Qt offers a key event that the edit ignores to the parent widget, where this filter would
    // count it. A count of 0 thus shows that all four keys were accepted.
    m_window->installEventFilter(&parentSpy);
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown})
        QTest::keyClick(m_edit, key);
    QWheelEvent wheel(QPointF(5, 5), m_edit->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_edit, &wheel);
    QCOMPARE(m_edit->text(), QStringLiteral("abc"));
    QCOMPARE(m_edit->cursorPosition(), 1);
    QCOMPARE(parentSpy.keys, 0);
    QVERIFY(wheel.isAccepted());
}

void TestSmartLineEdit::wheelSteps()
{
    m_edit->setText(QStringLiteral("10.0"));
    clickAt(*m_edit, 3); // tenths
    // Sends one wheel event and tells whether the edit accepted it. A delta of 120 is one notch of
    // an ordinary wheel.
    const auto turn = [this](int delta) {
        QWheelEvent wheel(QPointF(5, 5), m_edit->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_edit, &wheel);
        return wheel.isAccepted();
    };
    QVERIFY(turn(120));
    QCOMPARE(m_edit->text(), QStringLiteral("10.1"));
    // Two notches lead from 10.1 over 10.0 to 9.9. The whole part loses a digit, but the step
    // stays at a tenth.
    QVERIFY(turn(-120));
    QVERIFY(turn(-120));
    QCOMPARE(m_edit->text(), QStringLiteral("9.9"));
}

void TestSmartLineEdit::stepsDoNotEmitTextEdited()
{
    m_edit->setText(QStringLiteral("7"));
    clickAt(*m_edit, 0);
    // Both spies start after setText(), whose own textChanged would otherwise be counted.
    QSignalSpy edited(m_edit, &QLineEdit::textEdited);
    QSignalSpy changed(m_edit, &QLineEdit::textChanged);
    QTest::keyClick(m_edit, Qt::Key_Up);
    QCOMPARE(m_edit->text(), QStringLiteral("8"));
    QCOMPARE(edited.size(), 0);
    QCOMPARE(changed.size(), 1);
    // Typing is the counterpart: it does emit textEdited, which lets a listener tell it from
    // stepping.
    QTest::keyClick(m_edit, Qt::Key_End);
    QTest::keyClicks(m_edit, QStringLiteral("5"));
    QCOMPARE(edited.size(), 1);
}

void TestSmartLineEdit::keepsCursorOnNewText()
{
    SmartLineEdit edit(QStringLiteral("3.14159"));
    // Position 4 stands before the third decimal, hence the step of 0.001 after the text is
    // replaced.
    edit.setCursorPosition(4);
    edit.setTextKeepingCursor(QStringLiteral("2.71828"));
    QCOMPARE(edit.cursorPosition(), 4);
    QCOMPARE_LE(std::abs(edit.step() - 0.001), 1e-15);
    // The new text is too short for position 4, so the cursor stops at its end.
    edit.setTextKeepingCursor(QStringLiteral("1"));
    QCOMPARE(edit.cursorPosition(), 1);
    QCOMPARE(edit.focusPolicy(), Qt::WheelFocus);
}

KALVOR_TEST_MAIN(TestSmartLineEdit)

#include "tst_smartlineedit.moc"
