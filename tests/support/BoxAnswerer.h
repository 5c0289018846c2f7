#pragma once

// The tests' one way to meet a modal window: BoxAnswerer answers message
// boxes as a user reading and closing them, whenModal() acts on any other
// modal dialog. Both wait for the window's Show event (an application event
// filter), not for a timer, and act from inside the window's own event loop,
// so that the code that opened it sees an ordinary answer.
//
// GUI thread only.

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace KalvorTest {

// Calls act once for every window that is shown modal and passes match,
// while the watch lives (or for the first one only, when once). A window that
// is already shown modal when the watch starts counts as shown then. With
// Modality::Any, windows that block nothing (a progress window beside the
// main window) count too.
class ModalWatch : public QObject
{
public:
    using Match = std::function<bool(QWidget *)>;
    using Act = std::function<void(QWidget *)>;
    enum class Modality {
        ModalOnly,
        Any
    };

    ModalWatch(Match match, Act act, bool once, Modality modality = Modality::ModalOnly)
        : m_match(std::move(match))
        , m_act(std::move(act))
        , m_once(once)
        , m_modality(modality)
    {
        qApp->installEventFilter(this);
        if (QWidget *shown = QApplication::activeModalWidget())
            take(shown);
    }
    ~ModalWatch() override { qApp->removeEventFilter(this); }

    ModalWatch(const ModalWatch &) = delete;
    ModalWatch &operator=(const ModalWatch &) = delete;

    // Windows acted on so far.
    int count() const { return m_count; }

    bool waitFor(int count, int timeoutMs) const
    {
        return QTest::qWaitFor([this, count] { return m_count >= count; }, timeoutMs);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            take(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void take(QWidget *widget)
    {
        if (m_done || !widget->isWindow() || (m_modality == Modality::ModalOnly && !widget->isModal())
            || !m_match(widget))
            return;
        m_done = m_once;
        // Queued: the window's own loop is not running yet while it is shown.
        QMetaObject::invokeMethod(
            this,
            [this, window = QPointer<QWidget>(widget)] {
                if (!window || !window->isVisible())
                    return;
                ++m_count;
                m_act(window);
            },
            Qt::QueuedConnection);
    }

    Match m_match;
    Act m_act;
    bool m_once = false;
    Modality m_modality = Modality::ModalOnly;
    bool m_done = false;
    int m_count = 0;
};

// Acts on the next modal window of type T (once), while the returned watch lives.
template<typename T>
[[nodiscard]] std::unique_ptr<ModalWatch> whenModal(std::function<void(T *)> act)
{
    return std::make_unique<ModalWatch>([](QWidget *widget) { return qobject_cast<T *>(widget) != nullptr; },
                                        [act](QWidget *widget) { act(qobject_cast<T *>(widget)); }, true);
}

// Answers every message box that comes up while it lives and keeps what each
// showed. A box gets the next planned answer, else the standing one; the
// standing answer NoButton presses OK where the box has it and Escape where
// not, as a user closing the box would.
class BoxAnswerer
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        bool opensLinks = false;
        int buttons = 0;
    };

    explicit BoxAnswerer(QMessageBox::StandardButton standing = QMessageBox::NoButton)
        : m_standing(standing)
        , m_watch([](QWidget *widget) { return qobject_cast<QMessageBox *>(widget) != nullptr; },
                  [this](QWidget *widget) { answer(static_cast<QMessageBox *>(widget)); }, false)
    {}

    // The next box not yet answered gets this button, or the button of this text.
    void answerNext(QMessageBox::StandardButton button) { m_planned.push_back({button, QString(), {}}); }
    void answerNext(const QString &buttonText) { m_planned.push_back({QMessageBox::NoButton, buttonText, {}}); }
    // The same once ready() holds, asked anew from the event loop every few
    // milliseconds: whatever runs beside the box goes on meanwhile, as it
    // does while a user reads it.
    void answerNextWhen(QMessageBox::StandardButton button, std::function<bool()> ready)
    {
        m_planned.push_back({button, QString(), std::move(ready)});
    }

    // Saves each box as prefix-title.png in the test's build folder.
    void saveScreenshots(const QString &prefix) { m_screenshotPrefix = prefix; }

    const QList<Box> &boxes() const { return m_boxes; }
    qsizetype count() const { return m_boxes.size(); }
    bool answered() const { return !m_boxes.isEmpty(); }
    Box last() const { return m_boxes.value(m_boxes.size() - 1); }
    QString title() const { return last().title; }
    QString text() const { return last().text; }
    // "title: text" of each box.
    QStringList summaries() const
    {
        QStringList result;
        for (const Box &box : m_boxes)
            result << box.title + ": " + box.text;
        return result;
    }
    // Forgets the boxes seen so far (the planned answers stay).
    void clear() { m_boxes.clear(); }

    // Waits until count boxes have been answered in all; a loaded machine can
    // take long to show a box.
    bool waitForBoxes(qsizetype count = 1, int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([this, count] { return m_boxes.size() >= count; }, timeoutMs);
    }

private:
    // A standard button, or the button of a text.
    struct Answer
    {
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QString text;
        std::function<bool()> ready; // none: at once
    };

    void answer(QMessageBox *box)
    {
        Box seen{box->windowTitle(), box->text(), box->icon(), box->textFormat()};
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            seen.opensLinks = label->openExternalLinks();
        seen.buttons = int(box->buttons().size());
        m_boxes << seen;
        if (!m_screenshotPrefix.isEmpty()) {
            box->grab().save(QStringLiteral("%1/%2-%3.png")
                                 .arg(QCoreApplication::applicationDirPath(), m_screenshotPrefix,
                                      seen.title.toLower().replace(' ', '-')));
        }
        Answer planned{m_standing, QString(), {}};
        if (!m_planned.empty()) {
            planned = m_planned.front();
            m_planned.pop_front();
        }
        press(box, planned);
    }

    void press(QMessageBox *box, const Answer &planned)
    {
        if (planned.ready && !planned.ready()) {
            QTimer::singleShot(10, &m_watch, [this, shown = QPointer<QMessageBox>(box), planned] {
                if (shown && shown->isVisible())
                    press(shown, planned);
            });
            return;
        }
        QAbstractButton *button = nullptr;
        if (!planned.text.isEmpty()) {
            for (QAbstractButton *candidate : box->buttons())
                button = candidate->text() == planned.text ? candidate : button;
        } else {
            button = box->button(planned.button == QMessageBox::NoButton ? QMessageBox::Ok : planned.button);
        }
        const bool closeAsUser = planned.text.isEmpty() && planned.button == QMessageBox::NoButton;
        const QPointer<QMessageBox> shown(box);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else if (!closeAsUser)
            qWarning("BoxAnswerer: the box \"%s\" has no such button; closed with Escape",
                     qPrintable(box->windowTitle()));
        if (shown && shown->isVisible())
            QTest::keyClick(shown, Qt::Key_Escape);
    }

    QMessageBox::StandardButton m_standing;
    std::deque<Answer> m_planned;
    QList<Box> m_boxes;
    QString m_screenshotPrefix;
    ModalWatch m_watch;
};

} // namespace KalvorTest
