/*
 * Builds a dialog of labels, spin boxes and a history combo box in code and reports its New row as
 * a geometry signal. A geometry comes in through setCurrrentGeometry(), which fills both rows;
 * picking a history entry parses its text back into the spin boxes. Apply goes the other way:
 * onApply() reads the spin boxes, updates the combo box, stores its entries in the setting and
 * then emits geometryChanged(). The combo box is the working copy of the history while a dialog
 * lives; the setting is read once, in the constructor.
 */
#include "framework/frame/ZelGeometryDialog.h"

#include "framework/core/ZelSetting.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

ZelSetting<QStringList> geometryHistory(QStringLiteral(".zelGeometryHistory"), QStringList(),
                                        AbstractZelSetting::UserAppScope);

// Counts the entry being added: addHistoryEntry() trims the box to 10 and then inserts the
// eleventh.
constexpr int maxHistoryEntries = 11;
// Wide enough for several screens on either side of the primary one.
constexpr int positionLimit = 9999;
// Lower bound of both extents; the spin boxes raise anything smaller, such as the 0 of a null
// rectangle, to 2.
constexpr int minimumExtent = 2;
constexpr int extentLimit = 9999;

} // namespace

// The widgets belong to the dialog's object tree, so these pointers own nothing; they are null
// until setupUi() has run.
struct ZelGeometryDialog::Form
{
    QVBoxLayout *verticalLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *currentLabels[4] = {};
    QSpinBox *spinBox_x = nullptr;
    QSpinBox *spinBox_y = nullptr;
    QSpinBox *spinBox_w = nullptr;
    QSpinBox *spinBox_h = nullptr;
    QComboBox *comboBox = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog);
    void setNewGeometry(const QRect &geometry);
};

void ZelGeometryDialog::Form::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("ZelGeometryDialog"));
    dialog->setWindowTitle(QStringLiteral("MainWindow Geometry"));
    dialog->resize(364, 135);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    verticalLayout->addLayout(gridLayout);

    const auto label = [dialog](const char *name, const QString &text) {
        auto *widget = new QLabel(text, dialog);
        widget->setObjectName(QString::fromLatin1(name));
        widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        return widget;
    };
    const char *headingNames[] = {"label_2", "label_9", "label_10", "label_11"};
    const char *headingTexts[] = {"X", "Y", "Width", "Height"};
    const char *currentNames[] = {"label_x", "label_y", "label_w", "label_h"};
    // Column 0 is left to the row captions, so the values sit in columns 1 to 4. currentLabels is
    // filled in the order x, y, width, height, which setCurrrentGeometry() relies on when it
    // writes by index.
    for (int column = 0; column < 4; ++column) {
        QLabel *heading = label(headingNames[column], QString::fromLatin1(headingTexts[column]));
        heading->setAlignment(Qt::AlignCenter);
        gridLayout->addWidget(heading, 0, column + 1);
        QLabel *current = label(currentNames[column], QString());
        current->setAlignment(Qt::AlignCenter);
        current->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        gridLayout->addWidget(current, 1, column + 1);
        currentLabels[column] = current;
    }
    gridLayout->addWidget(label("label_4", QStringLiteral("Current:")), 1, 0);
    auto *newLabel = new QLabel(QStringLiteral("New:"), dialog);
    newLabel->setObjectName(QStringLiteral("label"));
    gridLayout->addWidget(newLabel, 2, 0);

    const auto spinBox = [dialog](const char *name, int minimum, int maximum) {
        auto *box = new QSpinBox(dialog);
        box->setObjectName(QString::fromLatin1(name));
        box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        box->setRange(minimum, maximum);
        return box;
    };
    spinBox_x = spinBox("spinBox_x", -positionLimit, positionLimit);
    spinBox_y = spinBox("spinBox_y", -positionLimit, positionLimit);
    spinBox_w = spinBox("spinBox_w", minimumExtent, extentLimit);
    spinBox_h = spinBox("spinBox_h", minimumExtent, extentLimit);
    gridLayout->addWidget(spinBox_x, 2, 1);
    gridLayout->addWidget(spinBox_y, 2, 2);
    gridLayout->addWidget(spinBox_w, 2, 3);
    gridLayout->addWidget(spinBox_h, 2, 4);

    auto *historyLabel = new QLabel(QStringLiteral("History:"), dialog);
    historyLabel->setObjectName(QStringLiteral("label_3"));
    gridLayout->addWidget(historyLabel, 3, 0);
    comboBox = new QComboBox(dialog);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    comboBox->setEditable(false);
    gridLayout->addWidget(comboBox, 3, 1, 1, 4);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, Qt::Horizontal, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
}

// The spin boxes clamp to their ranges: an x of 12000 appears as 9999 here, while the Current row
// still says 12000. The null rectangle of an unreadable entry ends up as 0, 0, 2, 2.
void ZelGeometryDialog::Form::setNewGeometry(const QRect &geometry)
{
    spinBox_x->setValue(geometry.x());
    spinBox_y->setValue(geometry.y());
    spinBox_w->setValue(geometry.width());
    spinBox_h->setValue(geometry.height());
}

ZelGeometryDialog::ZelGeometryDialog(QWidget *parent)
    : QDialog(parent)
    , m_form(std::make_unique<Form>())
{
    m_form->setupUi(this);
    // Filled before the combo box is connected, so that filling changes no spin box.
    m_form->comboBox->addItems(geometryHistory.value());

    connect(m_form->buttonBox->button(QDialogButtonBox::Apply), &QPushButton::released, this,
            &ZelGeometryDialog::onApply);
    connect(m_form->buttonBox->button(QDialogButtonBox::Close), &QPushButton::released, this, &QWidget::close);
    // The index is -1 when the box runs empty; the text is then empty too and parses to the null
    // rectangle.
    connect(m_form->comboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_form->setNewGeometry(parseHistoryEntry(m_form->comboBox->itemText(index))); });
    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defaulted here because unique_ptr needs the complete Form to delete it.
ZelGeometryDialog::~ZelGeometryDialog() = default;

void ZelGeometryDialog::setCurrrentGeometry(QRect geometry)
{
    const int values[] = {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
    for (int i = 0; i < 4; ++i)
        m_form->currentLabels[i]->setText(QString::number(values[i]));
    m_form->setNewGeometry(geometry);
}

void ZelGeometryDialog::onApply()
{
    // Read before the combo box is touched: removing and inserting entries changes the current
    // index, and the connected lambda then overwrites the spin boxes. The last such change selects
    // the new entry, so they end up with the applied values again.
    const QRect geometry(m_form->spinBox_x->value(), m_form->spinBox_y->value(), m_form->spinBox_w->value(),
                         m_form->spinBox_h->value());
    addHistoryEntry(m_form->comboBox, historyEntryText(geometry));
    geometryHistory.setValue(historyEntries(m_form->comboBox));
    // Emitted last, so the history holds the geometry asked for, even if the receiver ends up with
    // a different one.
    Q_EMIT geometryChanged(geometry);
}

void ZelGeometryDialog::openFor(QWidget *window)
{
    ZelGeometryDialog dialog(window);
    dialog.setCurrrentGeometry(window->geometry());
    // The dialog is the connection's context, so the connection ends with it. The geometry is read
    // back from the window because its size limits or the window system may alter the request;
    // this also resets the New row to what the window reports.
    connect(&dialog, &ZelGeometryDialog::geometryChanged, &dialog, [window, &dialog](QRect geometry) {
        window->setGeometry(geometry);
        dialog.setCurrrentGeometry(window->geometry());
    });
    dialog.exec();
}

QString historyEntryText(const QRect &geometry)
{
    return QStringLiteral("%1;%2 [%3x%4]")
        .arg(geometry.x())
        .arg(geometry.y())
        .arg(geometry.width())
        .arg(geometry.height());
}

QRect parseHistoryEntry(const QString &text)
{
    // Compiled once and kept. Only the position may carry a minus sign: "-1920;0 [1280x720]" gives
    // x -1920, y 0, width 1280, height 720. A number too large for int becomes 0, as toInt() does
    // on failure.
    static const QRegularExpression pattern(QStringLiteral(R"((-?\d+);(-?\d+) \[(\d+)x(\d+)\])"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return QRect();
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

void addHistoryEntry(QComboBox *combo, const QString &text)
{
    // Exact, case-sensitive comparison of the text, so two entries are equal only if all four
    // numbers are.
    const int existing = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0)
        combo->removeItem(existing);
    // A loop rather than a single removal, because a stored history may be longer than the limit;
    // the oldest entries, at the end, go first.
    while (combo->count() > maxHistoryEntries - 1)
        combo->removeItem(combo->count() - 1);
    combo->insertItem(0, text);
    combo->setCurrentIndex(0);
}

// After addHistoryEntry() the current entry is at index 0, so the list has the order of the box.
// With entries A, B, C and B current the result is B, A, C; an empty box gives an empty list.
QStringList historyEntries(const QComboBox *combo)
{
    QStringList entries;
    if (combo->currentIndex() >= 0)
        entries.append(combo->currentText());
    for (int i = 0; i < combo->count(); ++i) {
        if (i != combo->currentIndex())
            entries.append(combo->itemText(i));
    }
    return entries;
}
