#pragma once
#include <cstdint>

struct xcb_connection_t;

namespace platform {

struct LockKeyState {
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;
};

// The lock keys' lights of the X server's core keyboard, read through a connection the caller owns
// (the toolkit's). The server then also sends that connection an event whenever a light changes.
class XLockKeys {
  public:
    explicit XLockKeys(xcb_connection_t* pConnection);

    // False when the server has no keyboard extension: the state cannot be told.
    bool IsAvailable() const { return m_bAvailable; }
    // One round trip; every light off when the state cannot be read.
    LockKeyState Read() const;
    // Whether an event read from the connection (an xcb_generic_event_t) says that a light changed.
    bool IsLightChange(const void* pEvent) const;

  private:
    xcb_connection_t* m_pConnection;
    bool m_bAvailable = false;
    uint8_t m_nFirstEvent = 0;
    uint32_t m_arrNames[3] = {};  // atoms "Caps Lock", "Num Lock", "Scroll Lock"
};

}  // namespace platform
