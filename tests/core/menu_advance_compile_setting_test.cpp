/*
 * Tests that the advanced compile menu's three flags load from and save to the settings file
 * beside the executable, under the section `[sharedPrefencens]`. Each test points the executable
 * path into a temporary tree first. Load is checked against a table of file contents, and Save
 * then Load is checked to round-trip.
 */
#include "core/menu_advance_compile_setting.h"

#include <gtest/gtest.h>

#include "platform/exe_path.h"
#include "support/temp_tree.h"

namespace {

class AdvanceSettingTest : public ::testing::Test {
  protected:
    // The settings file then lives at a/b/c/orvanta.ini in the temporary tree; TearDown clears the
    // path so no later test reads this tree.
    void SetUp() override { platform::SetExecutablePathForTest(tree.Path("a/b/c/orvanta")); }
    void TearDown() override { platform::SetExecutablePathForTest(""); }
    void WriteIni(const std::string& body) {
        // Every file written here starts with the section header, so bodies hold key lines only.
        tree.Write("a/b/c/orvanta.ini", "[sharedPrefencens]\r\n" + body);
    }
    testsupport::TempTree tree;
};

TEST_F(AdvanceSettingTest, DefaultsBeforeLoad) {
    const CMenuAdvanceCompileSetting setting;
    EXPECT_FALSE(setting.m_bDebug);
    EXPECT_FALSE(setting.m_bIncrementCompile);
    EXPECT_TRUE(setting.m_bSaveLog);
    const CMenuItemInfo item;
    EXPECT_EQ(item.nId, -1);
    EXPECT_TRUE(item.strText.empty());
    EXPECT_FALSE(item.bChecked);
}

TEST_F(AdvanceSettingTest, LoadTable) {
    const struct {
        const char* name;
        std::string ini;
        bool debug;
        bool increment;
        bool saveLog;
    } cases[] = {
        {"no ini: all three on", "", true, true, true},
        {"yes and empty", "MENU_ADVANCE_DEBUG=yes\r\nMENU_ADVANCE_INCREMENT_COMPILE=\r\n", true, false, true},
        {"empty save-log stays on",
         "MENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=\r\nMENU_ADVANCE_DEBUG=NO\r\n"
         "MENU_ADVANCE_INCREMENT_COMPILE=1\r\n",
         false, false, true},
        {"any other text is off",
         "MENU_ADVANCE_DEBUG=Yes please\r\nMENU_ADVANCE_INCREMENT_COMPILE=YES\r\n"
         "MENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=no\r\n",
         false, true, false},
    };
    for (const auto& c : cases) {
        // Removed before every case so one case's file cannot reach the next; the "no ini" case
        // relies on there being no file at all.
        std::filesystem::remove(tree.Path("a/b/c/orvanta.ini"));
        if (!c.ini.empty()) {
            WriteIni(c.ini);
        }
        CMenuAdvanceCompileSetting setting;
        setting.Load();
        EXPECT_EQ(setting.m_bDebug, c.debug) << c.name;
        EXPECT_EQ(setting.m_bIncrementCompile, c.increment) << c.name;
        EXPECT_EQ(setting.m_bSaveLog, c.saveLog) << c.name;
    }
}

TEST_F(AdvanceSettingTest, SaveThenLoadGivesTheSameFlags) {
    WriteIni("; kept\r\nMENU_ADVANCE_FAST_COMPILE=YES\r\n");
    CMenuAdvanceCompileSetting saved;
    saved.m_bDebug = true;
    saved.m_bIncrementCompile = false;
    saved.m_bSaveLog = false;
    saved.Save();
    // Save keeps the comment and the unrelated key, and appends the three keys as YES or NO with
    // CR LF line ends.
    EXPECT_EQ(tree.Read("a/b/c/orvanta.ini"),
              "[sharedPrefencens]\r\n; kept\r\nMENU_ADVANCE_FAST_COMPILE=YES\r\nMENU_ADVANCE_DEBUG=YES\r\n"
              "MENU_ADVANCE_INCREMENT_COMPILE=NO\r\nMENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=NO\r\n");
    CMenuAdvanceCompileSetting loaded;
    // Set against the saved value, so the false checked below can only come from the file.
    loaded.m_bSaveLog = true;
    loaded.Load();
    EXPECT_EQ(loaded.m_bDebug, true);
    EXPECT_EQ(loaded.m_bIncrementCompile, false);
    EXPECT_EQ(loaded.m_bSaveLog, false);
}

}  // namespace
