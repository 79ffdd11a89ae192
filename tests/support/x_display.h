#pragma once
// A private X server (Xvfb) for tests that need a real window, and a tiny X client that asks a
// top-level window to close the way a window manager's close button does (WM_DELETE_WINDOW) or
// clicks into it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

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

inline bool CanConnect(const std::string& display) {
    xcb_connection_t* pConn = xcb_connect(display.c_str(), nullptr);
    const bool bOk = xcb_connection_has_error(pConn) == 0;
    xcb_disconnect(pConn);
    return bOk;
}

class XvfbServer {
  public:
    XvfbServer() {
        for (int n = 100; n < 150 && m_pid <= 0; ++n) {
            if (IsDisplayFree(n)) {
                Start(n);
            }
        }
    }
    ~XvfbServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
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
    // Another test may take the same number at the same time: then this server exits and the
    // next number is tried.
    void Start(int nDisplay) {
        const std::string display = DisplayName(nDisplay);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                   "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return;
            }
            if (CanConnect(display)) {
                m_pid = pid;
                m_display = display;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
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
