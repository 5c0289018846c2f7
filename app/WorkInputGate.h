#pragma once

#include "app/RunningWork.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class MeasurementControls;
class QAbstractScrollArea;
class QAction;
class QEvent;
class QKeyEvent;
class QKeySequence;
class QMainWindow;
class QMessageBox;
class QMouseEvent;
class QWindow;

// What the main window does with the user's input while work runs: one
// policy for every kind of input and work, said in the status bar (and the
// log) at the moment the input arrives, one sentence per refused input,
// naming it as the user knows it. The same sentence again shows how often it
// came in a row ("... (2 times)"), so that every input is seen answered.
//
//   input                      measurement   opening       centre scan   batch
//   click on the image         refused       refused       refused       refused
//   key or shortcut            refused       refused       refused       refused
//   tool bar box or button     kept          refused       refused       refused
//   menu bar, dropped file     refused       refused       refused       refused
//   other click in the window  refused       refused       refused       refused
//   reading, laying out        passes        passes        passes        passes
//   close request, Ctrl+Q      closes after  closes after  closes after  offers to cancel
//
// Refused input is dropped: nothing it would start waits for the work's end,
// where it would act on whatever the work left. Nor does it move the
// keyboard focus: a refused press or wheel is answered as it reaches the
// window, before the widget under it would take the focus. Ctrl+Q reaches
// its answer from any focus, a control's too. A tool bar change during a
// measurement at a point is kept: the controls hold it and it acts once the
// measurement has ended (they are reset by an opening, and a scan or batch
// measures with the values it started with). A close request waits for the
// work, except during a batch, which runs for many minutes: the user is asked
// whether to cancel it, in a box that leaves the batch running meanwhile;
// agreed, it ends after the image it measures and the window closes; a batch
// that ends before the answer leaves the request standing. The centre scan's
// own window ends it (Escape or Cancel outside a batch; during a batch only a
// click on Cancel).
//
// Input that starts and changes no work passes: mouse moves, the wheel over
// the image or the log, reading the log (its scroll bar, a double click that
// shows a message whole), the scroll bars of the docks, laying out the docks
// and tool bars (title bars and their buttons, tabs, separators, handles),
// and input to other windows (progress windows, message boxes, a message's
// details). So does the close of the application quitting, which waits for
// the work. Only the left button reads: the right one opens menus. The
// image's own scroll bars are refused as other clicks: a batch snapshots
// what the view shows.
//
// Work opens a Scope for as long as it runs, and the event loops that run
// meanwhile take user input (BackgroundWork::runWhileAnsweringInput, the
// progress windows' modeless loops); while a scope is open the gate filters
// the application's events. Nested work (a batch's scans) is answered as the
// outermost. GUI thread only.
class WorkInputGate : public QObject
{
    Q_OBJECT

public:
    using Work = RunningWork;
    enum class Input {
        ImageClick, // a click on the image, with or without modifiers
        Key,        // a key or a shortcut
        Controls,   // a tool bar box or button
        MenuBar,
        Drop,       // a file dropped on the window
        OtherClick, // a click anywhere else in the window
        Reading,    // reading the log, scrolling, laying out docks and tool bars
        Close       // a close request: the window's, or Ctrl+Q
    };
    enum class Answer {
        Refuse,     // dropped
        Keep,       // delivered; its change acts once the work has ended
        Pass,       // delivered, and nothing said
        CloseAfter, // the window closes once the work has ended
        OfferCancel // asks whether to cancel the work and close the window
    };

    // The policy.
    static Answer answer(Work work, Input input);

    // Open while its work runs; the last one closed ends the filtering.
    class Scope
    {
    public:
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        friend class WorkInputGate;
        explicit Scope(WorkInputGate &gate)
            : m_gate(gate)
        {}
        WorkInputGate &m_gate;
    };

    // image: the view the image is clicked on; controls: the tool bars'
    // boxes and buttons; log: the log view, read during work (or null). A
    // child of the window.
    WorkInputGate(QMainWindow &window, QAbstractScrollArea &image, const MeasurementControls &controls,
                  QAbstractScrollArea *log);
    ~WorkInputGate() override;

    // cancel ends the work early (a batch after its current image); needed
    // where answer() offers it.
    [[nodiscard]] Scope enter(Work work, std::function<void()> cancel = {});
    bool isWorking() const { return !m_works.empty(); }
    // A close request waits for the work: the window closes once it has
    // ended. Also while the offer to cancel is open.
    bool isClosePending() const { return m_closePending || !m_question.isNull(); }
    // For a click on the image that the window takes up from the event loop,
    // after its press had passed: true (and said as any refusal) when work
    // that began meanwhile refuses it.
    bool refusesImageClick(Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Running
    {
        Work work;
        std::function<void()> cancel;
    };

    // An input and its name, as the user reads it in a refusal.
    struct Named
    {
        Input input;
        QString name;
    };

    void leave();
    // True when the event is eaten.
    bool answerInput(Input input, const QString &name, QEvent *event);
    // A press on target.
    Named pressOn(const QObject *target, const QMouseEvent &press) const;
    // Answers a press or a wheel that reaches one of the application's
    // windows when it is refused for the widget under it; true when it was.
    bool refusesBeforeTheWidget(QWindow *window, QEvent *event);
    // A double click after its press was refused there: dropped with it.
    bool isSecondOfRefusedPress(QObject *receiver, QEvent *event);
    // The control with the keyboard focus would take the key (type it, step,
    // press), rather than a shortcut or the window.
    bool controlTakes(QObject *control, const QKeyEvent &key);
    // The window's action with that shortcut, one with a name first; null
    // when there is none.
    const QAction *actionFor(const QKeySequence &key) const;
    bool belongsToWindow(const QObject *object) const;
    bool isControl(const QObject *object) const;
    // A press that reads or lays out (Input::Reading).
    bool isReading(const QObject *object, const QMouseEvent &press) const;
    // What the user reads of an input's answer.
    static QString message(Work work, Answer answer, const QString &input);
    // The key as the user knows it: "key A", "Open File (Ctrl+O)".
    QString keyName(const QKeySequence &key) const;
    // Shows text in the status bar, and logs it unless it shows already.
    void say(const QString &text);
    // Shows the answer to an input that changes nothing, counted when the
    // bar shows it already, and logs it.
    void answerAgain(const QString &text);
    void offerCancel();
    void takeOfferAnswer(bool agreed);

    QMainWindow &m_window;
    QPointer<QAbstractScrollArea> m_image;
    QPointer<QAbstractScrollArea> m_log;
    const MeasurementControls &m_controls;
    std::vector<Running> m_works;
    bool m_closePending = false;
    bool m_asking = false;            // the offer to cancel is asked for or shown
    QPointer<QMessageBox> m_question; // the offer to cancel, while shown
    bool m_quitting = false;          // the application is closing its windows to quit
    // The last input kept for a control, while it travels to the control's
    // parents (compared, never read).
    struct Kept
    {
        const QEvent *event = nullptr;
        quint64 timestamp = 0;
    };
    Kept m_kept;
    // Presses that were refused: their releases are dropped too.
    QSet<QObject *> m_refusedPresses;
    QSet<int> m_refusedKeys;
    // A control asked whether it takes a key: its event passes.
    bool m_probing = false;
    // The last answer said, and how often in a row the bar has shown it.
    struct Said
    {
        QString text;
        QString shown;
        int count = 0;
    };
    Said m_said;
};
