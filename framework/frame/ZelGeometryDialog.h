#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class QComboBox;

// Lets the user type the position and size of a window in pixels, apply them,
// and pick earlier values from a history that survives the run (the setting
// ".zelGeometryHistory", newest first, at most 11 entries "x;y [wxh]").
//
// Positions may be negative: screens left of or above the primary one.
// GUI thread only.
class ZelGeometryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZelGeometryDialog(QWidget *parent = nullptr);
    ~ZelGeometryDialog() override;

    // Opens the dialog modally for window: Apply moves and resizes the window
    // and shows the geometry it really took. The frame's "Geometry Dialog"
    // action calls this.
    static void openFor(QWidget *window);

Q_SIGNALS:
    // Apply pressed, with the geometry of the New row.
    void geometryChanged(QRect geometry);

public Q_SLOTS:
    // Shows geometry in the Current row and in the New row. (The name is
    // spelt as the frame's callers know it.)
    void setCurrrentGeometry(QRect geometry);

private Q_SLOTS:
    void onApply();

private:
    struct Form;
    std::unique_ptr<Form> m_form;
};

// "x;y [wxh]".
QString historyEntryText(const QRect &geometry);
// The geometry of an entry text (the first match anywhere in it); the null
// rectangle when the text holds none.
QRect parseHistoryEntry(const QString &text);
// Puts text at the top of the combo box and makes it current (an equal entry
// moves up instead of being repeated); the box keeps at most 11 entries.
void addHistoryEntry(QComboBox *combo, const QString &text);
// The entries, the current one first, the others in their order.
QStringList historyEntries(const QComboBox *combo);
