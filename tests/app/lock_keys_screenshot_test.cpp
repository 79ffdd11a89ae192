// The status bar's lock-key labels on a real X server: this program's toolkit connects to a private
// Xvfb, and the test sets the server's lock state through an X connection of its own, as another
// client (or the keyboard) would. Pictures go under the build directory (screenshots/lock_keys_*.png).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
// The C header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "frame_fixture.h"
#include "qt_print.h"
#include "support/x_display.h"

namespace {

// Runs before main, where the shared test main makes the QApplication on the platform named here.
struct PrivateXDisplay {
    testsupport::XvfbServer server;
    PrivateXDisplay() {
        if (server.IsRunning()) {
            setenv("DISPLAY", server.Display().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
};
PrivateXDisplay g_display;

// Another client of the same X server that switches the core keyboard's locks.
class LockSwitch {
  public:
    LockSwitch() : m_pConn(xcb_connect(g_display.server.Display().c_str(), nullptr)) {
        std::free(xcb_xkb_use_extension_reply(m_pConn, xcb_xkb_use_extension(m_pConn, 1, 0), nullptr));
    }
    ~LockSwitch() { xcb_disconnect(m_pConn); }
    LockSwitch(const LockSwitch&) = delete;
    LockSwitch& operator=(const LockSwitch&) = delete;

    // What pressing the key does: the modifier is locked (Caps Lock: Lock; Num Lock: Mod2).
    bool LockModifier(uint8_t nMask, bool bOn) {
        return Check(xcb_xkb_latch_lock_state_checked(m_pConn, XCB_XKB_ID_USE_CORE_KBD, nMask,
                                                      bOn ? nMask : 0, 0, 0, 0, 0, 0));
    }
    // Scroll Lock has no modifier in the server's default keymap: its light is switched by name.
    bool SetLight(const char* pszName, bool bOn) {
        xcb_intern_atom_reply_t* pAtom = xcb_intern_atom_reply(
            m_pConn, xcb_intern_atom(m_pConn, 0, static_cast<uint16_t>(std::strlen(pszName)), pszName),
            nullptr);
        const xcb_atom_t atom = pAtom != nullptr ? pAtom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(pAtom);
        return Check(xcb_xkb_set_named_indicator_checked(
            m_pConn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS, XCB_XKB_ID_DFLT_XI_ID, atom, 1,
            bOn ? 1 : 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    }
    bool AllOff() {
        return LockModifier(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, false) && SetLight("Scroll Lock", false);
    }

  private:
    bool Check(xcb_void_cookie_t cookie) {
        xcb_generic_error_t* pError = xcb_request_check(m_pConn, cookie);
        std::free(pError);
        return pError == nullptr;
    }

    xcb_connection_t* m_pConn;
};

struct LockCase {
    const char* pszLabel;
    const char* pszPicture;
    bool (*pfnSwitch)(LockSwitch&, bool);
};

const LockCase kCases[] = {
    {"CAP", "caps", [](LockSwitch& s, bool bOn) { return s.LockModifier(XCB_MOD_MASK_LOCK, bOn); }},
    {"NUM", "num", [](LockSwitch& s, bool bOn) { return s.LockModifier(XCB_MOD_MASK_2, bOn); }},
    {"SCRL", "scroll", [](LockSwitch& s, bool bOn) { return s.SetLight("Scroll Lock", bOn); }},
};

QLabel* Label(FrameFixture& f, const char* pszName) {
    return f.Frame().statusBar()->findChild<QLabel*>(QString::fromLatin1(pszName));
}

// The enabled labels, in order, once they stop changing within a generous bound.
QString EnabledLabels(FrameFixture& f, const QString& strWanted) {
    QString strEnabled;
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        strEnabled.clear();
        for (const char* pszName : {"CAP", "NUM", "SCRL"}) {
            if (Label(f, pszName)->isEnabled()) {
                strEnabled += QString::fromLatin1(pszName) + QLatin1Char(' ');
            }
        }
    } while (strEnabled != strWanted && clock.elapsed() < 10000);
    return strEnabled;
}

// What the X server shows of the window (not the toolkit's own rendering).
void SaveScreenPicture(FrameFixture& f, const QString& strName) {
    const QImage image = f.Frame().screen()->grabWindow(f.Frame().winId()).toImage();
    const QString strDir = QStringLiteral(ORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(strDir);
    EXPECT_TRUE(image.save(strDir + QStringLiteral("/lock_keys_") + strName + QStringLiteral(".png")));
}

class LockKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_display.server.IsRunning()) << "Xvfb did not start";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_switch.AllOff());
    }
    void TearDown() override { m_switch.AllOff(); }

    LockSwitch m_switch;
};

// Each label lights exactly while its own lock is on, and follows the lock when it changes.
TEST_F(LockKeysTest, EachLabelFollowsItsLock) {
    FrameFixture f;
    f.Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Frame()));
    EXPECT_EQ(EnabledLabels(f, QString()), QString());
    for (const LockCase& c : kCases) {
        SCOPED_TRACE(c.pszLabel);
        ASSERT_TRUE(c.pfnSwitch(m_switch, true));
        EXPECT_EQ(EnabledLabels(f, QString::fromLatin1(c.pszLabel) + ' '),
                  QString::fromLatin1(c.pszLabel) + ' ');
        SaveScreenPicture(f, QString::fromLatin1(c.pszPicture) + QStringLiteral("_on"));
        ASSERT_TRUE(c.pfnSwitch(m_switch, false));
        EXPECT_EQ(EnabledLabels(f, QString()), QString());
        SaveScreenPicture(f, QString::fromLatin1(c.pszPicture) + QStringLiteral("_off"));
    }
    f.Frame().hide();
}

// A lock already on when the window is made shows at once, before any change is reported.
TEST_F(LockKeysTest, LockOnBeforeTheWindowShowsAtOnce) {
    ASSERT_TRUE(m_switch.LockModifier(XCB_MOD_MASK_LOCK, true));
    ASSERT_TRUE(m_switch.LockModifier(XCB_MOD_MASK_2, true));
    FrameFixture f;
    EXPECT_TRUE(Label(f, "CAP")->isEnabled());
    EXPECT_TRUE(Label(f, "NUM")->isEnabled());
    EXPECT_FALSE(Label(f, "SCRL")->isEnabled());
}

}  // namespace
