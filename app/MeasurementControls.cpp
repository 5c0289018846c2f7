/*
 * Creates the measurement spin boxes and buttons from two tables and translates between them and
 * MeasurementSettings. A change in a box starts that box's timer, and boxSettled follows once the
 * value has rested; button clicks are reported at once. While the controls are held, both kinds of
 * report are noted and sent on release. settings() reads the controls and show() writes them back
 * without causing reports.
 */
#include "app/MeasurementControls.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Describes an integer or a decimal box alike. The numbers are doubles and are cut to int for a
// QSpinBox, so rows with decimal false need whole numbers.
struct BoxSetup
{
    const char *name;
    // Picks the widget class, and thereby whether intBox or doubleBox finds the box.
    bool decimal;
    const char *prefix;
    const char *suffix;
    double minimum;
    double maximum;
    double step;
    int decimals; // -1: the spin box default
    double start;
    Qt::Alignment alignment;
    const char *tip;
    // How long a value must rest before it is reported.
    int timerMs;
};

constexpr Qt::Alignment right = Qt::AlignRight;
constexpr Qt::Alignment left = Qt::AlignLeft;

// Indexed by MeasurementControls::Box.
const BoxSetup boxSetups[MeasurementControls::BoxCount] = {
    {"ringCountBox", false, "", " rings", 8, 1000, 1, -1, 42, right, "Number of rings", 500},
    {"ringStepBox", true, "", " px", 0.1, 3.0, 0.1, -1, 1.0, right, "Step between Circles", 200},
    {"xMaxBox", true, "xMax = ", "", 0.4, 6.0, 0.1, -1, 1.2, right, "xMax for Plot", 200},
    {"gsdBox", true, "gsd = ", "", 0.0001, 999.9999, 0.2, 4, 50.0, right, "GSD for Homography", 200},
    {"sigmaBox", true, "sigma = ", "", 0.1, 2.0, 0.05, 2, 1.5, right, "Sigma for blur kernel", 200},
    {"yMaxBox", true, "yMax = ", "", 0.4, 3.0, 0.1, -1, 1.2, right, "yMax for Plot", 200},
    {"nbhBox", false, "nbh = ", "", 1, 3, 1, -1, 1, right, "nbh", 200},
    {"subpxBox", false, "subpx = ", "", 1, 9, 2, -1, 5, right, "subpx", 200},
    {"sleRingsBox", false, "SLE rings = ", "", 5, 30, 1, -1, 5, right, "Nr of rings for SLE", 350},
    {"cSLEStepBox", true, "cSLE step = ", " deg", 0.5, 3.0, 0.5, 1, 1.0, left, "angle (step) to turn for circle SLE",
     200},
    {"cSLEOffsetBox", false, "cSLE offset = ", " deg", 0, 360, 1, -1, 180, left, "startAngle for circle SLE", 350},
    {"cSLEMaxBox", false, "cSLE max = ", " deg", 0, 360, 1, -1, 10, left, "circSLE max angle for SLE", 350},
    {"rMinBox", false, "R_min = ", "", 0, 65535, 10, -1, 0, right, "nfactor_R_min", 200},
    {"rMaxBox", false, "R_max = ", "", 0, 65535, 10, -1, 65535, right, "nfactor_R_max", 200},
    {"gMinBox", false, "G_min = ", "", 0, 65535, 10, -1, 0, right, "nfactor_G_min", 200},
    {"gMaxBox", false, "G_max = ", "", 0, 65535, 10, -1, 0, right, "nfactor_G_max", 200},
    {"bMinBox", false, "B_min = ", "", 0, 65535, 10, -1, 0, right, "nfactor_B_min", 200},
    {"bMaxBox", false, "B_max = ", "", 0, 65535, 10, -1, 0, right, "nfactor_B_max", 200},
};

// The text is only marked for translation here, because the table is set up before a translator
// can be installed. createButtons translates it under the same "MainWindow" context.
struct ButtonSetup
{
    const char *name;
    const char *text;
    bool checked;
};

// Indexed by MeasurementControls::Button.
const ButtonSetup buttonSetups[MeasurementControls::ButtonCount] = {
    {"baseWaveButton", QT_TRANSLATE_NOOP("MainWindow", "&BaseWave"), false},
    {"basePeaksButton", QT_TRANSLATE_NOOP("MainWindow", "&BasePeaks"), false},
    {"phaseShiftButton", QT_TRANSLATE_NOOP("MainWindow", "&PhaseShift"), false},
    {"esfAntiAliasedButton", QT_TRANSLATE_NOOP("MainWindow", "&ESF AntiAliased"), false},
    {"nFactorEqualOneButton", QT_TRANSLATE_NOOP("MainWindow", "&nfactorEqualOne"), false},
    {"extNormButton", QT_TRANSLATE_NOOP("MainWindow", "&Ext norm"), false},
    {"homographyButton", QT_TRANSLATE_NOOP("MainWindow", "&Homography"), false},
    {"nearestButton", QT_TRANSLATE_NOOP("MainWindow", "&nearest neighbour"), false},
    {"bilinearButton", QT_TRANSLATE_NOOP("MainWindow", "&bi-linear interpolation"), true},
    {"bicubicButton", QT_TRANSLATE_NOOP("MainWindow", "&bi-cubic interpolation"), false},
};

} // namespace

// The window is the parent of this object and also of each box, timer and button, so it deletes
// them all.
MeasurementControls::MeasurementControls(QWidget *window)
    : QObject(window)
{
    createBoxes(window);
    createButtons(window);
}

MeasurementControls::~MeasurementControls() = default;

void MeasurementControls::createBoxes(QWidget *window)
{
    for (int i = 0; i < BoxCount; ++i) {
        const BoxSetup &setup = boxSetups[i];
        const Box id = Box(i);
        QAbstractSpinBox *box = nullptr;
        if (setup.decimal) {
            auto *decimalBox = new QDoubleSpinBox(window);
            // Decimals first: the range and value are rounded to them.
            if (setup.decimals >= 0)
                decimalBox->setDecimals(setup.decimals);
            // The gsd minimum of 0.0001 shows why decimals go first: at the default two decimals
            // it would be rounded to 0.
            decimalBox->setRange(setup.minimum, setup.maximum);
            decimalBox->setSingleStep(setup.step);
            decimalBox->setValue(setup.start);
            decimalBox->setPrefix(QString::fromLatin1(setup.prefix));
            decimalBox->setSuffix(QString::fromLatin1(setup.suffix));
            // Connected after the start value is set, so setup starts no timer. The lambda looks
            // the timer up when it runs, as m_timers[id] is filled only further down.
            connect(decimalBox, &QDoubleSpinBox::valueChanged, this, [this, id] { m_timers[id]->start(); });
            box = decimalBox;
        } else {
            auto *integerBox = new QSpinBox(window);
            // The range goes before the value: a new QSpinBox ends at 99 and would cut a start of
            // 65535 down to that.
            integerBox->setRange(int(setup.minimum), int(setup.maximum));
            integerBox->setSingleStep(int(setup.step));
            integerBox->setValue(int(setup.start));
            integerBox->setPrefix(QString::fromLatin1(setup.prefix));
            integerBox->setSuffix(QString::fromLatin1(setup.suffix));
            connect(integerBox, &QSpinBox::valueChanged, this, [this, id] { m_timers[id]->start(); });
            box = integerBox;
        }
        box->setObjectName(QString::fromLatin1(setup.name));
        box->setAlignment(setup.alignment);
        box->setToolTip(QString::fromLatin1(setup.tip));
        box->setStatusTip(QString::fromLatin1(setup.tip));
        m_boxes[id] = box;

        auto *timer = new QTimer(window);
        // Starting a running timer begins its interval again, so a burst of changes gives one
        // report. Ring count changes at 0, 200 and 400 ms with an interval of 500 ms are reported
        // once, at 900 ms.
        timer->setSingleShot(true);
        timer->setInterval(setup.timerMs);
        connect(timer, &QTimer::timeout, this, [this, id] { onTimeout(id); });
        m_timers[id] = timer;
    }
}

void MeasurementControls::createButtons(QWidget *window)
{
    for (int i = 0; i < ButtonCount; ++i) {
        const ButtonSetup &setup = buttonSetups[i];
        const Button id = Button(i);
        auto *button = new QPushButton(QCoreApplication::translate("MainWindow", setup.text), window);
        button->setObjectName(QString::fromLatin1(setup.name));
        button->setCheckable(true);
        button->setChecked(setup.checked);
        // clicked comes from the user's action and not from setChecked, so checking a button from
        // code sends no report.
        connect(button, &QPushButton::clicked, this, [this, id] { onClicked(id); });
        m_buttons[id] = button;
    }
}

// Null when the box is a decimal one; the caller has to choose the accessor that fits the box's
// table row. The same holds for doubleBox the other way round.
QSpinBox *MeasurementControls::intBox(Box box) const
{
    return qobject_cast<QSpinBox *>(m_boxes[box]);
}

QDoubleSpinBox *MeasurementControls::doubleBox(Box box) const
{
    return qobject_cast<QDoubleSpinBox *>(m_boxes[box]);
}

// Keeps the three buttons exclusive by setting each of them. Any other button passed in would
// uncheck all three, which settings() reads as bilinear.
void MeasurementControls::selectInterpolation(Button interpolation)
{
    for (const Button kind : {Nearest, Bilinear, Bicubic})
        m_buttons[kind]->setChecked(kind == interpolation);
}

// While held, only a flag is kept for each box, so several timeouts merge into one report after
// the release.
void MeasurementControls::onTimeout(Box box)
{
    if (m_held) {
        m_pendingBoxes[box] = true;
        return;
    }
    Q_EMIT boxSettled(box);
}

// The button has already changed its checked state by now; only the report waits. Two clicks while
// held lead to one report, although the state is back where it began.
void MeasurementControls::onClicked(Button button)
{
    if (m_held) {
        m_pendingButtons[button] = true;
        return;
    }
    Q_EMIT buttonClicked(button);
}

void MeasurementControls::setHeld(bool held)
{
    if (held == m_held)
        return;
    // Has to change before the reports below, since their loop runs only while m_held is false.
    m_held = held;
    if (held)
        return;
    // A report may hold the controls again; what is left then waits for the next release.
    const auto report = [this](auto &pending, auto signal) {
        // m_held is read again before each entry. If boxes 0 and 2 are pending and the report of
        // box 0 holds the controls, box 2 keeps its flag, and the button loop ends before its
        // first entry.
        for (std::size_t i = 0; i < pending.size() && !m_held; ++i) {
            // The flag is cleared before the signal goes out, so a hold and release inside a
            // receiver cannot send the same report twice.
            if (std::exchange(pending[i], false))
                signal(int(i));
        }
    };
    // Pending boxes are reported before pending buttons, each in enum order, whatever order the
    // user worked in.
    report(m_pendingBoxes, [this](int i) { Q_EMIT boxSettled(Box(i)); });
    report(m_pendingButtons, [this](int i) { Q_EMIT buttonClicked(Button(i)); });
}

// Takes a snapshot of the controls as they stand, including values whose timer is still running.
// The sigma box and the buttons for base wave, base peaks, phase shift and anti-aliased ESF are
// not part of it.
MeasurementSettings MeasurementControls::settings() const
{
    MeasurementSettings s;
    s.ringCount = intBox(RingCount)->value();
    s.ringStep = doubleBox(RingStep)->value();
    s.neighbourhood = intBox(Nbh)->value();
    s.subpx = intBox(Subpx)->value();
    s.sleRings = intBox(SleRings)->value();
    s.circleSleStep = doubleBox(CircleSleStep)->value();
    s.circleSleMax = intBox(CircleSleMax)->value();
    s.circleSleOffset = intBox(CircleSleOffset)->value();
    // Of the checked interpolations the last of nearest, bilinear, bicubic
    // counts, as in the engine; none checked means bilinear.
    s.interpolation = SiemensStarData::Bilinear;
    if (m_buttons[Nearest]->isChecked())
        s.interpolation = SiemensStarData::Nearest;
    if (m_buttons[Bilinear]->isChecked())
        s.interpolation = SiemensStarData::Bilinear;
    if (m_buttons[Bicubic]->isChecked())
        s.interpolation = SiemensStarData::Bicubic;
    s.homography = m_buttons[Homography]->isChecked();
    // nfactorEqualOne wins when both are checked.
    s.nFactorRule = m_buttons[NFactorEqualOne]->isChecked() ? NFactorRule::One
        : m_buttons[ExtNorm]->isChecked()                   ? NFactorRule::ReferenceLevels
                                                            : NFactorRule::OutermostRing;
    // Ordered R, G, B with the maximum first; the index is the channel in referenceMax and
    // referenceMin. show() uses the same order, and the two must agree.
    const std::array<std::pair<Box, Box>, 3> references{{{RMax, RMin}, {GMax, GMin}, {BMax, BMin}}};
    for (int c = 0; c < 3; ++c) {
        s.referenceMax[c] = intBox(references[c].first)->value();
        s.referenceMin[c] = intBox(references[c].second)->value();
    }
    s.gsd = doubleBox(Gsd)->value();
    s.plotXMax = doubleBox(XMax)->value();
    s.plotYMax = doubleBox(YMax)->value();
    return s;
}

// The counterpart of settings(). Signals are blocked around each change, so showing values starts
// no timer and is not mistaken for user input. Apart from the ring count, a value outside a box's
// range is clamped to it.
void MeasurementControls::show(const MeasurementSettings &s)
{
    const auto setInt = [this](Box box, int value) {
        const QSignalBlocker blocker(m_boxes[box]);
        intBox(box)->setValue(value);
    };
    const auto setDouble = [this](Box box, double value) {
        const QSignalBlocker blocker(m_boxes[box]);
        doubleBox(box)->setValue(value);
    };
    // Key A measures as many rings as the star's radius holds, more than a
    // user would type: the box shows the count measured, not its own limit.
    QSpinBox *rings = intBox(RingCount);
    // The limit is raised before the value is set, or the value would be clamped. It only ever
    // grows: a count of 1400 lifts 1000 to 1400, and a later 42 leaves it there.
    rings->setMaximum(std::max(rings->maximum(), s.ringCount));
    setInt(RingCount, s.ringCount);
    setDouble(RingStep, s.ringStep);
    setInt(Nbh, s.neighbourhood);
    setInt(Subpx, s.subpx);
    setInt(SleRings, s.sleRings);
    setDouble(CircleSleStep, s.circleSleStep);
    setInt(CircleSleMax, s.circleSleMax);
    setInt(CircleSleOffset, s.circleSleOffset);
    const std::array<std::pair<Box, Box>, 3> references{{{RMax, RMin}, {GMax, GMin}, {BMax, BMin}}};
    for (int c = 0; c < 3; ++c) {
        // int() drops any fraction, so reading the box back gives the whole number.
        setInt(references[c].first, int(s.referenceMax[c]));
        setInt(references[c].second, int(s.referenceMin[c]));
    }
    setDouble(Gsd, s.gsd);
    setDouble(XMax, s.plotXMax);
    setDouble(YMax, s.plotYMax);

    const auto setChecked = [this](Button button, bool checked) {
        const QSignalBlocker blocker(m_buttons[button]);
        m_buttons[button]->setChecked(checked);
    };
    // Whatever is neither nearest nor bicubic is shown as bilinear, matching the default in
    // settings().
    const Button interpolation = s.interpolation == SiemensStarData::Nearest ? Nearest
        : s.interpolation == SiemensStarData::Bicubic                        ? Bicubic
                                                                             : Bilinear;
    for (const Button kind : {Nearest, Bilinear, Bicubic})
        setChecked(kind, kind == interpolation);
    setChecked(Homography, s.homography);
    // The buttons are touched only if they would read back as another rule. With both checked the
    // rule is One; writing them anyway would uncheck ExtNorm and lose the user's choice.
    if (settings().nFactorRule != s.nFactorRule) {
        setChecked(NFactorEqualOne, s.nFactorRule == NFactorRule::One);
        setChecked(ExtNorm, s.nFactorRule == NFactorRule::ReferenceLevels);
    }
}
