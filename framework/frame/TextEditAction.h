#pragma once

#include <QString>
#include <QWidgetAction>

// A menu entry made of a label and a line edit that reports every change of
// its text: the "Filter:" entry of the log view's context menu. GUI thread only.
class TextEditAction : public QWidgetAction
{
    Q_OBJECT

public:
    TextEditAction(const QString &label, const QString &text, QObject *parent);
    ~TextEditAction() override;

    QString currentText() const { return m_currentText; }

Q_SIGNALS:
    // The line edit's text changed to a text other than the current one.
    void filterChanged(const QString &text);
    // Return was pressed (and released) in the line edit; the key is consumed.
    void enterPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *createWidget(QWidget *parent) override;

private:
    void onTextChanged(const QString &text);

    QString m_currentText;
};
