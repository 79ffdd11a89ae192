// The two dialogs and the open Custom Build menu, grabbed offscreen into <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QTest>

#include "app/custom_build_menu.h"
#include "app/dialog_fast_compile_setting.h"
#include "app/dialog_ver_psw.h"
#include "app/menus_fixture.h"
#include "core/prompt.h"

namespace {

// Answers every question with the caller's default, so no dialog waits for a user.
class SilentPrompt : public IPrompt {
  public:
    PromptAnswer Ask(const std::wstring&, PromptButtons, PromptIcon, PromptAnswer defaultAnswer) override {
        return defaultAnswer;
    }
};

// Creates the screenshots directory under the build directory when needed and returns the named
// file's path in it.
QString ScreenshotPath(const char* pszName) {
    const QString strDir = QString(ORVANTA_BINARY_DIR) + "/screenshots";
    QDir().mkpath(strDir);
    return strDir + "/" + pszName;
}

// An empty picture, or one 100 px wide or less, fails the test, since the widget was then not
// drawn or not laid out.
void SaveGrab(QWidget& widget, const char* pszName) {
    const QPixmap pixmap = widget.grab();
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_GT(pixmap.width(), 100);
    const QString strPath = ScreenshotPath(pszName);
    ASSERT_TRUE(pixmap.save(strPath)) << strPath.toStdString();
}

// The flags are set before OnInitDialog: one dialog has debug and incremental build on and saving
// the log off; the other has m_bEnableControls at 0, and its debug button must come up disabled.
TEST(MenusScreenshotTest, CompileSettingDialogInBothModes) {
    CDialogFastCompileSetting dlg;
    dlg.m_bDebug = true;
    dlg.m_bIncrementCompile = true;
    dlg.m_bSaveLog = false;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    SaveGrab(dlg, "compile_setting_fast.png");

    CDialogFastCompileSetting totally;
    totally.m_bEnableControls = 0;
    totally.OnInitDialog();
    totally.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&totally));
    EXPECT_FALSE(totally.m_btnDebug->isEnabled());
    SaveGrab(totally, "compile_setting_totally.png");
}

TEST(MenusScreenshotTest, VersionAndPasswordDialog) {
    SilentPrompt prompt;
    CDialogVerPsw dlg(prompt);
    dlg.m_version.m_strChipSolutionName = L"OV7000";
    dlg.m_version.m_strProductVersion = L"V100R001C00B020SPC010";
    dlg.m_version.m_strFileVersion = L"1.0.2.3";
    dlg.m_version.m_strPassword = L"Secret12";
    dlg.m_version.m_strBootloaderVersion = L"2.0.1";
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The password must be hidden by Password echo mode in the picture.
    EXPECT_EQ(dlg.m_editPassword->echoMode(), QLineEdit::Password);
    SaveGrab(dlg, "version_and_password.png");
}

// Builds one custom-build menu item from its key, text, checked and exclusive flags.
_CUSTOM_BUILD_ITEM_STRU_ Item(const wchar_t* pszKey, const wchar_t* pszText, bool bChecked, bool bExclusive) {
    _CUSTOM_BUILD_ITEM_STRU_ item;
    item.strKey = pszKey;
    item.strText = pszText;
    item.bChecked = bChecked;
    item.bExclusive = bExclusive;
    return item;
}

TEST(MenusScreenshotTest, OpenCustomBuildMenu) {
    MenusSdkTree tree;
    QMainWindow window;
    for (const char* pszCaption : {"Product", "Config", "Advance", "View"}) {
        window.menuBar()->addMenu(pszCaption);
    }
    window.resize(640, 420);
    CCustomBuildController controller;
    CCustomBuildMenu menu(controller, window.menuBar());
    _CUSTOM_BUILD_INFO_STRU_ info;
    info.bMenuSupport = true;
    // AppA and AppB are both exclusive and AppA starts checked; the two SDK items share one key.
    info.vecItems = {Item(L"OV_CUSTOM_BUILD_APP", L"Applications", false, false),
                     Item(L"OV_CUSTOM_BUILD_APP_A", L"AppA", true, true),
                     Item(L"OV_CUSTOM_BUILD_APP_B", L"AppB", false, true),
                     Item(L"OV_CUSTOM_BUILD_SEP", L"_SEPERATOR_", false, false),
                     Item(L"OV_CUSTOM_BUILD_SDK", L"MAKE_SDK", true, false),
                     Item(L"OV_CUSTOM_BUILD_SDK", L"COMPILE_SDK", false, false)};
    menu.RebuildCustomBuildMenu(info);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A click goes through the model: AppB on switches AppA off, and the marks follow.
    QMenu* pApps = menu.GetMenu()->actions()[0]->menu();
    ASSERT_NE(pApps, nullptr);
    menu.FindItemAction(31102)->trigger();
    EXPECT_TRUE(menu.FindItemAction(31102)->isChecked());
    EXPECT_FALSE(menu.FindItemAction(31101)->isChecked());

    // Opened under its menu-bar entry, with the Applications drop-down beside it.
    QMenuBar* pBar = window.menuBar();
    // The menu opens at the bottom-left of its menu-bar entry in global coordinates, and the
    // Applications submenu opens at the menu's top-right corner.
    const QPoint ptMenu = pBar->mapToGlobal(pBar->actionGeometry(menu.GetMenuBarAction()).bottomLeft());
    menu.GetMenu()->popup(ptMenu);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.GetMenu()));
    const QPoint ptSub = menu.GetMenu()->mapToGlobal(QPoint(menu.GetMenu()->width(), 0));
    pApps->popup(ptSub);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pApps));
    SaveGrab(*menu.GetMenu(), "custom_build_menu.png");

    // The popups are windows of their own; paint them over the main window as a user sees them.
    QPixmap canvas = window.grab();
    {
        QPainter painter(&canvas);
        const QPoint ptOrigin = window.mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(ptMenu - ptOrigin, menu.GetMenu()->grab());
        painter.drawPixmap(ptSub - ptOrigin, pApps->grab());
    }
    ASSERT_TRUE(canvas.save(ScreenshotPath("custom_build_menu_open.png")));
    // Both popups are closed before the window and the menu go out of scope.
    pApps->close();
    menu.GetMenu()->close();
}

}  // namespace
