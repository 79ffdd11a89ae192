/*
 * Reads the Caps Lock, Num Lock and Scroll Lock lights of the X server's core keyboard through the
 * XKB extension, over an xcb connection the caller owns. The constructor checks that the extension
 * is present and usable, interns the three light names as atoms, and adds indicator-state
 * notifications to what the connection listens to. Only when all of that succeeds does it record
 * the extension's first event code and set m_bAvailable. Read then asks for all three named
 * indicators at once, and IsLightChange matches raw events against the stored code. Every reply
 * and error is freed with free.
 */
#include "platform/x_lock_keys.h"

#include <xcb/xcb.h>
// The C header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The index order 0, 1, 2 is caps, num, scroll everywhere: in m_arrNames, in Read's arrays and in
// the LockKeyState it builds.
constexpr const char* kLightNames[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};

// Errors come back here, never to the owner's event queue, where the toolkit would print them.
template <typename Reply>
Reply* TakeReply(Reply* pReply, xcb_generic_error_t* pError) {
    // Frees whatever error pointer it is handed and returns the reply unchanged, so callers see a
    // failure only as a null reply.
    std::free(pError);
    return pReply;
}

// Gives false when the server has no keyboard extension; otherwise it negotiates the XKB version
// the library was built with, and the constructor runs it before any other keyboard-extension
// request.
bool UseExtension(xcb_connection_t* pConnection) {
    const xcb_query_extension_reply_t* pExtension = xcb_get_extension_data(pConnection, &xcb_xkb_id);
    if (pExtension == nullptr || pExtension->present == 0) {
        return false;
    }
    xcb_generic_error_t* pError = nullptr;
    xcb_xkb_use_extension_reply_t* pReply = TakeReply(
        xcb_xkb_use_extension_reply(
            pConnection, xcb_xkb_use_extension(pConnection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            &pError),
        pError);
    // A missing reply counts as unsupported.
    const bool bSupported = pReply != nullptr && pReply->supported != 0;
    std::free(pReply);
    return bSupported;
}

// Adds the lights' changes to what the connection already listens to; other event kinds stay as
// their owner chose them.
bool SelectLightChanges(xcb_connection_t* pConnection) {
    const xcb_xkb_select_events_details_t details{};
    const uint16_t nKind = XCB_XKB_EVENT_TYPE_INDICATOR_STATE_NOTIFY;
    // affectWhich names only the indicator-state kind and selectAll turns all of its details on,
    // so the zeroed details carry nothing; kinds outside affectWhich keep their current selection.
    xcb_generic_error_t* pError =
        xcb_request_check(pConnection, xcb_xkb_select_events_aux_checked(pConnection, XCB_XKB_ID_USE_CORE_KBD,
                                                                         nKind, 0, nKind, 0, 0, &details));
    // xcb_request_check waits for the server's answer, so success here is the absence of an error.
    const bool bOk = pError == nullptr;
    std::free(pError);
    return bOk;
}

}  // namespace

XLockKeys::XLockKeys(xcb_connection_t* pConnection) : m_pConnection(pConnection) {
    // Every early return leaves m_bAvailable false, so Read gives all lights off and IsLightChange
    // gives false.
    if (pConnection == nullptr || xcb_connection_has_error(pConnection) != 0 || !UseExtension(pConnection)) {
        return;
    }
    // All three intern requests go out before any reply is awaited, so the names cost one round
    // trip; the 0 lets the server create an atom that does not exist yet.
    xcb_intern_atom_cookie_t arrCookies[3];
    for (int i = 0; i < 3; ++i) {
        arrCookies[i] = xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(std::strlen(kLightNames[i])),
                                        kLightNames[i]);
    }
    for (int i = 0; i < 3; ++i) {
        xcb_generic_error_t* pError = nullptr;
        xcb_intern_atom_reply_t* pReply =
            TakeReply(xcb_intern_atom_reply(pConnection, arrCookies[i], &pError), pError);
        // A failed intern leaves XCB_ATOM_NONE for that light; Read still asks for it, and
        // anything but a found, lit reply reads as off.
        m_arrNames[i] = pReply != nullptr ? pReply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(pReply);
    }
    if (!SelectLightChanges(pConnection)) {
        return;
    }
    // This is the same extension data UseExtension already found present, so the pointer is not
    // null here.
    m_nFirstEvent = xcb_get_extension_data(pConnection, &xcb_xkb_id)->first_event;
    m_bAvailable = true;
}

LockKeyState XLockKeys::Read() const {
    bool arrOn[3] = {};
    if (!m_bAvailable) {
        return LockKeyState();
    }
    // All three asked at once: one round trip.
    xcb_xkb_get_named_indicator_cookie_t arrCookies[3];
    for (int i = 0; i < 3; ++i) {
        arrCookies[i] = xcb_xkb_get_named_indicator(m_pConnection, XCB_XKB_ID_USE_CORE_KBD,
                                                    XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID,
                                                    m_arrNames[i]);
    }
    for (int i = 0; i < 3; ++i) {
        xcb_generic_error_t* pError = nullptr;
        xcb_xkb_get_named_indicator_reply_t* pReply =
            TakeReply(xcb_xkb_get_named_indicator_reply(m_pConnection, arrCookies[i], &pError), pError);
        // A null reply, a name the server does not know, or an unlit light all read as off.
        arrOn[i] = pReply != nullptr && pReply->found != 0 && pReply->on != 0;
        std::free(pReply);
    }
    return LockKeyState{arrOn[0], arrOn[1], arrOn[2]};
}

bool XLockKeys::IsLightChange(const void* pEvent) const {
    if (!m_bAvailable || pEvent == nullptr) {
        return false;
    }
    // Masking response_type with 0x7f drops the bit X sets on events sent by another client, so
    // such an event matches as well.
    const auto* pGeneric = static_cast<const xcb_generic_event_t*>(pEvent);
    // Every event of the keyboard extension has one code; its second byte tells which it is.
    return (pGeneric->response_type & 0x7f) == m_nFirstEvent &&
           pGeneric->pad0 == XCB_XKB_INDICATOR_STATE_NOTIFY;
}

}  // namespace platform
