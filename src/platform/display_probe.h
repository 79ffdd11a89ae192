#pragma once
#include <string>

namespace platform {

// Whether an X server accepts a client on strDisplay (the value of DISPLAY). The toolkit aborts the
// process when its display cannot be reached, so a shown window is only tried after this holds.
// False for an empty name.
bool CanConnectX11Display(const std::string& strDisplay);

// Whether a Wayland compositor listens on strDisplay (the value of WAYLAND_DISPLAY: a socket name
// under strRuntimeDir, or an absolute path). False for an empty name.
bool CanConnectWaylandDisplay(const std::string& strDisplay, const std::string& strRuntimeDir);

}  // namespace platform
