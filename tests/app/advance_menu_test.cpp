/*
 * Tests the Advance and Config menus with real Qt widgets. They cover how the Advance menu reads
 * the fast-compile switch and the build options from an ini in a temporary SDK tree, how menu
 * choices and the compile-setting dialog write back to it, and what the Log says when the file
 * cannot be written. They also cover when the Config menu opens the product config header. The
 * menu writes the build options into the global g_BuildState, so every Advance test resets them
 * before and after. The compile-setting dialog is modal, so RunCompileSetting schedules its
 * inspection on a zero timer before opening it.
 */
#include "app/advance_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "app/config_menu.h"
#include "app/desktop_opener.h"
#include "app/dialog_fast_compile_setting.h"
#include "app/menus_fixture.h"
#include "core/build_state.h"
#include "core/log.h"
#include "core/prompt.h"
#include "support/fake_opener.h"
#include "support/recording_prompt.h"
#include "support/text_sink.h"
#include "support/unwritable_file.h"

namespace {

using testsupport::RecordingPrompt;

// The three build options the tests compare, in the order Debug, increment, save log; the
// defaulted == lets EXPECT_EQ compare a whole set.
struct Options {
    bool bDebug;
    bool bIncrementCompile;
    bool bSaveLog;
    bool operator==(const Options&) const = default;
};

// A snapshot of the global build options as the menu has set them.
Options CurrentOptions() {
    const auto& opt = g_BuildState.stOption;
    return {opt.bDebug, opt.bIncrementCompile, opt.bSaveLog};
}

// Each test starts from the build options of a fresh start.
class AdvanceTest : public ::testing::Test {
  protected:
    // Reset in both SetUp and TearDown, because g_BuildState is global: a test neither sees nor
    // leaves another test's options.
    void SetUp() override { g_BuildState.stOption = _BUILD_OPTION_STRU_(); }
    void TearDown() override { g_BuildState.stOption = _BUILD_OPTION_STRU_(); }
    // A fresh SDK tree for each test, holding the ini the menu reads; a test that writes nothing
    // starts without an ini.
    MenusSdkTree m_tree;
};

// pszName becomes the test's name; bFast and options are what the menu must show and set after
// reading strIni.
struct StartCase {
    const char* pszName;
    std::optional<std::string> strIni;  // none: no ini file
    bool bFast;
    Options options;
};

class AdvanceStartTest : public AdvanceTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(AdvanceStartTest, FastCompileSwitchAtStart) {
    const StartCase& c = GetParam();
    if (c.strIni) {
        m_tree.Write(MenusSdkTree::kIni, *c.strIni);
    }
    // CreateAdvanceMenuModel has to run before CreateAdvanceMenu, which builds the QMenu from the
    // model; the test deletes the returned menu itself.
    CAdvanceMenu menu(nullptr);
    ASSERT_TRUE(menu.CreateAdvanceMenuModel());
    QMenu* pMenu = menu.CreateAdvanceMenu(nullptr);
    EXPECT_EQ(menu.GetModel().IsFastCompile(), c.bFast);
    EXPECT_EQ(CurrentOptions(), c.options);
    EXPECT_EQ(menu.FindAction(ID_ADVANCE_FAST_COMPILE)->isChecked(), c.bFast);
    EXPECT_EQ(menu.FindAction(ID_ADVANCE_TOTALLY_COMPILE)->isChecked(), !c.bFast);
    // The upgrade image is on at every start.
    EXPECT_TRUE(menu.GetModel().IsUpgradeImagesEnabled());
    EXPECT_TRUE(menu.FindAction(ID_ADVANCE_UPGRADE_IMAGES)->isChecked());
    const CMenuInfoCommon* pRows = menu.GetModel().GetAdvanceMenu();
    // The model holds three rows; row 2's check mark follows totally compile, the opposite of the
    // fast switch.
    ASSERT_EQ(pRows->m_arrItems.GetSize(), 3);
    EXPECT_EQ(pRows->m_arrItems[2].bChecked, !c.bFast);
    EXPECT_EQ(pRows->m_arrItems[0].strText, L"Enable Build burn/upgrade Images");
    // Reading never writes the ini.
    if (c.strIni) {
        EXPECT_EQ(m_tree.Read(MenusSdkTree::kIni), *c.strIni);
    } else {
        EXPECT_FALSE(m_tree.Exists(MenusSdkTree::kIni));
    }
    delete pMenu;
}

// All three option keys set to NO, appended after the fast-compile line in the start cases.
const char* const kSettingsNo =
    "MENU_ADVANCE_DEBUG=NO\r\nMENU_ADVANCE_INCREMENT_COMPILE=NO\r\nMENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_"
    "FILE=NO\r\n";

// Traces: "yes" in lower case counts as fast, and fast takes the saved NO values, giving {false,
// false, false}. An empty value or NO means totally compile, which gives {false, false, true} even
// though the ini says NO to save log. With no file at all, every key reads YES.
INSTANTIATE_TEST_SUITE_P(
    Table, AdvanceStartTest,
    ::testing::Values(
        // Every missing key reads YES: fast compile with Debug, increment and save log.
        StartCase{"MissingFile", std::nullopt, true, {true, true, true}},
        StartCase{"Empty",
                  std::string("[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=\r\n") + kSettingsNo,
                  false,
                  {false, false, true}},
        StartCase{"Yes",
                  std::string("[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=yes\r\n") + kSettingsNo,
                  true,
                  {false, false, false}},
        StartCase{"No",
                  std::string("[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=NO\r\n") + kSettingsNo,
                  false,
                  {false, false, true}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The ini opens with a comment line and another section, so the check shows that a choice rewrites
// only the MENU_ADVANCE_FAST_COMPILE value and keeps every other byte.
TEST_F(AdvanceTest, FastTotallyFastKeepsSavedSettings) {
    const std::string strHead =
        "; orvanta\r\n[cfg]\r\nX=1\r\n[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=";
    const std::string strTail =
        "\r\nMENU_ADVANCE_DEBUG=YES\r\nMENU_ADVANCE_INCREMENT_COMPILE=NO\r\n"
        "MENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=NO\r\n";
    m_tree.Write(MenusSdkTree::kIni, strHead + "YES" + strTail);
    CAdvanceMenu menu(nullptr);
    menu.CreateAdvanceMenuModel();
    QMenu* pMenu = menu.CreateAdvanceMenu(nullptr);
    // From the ini: DEBUG=YES, INCREMENT_COMPILE=NO, SAVE_LOG=NO.
    const Options saved{true, false, false};
    EXPECT_EQ(CurrentOptions(), saved);

    // Totally compile replaces the options with its own set, Release and no increment with save
    // log, and writes only FAST_COMPILE=NO.
    menu.FindAction(ID_ADVANCE_TOTALLY_COMPILE)->trigger();
    EXPECT_FALSE(menu.GetModel().IsFastCompile());
    EXPECT_TRUE(menu.FindAction(ID_ADVANCE_TOTALLY_COMPILE)->isChecked());
    EXPECT_EQ(CurrentOptions(), (Options{false, false, true}));
    EXPECT_EQ(m_tree.Read(MenusSdkTree::kIni), strHead + "NO" + strTail);

    // A hand edit meanwhile is not read: Fast compile takes the settings in memory.
    const std::string strEdited = strHead + "NO" + "\r\nMENU_ADVANCE_DEBUG=NO\r\n";
    // The edit drops two keys and sets DEBUG=NO; fast compile must still restore {true, false,
    // false} from memory and change only the fast-compile value of the edited file.
    m_tree.Write(MenusSdkTree::kIni, strEdited);
    menu.FindAction(ID_ADVANCE_FAST_COMPILE)->trigger();
    EXPECT_TRUE(menu.GetModel().IsFastCompile());
    EXPECT_TRUE(menu.FindAction(ID_ADVANCE_FAST_COMPILE)->isChecked());
    EXPECT_EQ(CurrentOptions(), saved);
    EXPECT_EQ(m_tree.Read(MenusSdkTree::kIni), strHead + "YES" + "\r\nMENU_ADVANCE_DEBUG=NO\r\n");
    delete pMenu;
}

// The tree starts with no ini, and toggling the upgrade switch twice changes the model and its
// check mark but never creates one.
TEST_F(AdvanceTest, UpgradeImageSwitchLivesInMemoryOnly) {
    CAdvanceMenu menu(nullptr);
    menu.CreateAdvanceMenuModel();
    QMenu* pMenu = menu.CreateAdvanceMenu(nullptr);
    menu.FindAction(ID_ADVANCE_UPGRADE_IMAGES)->trigger();
    EXPECT_FALSE(menu.GetModel().IsUpgradeImagesEnabled());
    EXPECT_FALSE(menu.FindAction(ID_ADVANCE_UPGRADE_IMAGES)->isChecked());
    EXPECT_FALSE(m_tree.Exists(MenusSdkTree::kIni));
    menu.FindAction(ID_ADVANCE_UPGRADE_IMAGES)->trigger();
    EXPECT_TRUE(menu.GetModel().IsUpgradeImagesEnabled());
    delete pMenu;
}

// --- the compile-setting dialog, driven through its real widgets ----------------------------------

struct DialogView {
    // What the dialog showed: the three check marks, and whether the option buttons could be
    // changed.
    bool bDebug, bIncrement, bSaveLog, bEnabled;
};

// Runs the command; while the dialog is up, records what it shows and lets fnAct end it.
DialogView RunCompileSetting(CAdvanceMenu& menu,
                             const std::function<void(CDialogFastCompileSetting&)>& fnAct) {
    // view is captured by reference and filled inside the timer, before OnCompileSetting returns.
    DialogView view{};
    // A zero timer runs inside the dialog's own modal loop, which OnCompileSetting starts; the
    // call returns only after fnAct has closed the dialog.
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDialogFastCompileSetting*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        view = {pDlg->m_btnDebug->isChecked(), pDlg->m_btnIncrementCompile->isChecked(),
                pDlg->m_btnSaveLog->isChecked(), pDlg->m_btnDebug->isEnabled()};
        // Release is checked exactly when Debug is not, and it shares Debug's enabled state.
        EXPECT_EQ(pDlg->m_btnRelease->isChecked(), !view.bDebug);
        EXPECT_EQ(pDlg->m_btnRelease->isEnabled(), view.bEnabled);
        fnAct(*pDlg);
    });
    menu.OnCompileSetting();
    return view;
}

// Trace: the hand edit turns increment on. The dialog shows debug off, increment on, save log off,
// all changeable because the mode is fast. Cancel leaves the ini and the start options {false,
// false, false} untouched.
TEST_F(AdvanceTest, CompileSettingInFastModeShowsIniAndSavesOnOk) {
    const std::string strIni =
        "[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=YES\r\n" + std::string(kSettingsNo);
    m_tree.Write(MenusSdkTree::kIni, strIni);
    CAdvanceMenu menu(nullptr);
    menu.CreateAdvanceMenuModel();
    // Edited by hand after the start: the dialog shows what the ini holds now.
    m_tree.Write(MenusSdkTree::kIni,
                 "[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=YES\r\nMENU_ADVANCE_DEBUG=NO\r\n"
                 "MENU_ADVANCE_INCREMENT_COMPILE=YES\r\nMENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=NO\r\n");

    // Cancel writes nothing and changes no option.
    const std::string strBefore = m_tree.Read(MenusSdkTree::kIni);
    DialogView view = RunCompileSetting(menu, [](CDialogFastCompileSetting& dlg) {
        dlg.m_btnDebug->click();
        dlg.m_btnCancel->click();
    });
    EXPECT_FALSE(view.bDebug);
    EXPECT_TRUE(view.bIncrement);
    EXPECT_FALSE(view.bSaveLog);
    EXPECT_TRUE(view.bEnabled);
    EXPECT_EQ(m_tree.Read(MenusSdkTree::kIni), strBefore);
    EXPECT_EQ(CurrentOptions(), (Options{false, false, false}));

    // Debug and OK: saved, and the next build uses Debug.
    RunCompileSetting(menu, [](CDialogFastCompileSetting& dlg) {
        dlg.m_btnDebug->click();
        dlg.m_btnSaveLog->click();
        dlg.m_btnOk->click();
    });
    // OK after toggling Debug and save log on, with increment still on from the file, writes all
    // three as YES and sets {true, true, true}.
    EXPECT_EQ(m_tree.Read(MenusSdkTree::kIni),
              "[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=YES\r\nMENU_ADVANCE_DEBUG=YES\r\n"
              "MENU_ADVANCE_INCREMENT_COMPILE=YES\r\nMENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=YES\r\n");
    EXPECT_EQ(CurrentOptions(), (Options{true, true, true}));
}

// In totally mode the dialog shows the fixed set (Release, no increment, save log) rather than the
// ini's DEBUG=YES, all greyed out, and OK writes nothing.
TEST_F(AdvanceTest, CompileSettingInTotallyModeIsDisabledAndStoresNothing) {
    const std::string strIni =
        "[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=NO\r\nMENU_ADVANCE_DEBUG=YES\r\n";
    m_tree.Write(MenusSdkTree::kIni, strIni);
    CAdvanceMenu menu(nullptr);
    menu.CreateAdvanceMenuModel();
    const DialogView view =
        RunCompileSetting(menu, [](CDialogFastCompileSetting& dlg) { dlg.m_btnOk->click(); });
    EXPECT_FALSE(view.bDebug);
    EXPECT_FALSE(view.bIncrement);
    EXPECT_TRUE(view.bSaveLog);
    EXPECT_FALSE(view.bEnabled);
    EXPECT_EQ(m_tree.Read(MenusSdkTree::kIni), strIni);
    EXPECT_EQ(CurrentOptions(), (Options{false, false, true}));
}

// "text id kind" per entry, "-" for a separator; kind: c check mark, r radio mark, - plain.
std::vector<std::string> Entries(const QMenu& menu) {
    // Builds entries such as "Fast compile 32818 r", where the number is the action's data as an
    // int and a checkable action in a group counts as radio.
    std::vector<std::string> vecEntries;
    for (const QAction* pAction : menu.actions()) {
        if (pAction->isSeparator()) {
            vecEntries.push_back("-");
            continue;
        }
        const char* pszKind = !pAction->isCheckable() ? "-" : pAction->actionGroup() != nullptr ? "r" : "c";
        vecEntries.push_back(pAction->text().toStdString() + " " + std::to_string(pAction->data().toInt()) +
                             " " + pszKind);
    }
    return vecEntries;
}

// Pins each menu's title and every entry's text, id, kind and position, separators included.
TEST_F(AdvanceTest, MenuEntriesInOrder) {
    CAdvanceMenu advance(nullptr);
    advance.CreateAdvanceMenuModel();
    QMenu* pAdvance = advance.CreateAdvanceMenu(nullptr);
    EXPECT_EQ(pAdvance->title(), "Advance");
    EXPECT_EQ(Entries(*pAdvance), (std::vector<std::string>{"Enable Build burn/upgrade images 32817 c", "-",
                                                            "Fast compile 32818 r", "Totally compile 32831 r",
                                                            "Compile setting 32819 -"}));
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu config(prompt, opener, nullptr);
    QMenu* pConfig = config.CreateConfigMenu(nullptr);
    EXPECT_EQ(pConfig->title(), "Config");
    EXPECT_EQ(Entries(*pConfig),
              (std::vector<std::string>{"Version and Pwd 32787 -", "Enviroment 32784 -", "IO Config 32788 -",
                                        "Open product_config 32789 -"}));
    delete pAdvance;
    delete pConfig;
}

// Mended: a choice the ini cannot keep (read-only, or immutable for root) is told in the Log with the
// file and the cause, and the menu and the build options then follow what the file holds.
struct UnkeptChoiceCase {
    const char* pszName;
    const char* pszFast;  // MENU_ADVANCE_FAST_COMPILE in the ini
    std::function<void(CAdvanceMenu&)> fnChoose;
    const char* pszWrite;  // the write that fails
};

// Gives GoogleTest the case name to print; the struct holds a std::function, which it could not
// print on its own.
void PrintTo(const UnkeptChoiceCase& c, std::ostream* os) {
    *os << c.pszName;
}

class UnkeptChoiceTest : public AdvanceTest, public ::testing::WithParamInterface<UnkeptChoiceCase> {};

// Trace for CompileSettingOk: the ini starts fast with Debug. Release and OK try to write
// DEBUG=NO, the write fails, and the options stay at the file's {true, false, false}.
TEST_P(UnkeptChoiceTest, IsToldAndTheMenuShowsTheFile) {
    const UnkeptChoiceCase& c = GetParam();
    const std::string strIni = std::string("[sharedPrefencens]\r\nMENU_ADVANCE_FAST_COMPILE=") + c.pszFast +
                               "\r\nMENU_ADVANCE_DEBUG=YES\r\nMENU_ADVANCE_INCREMENT_COMPILE=NO\r\n"
                               "MENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=NO\r\n";
    m_tree.Write(MenusSdkTree::kIni, strIni);
    CAdvanceMenu menu(nullptr);
    menu.CreateAdvanceMenuModel();
    // Owned by unique_ptr so the menu is deleted even when GTEST_SKIP returns early.
    std::unique_ptr<QMenu> pMenu(menu.CreateAdvanceMenu(nullptr));
    // The file is locked only after the menu has read it, so the one write that fails is the one
    // the choice makes.
    testsupport::UnwritableFile locked(m_tree.Path(MenusSdkTree::kIni));
    if (!locked.Done()) {
        GTEST_SKIP() << "the file system keeps no immutable flag";
    }
    testsupport::TextSink sink;
    // The sink is unset right after the choice, so the Log never keeps a pointer to this stack
    // object.
    CLog::SetOutputSink(&sink);
    c.fnChoose(menu);
    CLog::SetOutputSink(nullptr);

    const std::wstring strIniPath = m_tree.WPath(MenusSdkTree::kIni);
    // root ignores permission bits and is stopped only by the immutable flag, which gives EPERM;
    // any other user gets EACCES. The cause is decoded in the locale, as the Log text is.
    const std::wstring strTold = L"Fail to write " + platform::DecodeUtf8(c.pszWrite) + L" into " +
                                 strIniPath + L"! (no write permission for " + strIniPath + L": " +
                                 platform::DecodeLocale(std::strerror(geteuid() == 0 ? EPERM : EACCES)) +
                                 L")";
    // On failure the message shows all the Log received, as UTF-8.
    EXPECT_NE(sink.Text().find(strTold), std::wstring::npos) << platform::EncodeUtf8(sink.Text());
    EXPECT_EQ(m_tree.Read(MenusSdkTree::kIni), strIni);
    // The menu must show what the file still holds: a fast file restores the saved {true, false,
    // false}, and a totally file gives the fixed {false, false, true}.
    const bool bFast = std::string(c.pszFast) == "YES";
    EXPECT_EQ(menu.FindAction(ID_ADVANCE_FAST_COMPILE)->isChecked(), bFast);
    EXPECT_EQ(menu.FindAction(ID_ADVANCE_TOTALLY_COMPILE)->isChecked(), !bFast);
    EXPECT_EQ(CurrentOptions(), bFast ? (Options{true, false, false}) : (Options{false, false, true}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnkeptChoiceTest,
    ::testing::Values(
        UnkeptChoiceCase{"FastCompile", "NO",
                         [](CAdvanceMenu& menu) { menu.FindAction(ID_ADVANCE_FAST_COMPILE)->trigger(); },
                         "MENU_ADVANCE_FAST_COMPILE=YES"},
        UnkeptChoiceCase{"TotallyCompile", "YES",
                         [](CAdvanceMenu& menu) { menu.FindAction(ID_ADVANCE_TOTALLY_COMPILE)->trigger(); },
                         "MENU_ADVANCE_FAST_COMPILE=NO"},
        UnkeptChoiceCase{"CompileSettingOk", "YES",
                         [](CAdvanceMenu& menu) {
                             RunCompileSetting(menu, [](CDialogFastCompileSetting& dlg) {
                                 dlg.m_btnRelease->click();
                                 dlg.m_btnOk->click();
                             });
                         },
                         "MENU_ADVANCE_DEBUG=NO"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// --- Config menu ----------------------------------------------------------------------------------

TEST(ConfigMenuTest, EnvironmentAndIoConfigCannotBeChosen) {
    // The texts are pinned exactly as the menu shows them; only Environment and IO Config are
    // disabled.
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu menu(prompt, opener, nullptr);
    QMenu* pMenu = menu.CreateConfigMenu(nullptr);
    EXPECT_FALSE(menu.FindAction(ID_CONFIG_ENVIRONMENT)->isEnabled());
    EXPECT_EQ(menu.FindAction(ID_CONFIG_ENVIRONMENT)->text(), "Enviroment");
    EXPECT_FALSE(menu.FindAction(ID_CONFIG_IO)->isEnabled());
    EXPECT_TRUE(menu.FindAction(ID_CONFIG_VERSION_PWD)->isEnabled());
    EXPECT_TRUE(menu.FindAction(ID_CONFIG_OPEN_PRODUCT_CONFIG)->isEnabled());
    delete pMenu;
}

// pszCfg is the cfg's text; pszCreate, when set, is made as a file, or as a directory when
// bDirectory is true; bOpened says whether an opener must run.
struct OpenCase {
    const char* pszName;
    const char* pszCfg;
    const char* pszCreate;  // file created below the SDK root, or null
    bool bDirectory;
    bool bOpened;
};

class OpenProductConfigTest : public ::testing::TestWithParam<OpenCase> {};

// The header path is target/config/product/<name>_product_config.h, where the name is taken from
// OV_PROJECT_NAME_LIST ("demo ; project" gives demo). It is opened only when that path names an
// existing file and the name holds no separator, no ".." and no control character.
TEST_P(OpenProductConfigTest, OnlyAnExistingHeaderOfASafeName) {
    const OpenCase& c = GetParam();
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kCfg, c.pszCfg);
    if (c.pszCreate != nullptr) {
        if (c.bDirectory) {
            std::filesystem::create_directories(tree.Path(c.pszCreate));
        } else {
            tree.Write(c.pszCreate, "#define X 1\r\n");
        }
    }
    testsupport::FakeOpener fake;
    RecordingPrompt prompt;
    CDesktopOpener opener;
    // The spy is attached before the command runs, so an opener that ends at once is still
    // counted.
    QSignalSpy spyEnded(&opener, &CDesktopOpener::OpenerEnded);
    CConfigMenu menu(prompt, opener, nullptr);
    menu.OnOpenProductConfig();
    if (c.bOpened) {
        // Waits up to ten seconds for the one opener to end; the fake records the single call with
        // the header's path.
        ASSERT_TRUE(QTest::qWaitFor([&] { return spyEnded.count() == 1; }, 10000));
        EXPECT_EQ(fake.Calls(), std::vector<std::string>{"1:" + tree.Path(c.pszCreate)});
        EXPECT_TRUE(prompt.vecTexts.empty());
    } else {
        EXPECT_EQ(opener.RunningCount(), 0) << "no opener was started";
        // An opener's end, or a refused start reported later, would come through the event loop.
        QTest::qWait(200);
        EXPECT_EQ(spyEnded.count(), 0);
        EXPECT_TRUE(fake.Calls().empty());
        // A refusal gives exactly one prompt, with the fixed failure text.
        ASSERT_EQ(prompt.vecTexts.size(), 1u);
        EXPECT_EQ(prompt.vecTexts[0], kOpenProductConfigFailedMessage);
    }
}

// NoKey creates the file an empty name would give, so a missing key is not rescued by that file
// existing. DotDot, Separator and Control are refused even though their targets exist.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenProductConfigTest,
    ::testing::Values(
        OpenCase{"Exists", "OV_PROJECT_NAME_LIST := demo ; project\r\n",
                 "target/config/product/demo_product_config.h", false, true},
        OpenCase{"Missing", "OV_PROJECT_NAME_LIST := demo\r\n", nullptr, false, false},
        OpenCase{"NoKey", "X := 1\r\n", "target/config/product/_product_config.h", false, false},
        OpenCase{"Directory", "OV_PROJECT_NAME_LIST := demo\r\n",
                 "target/config/product/demo_product_config.h", true, false},
        OpenCase{"DotDot", "OV_PROJECT_NAME_LIST := ../../x\r\n", "x_product_config.h", false, false},
        OpenCase{"Separator", "OV_PROJECT_NAME_LIST := sub/demo\r\n",
                 "target/config/product/sub/demo_product_config.h", false, false},
        OpenCase{"Control", "OV_PROJECT_NAME_LIST := de\tmo\r\n",
                 "target/config/product/de\tmo_product_config.h", false, false}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
