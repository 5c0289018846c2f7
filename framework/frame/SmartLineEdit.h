#pragma once

#include <QLineEdit>

// A line edit in which Up, Down, PageUp, PageDown and the mouse wheel change
// the number under the text cursor by one unit of the digit right of the
// cursor, keeping the number's decimals, so that a value can be adjusted digit
// by digit. The number may stand among other text; only it changes.
//
// A number is "-?\d+(\.\d*)?"; the leftmost number that touches the cursor is
// the one under it. The step is recomputed after every mouse press, every key
// that is not a step key and setTextKeepingCursor(); stepping itself keeps it,
// so repeated steps change the same place value while the number grows,
// shrinks or changes its sign. Stepping emits textChanged but not textEdited.
//
// GUI thread only.
class SmartLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit SmartLineEdit(QWidget *parent = nullptr);
    explicit SmartLineEdit(const QString &text, QWidget *parent = nullptr);

    // Sets the text and puts the cursor back where it was (within the new length).
    void setTextKeepingCursor(const QString &text);

    // Adds / subtracts the step to the number under the cursor, if there is one.
    void stepUp();
    void stepDown();

    // The amount of one step: a power of ten.
    double step() const { return m_step; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool findNumberUnderCursor(int *start, int *length) const;
    bool numberUnderCursor(double *value) const;
    void setNumberUnderCursor(double value);
    void updateStep();

    // Units until a number has been under the cursor (a number pasted through
    // the context menu can be stepped before that).
    double m_step = 1.0;
};
