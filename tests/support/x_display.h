#pragma once
// A private X server (Xvfb) for tests that need a real window, and a tiny X client that asks a
// top-level window to close the way a window manager's close button does (WM_DELETE_WINDOW) or
// clicks into it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace testsupport {

inline bool IsDisplayFree(int nDisplay) {
    const std::string num = std::to_string(nDisplay);
    return access(("/tmp/.X11-unix/X" + num).c_str(), F_OK) != 0 &&
           access(("/tmp/.X" + num + "-lock").c_str(), F_OK) != 0;
}

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict for ":" + std::string.
inline std::string DisplayName(int nDisplay) {
    std::string name(":");
    name += std::to_string(nDisplay);
    return name;
}

// A display number nobody serves (a stale DISPLAY, as an old ssh session leaves behind).
inline std::string UnusedDisplay() {
    for (int n = 150; n < 250; ++n) {
        if (IsDisplayFree(n)) {
            return DisplayName(n);
        }
    }
    return ":249";
}

class XvfbServer {
  public:
    XvfbServer() { Start(); }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    const std::string& Display() const { return m_display; }

    // The display goes away under its clients, as when the X server ends; it cleans up its socket
    // and lock file, so the number is free again.
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

  private:
    // Xvfb picks a free display number itself and reports it once it takes connections, so the
    // display is this server's own even when other tests start theirs at the same time (a server
    // that merely answers on a number may be another test's, and end under this one).
    void Start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            // Descriptor 3, left open across exec, is where the number is written.
            if (fds[1] == 3) {
                fcntl(3, F_SETFD, 0);
            } else {
                dup2(fds[1], 3);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                   "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        const std::string number = ReadDisplayNumber(fds[0]);
        close(fds[0]);
        if (pid < 0) {
            return;
        }
        if (number.empty()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        m_pid = pid;
        m_display = DisplayName(std::stoi(number));
    }

    // The digits Xvfb writes before its line end; empty when it ended or took too long.
    static std::string ReadDisplayNumber(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string text;
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd pfd{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char buf[32];
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0) {
                return "";
            }
            text.append(buf, static_cast<size_t>(n));
        }
        text.resize(text.find('\n'));
        const bool bDigits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        return bDigits ? text : "";
    }

    pid_t m_pid = -1;
    std::string m_display;
};

class XClient {
  public:
    explicit XClient(const std::string& display) : m_pConn(xcb_connect(display.c_str(), nullptr)) {}
    ~XClient() { xcb_disconnect(m_pConn); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool IsConnected() const { return xcb_connection_has_error(m_pConn) == 0; }

    // A mapped top-level window whose WM_NAME starts with strTitle; 0 when there is none.
    xcb_window_t FindMappedWindow(const std::string& strTitle) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_pConn)).data->root;
        xcb_query_tree_reply_t* pTree = xcb_query_tree_reply(m_pConn, xcb_query_tree(m_pConn, root), nullptr);
        if (pTree == nullptr) {
            return 0;
        }
        xcb_window_t found = 0;
        const xcb_window_t* pChildren = xcb_query_tree_children(pTree);
        for (int i = 0; i < xcb_query_tree_children_length(pTree) && found == 0; ++i) {
            if (IsMapped(pChildren[i]) && Name(pChildren[i]).starts_with(strTitle)) {
                found = pChildren[i];
            }
        }
        std::free(pTree);
        return found;
    }

    // What a window manager sends when the user clicks the close button.
    void SendDeleteWindow(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_pConn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_pConn);
    }

    // A left click at (nX, nY) inside the window, as the X server would deliver it.
    void Click(xcb_window_t window, int nX, int nY) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_pConn)).data->root;
        for (const uint8_t type : {uint8_t{XCB_BUTTON_PRESS}, uint8_t{XCB_BUTTON_RELEASE}}) {
            xcb_button_press_event_t event{};
            event.response_type = type;
            event.detail = 1;
            event.time = XCB_CURRENT_TIME;
            event.root = root;
            event.event = window;
            event.root_x = event.event_x = static_cast<int16_t>(nX);
            event.root_y = event.event_y = static_cast<int16_t>(nY);
            event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            event.same_screen = 1;
            xcb_send_event(m_pConn, 0, window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(m_pConn);
    }

  private:
    xcb_atom_t Atom(const char* pszName) {
        xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
            m_pConn, xcb_intern_atom(m_pConn, 0, static_cast<uint16_t>(std::strlen(pszName)), pszName),
            nullptr);
        const xcb_atom_t atom = pReply != nullptr ? pReply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(pReply);
        return atom;
    }

    bool IsMapped(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* pReply =
            xcb_get_window_attributes_reply(m_pConn, xcb_get_window_attributes(m_pConn, window), nullptr);
        const bool bMapped = pReply != nullptr && pReply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(pReply);
        return bMapped;
    }

    std::string Name(xcb_window_t window) {
        xcb_get_property_reply_t* pReply = xcb_get_property_reply(
            m_pConn,
            xcb_get_property(m_pConn, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string name;
        if (pReply != nullptr) {
            name.assign(static_cast<const char*>(xcb_get_property_value(pReply)),
                        static_cast<size_t>(xcb_get_property_value_length(pReply)));
        }
        std::free(pReply);
        return name;
    }

    xcb_connection_t* m_pConn;
};

}  // namespace testsupport
