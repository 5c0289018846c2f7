#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class StackDialogForm;

// The batch dialog: image folder, protocol file, optional star-finding debug
// output with its folder, and an optional fixed star radius. The main window
// creates it once, without parent, and keeps it for the whole run, so that it
// holds its choices between batch runs; the main window reads and writes the
// fields below directly and clears the three paths when the dialog is
// rejected. "Run" validates (done) before the dialog may close.
//
// GUI thread only.
class StackDialogWidget : public QDialog
{
    Q_OBJECT

public:
    explicit StackDialogWidget(QWidget *parent = nullptr);
    ~StackDialogWidget() override;

    // Accepting (1) is refused with a warning box while a required entry is
    // missing or the fixed radius is not positive; other results pass.
    void done(int result) override;

    QString debugFolder;  // snapshots and star-finding debug images
    QString imageFolder;  // root of the images
    QString protocolFile; // the protocol to write
    bool debugOutput = false;
    bool fixedRadius = false;
    int fixedRadiusValue = 10; // pixels

public Q_SLOTS:
    void onLoadImgFolder();
    void onLoadProtocol();
    void onLoaddebugout();
    void onDebugboxChange();
    void onfixradiusboxChange();
    void onfixradiusvalueChange();
    // In the slot list for the form; "Run" and "Cancel" accept and reject.
    void onRun();
    void onCancel();

private:
    void warn(const QString &text);

    std::unique_ptr<StackDialogForm> ui;
};
