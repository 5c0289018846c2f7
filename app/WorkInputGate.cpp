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
    say(message(work, answer(work, Input::ImageClick), imageClickName(modifiers)));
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
    // Input reaches the window's QWindow first, then the widget it is for:
    // the widget's is answered.
    const bool forWidget = watched->isWidgetType() || event->type() == QEvent::Shortcut;
    if (m_works.empty() || !forWidget || !belongsToWindow(watched))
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
        bool eaten = false;
        if (isControl(watched))
            eaten = answerInput(Input::Controls, controlsName(), event);
        else if (key->matches(QKeySequence::Quit))
            eaten = answerInput(Input::Close, QString(), event);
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
        const auto *press = static_cast<QMouseEvent *>(event);
        bool eaten = false;
        if (isControl(watched))
            eaten = answerInput(Input::Controls, controlsName(), event);
        else if (m_image && watched == m_image->viewport())
            eaten = answerInput(Input::ImageClick, imageClickName(press->modifiers()), event);
        else if (qobject_cast<QMenuBar *>(watched))
            eaten = answerInput(Input::MenuBar, tr("the menu bar"), event);
        else if (isReading(watched, *press))
            eaten = answerInput(Input::Reading, QString(), event);
        else
            eaten = answerInput(Input::OtherClick, tr("a click"), event);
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

bool WorkInputGate::answerInput(Input input, const QString &name, QEvent *event)
{
    const Work work = m_works.front().work;
    const Answer given = answer(work, input);
    if (given == Answer::Pass)
        return false;
    say(message(work, given, name));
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

QString WorkInputGate::keyName(const QKeySequence &key) const
{
    const QString text = key.toString(QKeySequence::NativeText);
    for (const QAction *action : m_window.findChildren<QAction *>()) {
        if (!action->text().isEmpty() && action->shortcuts().contains(key))
            return QStringLiteral("%1 (%2)").arg(QString(action->text()).remove(QLatin1Char('&')), text);
    }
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
