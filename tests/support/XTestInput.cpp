/*
 * Sends synthetic mouse and keyboard input over an X connection of its own, separate from Qt's.
 * The constructor stores the display only once the XTEST extension is confirmed, and the sending
 * methods do nothing while it is null, so a test should ask isAvailable() first. Requests may wait
 * in Xlib's buffer until sync() pushes them out.
 */
#include "support/XTestInput.h"

// Xlib's macros (None, KeyPress, Bool) would clash with Qt's names: kept to
// this file.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

struct XTestInput::Connection
{
    Display *display = nullptr;
};

XTestInput::XTestInput()
    : m_connection(std::make_unique<Connection>())
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        // Closed here because the destructor sees only a display that was stored.
        XCloseDisplay(display);
        return;
    }
    m_connection->display = display;
}

XTestInput::~XTestInput()
{
    if (m_connection->display)
        XCloseDisplay(m_connection->display);
}

bool XTestInput::isAvailable() const
{
    return m_connection->display != nullptr;
}

void XTestInput::moveTo(const QPoint &global)
{
    if (Display *display = m_connection->display)
        XTestFakeMotionEvent(display, DefaultScreen(display), global.x(), global.y(), CurrentTime);
}

void XTestInput::setLeftButton(bool down, unsigned long delayMs)
{
    if (Display *display = m_connection->display)
        XTestFakeButtonEvent(display, Button1, down ? True : False, delayMs);
}

void XTestInput::setControl(bool down)
{
    if (Display *display = m_connection->display)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), down ? True : False, CurrentTime);
}

void XTestInput::setKey(Qt::Key key, bool down)
{
    Display *display = m_connection->display;
    if (!display)
        return;
    KeySym symbol = NoSymbol;
    // Letters and digits run consecutively in both Qt's and X's numbering, so Key_C becomes XK_a +
    // 2 = XK_c. Shift is not pressed for letters.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        symbol = XK_a + (key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        symbol = XK_0 + (key - Qt::Key_0);
    else if (key == Qt::Key_Return)
        symbol = XK_Return;
    else if (key == Qt::Key_Escape)
        symbol = XK_Escape;
    else if (key == Qt::Key_Space)
        symbol = XK_space;
    else if (key == Qt::Key_Tab)
        symbol = XK_Tab;
    if (symbol == NoSymbol)
        return;
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
}

void XTestInput::sync()
{
    // False keeps events already queued on this connection instead of discarding them.
    if (Display *display = m_connection->display)
        XSync(display, False);
}
