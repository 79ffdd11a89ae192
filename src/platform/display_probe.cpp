#include "platform/display_probe.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

// The X client library is loaded only for the probe: the program itself never talks X, and a
// machine without it has no X display to reach anyway.
struct XcbApi {
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    Connect pfnConnect = nullptr;
    HasError pfnHasError = nullptr;
    Disconnect pfnDisconnect = nullptr;
};

bool LoadXcb(void* pLibrary, XcbApi& api) {
    api.pfnConnect = reinterpret_cast<XcbApi::Connect>(dlsym(pLibrary, "xcb_connect"));
    api.pfnHasError = reinterpret_cast<XcbApi::HasError>(dlsym(pLibrary, "xcb_connection_has_error"));
    api.pfnDisconnect = reinterpret_cast<XcbApi::Disconnect>(dlsym(pLibrary, "xcb_disconnect"));
    return api.pfnConnect != nullptr && api.pfnHasError != nullptr && api.pfnDisconnect != nullptr;
}

}  // namespace

bool CanConnectX11Display(const std::string& strDisplay) {
    if (strDisplay.empty()) {
        return false;
    }
    void* pLibrary = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == nullptr) {
        return false;
    }
    bool bConnected = false;
    XcbApi api;
    if (LoadXcb(pLibrary, api)) {
        int nScreen = 0;
        // Never null: a failed connection is an error object that must still be freed.
        void* pConnection = api.pfnConnect(strDisplay.c_str(), &nScreen);
        bConnected = api.pfnHasError(pConnection) == 0;
        api.pfnDisconnect(pConnection);
    }
    dlclose(pLibrary);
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
        strPath = strRuntimeDir + "/" + strDisplay;
    }
    sockaddr_un address{};
    if (strPath.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, strPath.c_str(), strPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool bConnected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bConnected;
}

}  // namespace platform
