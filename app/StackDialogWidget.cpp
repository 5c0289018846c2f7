/*
 * Builds the batch dialog from a hand-placed form and copies what the user enters into the
 * dialog's public fields. Each slot updates its field at once, so the fields are current before
 * "Run" is pressed and done() can check them without reading the widgets. The two folder choosers
 * share one helper that also stores the folder for the next run. Closing goes through done(),
 * which lets a cancel pass and keeps the dialog open when an accepted entry is missing or invalid.
 */
#include "app/StackDialogWidget.h"

#include "app/ApplicationSettings.h"
#include "framework/widgets/FileChooser.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

// The dialog's widgets at fixed places, without a layout; texts in the
// translation context of the form's name.
class StackDialogForm
{
public:
    // All of these are null until setupUi() runs. The form holds plain pointers and deletes
    // nothing, as the widgets are children of the dialog.
    QLabel *label_2 = nullptr;
    QLabel *label_imgfolder = nullptr;
    QToolButton *toolButton_imgfolder = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_protocol = nullptr;
    QToolButton *toolButton_protocol = nullptr;
    QLabel *label_debug_info = nullptr;
    QLabel *label_debug = nullptr;
    QToolButton *toolButton_debugout = nullptr;
    QCheckBox *debugbox = nullptr;
    QCheckBox *checkBox_fixradius = nullptr;
    QSpinBox *spinBox_fixrad = nullptr;
    QPushButton *pushButton_run = nullptr;
    QPushButton *pushButton_cancel = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("StackDialogForm"));
        dialog->resize(571, 147);
        dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The fixed geometry suits an 11-pixel dialog font of narrow glyphs;
        // the usual Linux sans fonts are wider, so their semi-condensed cut
        // at that size keeps the check boxes' texts inside their widths.
        QFont font = dialog->font();
        font.setPixelSize(11);
        font.setStretch(QFont::SemiCondensed);
        dialog->setFont(font);

        label_2 = place<QLabel>(dialog, "label_2", {8, 10, 246, 19});
        label_imgfolder = place<QLabel>(dialog, "label_imgfolder", {260, 10, 245, 19});
        sink(label_imgfolder);
        toolButton_imgfolder = place<QToolButton>(dialog, "toolButton_imgfolder", {511, 10, 25, 19});

        label_3 = place<QLabel>(dialog, "label_3", {8, 35, 246, 19});
        label_protocol = place<QLabel>(dialog, "label_protocol", {260, 35, 245, 19});
        sink(label_protocol);
        toolButton_protocol = place<QToolButton>(dialog, "toolButton_protocol", {511, 35, 25, 19});

        label_debug_info = place<QLabel>(dialog, "label_debug_info", {8, 60, 246, 19});
        // The debug row starts disabled to match the unchecked box and debugOutput = false;
        // onDebugboxChange() later switches its three widgets together.
        label_debug_info->setEnabled(false);
        label_debug = place<QLabel>(dialog, "label_debug", {260, 60, 245, 19});
        sink(label_debug);
        label_debug->setEnabled(false);
        toolButton_debugout = place<QToolButton>(dialog, "toolButton_debugout", {511, 60, 25, 19});
        toolButton_debugout->setEnabled(false);

        debugbox = place<QCheckBox>(dialog, "debugbox", {10, 100, 137, 17});
        checkBox_fixradius = place<QCheckBox>(dialog, "checkBox_fixradius", {160, 100, 101, 20});
        spinBox_fixrad = place<QSpinBox>(dialog, "spinBox_fixrad", {270, 100, 61, 22});
        spinBox_fixrad->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        spinBox_fixrad->setRange(10, 999);
        // Equal to the initial fixedRadiusValue. No slot is connected yet, so setting it here does
        // not reach the field; the two defaults must be changed together.
        spinBox_fixrad->setValue(10);
        spinBox_fixrad->setEnabled(false);
        pushButton_run = place<QPushButton>(dialog, "pushButton_run", {360, 100, 75, 23});
        pushButton_cancel = place<QPushButton>(dialog, "pushButton_cancel", {460, 100, 75, 23});

        retranslateUi(dialog);
    }

    // Sets texts only, so it can run again without moving widgets or losing entries. The labels
    // for chosen paths are left out, since their text is the user's choice.
    void retranslateUi(QDialog *dialog)
    {
        dialog->setWindowTitle(text("Batch processing"));
        label_2->setText(text("Image folder:"));
        toolButton_imgfolder->setText(text("..."));
        label_3->setText(text("Protocol file"));
        toolButton_protocol->setText(text("..."));
        label_debug_info->setText(text("Debug folder"));
        toolButton_debugout->setText(text("..."));
        debugbox->setText(text("include debug output"));
        checkBox_fixradius->setText(text("set fixed radius"));
        spinBox_fixrad->setSuffix(text(" px"));
        pushButton_run->setText(text("Run"));
        pushButton_cancel->setText(text("Cancel"));
    }

private:
    // The dialog passed as parent owns the new widget. Geometry is x, y, width and height in the
    // dialog's pixels: {511, 10, 25, 19} covers the columns 511 to 535.
    template<typename Widget>
    static Widget *place(QDialog *dialog, const char *name, const QRect &geometry)
    {
        auto *widget = new Widget(dialog);
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(geometry);
        return widget;
    }

    // The labels that show a chosen path.
    static void sink(QLabel *label)
    {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
    }

    // This class is no QObject and has no tr() of its own, so the context is passed by hand.
    // Translations filed under that name stop matching if the string changes.
    static QString text(const char *source) { return QCoreApplication::translate("StackDialogForm", source); }
};

namespace {

// Asks for a folder starting in the stored one. An answer is stored, so that
// the next run starts there, and shown; a cancel changes nothing.
void chooseFolder(QWidget *parent, const QString &caption, ZelSetting<QString> &setting, QString &folder, QLabel *label)
{
    // The stored folder is only where the chooser opens. It is not copied into the field, so
    // done() still asks for a folder until one is chosen.
    const QString chosen = FileChooser::folder(parent, caption, setting.value());
    if (chosen.isEmpty())
        return;
    setting.setValue(chosen);
    folder = chosen;
    label->setText(chosen);
}

} // namespace

StackDialogWidget::StackDialogWidget(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<StackDialogForm>())
{
    ui->setupUi(this);
    connect(ui->toolButton_imgfolder, &QToolButton::clicked, this, &StackDialogWidget::onLoadImgFolder);
    connect(ui->toolButton_protocol, &QToolButton::clicked, this, &StackDialogWidget::onLoadProtocol);
    connect(ui->toolButton_debugout, &QToolButton::clicked, this, &StackDialogWidget::onLoaddebugout);
    // clicked is not emitted by setChecked(), so code that changes a check box itself must also
    // bring the field and the enabled states up to date. The spin box's valueChanged does follow
    // setValue().
    connect(ui->debugbox, &QCheckBox::clicked, this, &StackDialogWidget::onDebugboxChange);
    connect(ui->checkBox_fixradius, &QCheckBox::clicked, this, &StackDialogWidget::onfixradiusboxChange);
    connect(ui->spinBox_fixrad, &QSpinBox::valueChanged, this, &StackDialogWidget::onfixradiusvalueChange);
    // accept() and reject() both end in the virtual done(), which is how "Run" reaches the checks
    // there.
    connect(ui->pushButton_run, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where StackDialogForm is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
StackDialogWidget::~StackDialogWidget() = default;

void StackDialogWidget::done(int result)
{
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    // Only the first problem is reported: with all three paths empty and debug output on, the box
    // names the image folder alone. QDialog::done() is then not called, so the dialog stays open
    // for a correction.
    if (imageFolder.isEmpty())
        warn(tr("No Image folder given! Please, specify a folder"));
    else if (protocolFile.isEmpty())
        warn(tr("No Protocol file given! Please, specify a file"));
    else if (debugOutput && debugFolder.isEmpty())
        warn(tr("No Debug folder given! Please, specify a folder or deactivate debug output"));
    // The spin box cannot go below 10; the field can, and a radius of 0 or
    // less would size a region of interest that holds no star.
    else if (fixedRadius && fixedRadiusValue <= 0)
        warn(tr("No valid fixed radius given! Please, specify a positive radius or deactivate the fixed radius"));
    else
        QDialog::done(QDialog::Accepted);
}

void StackDialogWidget::warn(const QString &text)
{
    QMessageBox::information(this, tr("Warning"), text, QMessageBox::Ok);
}

void StackDialogWidget::onLoadImgFolder()
{
    chooseFolder(this, tr("Set image folder"), batchImageFolderSetting, imageFolder, ui->label_imgfolder);
}

void StackDialogWidget::onLoadProtocol()
{
    // Opens in the stored image folder, which is the one just chosen if the user picked it first.
    // The protocol's own path is not stored in a setting.
    const QString file = FileChooser::saveFile(this, tr("Specify protocol file"), batchImageFolderSetting.value());
    if (file.isEmpty())
        return;
    protocolFile = file;
    ui->label_protocol->setText(file);
}

void StackDialogWidget::onLoaddebugout()
{
    // Uses a setting of its own, so choosing a debug folder does not change where the image and
    // protocol choosers open.
    chooseFolder(this, tr("Set debug folder"), batchDebugFolderSetting, debugFolder, ui->label_debug);
}

void StackDialogWidget::onDebugboxChange()
{
    // Unchecking keeps debugFolder and its label. done() ignores the folder while debugOutput is
    // false, and checking the box again brings the earlier choice back.
    const bool on = ui->debugbox->isChecked();
    ui->toolButton_debugout->setEnabled(on);
    ui->label_debug->setEnabled(on);
    ui->label_debug_info->setEnabled(on);
    ui->label_debug->setFrameShadow(on ? QFrame::Sunken : QFrame::Raised);
    debugOutput = on;
}

void StackDialogWidget::onfixradiusboxChange()
{
    // The radius itself is left alone, so the last value applies again when the box is checked
    // later.
    fixedRadius = ui->checkBox_fixradius->isChecked();
    ui->spinBox_fixrad->setEnabled(fixedRadius);
}

void StackDialogWidget::onfixradiusvalueChange()
{
    // The copy goes one way: writing fixedRadiusValue directly leaves the spin box as it was, and
    // its range does not limit the field.
    fixedRadiusValue = ui->spinBox_fixrad->value();
}

// The constructor connects the buttons to accept() and reject(), so code added to these two slots
// would not run on a click.
void StackDialogWidget::onRun() {}

void StackDialogWidget::onCancel() {}
