#include "app/custom_build_controller.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/menus_fixture.h"
#include "core/build_state.h"
#include "core/log.h"
#include "core/product_config_parser.h"
#include "platform/text_codec.h"
#include "support/text_sink.h"
#include "support/unwritable_file.h"

namespace {

std::string Join(const std::vector<std::string>& vecLines) {
    std::string strOut;
    for (std::size_t i = 0; i < vecLines.size(); ++i) {
        strOut += (i > 0 ? "\r\n" : "") + vecLines[i];
    }
    return strOut;
}

// A file of these lines whose last line ends too.
std::string FileOf(const std::vector<std::string>& vecLines) {
    return Join(vecLines) + "\r\n";
}

const char* const kProductFile = "a/Config/product/demo.product.config";

// Product configuration lines; P5..P9 are the items AppA, AppB, MAKE_SDK, COMPILE_SDK, Plain.
std::vector<std::string> ProductLines(const char* pszA, const char* pszB, const char* pszMake,
                                      const char* pszCompile) {
    return {
        "OV_SW_COMPILE_TAGET = app_a; app/a; x; 3; NO",
        "OV_SW_COMPILE_TAGET = app_b; app/b; x; 4; NO",
        "OV_SW_COMPILE_TAGET = plain; plain; x; 5; NO",
        "OV_SW_LINK_TAGET = link; link; x; 9; NO",
        "CUSTOM_BUILD_MENU_SUPPORT = 1",
        std::string("OV_CUSTOM_BUILD_APP = AppA; APP_A_EN;") + pszA + "; 3; appa; YES",
        std::string("OV_CUSTOM_BUILD_APP = AppB; APP_B_EN;") + pszB + "; 4; appb; YES",
        std::string("OV_CUSTOM_BUILD_SDK = MAKE_SDK; MAKE_SDK_EN;") + pszMake + "; NONE; ; NO",
        std::string("OV_CUSTOM_BUILD_SDK_C = COMPILE_SDK; COMPILE_SDK_EN;") + pszCompile + "; NONE; ",
        "OV_CUSTOM_BUILD_X = Plain; ; YES; 5; plain",
    };
}

const char* const kCfgOriginal =
    "OV_PROJECT_NAME_LIST := demo\r\n"
    "APP_A_EN := YES ; app a\r\n"
    "APP_B_EN := NO\r\n"
    "MAKE_SDK_EN := NO ; sdk\r\n"
    "COMPILE_SDK_EN := YES\r\n"
    "OV_APP_COMPILE_LIST := ,old, ; apps\r\n"
    "TAIL := 1\r\n";

struct ModuleState {
    bool bEnabled;
    BUILD_RESULT_E eStatus;
    bool operator==(const ModuleState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ModuleState& s) {
    return os << "{enabled " << s.bEnabled << ", status " << s.eStatus << "}";
}

class CustomBuildSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_BuildState.stOption = _BUILD_OPTION_STRU_();
        ClearCompileModules();
        for (int nId : {3, 4, 5, 9}) {
            CompileModule module;
            module.nId = nId;
            module.strName = L"m" + std::to_wstring(nId);
            // Module 3 has been part of a build, the others never.
            module.eStatus = nId == 3 ? BUILD_RESULT_COMPILE_SUCCESS : BUILD_RESULT_NONE;
            AddCompileModule(module);
        }
        m_controller.SetProductConfigPathProvider([this] { return m_tree.WPath(kProductFile); });
        m_controller.SetGridRefresh([this] { ++m_nGridRefreshes; });
    }
    void TearDown() override {
        ClearCompileModules();
        g_BuildState.stOption = _BUILD_OPTION_STRU_();
    }

    // Writes both files and loads the product's items as the product load does.
    void Load(const std::vector<std::string>& vecProduct, const char* pszCfg = kCfgOriginal) {
        m_tree.Write(kProductFile, FileOf(vecProduct));
        m_tree.Write(MenusSdkTree::kCfg, pszCfg);
        std::vector<std::wstring> vecTypes;
        CModuleRows rows;
        _CUSTOM_BUILD_INFO_STRU_ info;
        ASSERT_TRUE(CProductConfigParser().Parse(m_tree.WPath(kProductFile), vecTypes, rows, info));
        ASSERT_EQ(info.vecItems.size(), 5u);
        m_controller.SetCustomBuildInfo(info);
    }

    std::vector<bool> Checked() const {
        std::vector<bool> vec;
        for (const auto& item : m_controller.GetCustomBuildInfo().vecItems) {
            vec.push_back(item.bChecked);
        }
        return vec;
    }

    ModuleState Module(int nId) const {
        const CompileModule module = GetCompileModule(FindCompileModuleById(nId));
        return {module.bEnabled, module.eStatus};
    }

    std::string Cfg() const { return m_tree.Read(MenusSdkTree::kCfg); }
    std::string Product() const { return m_tree.Read(kProductFile); }

    MenusSdkTree m_tree;
    CCustomBuildController m_controller;
    int m_nGridRefreshes = 0;
};

TEST_F(CustomBuildSwitchTest, SwitchingKeepsFilesModulesAndOptionsInStep) {
    Load(ProductLines(" NO", " yes ", " NO", " NO"));
    ASSERT_TRUE(m_controller.LoadCustomBuildFlags());
    m_controller.ApplyCustomBuildToModules();
    EXPECT_EQ(Checked(), (std::vector<bool>{false, true, false, false, true}));
    // Field 2 reads exactly YES or NO; a value in place stays as it stands; the empty-macro item's
    // line is never touched.
    EXPECT_EQ(Product(), FileOf(ProductLines(" NO", "YES", " NO", " NO")));
    // The load keeps each macro line's comment; the list line drops its own.
    EXPECT_EQ(Cfg(), FileOf({"OV_PROJECT_NAME_LIST := demo", "APP_A_EN := NO; app a", "APP_B_EN := YES",
                             "MAKE_SDK_EN := NO ; sdk", "COMPILE_SDK_EN := NO",
                             "OV_APP_COMPILE_LIST := ,appb,", "TAIL := 1"}));
    EXPECT_EQ(Module(3), (ModuleState{false, BUILD_RESULT_NOT_BUILD}));
    // Never built: the enabled flag follows, the status stays 0.
    EXPECT_EQ(Module(4), (ModuleState{true, BUILD_RESULT_NONE}));
    EXPECT_EQ(Module(5), (ModuleState{true, BUILD_RESULT_NONE}));
    EXPECT_EQ(Module(9), (ModuleState{true, BUILD_RESULT_NONE}));
    EXPECT_FALSE(g_BuildState.stOption.bMakeSdk);
    EXPECT_FALSE(g_BuildState.stOption.bCompileSdk);

    // Menu click on AppA: the exclusive group switches AppB off; a menu write drops the comment.
    m_nGridRefreshes = 0;
    m_controller.OnCustomBuildItem(31100);
    EXPECT_EQ(m_nGridRefreshes, 1);
    EXPECT_EQ(Checked(), (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(Product(), FileOf(ProductLines("YES", "NO", " NO", " NO")));
    EXPECT_EQ(Cfg(), FileOf({"OV_PROJECT_NAME_LIST := demo", "APP_A_EN := YES", "APP_B_EN := NO",
                             "MAKE_SDK_EN := NO ; sdk", "COMPILE_SDK_EN := NO",
                             "OV_APP_COMPILE_LIST := ,appa,", "TAIL := 1"}));
    EXPECT_EQ(Module(3), (ModuleState{true, BUILD_RESULT_WAIT}));
    EXPECT_EQ(Module(4), (ModuleState{false, BUILD_RESULT_NONE}));

    // COMPILE_SDK on brings MAKE_SDK with it.
    m_controller.OnCustomBuildItem(31103);
    EXPECT_EQ(Checked(), (std::vector<bool>{true, false, true, true, true}));
    EXPECT_TRUE(g_BuildState.stOption.bMakeSdk);
    EXPECT_TRUE(g_BuildState.stOption.bCompileSdk);
    EXPECT_EQ(Product(), FileOf(ProductLines("YES", "NO", "YES", "YES")));
    EXPECT_EQ(Cfg(), FileOf({"OV_PROJECT_NAME_LIST := demo", "APP_A_EN := YES", "APP_B_EN := NO",
                             "MAKE_SDK_EN := YES", "COMPILE_SDK_EN := YES", "OV_APP_COMPILE_LIST := ,appa,",
                             "TAIL := 1"}));

    // MAKE_SDK off takes COMPILE_SDK with it.
    m_controller.OnCustomBuildItem(31102);
    EXPECT_EQ(Checked(), (std::vector<bool>{true, false, false, false, true}));
    EXPECT_FALSE(g_BuildState.stOption.bMakeSdk);
    EXPECT_FALSE(g_BuildState.stOption.bCompileSdk);
    EXPECT_EQ(Product(), FileOf(ProductLines("YES", "NO", "NO", "NO")));

    // MAKE_SDK on alone leaves COMPILE_SDK off.
    m_controller.OnCustomBuildItem(31102);
    EXPECT_EQ(Checked(), (std::vector<bool>{true, false, true, false, true}));
    EXPECT_TRUE(g_BuildState.stOption.bMakeSdk);
    EXPECT_FALSE(g_BuildState.stOption.bCompileSdk);

    // Switching an exclusive item off changes no other member; the list empties.
    m_controller.OnCustomBuildItem(31100);
    EXPECT_EQ(Checked(), (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(Cfg(), FileOf({"OV_PROJECT_NAME_LIST := demo", "APP_A_EN := NO", "APP_B_EN := NO",
                             "MAKE_SDK_EN := YES", "COMPILE_SDK_EN := NO", "OV_APP_COMPILE_LIST := ,,",
                             "TAIL := 1"}));
    EXPECT_EQ(Module(3), (ModuleState{false, BUILD_RESULT_NOT_BUILD}));

    // An item without a macro writes no file but still switches its module.
    const std::string strCfg = Cfg();
    const std::string strProduct = Product();
    m_controller.OnCustomBuildItem(31104);
    EXPECT_EQ(Checked(), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(Module(5), (ModuleState{false, BUILD_RESULT_NONE}));
    EXPECT_EQ(Cfg(), strCfg);
    EXPECT_EQ(Product(), strProduct);
}

TEST_F(CustomBuildSwitchTest, CbsOptionSwitchesOnByNameIgnoringCase) {
    Load(ProductLines(" YES", " NO", " NO", " NO"));
    ASSERT_TRUE(m_controller.LoadCustomBuildFlags());
    const std::string strCfg = Cfg();
    const std::string strProduct = Product();

    EXPECT_FALSE(m_controller.CheckCustomBuildItemByName(L"nothing"));
    EXPECT_EQ(Cfg(), strCfg);
    EXPECT_EQ(Product(), strProduct);

    ASSERT_TRUE(m_controller.CheckCustomBuildItemByName(L"appb"));
    EXPECT_EQ(Checked(), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(Product(), FileOf(ProductLines("NO", "YES", " NO", " NO")));
    EXPECT_NE(Cfg().find("OV_APP_COMPILE_LIST := ,appb,"), std::string::npos);

    // Already on: stays on (never toggled), and the item and its group are set again; what is in
    // place already stays as it stands, and a value that differs is written.
    m_tree.Write(kProductFile, Join(ProductLines(" no ", " YES ", " NO", " NO")));
    ASSERT_TRUE(m_controller.CheckCustomBuildItemByName(L"APPB"));
    EXPECT_EQ(Checked(), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(Product(), Join(ProductLines("NO", " YES ", " NO", " NO")));

    // COMPILE_SDK by name couples like a click.
    ASSERT_TRUE(m_controller.CheckCustomBuildItemByName(L"compile_sdk"));
    EXPECT_TRUE(g_BuildState.stOption.bMakeSdk);
    EXPECT_TRUE(g_BuildState.stOption.bCompileSdk);
}

struct LoadOrderCase {
    const char* pszName;
    std::vector<std::string> vecProduct;
    std::vector<bool> vecChecked;
};

class CustomBuildLoadOrderTest : public CustomBuildSwitchTest,
                                 public ::testing::WithParamInterface<LoadOrderCase> {};

TEST_P(CustomBuildLoadOrderTest, FileOrderDecides) {
    const LoadOrderCase& c = GetParam();
    m_tree.Write(kProductFile, Join(c.vecProduct));
    m_tree.Write(MenusSdkTree::kCfg, kCfgOriginal);
    std::vector<std::wstring> vecTypes;
    CModuleRows rows;
    _CUSTOM_BUILD_INFO_STRU_ info;
    ASSERT_TRUE(CProductConfigParser().Parse(m_tree.WPath(kProductFile), vecTypes, rows, info));
    m_controller.SetCustomBuildInfo(info);
    ASSERT_TRUE(m_controller.LoadCustomBuildFlags());
    EXPECT_EQ(Checked(), c.vecChecked);
}

INSTANTIATE_TEST_SUITE_P(Table, CustomBuildLoadOrderTest,
                         ::testing::Values(
                             // Both end on when MAKE_SDK comes first, both off when it comes second.
                             LoadOrderCase{"MakeSdkFirst",
                                           {"OV_CUSTOM_BUILD_S = MAKE_SDK; MAKE_SDK_EN; NO; NONE; ",
                                            "OV_CUSTOM_BUILD_S = COMPILE_SDK; COMPILE_SDK_EN; YES; NONE; "},
                                           {true, true}},
                             LoadOrderCase{"MakeSdkSecond",
                                           {"OV_CUSTOM_BUILD_S = COMPILE_SDK; COMPILE_SDK_EN; YES; NONE; ",
                                            "OV_CUSTOM_BUILD_S = MAKE_SDK; MAKE_SDK_EN; NO; NONE; "},
                                           {false, false}},
                             // Of several exclusive items marked YES the last one stays on.
                             LoadOrderCase{"LastExclusiveWins",
                                           {"OV_CUSTOM_BUILD_A = A; APP_A_EN; YES; NONE; a; YES",
                                            "OV_CUSTOM_BUILD_A = B; APP_B_EN; YES; NONE; b; YES",
                                            "OV_CUSTOM_BUILD_A = C; COMPILE_SDK_EN; NO; NONE; c; YES"},
                                           {false, true, false}},
                             // A "#" comment line holding the macro earlier is passed over.
                             LoadOrderCase{
                                 "CommentLineHoldingTheMacro",
                                 {"# APP_A_EN; x; NO", "OV_CUSTOM_BUILD_A = A; APP_A_EN; YES; NONE; a"},
                                 {true}},
                             // The lower-case text takes part in no coupling.
                             LoadOrderCase{"LowerCaseNoCoupling",
                                           {"OV_CUSTOM_BUILD_S = MAKE_SDK; MAKE_SDK_EN; NO; NONE; ",
                                            "OV_CUSTOM_BUILD_S = compile_sdk; COMPILE_SDK_EN; YES; NONE; "},
                                           {false, true}}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// An earlier "#" comment line holding the macro is neither read nor written: the item's own line is.
TEST_F(CustomBuildSwitchTest, CommentLineHoldingTheMacroIsLeftAlone) {
    const std::vector<std::string> vecProduct = {"# APP_A_EN; note; yes",
                                                 "OV_CUSTOM_BUILD_A = A; APP_A_EN; NO; 3; a; YES"};
    m_tree.Write(kProductFile, Join(vecProduct));
    m_tree.Write(MenusSdkTree::kCfg, "APP_A_EN := YES ; keep\r\nOV_APP_COMPILE_LIST := x");
    std::vector<std::wstring> vecTypes;
    CModuleRows rows;
    _CUSTOM_BUILD_INFO_STRU_ info;
    ASSERT_TRUE(CProductConfigParser().Parse(m_tree.WPath(kProductFile), vecTypes, rows, info));
    m_controller.SetCustomBuildInfo(info);
    ASSERT_TRUE(m_controller.LoadCustomBuildFlags());
    EXPECT_EQ(Checked(), (std::vector<bool>{false}));
    EXPECT_EQ(Product(), Join({"# APP_A_EN; note; yes", "OV_CUSTOM_BUILD_A = A; APP_A_EN; NO; 3; a; YES"}));
    EXPECT_EQ(Cfg(), "APP_A_EN := NO; keep\r\nOV_APP_COMPILE_LIST := ,,");

    m_controller.ToggleCustomBuildItem(0);
    EXPECT_EQ(Checked(), (std::vector<bool>{true}));
    EXPECT_EQ(Product(), Join({"# APP_A_EN; note; yes", "OV_CUSTOM_BUILD_A = A; APP_A_EN;YES; 3; a; YES"}));
    EXPECT_EQ(Cfg(), "APP_A_EN := YES\r\nOV_APP_COMPILE_LIST := ,a,");
}

TEST_F(CustomBuildSwitchTest, UnreadableFilesChangeNothing) {
    Load(ProductLines(" YES", " NO", " NO", " NO"));
    m_tree.Remove(MenusSdkTree::kCfg);
    const std::string strProduct = Product();
    EXPECT_FALSE(m_controller.LoadCustomBuildFlags());
    EXPECT_EQ(Product(), strProduct);
    // The parsed states stand.
    EXPECT_EQ(Checked(), (std::vector<bool>{true, false, false, false, true}));

    m_tree.Write(MenusSdkTree::kCfg, kCfgOriginal);
    m_tree.Remove(kProductFile);
    EXPECT_FALSE(m_controller.LoadCustomBuildFlags());
    EXPECT_EQ(Cfg(), kCfgOriginal);
}

// The reason a write refused by testsupport::UnwritableFile gives.
std::wstring NoWritePermission(const std::wstring& strPath) {
    return L"(no write permission for " + strPath + L": " +
           platform::DecodeLocale(std::strerror(geteuid() == 0 ? EPERM : EACCES)) + L")";
}

// Mended: a menu click is one change. With the product configuration unwritable, ov.cfg (written
// first) gets its old bytes back, and the items, the options and the module records keep their
// states; the failure is logged with its reason.
TEST_F(CustomBuildSwitchTest, FailedToggleChangesNothing) {
    Load(ProductLines(" NO", " YES", " NO", " NO"));
    ASSERT_TRUE(m_controller.LoadCustomBuildFlags());
    m_controller.ApplyCustomBuildToModules();
    const std::string strCfg = Cfg();
    const std::string strProduct = Product();
    const std::vector<bool> vecChecked = Checked();
    const ModuleState arrModules[] = {Module(3), Module(4)};
    testsupport::UnwritableFile locked(m_tree.Path(kProductFile));
    if (!locked.Done()) {
        GTEST_SKIP() << "the file system keeps no immutable flag";
    }
    testsupport::TextSink sink;
    CLog::SetOutputSink(&sink);
    m_controller.OnCustomBuildItem(31100);  // AppA on would switch AppB off
    CLog::SetOutputSink(nullptr);

    EXPECT_EQ(Cfg(), strCfg);
    EXPECT_EQ(Product(), strProduct);
    EXPECT_EQ(Checked(), vecChecked);
    EXPECT_EQ(Module(3), arrModules[0]);
    EXPECT_EQ(Module(4), arrModules[1]);
    const std::wstring strPath = m_tree.WPath(kProductFile);
    const std::wstring strFailure =
        L"Fail to write APP_A_EN YES into " + strPath + L"! " + NoWritePermission(strPath);
    EXPECT_NE(sink.Text().find(strFailure), std::wstring::npos) << platform::EncodeUtf8(sink.Text());
    std::wstring strWhat;
    EXPECT_FALSE(FindBuildKeyFault(m_controller.GetBuildKeys(), strWhat)) << platform::EncodeUtf8(strWhat);
}

// Mended: where loading a product could not write a switch into ov.cfg, the build is refused naming
// the item, until ov.cfg agrees again.
TEST_F(CustomBuildSwitchTest, CfgThatMissedASwitchIsFound) {
    Load(ProductLines(" NO", " YES", " NO", " NO"));
    std::wstring strWhat;
    {
        testsupport::UnwritableFile locked(m_tree.Path(MenusSdkTree::kCfg));
        if (!locked.Done()) {
            GTEST_SKIP() << "the file system keeps no immutable flag";
        }
        testsupport::TextSink sink;
        CLog::SetOutputSink(&sink);
        EXPECT_FALSE(m_controller.LoadCustomBuildFlags());
        CLog::SetOutputSink(nullptr);
        EXPECT_EQ(Cfg(), kCfgOriginal);
        const std::wstring strPath = m_tree.WPath(MenusSdkTree::kCfg);
        EXPECT_NE(sink.Text().find(L"Fail to write APP_A_EN := NO into " + strPath + L"! " +
                                   NoWritePermission(strPath)),
                  std::wstring::npos)
            << platform::EncodeUtf8(sink.Text());
        ASSERT_TRUE(FindBuildKeyFault(m_controller.GetBuildKeys(), strWhat));
        EXPECT_EQ(strWhat, L"Custom build item AppA is off, but " + strPath + L" holds APP_A_EN := YES!");
    }
    ASSERT_TRUE(m_controller.LoadCustomBuildFlags());
    EXPECT_FALSE(FindBuildKeyFault(m_controller.GetBuildKeys(), strWhat)) << platform::EncodeUtf8(strWhat);
}

TEST(ReadCustomBuildFlagTest, Table) {
    // Only an item's own line counts: not a module line that mentions the switch, not another key.
    const CStringArray lines = {L"OV_SW_COMPILE_TAGET = m; app/m; switched by M1; 4; NO",
                                L"OV_CUSTOM_BUILD_A = a; M1; yes ; 1; a",
                                L"OV_CUSTOM_BUILD_B = b; M2; YES; NONE; ",
                                L"OV_CUSTOM_BUILD_C = c; M3; on; 1; c", L"X = a; M4; YES; 1; a"};
    struct {
        const wchar_t* pszMacro;
        bool bExpected;
    } const arrCases[] = {{L"M1", true},  {L"M2", true},  {L"M3", false},
                          {L"M4", false}, {L"M9", false}, {L"", false}};
    for (const auto& c : arrCases) {
        bool bChecked = !c.bExpected;
        EXPECT_TRUE(ReadCustomBuildFlag(lines, c.pszMacro, &bChecked));
        EXPECT_EQ(bChecked, c.bExpected) << std::wstring(c.pszMacro).size();
    }
}

}  // namespace
