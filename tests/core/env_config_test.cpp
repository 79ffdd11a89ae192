/*
 * Tests loading the build configuration from an ini file beside the executable and building the
 * environment handed to child build processes. The fixture points the executable path at sdk/a/b/c
 * in a temporary tree, so the defaults resolve relative to the sdk folder. Load reads the ini
 * beside that executable into a fresh CEnvConfig. GetChildEnvironment stays empty until
 * InitEnvironment runs, which replaces PATH, sets the top-dir variable and adjusts the locale
 * variables. The executable override and the log sink are process-wide, so both are reset after
 * each test.
 */
#include "core/env_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/build_state.h"
#include "core/log.h"
#include "platform/exe_path.h"
#include "platform/file_system.h"
#include "support/temp_tree.h"
#include "support/text_sink.h"

namespace {

// Widens each byte to one wide character, so it gives the right text only for ASCII input.
std::wstring W(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class EnvConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetExecutablePathForTest(tree.Path("sdk/a/b/c/orvanta"));
        root = W(tree.Path("sdk"));
    }
    void TearDown() override {
        // An empty path removes the override, so later tests see the real executable path again.
        platform::SetExecutablePathForTest("");
        CLog::SetOutputSink(nullptr);
    }
    CEnvConfig Load() {
        CEnvConfig config;
        LoadEnvConfigFrom(config, W(tree.Path("sdk/a/b/c/orvanta.ini")));
        return config;
    }
    testsupport::TempTree tree;
    std::wstring root;
};

TEST_F(EnvConfigTest, WithoutIniEveryDefault) {
    const CEnvConfig config = Load();
    // Member pointers let one loop check each string field against its default.
    const struct {
        std::wstring CEnvConfig::*member;
        std::wstring expected;
    } cases[] = {
        {&CEnvConfig::m_strTopDir, root},
        {&CEnvConfig::m_strAppDir, root + L"/a/b/c"},
        {&CEnvConfig::m_strTargetDir, root + L"/Target"},
        {&CEnvConfig::m_strDeliveryDir, root + L"/Target/delivery"},
        {&CEnvConfig::m_strProductConfigDir, root + L"/a/Config/product"},
        {&CEnvConfig::m_strTopDirEnvName, L"KERNOSTOPDIR"},
        {&CEnvConfig::m_strDefaultProductType, L"CCO"},
        {&CEnvConfig::m_strMakeCmd, L"make"},
        {&CEnvConfig::m_strMakeCleanCmd, L"make clean"},
        {&CEnvConfig::m_strMakeCleanAllCmd, L"make clean"},
        {&CEnvConfig::m_strMakeCleanTargetLibCmd, L"make clean_target_lib"},
        {&CEnvConfig::m_strMakeSdkCmd, L"make make_sdk"},
        {&CEnvConfig::m_strMakeCompileSdkCmd, L"make compile_sdk"},
        {&CEnvConfig::m_strMakeCompressSdkCmd, L"make compress_sdk"},
        {&CEnvConfig::m_strMakeCleanSdkCmd, L"make clean_sdk"},
        {&CEnvConfig::m_strLinkMakeFilePath, L"."},
        {&CEnvConfig::m_strMakeUpgFilePath, L"."},
        {&CEnvConfig::m_strMakeLinkCmd, L"make link"},
        {&CEnvConfig::m_strMakeUpgCmd, L"make upg"},
        {&CEnvConfig::m_strMakeCheckCmd, L"make check"},
        {&CEnvConfig::m_strMakeCheckLinkCmd, L"make link_check"},
        {&CEnvConfig::m_strMakeCheckUpgCmd, L"make zupg_check"},
        {&CEnvConfig::m_strMakeCheckSdkCmd, L"make sdk_check"},
        {&CEnvConfig::m_strMakeCheckSdkZipCmd, L"make sdk_zip_check"},
        {&CEnvConfig::m_strCheckResultPrefix, L"OV BUILD"},
        {&CEnvConfig::m_strCheckResultFlagSuccess, L"[SUCCESS]"},
        {&CEnvConfig::m_strCheckResultFlagFail, L"[FAILURE]"},
        {&CEnvConfig::m_strProductName, L""},
        {&CEnvConfig::m_strLogFileName, L"log"},
        {&CEnvConfig::m_strImgFileName, L"Img"},
        {&CEnvConfig::m_strMakeUpgLogFileName, L"makeUpg.log"},
        {&CEnvConfig::m_strEnvPath, L""},
        {&CEnvConfig::m_strMakeNvFailFlag, L"NV Build Error"},
    };
    // Counting the rows makes a field dropped from the table show up as a failure.
    EXPECT_EQ(std::size(cases), 33u);
    for (const auto& c : cases) {
        EXPECT_EQ(config.*c.member, c.expected);
    }
}

TEST_F(EnvConfigTest, IniValuesAsTheProfileFunctionsGiveThem) {
    const std::string longPath(300, 'p');
    // An empty TARGET_PATH gives an empty relative path. Blanks around a value are trimmed, and
    // the 300-character value is cut to 259. One pair of surrounding quotes is removed while the
    // blanks inside stay, section names match regardless of case, and keys in another section are
    // ignored.
    tree.Write("sdk/a/b/c/orvanta.ini",
               "[CFG]\r\nTARGET_PATH=\r\nDEFAULT_MAKE_CLEAN_ALL_EXE_NAME = make distclean \r\n"
               "DEFAULT_ENV_PATH=" +
                   longPath + "\r\nCHECK_RESULT_PREFIX=\" OV \"\r\n[other]\r\nDEFAULT_MAKE_EXE_NAME=x\r\n");
    const CEnvConfig config = Load();
    // The empty target path still gets a separator after the top dir, and delivery is added after
    // another, hence the double slash.
    EXPECT_EQ(config.m_strTargetDir, root + L"/");
    EXPECT_EQ(config.m_strDeliveryDir, root + L"//delivery");
    EXPECT_EQ(config.m_strMakeCleanCmd, L"make clean");
    EXPECT_EQ(config.m_strMakeCleanAllCmd, L"make distclean");
    EXPECT_EQ(config.m_strEnvPath, std::wstring(259, L'p'));
    EXPECT_EQ(config.m_strCheckResultPrefix, L" OV ");
    EXPECT_EQ(config.m_strMakeCmd, L"make");
}

TEST_F(EnvConfigTest, DirectoriesWrittenWithBackslashes) {
    tree.Write("sdk/a/b/c/orvanta.ini", "[cfg]\r\nTARGET_PATH=out\\target\r\nDELIVERY_PATH=del\r\n");
    const CEnvConfig config = Load();
    // Backslashes become forward slashes, and DELIVERY_PATH is joined under the target dir:
    // sdk/out/target/del.
    EXPECT_EQ(config.m_strDeliveryDir, root + L"/out/target/del");
}

TEST_F(EnvConfigTest, ProductOutputDir) {
    CEnvConfig config = Load();
    config.m_strProductName = L"demo";
    // bDebug is a global option, so the test saves and restores it.
    const bool debugBefore = g_BuildState.stOption.bDebug;
    g_BuildState.stOption.bDebug = true;
    // The suffix follows the debug flag: product demo gives demo_Debug when it is set and
    // demo_Release when it is not.
    EXPECT_EQ(config.GetProductOutputDir(), root + L"/Target/delivery/demo_Debug");
    g_BuildState.stOption.bDebug = false;
    std::wstring out;
    config.BuildProductOutputDir(out);
    EXPECT_EQ(out, root + L"/Target/delivery/demo_Release");
    g_BuildState.stOption.bDebug = debugBefore;
}

TEST_F(EnvConfigTest, ChildEnvironmentReplacesPathAndNamesTheSdk) {
    tree.Write("sdk/a/b/c/orvanta.ini", "[cfg]\r\nDEFAULT_ENV_PATH=/opt/tc/bin:/opt/tc/lib\r\n");
    testsupport::TextSink sink;
    CLog::SetOutputSink(&sink);
    CEnvConfig config = Load();
    EXPECT_TRUE(config.GetChildEnvironment().empty());
    config.InitEnvironment();
    const std::vector<std::string> env = config.GetChildEnvironment();

    const auto count = [&](const std::string& prefix) {
        return std::count_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.starts_with(prefix); });
    };
    // There is exactly one PATH entry and it holds the configured folders, so they replace the
    // inherited PATH instead of being added beside it.
    EXPECT_EQ(count("PATH="), 1);
    EXPECT_EQ(count("PATH=/opt/tc/bin:/opt/tc/lib"), 1);
    EXPECT_EQ(count("KERNOSTOPDIR="), 1);
    EXPECT_EQ(count("KERNOSTOPDIR=" + tree.Path("sdk")), 1);
    // The PATH entry comes last in the child environment.
    EXPECT_EQ(env.back(), "PATH=/opt/tc/bin:/opt/tc/lib");

    // The log shows the configured PATH and nothing of the one the program started with.
    EXPECT_NE(sink.Text().find(L"------------------------------------------->Environment Init:\r\n"
                               L"/opt/tc/bin:/opt/tc/lib\r\n"),
              std::wstring::npos);
    const char* startPath = std::getenv("PATH");
    if (startPath != nullptr && *startPath != '\0') {
        EXPECT_EQ(sink.Text().find(W(startPath)), std::wstring::npos);
    }
}

// The program's own environment variable set for the test's lifetime, then as it was.
class ScopedEnv {
  public:
    ScopedEnv(const char* pszName, const char* pszValue) : m_name(pszName) {
        const char* pszOld = std::getenv(pszName);
        // Records the old value or its absence before setting, so the destructor can restore
        // either.
        m_old = pszOld != nullptr ? std::optional<std::string>(pszOld) : std::nullopt;
        Set(pszValue);
    }
    // A missing old value unsets the variable instead of leaving it set to an empty string.
    ~ScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void Set(const char* pszValue) const {
        if (pszValue != nullptr) {
            // The third argument, 1, overwrites any existing value.
            setenv(m_name.c_str(), pszValue, 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

// The build reads the tools' messages: C messages whatever the user's locale, whose other parts (the
// character set first) the tools keep. A user's LC_ALL, which would override LC_MESSAGES, is split.
TEST_F(EnvConfigTest, ToolsGetCMessagesAndKeepTheUsersCharacterSet) {
    // With no LC_ALL, the child keeps LANG and LC_CTYPE as given. With LC_ALL zh_CN.GB18030 over
    // an LC_CTYPE of C, the LC_ALL value is copied into each listed category except messages, and
    // LC_ALL itself is dropped.
    const struct {
        const char* pszAll;
        const char* pszCtype;
        std::vector<std::string> want;
    } cases[] = {
        {nullptr, "zh_CN.UTF-8", {"LANG=de_DE.UTF-8", "LC_CTYPE=zh_CN.UTF-8"}},
        {"zh_CN.GB18030",
         "C",
         {"LANG=de_DE.UTF-8", "LC_CTYPE=zh_CN.GB18030", "LC_NUMERIC=zh_CN.GB18030", "LC_TIME=zh_CN.GB18030",
          "LC_COLLATE=zh_CN.GB18030", "LC_MONETARY=zh_CN.GB18030", "LC_PAPER=zh_CN.GB18030",
          "LC_MEASUREMENT=zh_CN.GB18030"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszAll != nullptr ? c.pszAll : "no LC_ALL");
        const ScopedEnv lang("LANG", "de_DE.UTF-8");
        const ScopedEnv all("LC_ALL", c.pszAll);
        const ScopedEnv ctype("LC_CTYPE", c.pszCtype);
        const ScopedEnv messages("LC_MESSAGES", "zh_CN.UTF-8");
        const ScopedEnv language("LANGUAGE", "zh_CN:de");
        CEnvConfig config = Load();
        config.InitEnvironment();
        const std::vector<std::string> env = config.GetChildEnvironment();
        const auto count = [&](const std::string& prefix) {
            return std::count_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.starts_with(prefix); });
        };
        for (const std::string& entry : c.want) {
            EXPECT_EQ(std::count(env.begin(), env.end(), entry), 1) << entry;
        }
        // One entry for LC_CTYPE, so the value copied from LC_ALL replaced the inherited one
        // instead of adding a second.
        EXPECT_EQ(count(c.want[1].substr(0, c.want[1].find('=') + 1)), 1);
        EXPECT_EQ(count("LC_MESSAGES="), 1);
        // LC_MESSAGES is forced to C whatever the user set, and LANGUAGE is removed from the child
        // environment.
        EXPECT_EQ(std::count(env.begin(), env.end(), "LC_MESSAGES=C"), 1);
        EXPECT_EQ(count("LC_ALL="), 0);
        EXPECT_EQ(count("LANGUAGE="), 0);
    }
}

// An empty PATH would find no tool at all: without configured folders the tools get the program's own.
TEST_F(EnvConfigTest, EmptyDefaultPathLeavesTheProgramsOwn) {
    // Both a missing ini and an empty DEFAULT_ENV_PATH must leave the inherited PATH in place,
    // with no "PATH=" entry left empty.
    for (const char* ini : {"", "[cfg]\r\nDEFAULT_ENV_PATH=\r\n"}) {
        tree.Write("sdk/a/b/c/orvanta.ini", ini);
        CEnvConfig config = Load();
        config.InitEnvironment();
        const std::vector<std::string> env = config.GetChildEnvironment();
        const auto isPath = [](const std::string& e) { return e.starts_with("PATH="); };
        std::vector<std::string> own = platform::GetProcessEnvironment();
        std::vector<std::string> childPath;
        std::vector<std::string> ownPath;
        std::copy_if(env.begin(), env.end(), std::back_inserter(childPath), isPath);
        std::copy_if(own.begin(), own.end(), std::back_inserter(ownPath), isPath);
        EXPECT_EQ(childPath, ownPath) << ini;
        EXPECT_EQ(std::count(env.begin(), env.end(), "PATH="), 0) << ini;
    }
}

TEST_F(EnvConfigTest, InvalidVariableNameSetsNothing) {
    // An empty variable name is invalid, so InitEnvironment builds no environment and logs
    // nothing.
    tree.Write("sdk/a/b/c/orvanta.ini", "[cfg]\r\nTOP_DIR_ENVIRONMENT_NAME=\r\n");
    testsupport::TextSink sink;
    CLog::SetOutputSink(&sink);
    CEnvConfig config = Load();
    config.InitEnvironment();
    EXPECT_TRUE(config.GetChildEnvironment().empty());
    EXPECT_TRUE(sink.Text().empty());
}

TEST_F(EnvConfigTest, LoadEnvConfigFillsTheGlobal) {
    tree.Write("sdk/a/b/c/orvanta.ini", "[cfg]\r\nDEFAULT_MAKE_EXE_NAME=gmake\r\n");
    // LoadEnvConfig finds the ini through the executable override and fills g_EnvConfig. The
    // non-empty child environment shows it also runs InitEnvironment.
    LoadEnvConfig();
    EXPECT_EQ(g_EnvConfig.m_strMakeCmd, L"gmake");
    EXPECT_EQ(g_EnvConfig.m_strTopDir, root);
    EXPECT_FALSE(g_EnvConfig.GetChildEnvironment().empty());
}

}  // namespace
