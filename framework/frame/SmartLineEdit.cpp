/*
 * Steps the decimal number that touches the text cursor and writes the result back into the same
 * place in the text. The step keys and the wheel go through stepUp() or stepDown() to
 * setNumberUnderCursor(); mouse presses and other keys go to QLineEdit first and then to
 * updateStep(). Both paths share m_step, which updateStep() derives from the cursor's place and
 * stepping has to leave as it is.
 */
#include "framework/frame/SmartLineEdit.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QRegularExpression &numberPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(-?\d+(\.\d*)?)"));
    return pattern;
}

// The position of the point in a number's text, or its length without one.
int pointPosition(const QString &number)
{
    const qsizetype point = number.indexOf(u'.');
    return int(point < 0 ? number.size() : point);
}

} // namespace

SmartLineEdit::SmartLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setFocusPolicy(Qt::WheelFocus);
}

SmartLineEdit::SmartLineEdit(const QString &text, QWidget *parent)
    : SmartLineEdit(parent)
{
    setTextKeepingCursor(text);
}

void SmartLineEdit::setTextKeepingCursor(const QString &text)
{
    const int cursor = cursorPosition();
    setText(text);
    setCursorPosition(cursor);
    updateStep();
}

void SmartLineEdit::stepUp()
{
    double number = 0.0;
    if (numberUnderCursor(&number))
        setNumberUnderCursor(number + m_step);
}

void SmartLineEdit::stepDown()
{
    double number = 0.0;
    if (numberUnderCursor(&number))
        setNumberUnderCursor(number - m_step);
}

// Both ends of a match count as touching, so in "1-2" with the cursor after the "1" the first
// number wins over "-2". Each match holds at least one digit, so offset grows and the loop ends.
bool SmartLineEdit::findNumberUnderCursor(int *start, int *length) const
{
    const QString line = text();
    const int cursor = cursorPosition();
    qsizetype offset = 0;
    for (;;) {
        const QRegularExpressionMatch match = numberPattern().match(line, offset);
        if (!match.hasMatch())
            return false;
        const int matchStart = int(match.capturedStart());
        const int matchLength = int(match.capturedLength());
        if (matchStart <= cursor && cursor <= matchStart + matchLength) {
            *start = matchStart;
            *length = matchLength;
            return true;
        }
        offset = matchStart + matchLength;
    }
}

bool SmartLineEdit::numberUnderCursor(double *value) const
{
    int start = 0;
    int length = 0;
    if (!findNumberUnderCursor(&start, &length))
        return false;
    *value = text().mid(start, length).toDouble();
    return true;
}

void SmartLineEdit::setNumberUnderCursor(double value)
{
    int start = 0;
    int length = 0;
    if (!findNumberUnderCursor(&start, &length))
        return;
    const QString line = text();
    const int point = pointPosition(line.mid(start, length));
    // This is -1 for a number without a point, hence the 0 in the maximum below.
    const int existingDecimals = length - point - 1;
    // Rounded half away from zero: absorbs the logarithm's inexactness.
    const int exponent = int(std::round(std::log10(m_step)));
    const int decimals = std::max({-exponent, existingDecimals, 0});
    const QString number = QString::number(value, 'f', decimals);

    // setText() emits textChanged, and a slot that calls setTextKeepingCursor() in reply would
    // recompute m_step.
    const double step = m_step;
    setText(line.left(start) + number + line.mid(start + length));
    m_step = step;

    // Keeps the cursor left of the stepped digit: 95 plus 10 gives 105 and moves it from 0 to 1.
    // If the number gets too short for that digit, the cursor stops at its start.
    const int newPoint = pointPosition(number);
    if (exponent < 0)
        setCursorPosition(start + newPoint - exponent);
    else
        setCursorPosition(std::max(start, start + newPoint - exponent - 1));
}

void SmartLineEdit::updateStep()
{
    int start = 0;
    int length = 0;
    if (!findNumberUnderCursor(&start, &length))
        return;
    const int point = pointPosition(text().mid(start, length));
    const int inside = cursorPosition() - start;
    // In "123.45" the cursor after the "1" gives 3 - 1 - 1 = 1, a step of 10. Just before and just
    // after the point both give -1, a step of 0.1; at the end it is -3, so stepping adds a
    // decimal.
    const int exponent = inside <= point ? point - inside - 1 : point - inside;
    m_step = std::pow(10.0, exponent);
}

void SmartLineEdit::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    updateStep();
}

void SmartLineEdit::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() < 0)
        stepDown();
    else
        stepUp();
    event->accept();
}

void SmartLineEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        stepUp();
        event->accept();
        return;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        stepDown();
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
        updateStep();
    }
}
