#pragma once

// The window's answers as another client of the X server sees them. A thread
// of the benchmark with a connection of its own to the X server pings the
// main window every IntervalMs, as a window manager does to tell a window
// that hangs (the _NET_WM_PING message of the WM_PROTOCOLS that Qt's windows
// announce), and times each answer. Qt answers a ping on the GUI thread: its
// reader thread only queues what the X server sends, and the GUI thread's
// event loop takes the ping and sends it back to the root window, where this
// client listens. So an answer comes no sooner than the GUI thread has run
// its event loop, and the X server's own delays (it runs beside the work
// too) are in it, as they are in what a user's desktop sees. The timer of
// the stall watch, in contrast, ticks inside the GUI thread and sees neither
// the X server nor events waiting to be read. A ping is no user input: the
// event loops that hold input back while work runs answer it.
//
// Needs the xcb platform (an X display); elsewhere start() refuses.

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

class XAnswerProbe
{
public:
    static constexpr int IntervalMs = 50;

    struct Ping
    {
        double sent = 0;      // ms on the benchmark's clock
        double answered = -1; // -1: not answered (yet)
    };

    // window: the X window of a top-level widget (QWidget::winId()).
    // clock: the benchmark's time in milliseconds.
    XAnswerProbe(std::uint32_t window, std::function<double()> clock)
        : m_window(window)
        , m_clock(std::move(clock))
    {}
    ~XAnswerProbe() { stop(); }
    XAnswerProbe(const XAnswerProbe &) = delete;
    XAnswerProbe &operator=(const XAnswerProbe &) = delete;

    // False where the program does not run on an X server.
    bool start()
    {
        stop();
        m_pings.clear();
        m_sentCount = 0;
        m_answeredCount = 0;
        m_unanswered = 0;
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return false;
        }
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // Qt sends its answer to the root window for the window manager,
        // which listens there for changes to the windows below.
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::uint32_t listen = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &listen);
        xcb_flush(m_connection);
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Pings not answered by now are counted as answered now, and marked.
    void stop()
    {
        if (!m_connection)
            return;
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        const double now = m_clock();
        for (Ping &ping : m_pings) {
            if (ping.answered < 0) {
                ping.answered = now;
                ++m_unanswered;
            }
        }
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    // Pings sent and answered so far; any thread may ask while the probe runs.
    int sentCount() const { return m_sentCount; }
    int answeredCount() const { return m_answeredCount; }

    // After stop(): every ping, in the order sent.
    const std::vector<Ping> &pings() const { return m_pings; }
    int unanswered() const { return m_unanswered; }

    // The answer time of a ping, ms, less the time of the spans within it.
    static double answerTime(const Ping &ping, const std::vector<std::pair<double, double>> &spans = {})
    {
        double within = 0;
        for (const auto &[begin, end] : spans)
            within += std::max(0.0, std::min(ping.answered, end) - std::max(ping.sent, begin));
        return ping.answered - ping.sent - within;
    }

    // Of the pings sent within the windows [from, to): how many, the longest
    // answer time and how many took longer than overMs, all less the spans.
    struct Summary
    {
        int sent = 0;
        double longest = 0;
        int over = 0;
    };
    Summary summaryIn(const std::vector<std::pair<double, double>> &windows, double overMs,
                      const std::vector<std::pair<double, double>> &spans = {}) const
    {
        Summary summary;
        for (const Ping &ping : m_pings) {
            const bool inWindow = std::any_of(windows.begin(), windows.end(), [&ping](const auto &window) {
                return ping.sent >= window.first && ping.sent < window.second;
            });
            if (!inWindow)
                continue;
            const double time = answerTime(ping, spans);
            ++summary.sent;
            summary.longest = std::max(summary.longest, time);
            summary.over += time > overMs ? 1 : 0;
        }
        return summary;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    void sendPing(std::uint32_t serial)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        // Where a window manager puts its time stamp: Qt sends it back as it came.
        event.data.data32[1] = serial;
        event.data.data32[2] = m_window;
        // No event mask: to the client that made the window, the program.
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    void takeAnswers()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                const std::uint32_t serial = message->data.data32[1];
                if (message->type == m_protocols && message->data.data32[0] == m_ping
                    && message->data.data32[2] == m_window && serial < m_pings.size() && m_pings[serial].answered < 0) {
                    m_pings[serial].answered = m_clock();
                    ++m_answeredCount;
                }
            }
            std::free(event);
        }
    }

    void run()
    {
        const int socket = xcb_get_file_descriptor(m_connection);
        double next = m_clock();
        while (m_running && !xcb_connection_has_error(m_connection)) {
            const double now = m_clock();
            if (now >= next) {
                sendPing(std::uint32_t(m_pings.size()));
                m_pings.push_back({now, -1});
                ++m_sentCount;
                // A probe held up itself sends at once, then keeps the interval.
                next += IntervalMs;
                if (next <= now)
                    next = now + IntervalMs;
            }
            pollfd readable{socket, POLLIN, 0};
            poll(&readable, 1, std::max(1, int(next - m_clock())));
            takeAnswers();
        }
    }

    const std::uint32_t m_window;
    std::function<double()> m_clock;
    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_ping = XCB_ATOM_NONE;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::vector<Ping> m_pings; // the probe thread's until stop()
    std::atomic<int> m_sentCount{0};
    std::atomic<int> m_answeredCount{0};
    int m_unanswered = 0;
};
