#include "app/WorkInputGate.h"

#include "app/MeasurementControls.h"
#include "framework/core/Logger.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcutEvent>
#include <QStatusBar>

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
    switch (work) {
    case WorkInputGate::Work::Measurement:
        return WorkInputGate::tr("A measurement is running");
    case WorkInputGate::Work::Opening:
        return WorkInputGate::tr("An image is being opened");
    case WorkInputGate::Work::CentreScan:
        return WorkInputGate::tr("A centre scan is running");
    case WorkInputGate::Work::Batch:
        return WorkInputGate::tr("A batch is running");
    }
    return {};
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
    if (input == Input::Controls && work == Work::Measurement)
        return Answer::Keep;
    return Answer::Refuse;
}

QString WorkInputGate::message(Work work, Answer answer, const QString &input)
{
    const QString running = runningText(work);
    switch (answer) {
    case Answer::Refuse:
        if (work == Work::CentreScan || work == Work::Batch)
            return tr("%1: %2 is refused; Cancel in its progress window ends it.").arg(running, input);
        return tr("%1: %2 is refused; try again once it has ended.").arg(running, input);
    case Answer::Keep:
        return tr("%1: the change acts once it has ended.").arg(running);
    case Answer::CloseAfter:
        return tr("%1: the window closes once it has ended.").arg(running);
    case Answer::OfferCancel:
        return tr("%1: closing the window would cancel it.").arg(running);
    }
    return {};
}

WorkInputGate::WorkInputGate(QMainWindow &window, QAbstractScrollArea &image, const MeasurementControls &controls)
    : QObject(&window)
    , m_window(window)
    , m_image(&image)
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
    if (m_works.empty() && m_closePending) {
        // Queued: the work's caller finishes first (a batch writes its log).
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_closePending = false;
                m_window.close();
            },
            Qt::QueuedConnection);
    }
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
        const bool eaten = isControl(watched)
            ? answerInput(Input::Controls, controlsName(), event)
            : answerInput(Input::Key, keyName(QKeySequence(key->keyCombination())), event);
        if (eaten)
            m_refusedKeys.insert(key->key());
        return eaten;
    }
    case QEvent::Shortcut:
        return answerInput(Input::Key, keyName(static_cast<QShortcutEvent *>(event)->key()), event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        bool eaten = false;
        if (isControl(watched))
            eaten = answerInput(Input::Controls, controlsName(), event);
        else if (m_image && watched == m_image->viewport())
            eaten =
                answerInput(Input::ImageClick, imageClickName(static_cast<QMouseEvent *>(event)->modifiers()), event);
        else if (qobject_cast<QMenuBar *>(watched))
            eaten = answerInput(Input::MenuBar, tr("the menu bar"), event);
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
    say(message(work, given, name));
    switch (given) {
    case Answer::Keep:
        m_kept = {event, static_cast<QInputEvent *>(event)->timestamp()};
        return false;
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
    const auto asked = qScopeGuard([this] { m_asking = false; });
    if (m_works.empty()) {
        // The work ended before the question came up: the request stands.
        m_window.close();
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Close"),
                    tr("%1. Cancel it and close the window?\nThe image being measured is finished first.")
                        .arg(runningText(m_works.front().work)),
                    QMessageBox::Yes | QMessageBox::No, &m_window);
    box.setDefaultButton(QMessageBox::No);
    const bool agreed = box.exec() == QMessageBox::Yes;
    if (m_works.empty()) {
        if (agreed)
            m_window.close();
        return;
    }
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
