#pragma once

#include <QPoint>

#include <memory>

// Input made by the X server itself through its XTEST extension, as a
// user's mouse and keyboard make it: the window gets it as any hand's input,
// through the X connection, in the server's order and with its timing, not
// as events handed straight to a widget. For the tests on the xcb platform
// (tst_gl_*), on the display their windows are on. GUI thread only.
class XTestInput
{
public:
    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    // False when the display cannot be opened or lacks the extension.
    bool isAvailable() const;

    // Global coordinates of the screen, as QWidget::mapToGlobal gives them.
    void moveTo(const QPoint &global);
    // The left button, pressed or released delayMs after what came before.
    void setLeftButton(bool down, unsigned long delayMs = 0);
    void setControl(bool down);
    // A key pressed or released: a letter, a digit, Return, Escape, Space
    // or Tab (others are not sent).
    void setKey(Qt::Key key, bool down);
    // Returns once the server has taken everything sent so far.
    void sync();

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};
