#include "app/WorkInputGate.h"

#include "app/MeasurementControls.h"
#include "framework/core/Logger.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QWheelEvent>
#include <QWindow>

namespace {

// Keys that start nothing alone, pressed on the way to a Ctrl+click or a
// shortcut.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

QString runningText(WorkInputGate::Work work)
{
    return RunningWorkText::running(work);
}

// "Ctrl+click", "Ctrl+Shift+click", "a click on the image".
QString imageClickName(Qt::KeyboardModifiers modifiers)
{
    QStringList keys;
    if (modifiers & Qt::ControlModifier)
        keys << QStringLiteral("Ctrl");
    if (modifiers & Qt::ShiftModifier)
        keys << QStringLiteral("Shift");
    if (modifiers & Qt::AltModifier)
        keys << QStringLiteral("Alt");
    if (modifiers & Qt::MetaModifier)
        keys << QStringLiteral("Meta");
    if (keys.isEmpty())
        return WorkInputGate::tr("a click on the image");
    return WorkInputGate::tr("%1+click").arg(keys.join(QLatin1Char('+')));
}

QString controlsName()
{
    return WorkInputGate::tr("a change to the tool bars");
}

} // namespace

WorkInputGate::Answer WorkInputGate::answer(Work work, Input input)
{
    if (input == Input::Close)
        return work == Work::Batch ? Answer::OfferCancel : Answer::CloseAfter;
    if (input == Input::Reading)
        return Answer::Pass;
    if (input == Input::Controls && work == Work::Measurement)
        return Answer::Keep;
    return Answer::Refuse;
}

QString WorkInputGate::message(Work work, Answer answer, const QString &input)
{
    const QString running = runningText(work);
    switch (answer) {
    case Answer::Refuse:
        return RunningWorkText::refusal(work, input);
    case Answer::Keep:
        return tr("%1: the change acts once it has ended.").arg(running);
    case Answer::Pass:
        return {};
    case Answer::CloseAfter:
        return tr("%1: the window closes once it has ended.").arg(running);
    case Answer::OfferCancel:
        return tr("%1: closing the window would cancel it.").arg(running);
    }
    return {};
}

WorkInputGate::WorkInputGate(QMainWindow &window, QAbstractScrollArea &image, const MeasurementControls &controls,
                             QAbstractScrollArea *log)
    : QObject(&window)
    , m_window(window)
    , m_image(&image)
    , m_log(log)
    , m_controls(controls)
{
    // Always: the release of a press refused during work may come after it.
    qApp->installEventFilter(this);
}

WorkInputGate::~WorkInputGate()
{
    qApp->removeEventFilter(this);
}

WorkInputGate::Scope::~Scope()
{
    m_gate.leave();
}

WorkInputGate::Scope WorkInputGate::enter(Work work, std::function<void()> cancel)
{
    m_works.push_back({work, std::move(cancel)});
    return Scope(*this);
}

void WorkInputGate::leave()
{
    m_works.pop_back();
    if (m_works.empty() && isClosePending()) {
        // Queued: the work's caller finishes first (a batch writes its log).
        // The offer to cancel, still open, has nothing left to cancel: the
        // request it answers stands.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_question) {
                    m_question->disconnect(this);
                    m_question->close();
                }
                m_asking = false;
                m_closePending = false;
                m_window.close();
            },
            Qt::QueuedConnection);
    }
}

bool WorkInputGate::refusesImageClick(Qt::KeyboardModifiers modifiers)
{
    if (m_works.empty())
        return false;
    const Work work = m_works.front().work;
    answerAgain(message(work, answer(work, Input::ImageClick), imageClickName(modifiers)));
    return true;
}

bool WorkInputGate::eventFilter(QObject *watched, QEvent *event)
{
    // The application quitting closes every window first, which a refused
    // close would call off: its closes pass (the work is still waited for).
    if (event->type() == QEvent::Quit && watched == qApp) {
        m_quitting = true;
        QMetaObject::invokeMethod(
            this, [this] { m_quitting = false; }, Qt::QueuedConnection);
        return false;
    }
    // The release of a refused press is dropped with it, also after the work.
    if (event->type() == QEvent::MouseButtonRelease)
        return m_refusedPresses.remove(watched);
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        return key->isAutoRepeat() ? m_refusedKeys.contains(key->key()) : m_refusedKeys.remove(key->key());
    }
    if (m_probing || m_works.empty())
        return false;
    // Input reaches the window's QWindow first, then the widget it is for.
    // A press or wheel for a widget takes the keyboard focus on its way there,
    // before the widget's filters: one that is refused is answered here, so
    // that it moves nothing. The rest is answered at the widget.
    if (watched->isWindowType())
        return refusesBeforeTheWidget(static_cast<QWindow *>(watched), event);
    const bool forWidget = watched->isWidgetType() || event->type() == QEvent::Shortcut;
    if (!forWidget || !belongsToWindow(watched))
        return false;
    // Kept input that the control leaves travels on to its parents: it was
    // answered at the control.
    if (event == m_kept.event && static_cast<QInputEvent *>(event)->timestamp() == m_kept.timestamp)
        return false;

    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The key then comes as a key press, answered below: no shortcut
        // starts work meanwhile.
        if (isModifierKey(static_cast<QKeyEvent *>(event)->key()))
            return false;
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isModifierKey(key->key()))
            return false;
        // A key held down is one input, answered once.
        if (key->isAutoRepeat() && m_refusedKeys.contains(key->key())) {
            event->accept();
            return true;
        }
        bool eaten = false;
        // Quit before anything the focus holds: it reaches its offer from
        // any focus.
        if (key->matches(QKeySequence::Quit))
            eaten = answerInput(Input::Close, QString(), event);
        else if (isControl(watched) && controlTakes(watched, *key))
            eaten = answerInput(Input::Controls, controlsName(), event);
        else
            eaten = answerInput(Input::Key, keyName(QKeySequence(key->keyCombination())), event);
        if (eaten)
            m_refusedKeys.insert(key->key());
        return eaten;
    }
    case QEvent::Shortcut: {
        const QKeySequence key = static_cast<QShortcutEvent *>(event)->key();
        if (QKeySequence::keyBindings(QKeySequence::Quit).contains(key))
            return answerInput(Input::Close, QString(), event);
        return answerInput(Input::Key, keyName(key), event);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (isSecondOfRefusedPress(watched, event))
            return true;
        const Named press = pressOn(watched, *static_cast<QMouseEvent *>(event));
        const bool eaten = answerInput(press.input, press.name, event);
        if (eaten)
            m_refusedPresses.insert(watched);
        return eaten;
    }
    case QEvent::Wheel:
        return isControl(watched) && answerInput(Input::Controls, controlsName(), event);
    case QEvent::ContextMenu:
        // The click or key that asks for it was answered.
        return true;
    case QEvent::Drop:
        return answerInput(Input::Drop, tr("a dropped file"), event);
    case QEvent::Close:
        return watched == &m_window && !m_quitting && answerInput(Input::Close, QString(), event);
    default:
        return false;
    }
}

WorkInputGate::Named WorkInputGate::pressOn(const QObject *target, const QMouseEvent &press) const
{
    if (isControl(target))
        return {Input::Controls, controlsName()};
    if (m_image && target == m_image->viewport())
        return {Input::ImageClick, imageClickName(press.modifiers())};
    if (qobject_cast<const QMenuBar *>(target))
        return {Input::MenuBar, tr("the menu bar")};
    if (isReading(target, press))
        return {Input::Reading, QString()};
    return {Input::OtherClick, tr("a click")};
}

bool WorkInputGate::refusesBeforeTheWidget(QWindow *window, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!press && type != QEvent::Wheel)
        return false;
    if (isSecondOfRefusedPress(window, event))
        return true;
    // A popup or a grab takes the input wherever it is: the widget answers.
    if (QApplication::activePopupWidget() || QWidget::mouseGrabber())
        return false;
    QWidget *top = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            top = widget;
    }
    if (!top)
        return false;
    // The widget the window hands the input to: the one under the pointer.
    const QPointF position =
        press ? static_cast<QMouseEvent *>(event)->position() : static_cast<QWheelEvent *>(event)->position();
    QWidget *target = top->childAt(position.toPoint());
    if (!target)
        target = top;
    if (!belongsToWindow(target))
        return false;
    const Work work = m_works.front().work;
    if (press) {
        const Named input = pressOn(target, *static_cast<QMouseEvent *>(event));
        if (answer(work, input.input) != Answer::Refuse)
            return false;
        answerInput(input.input, input.name, event);
        // Its release comes to the window too.
        m_refusedPresses.insert(window);
        return true;
    }
    if (!isControl(target) || answer(work, Input::Controls) != Answer::Refuse)
        return false;
    return answerInput(Input::Controls, controlsName(), event);
}

bool WorkInputGate::isSecondOfRefusedPress(QObject *receiver, QEvent *event)
{
    // The double click that follows a second press comes after it, as an
    // event of its own: the press was answered.
    if (event->type() != QEvent::MouseButtonDblClick || !m_refusedPresses.contains(receiver))
        return false;
    event->accept();
    return true;
}

bool WorkInputGate::controlTakes(QObject *control, const QKeyEvent &key)
{
    // The control's own answer to whether a shortcut may have the key: a box
    // claims the keys it types.
    QKeyEvent claim(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                    ushort(key.count()));
    claim.ignore();
    m_probing = true;
    QCoreApplication::sendEvent(control, &claim);
    m_probing = false;
    if (claim.isAccepted())
        return true;
    if (actionFor(QKeySequence(key.keyCombination())))
        return false;
    // Keys that work a control without claiming them: a button's Space, a
    // box's steps and its Return.
    switch (key.key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

bool WorkInputGate::answerInput(Input input, const QString &name, QEvent *event)
{
    const Work work = m_works.front().work;
    const Answer given = answer(work, input);
    if (given == Answer::Pass)
        return false;
    // A kept change shows in its control; an input that changes nothing
    // shows only here, each time.
    if (given == Answer::Keep)
        say(message(work, given, name));
    else
        answerAgain(message(work, given, name));
    switch (given) {
    case Answer::Keep:
        m_kept = {event, static_cast<QInputEvent *>(event)->timestamp()};
        return false;
    case Answer::Pass:
    case Answer::Refuse:
        break;
    case Answer::CloseAfter:
        m_closePending = true;
        break;
    case Answer::OfferCancel:
        // Asked from the event loop, not from inside the delivery of this event.
        if (!std::exchange(m_asking, true))
            QMetaObject::invokeMethod(this, &WorkInputGate::offerCancel, Qt::QueuedConnection);
        break;
    }
    // What the event's sender reads: the window stays open, the drop did
    // not take. Other input is taken, so that it reaches no parent.
    if (event->type() == QEvent::Close) {
        event->ignore();
    } else {
        if (event->type() == QEvent::Drop)
            static_cast<QDropEvent *>(event)->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
    return true;
}

void WorkInputGate::offerCancel()
{
    if (m_works.empty()) {
        // The work ended before the question came up: the request stands.
        m_asking = false;
        m_window.close();
        return;
    }
    // Shown beside the work, not in an event loop of its own, which would
    // hold the batch's steps until the answer.
    auto *box = new QMessageBox(QMessageBox::Question, tr("Close"),
                                tr("%1. Cancel it and close the window?\nThe image being measured is finished first.")
                                    .arg(runningText(m_works.front().work)),
                                QMessageBox::Yes | QMessageBox::No, &m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QDialog::finished, this, [this](int result) { takeOfferAnswer(result == QMessageBox::Yes); });
    m_question = box;
    box->open();
}

void WorkInputGate::takeOfferAnswer(bool agreed)
{
    m_asking = false;
    m_question = nullptr;
    // A batch that ended meanwhile closed the box itself (leave).
    if (m_works.empty())
        return;
    if (!agreed) {
        say(tr("%1 and goes on.").arg(runningText(m_works.front().work)));
        return;
    }
    m_closePending = true;
    if (m_works.front().cancel)
        m_works.front().cancel();
    say(tr("%1: it ends after the image being measured; then the window closes.")
            .arg(runningText(m_works.front().work)));
}

bool WorkInputGate::belongsToWindow(const QObject *object) const
{
    for (const QObject *item = object; item; item = item->parent()) {
        if (item == &m_window)
            return true;
        // A dialog over the window (a progress window, a message box)
        // answers its own input.
        if (const auto *dialog = qobject_cast<const QDialog *>(item); dialog && dialog->isWindow())
            return false;
    }
    return false;
}

bool WorkInputGate::isControl(const QObject *object) const
{
    for (const QObject *item = object; item && item != &m_window; item = item->parent()) {
        for (int box = 0; box < MeasurementControls::BoxCount; ++box) {
            if (item == m_controls.box(MeasurementControls::Box(box)))
                return true;
        }
        for (int button = 0; button < MeasurementControls::ButtonCount; ++button) {
            if (item == m_controls.button(MeasurementControls::Button(button)))
                return true;
        }
    }
    return false;
}

bool WorkInputGate::isReading(const QObject *object, const QMouseEvent &press) const
{
    if (press.button() != Qt::LeftButton)
        return false;
    if (qobject_cast<const QScrollBar *>(object))
        return !m_image || !m_image->isAncestorOf(static_cast<const QWidget *>(object));
    if (m_log && (object == m_log || object == m_log->viewport()))
        return true;
    // The window itself gets presses on the separators between its docks;
    // tool bars and docks get them on their handles and title bars.
    if (object == &m_window || qobject_cast<const QToolBar *>(object) || qobject_cast<const QDockWidget *>(object))
        return true;
    const QObject *parent = object->parent();
    // The tabs of docks placed over each other.
    if (parent == &m_window && qobject_cast<const QTabBar *>(object))
        return true;
    // A dock's float and close buttons, beside its content.
    const auto *dock = qobject_cast<const QDockWidget *>(parent);
    return dock && object != dock->widget() && qobject_cast<const QAbstractButton *>(object);
}

const QAction *WorkInputGate::actionFor(const QKeySequence &key) const
{
    const QAction *found = nullptr;
    for (const QAction *action : m_window.findChildren<QAction *>()) {
        if (!action->shortcuts().contains(key))
            continue;
        // One with a name the user knows wins.
        if (!found || (found->text().isEmpty() && !action->text().isEmpty()))
            found = action;
    }
    return found;
}

QString WorkInputGate::keyName(const QKeySequence &key) const
{
    const QString text = key.toString(QKeySequence::NativeText);
    const QAction *action = actionFor(key);
    if (action && !action->text().isEmpty())
        return QStringLiteral("%1 (%2)").arg(QString(action->text()).remove(QLatin1Char('&')), text);
    return tr("key %1").arg(text);
}

void WorkInputGate::say(const QString &text)
{
    QStatusBar *bar = m_window.statusBar();
    // Once in the log, however often the key repeats.
    if (bar->currentMessage() != text)
        LogStream(Log::Info) << text;
    bar->showMessage(text);
}

void WorkInputGate::answerAgain(const QString &text)
{
    QStatusBar *bar = m_window.statusBar();
    // The same answer again changes what the bar shows, by its count, so
    // that the user sees that this input was answered too; the log folds
    // the repeats into one row that counts them.
    if (text == m_said.text && bar->currentMessage() == m_said.shown) {
        ++m_said.count;
    } else {
        m_said.text = text;
        m_said.count = 1;
    }
    m_said.shown = m_said.count == 1 ? text : tr("%1 (%2 times)").arg(text).arg(m_said.count);
    LogStream(Log::Info) << text;
    bar->showMessage(m_said.shown);
}
