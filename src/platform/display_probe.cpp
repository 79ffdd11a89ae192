/*
 * Tells whether an X11 or Wayland display answers, by connecting to it once and closing the
 * connection at once. An empty display name is never tried.
 */
#include "platform/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

namespace platform {

bool CanConnectX11Display(const std::string& strDisplay) {
    if (strDisplay.empty()) {
        return false;
    }
    int nScreen = 0;
    // Never null: a failed connection is an error object that must still be freed.
    xcb_connection_t* pConnection = xcb_connect(strDisplay.c_str(), &nScreen);
    const bool bConnected = xcb_connection_has_error(pConnection) == 0;
    xcb_disconnect(pConnection);
    return bConnected;
}

bool CanConnectWaylandDisplay(const std::string& strDisplay, const std::string& strRuntimeDir) {
    if (strDisplay.empty()) {
        return false;
    }
    std::string strPath = strDisplay;
    if (strPath.front() != '/') {
        if (strRuntimeDir.empty()) {
            return false;
        }
        // A relative name lies in the runtime directory: wayland-0 becomes the runtime directory
        // followed by /wayland-0.
        strPath = strRuntimeDir + "/" + strDisplay;
    }
    sockaddr_un address{};
    // The path and its terminating null must fit in sun_path; a longer one is refused rather than
    // cut short.
    if (strPath.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, strPath.c_str(), strPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Only shows that something listens on the socket; nothing is sent over it.
    const bool bConnected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bConnected;
}

}  // namespace platform
