#pragma once

#include "engine/MeasurementSettings.h"

#include <QObject>

#include <array>

class QAbstractSpinBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;

// The eighteen spin boxes and ten checkable buttons of the measurement tool
// bars, with their texts, ranges and start values, and the debouncing of the
// boxes: each change restarts the box's own single-shot timer, and only its
// expiry is reported (boxSettled), so only the last value within the interval
// acts. The main window places the widgets and handles the reports.
//
// While held (a centre scan or a measurement runs on a worker thread and the
// GUI thread waits in its progress dialog or its own event loop), expiries
// and clicks are not reported but kept; releasing reports each kept one once,
// in box and button order, so that the last values still act, after the
// work, and nothing re-measures during it.
//
// Widgets and timers are children of the given window. GUI thread only.
class MeasurementControls : public QObject
{
    Q_OBJECT

public:
    // In the order the boxes are created.
    enum Box {
        RingCount,
        RingStep,
        XMax,
        Gsd,
        Sigma,
        YMax,
        Nbh,
        Subpx,
        SleRings,
        CircleSleStep,
        CircleSleOffset,
        CircleSleMax,
        RMin,
        RMax,
        GMin,
        GMax,
        BMin,
        BMax,
        BoxCount
    };
    Q_ENUM(Box)
    enum Button {
        BaseWave,
        BasePeaks,
        PhaseShift,
        EsfAntiAliased,
        NFactorEqualOne,
        ExtNorm,
        Homography,
        Nearest,
        Bilinear,
        Bicubic,
        ButtonCount
    };
    Q_ENUM(Button)

    explicit MeasurementControls(QWidget *window);
    ~MeasurementControls() override;

    QAbstractSpinBox *box(Box box) const { return m_boxes[box]; }
    // The box as what it is; null for the other kind.
    QSpinBox *intBox(Box box) const;
    QDoubleSpinBox *doubleBox(Box box) const;
    QTimer *timer(Box box) const { return m_timers[box]; }
    QPushButton *button(Button button) const { return m_buttons[button]; }

    // Checks the interpolation button given (Nearest, Bilinear or Bicubic) and
    // unchecks the two others: one exclusive choice that stays checked when
    // clicked again.
    void selectInterpolation(Button interpolation);

    // What the boxes and buttons ask for, as the one value every measurement
    // is made from.
    MeasurementSettings settings() const;
    // Puts the settings' values into the boxes and buttons with their signals
    // blocked, so that the controls show what was measured (automatic star
    // finding chooses its own ring count and scan grid) without measuring again.
    // The n-factor buttons change only where they would ask for another rule.
    void show(const MeasurementSettings &settings);

    void setHeld(bool held);
    bool isHeld() const { return m_held; }

Q_SIGNALS:
    // The box's timer expired (or, when held, the hold ended after it did).
    void boxSettled(MeasurementControls::Box box);
    void buttonClicked(MeasurementControls::Button button);

private:
    void createBoxes(QWidget *window);
    void createButtons(QWidget *window);
    void onTimeout(Box box);
    void onClicked(Button button);

    std::array<QAbstractSpinBox *, BoxCount> m_boxes{};
    std::array<QTimer *, BoxCount> m_timers{};
    std::array<QPushButton *, ButtonCount> m_buttons{};
    std::array<bool, BoxCount> m_pendingBoxes{};
    std::array<bool, ButtonCount> m_pendingButtons{};
    bool m_held = false;
};
