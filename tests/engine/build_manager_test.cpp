// The build state machine against a scripted runner: every step's commands, directories, ov.cfg
// product type, statuses, result texts, log lines and end notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "build_test_support.h"

using namespace enginetest;

namespace {

using BuildManagerTest = BuildManagerFixture;

// ---- The whole machine as a table of builds --------------------------------------------------------

struct Options {
    // Defaults used when a scenario gives {}: link on, every later step and increment mode off.
    // Positional lists follow this member order, so {true, true, false, false, false} means link
    // and upgrade only.
    bool bLink = true;
    bool bMakeUpg = false;
    bool bMakeSdk = false;
    bool bCompileSdk = false;
    bool bIncrement = false;
};

// Replies by the command's "cmd@dir:type" and how often that text was seen before.
struct ScriptRule {
    // Exact "cmd@dir:type" text of the command to answer.
    std::wstring strWhat;
    int nOccurrence;  // 0 = the first run of that command
    // Given instead of the default reply on that run only.
    Reply reply;
};

// One whole build: modules and product types, options, the replies that differ from the default,
// and everything the build must produce, from commands and statuses to end notice and log lines.
struct Scenario {
    const char* pszName;
    std::vector<ModuleDef> vecModules;
    std::vector<std::wstring> vecTypes;
    Options options;
    bool bCleanAll;
    std::vector<ScriptRule> vecRules;
    std::vector<std::wstring> vecCommands;             // "run ..." / "refused ..." in order
    // Status values reported for each record in order; an empty list means that record's history
    // is not checked.
    std::vector<std::vector<int>> vecStatusHistory;    // per record
    std::vector<std::wstring> vecResults;              // per record, at the end
    std::wstring strEnd;                               // the end notice
    std::vector<std::pair<std::wstring, int>> vecLog;  // lines that appear in this order, with their type
};

// Lets gtest show a failing scenario by its name instead of its fields.
void PrintTo(const Scenario& sc, std::ostream* os) {
    *os << sc.pszName;
}

// Ends normally with the success marker text that the check steps look for.
const Reply kPass{Outcome::End, L"OV BUILD [SUCCESS]"};
// Ends normally but prints the failure marker, so the check step fails.
const Reply kCheckFail{Outcome::End, L"OV BUILD [FAILURE]"};
// The command cannot start; it shows as "refused ..." in the command list.
const Reply kRefuse{Outcome::StartFailure, L""};
// The command runs with the failure flag set and no marker text.
const Reply kFailText{Outcome::FailFlag, L""};

// Builds the engine's arrow lines: 43 dashes and ">" before the text, as in A(L"Build Finish!").
// The "SDK Not Checked!" line is written with 40 dashes, so it is spelled out where used.
std::wstring A(const std::wstring& s) {
    return std::wstring(43, L'-') + L">" + s;
}

// Smallest module set: app to compile, then link, the record the link and later steps write to.
const std::vector<ModuleDef> kAppLink = {{L"app"}, {L"link"}};

// Statuses follow the step flow: in "FullChainEveryStepPasses" link's history ends 25 then 22,
// back to the value it had before compress, while "OnlyMakeSdkThenCompress" ends 25 then 18. In
// increment mode make output like "make: *** Error 1" fails the module and runs clean_target_lib,
// while a lower-case "error" alone still runs the check. A failure text during clean-all, or any
// refused clean, leaves every record untouched.
const Scenario kScenarios[] = {
    {"FullChainEveryStepPasses",
     {{L"app"}, {L"drv"}, {L"link"}},
     {L"CCO", L"STA"},
     {true, true, true, true, false},
     true,
     {},
     {L"run make clean@link:CCO",
      L"run make clean@link:STA",
      L"run make@app:CCO",
      L"run make check@app:CCO",
      L"run make@app:STA",
      L"run make check@app:STA",
      L"run make@drv:CCO",
      L"run make check@drv:CCO",
      L"run make@drv:STA",
      L"run make check@drv:STA",
      L"run make link@link:CCO",
      L"run make link_check@link:CCO",
      L"run make link@link:STA",
      L"run make link_check@link:STA",
      L"run make upg@link:STA",
      L"run make zupg_check@link:STA",
      L"run make make_sdk@link:STA",
      L"run echo 'OV BUILD [SUCCESS]'@link:STA",
      L"run make compile_sdk@link:STA",
      L"run make sdk_check@link:STA",
      L"run make compress_sdk@link:STA",
      L"run make sdk_zip_check@link:STA"},
     {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 7, 8, 9, 13, 14, 17, 18, 21, 22, 25, 22}},
     {L"Compile app:CCO Success;Compile app:STA Success;",
      L"Compile drv:CCO Success;Compile drv:STA Success;",
      L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Success!Compile SDK Success!Compress "
      L"SDK "
      L"Success!"},
     L"finished:ok",
     {{A(L"Start Success!"), 0},
      {A(L"Prepare for Compile:"), 0},
      {A(L"[Not Increment Compile]\uFF0CcleanAll: Excute Success CCO"), 0},
      {A(L"[Not Increment Compile]\uFF0CcleanAll: Excute Success: STA"), 0},
      {A(L"clean all Success"), 0},
      {A(L"Start Compile:"), 0},
      {A(L"Start Compile: app :CCO"), 0},
      {A(L"make Excute Success,Wait Cmd back"), 0},
      {A(L"Start Check Build Result:"), 0},
      {L"Compile app:CCO Success;", 1},
      {A(L"Link Excute success,Linking"), 0},
      {L"LINK: CCO Success!", 1},
      {L"LINK: STA Success!", 1},
      {A(L"Make Upg Excute Success,Making Zupg"), 0},
      {L"MAKE UPGRADE IMAGE Success!", 1},
      {A(L"Make SDK Excute Success,Making SDK"), 0},
      {std::wstring(40, L'-') + L">SDK Not Checked!", 0},
      {L"MAKE SDK Success!", 1},
      {A(L"Compile SDK Excute Success,Compiling SDK"), 0},
      {L"COMPILE SDK Success!", 1},
      {A(L"Compress SDK Excute Success,Compressing SDK"), 0},
      {L"COMPRESS SDK Success!", 1},
      {A(L"Build Finish!"), 0}}},

    {"CleanSelectionSkipsUnselectedAndBuildOnceTypes",
     {{L"a"}, {L"b", false}, {L"c", true, true}, {L"link"}},
     {L"CCO", L"STA"},
     {false, false, false, false, false},
     false,
     {},
     {L"run make clean@a:CCO", L"run make clean@a:STA", L"run make clean@c:CCO", L"run make@a:CCO",
      L"run make check@a:CCO", L"run make@a:STA", L"run make check@a:STA", L"run make@c:CCO",
      L"run make check@c:CCO"},
     {{1, 2, 3, 4}, {29}, {1, 2, 4}, {1}},
     {L"Compile a:CCO Success;Compile a:STA Success;", L"", L"Compile c Success;", L""},
     L"finished:ok",
     {{A(L"[Not Increment Compile]\uFF0Cclean: a CCO"), 0},
      {A(L"[Not Increment Compile]\uFF0Cclean: a STA"), 0},
      {A(L"[Not Increment Compile]\uFF0Cclean: c CCO"), 0},
      {A(L"All Module Clean Finish"), 0},
      {A(L"Start Compile: c :CCO"), 0},
      {L"Compile c Success;", 1}}},

    {"IncrementModeMakeErrorCleansTargetLib",
     kAppLink,
     {L"CCO"},
     {true, false, false, false, true},
     true,
     {{L"make@app:CCO", 0, {Outcome::End, L"cc ...\nmake: *** [all] Error 2\n"}}},
     {L"run make@app:CCO", L"run make clean_target_lib@app:CCO"},
     {{1, 2, 5}, {1}},
     {L"Compile app:CCO Fail!!", L""},
     L"finished:fail",
     {{A(L"[Increment Compile],do not clear any data"), 0},
      {A(L"detect make Error: Compile Fail!"), 0},
      {A(L"make clean_target_lib Excute Success,Wait Cmd back"), 0},
      {A(L"make clean_target_lib finish"), 0},
      {L"Compile app:CCO Fail!!", 2}}},

    {"IncrementModeLowerCaseErrorStillChecks",
     kAppLink,
     {L"CCO"},
     {true, false, false, false, true},
     true,
     {{L"make@app:CCO", 0, {Outcome::End, L"make: error in something"}}},
     {L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO"},
     {{1, 2, 4}, {1, 7, 10}},
     {L"Compile app:CCO Success;", L"Link CCO Success; "},
     L"finished:ok",
     {}},

    {"IncrementModeCleanTargetLibNotStarted",
     kAppLink,
     {L"CCO"},
     {true, false, false, false, true},
     true,
     {{L"make@app:CCO", 0, {Outcome::End, L"make: *** Error 1"}},
      {L"make clean_target_lib@app:CCO", 0, kRefuse}},
     {L"run make@app:CCO", L"refused make clean_target_lib@app:CCO"},
     {{1, 2, 5}, {1}},
     {L"Compile app:CCO Fail!!", L""},
     L"finished:fail",
     {{A(L"detect make Error: Compile Fail!"), 0},
      {A(L"make clean_target_lib Excute Fail, Fail To clean Target Lib Name"), 0},
      {L"Compile app:CCO Fail!!", 2},
      {A(L"detect make Error: Compile Fail!"), 0}}},

    {"CompileCheckFailsForSecondType",
     kAppLink,
     {L"CCO", L"STA"},
     {},
     true,
     {{L"make check@app:STA", 0, kCheckFail}},
     {L"run make clean@link:CCO", L"run make clean@link:STA", L"run make@app:CCO", L"run make check@app:CCO",
      L"run make@app:STA", L"run make check@app:STA"},
     {{1, 2, 3, 5}, {1}},
     {L"Compile app:CCO Success;Compile app:STA Fail!!", L""},
     L"finished:fail",
     {{L"Compile app:STA Fail!!", 2}, {A(L"check target obj result: Fail!"), 0}, {A(L"Build Finish!"), 0}}},

    {"MakeNotStarted",
     kAppLink,
     {L"CCO"},
     {},
     true,
     {{L"make@app:CCO", 0, kRefuse}},
     {L"run make clean@link:CCO", L"refused make@app:CCO"},
     {{1, 2, 5}, {1}},
     {L"Build app:CCO fail;", L""},
     L"finished:fail",
     {{A(L"make Excute Fail:Build app:CCO fail;"), 0}}},

    {"CheckNotStartedKeepsStepStatus",
     kAppLink,
     {L"CCO"},
     {},
     true,
     {{L"make check@app:CCO", 0, kRefuse}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"refused make check@app:CCO"},
     {{1, 2}, {1}},
     {L"", L""},
     L"finished:fail",
     {{A(L"Start Check Build Result:"), 0}, {A(L"make check Excute Fail"), 0}, {A(L"Build Finish!"), 0}}},

    {"LinkCheckFailsForSecondType",
     kAppLink,
     {L"CCO", L"STA"},
     {true, true, true, false, false},
     true,
     {{L"make link_check@link:STA", 0, kCheckFail}},
     {L"run make clean@link:CCO", L"run make clean@link:STA", L"run make@app:CCO", L"run make check@app:CCO",
      L"run make@app:STA", L"run make check@app:STA", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make link@link:STA", L"run make link_check@link:STA"},
     {{1, 2, 3, 4}, {1, 7, 8, 12}},
     {L"Compile app:CCO Success;Compile app:STA Success;", L"Link CCO Success; Link STA Fail; "},
     L"finished:fail",
     {{L"LINK: CCO Success!", 1}, {L"LINK: STA Fail!!", 2}, {A(L"check target obj result: Fail!"), 0}}},

    {"LinkNotStarted",
     kAppLink,
     {L"CCO"},
     {},
     true,
     {{L"make link@link:CCO", 0, kRefuse}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO",
      L"refused make link@link:CCO"},
     {{1, 2, 4}, {1, 7, 12}},
     {L"Compile app:CCO Success;", L"Link Excute Fail!"},
     L"finished:fail",
     {{A(L"Link Excute fail"), 0}}},

    {"UpgradeCheckFailsEndsBeforeSdk",
     kAppLink,
     {L"CCO"},
     {true, true, true, false, false},
     true,
     {{L"make zupg_check@link:CCO", 0, kCheckFail}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make upg@link:CCO", L"run make zupg_check@link:CCO"},
     {{1, 2, 4}, {1, 7, 9, 13, 16}},
     {L"Compile app:CCO Success;", L"Link CCO Success; Make Upg Fail!"},
     L"finished:fail",
     {{L"MAKE UPGRADE IMAGE Fail!!", 2}, {A(L"check target obj result: Fail!"), 0}}},

    {"OnlyMakeSdkThenCompress",
     kAppLink,
     {L"CCO"},
     {true, false, true, false, false},
     true,
     {},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make make_sdk@link:CCO",
      L"run echo 'OV BUILD [SUCCESS]'@link:CCO", L"run make compress_sdk@link:CCO",
      L"run make sdk_zip_check@link:CCO"},
     {{1, 2, 4}, {1, 7, 10, 17, 18, 25, 18}},
     {L"Compile app:CCO Success;", L"Link CCO Success; Make SDK Success!Compress SDK Success!"},
     L"finished:ok",
     {}},

    {"CompressCheckFailsAfterCompileSdk",
     kAppLink,
     {L"CCO"},
     {true, false, true, true, false},
     true,
     {{L"make sdk_zip_check@link:CCO", 0, kCheckFail}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make make_sdk@link:CCO",
      L"run echo 'OV BUILD [SUCCESS]'@link:CCO", L"run make compile_sdk@link:CCO",
      L"run make sdk_check@link:CCO", L"run make compress_sdk@link:CCO", L"run make sdk_zip_check@link:CCO"},
     {{1, 2, 4}, {1, 7, 10, 17, 18, 21, 22, 25, 24}},
     {L"Compile app:CCO Success;",
      L"Link CCO Success; Make SDK Success!Compile SDK Success!Compress SDK Fail!"},
     L"finished:fail",
     {{L"COMPRESS SDK Fail!!", 2}, {A(L"Build Finish!"), 0}}},

    {"CompileSdkNotStarted",
     kAppLink,
     {L"CCO"},
     {true, false, true, true, false},
     true,
     {{L"make compile_sdk@link:CCO", 0, kRefuse}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make make_sdk@link:CCO",
      L"run echo 'OV BUILD [SUCCESS]'@link:CCO", L"refused make compile_sdk@link:CCO"},
     {{1, 2, 4}, {1, 7, 10, 17, 18, 21, 24}},
     {L"Compile app:CCO Success;", L"Link CCO Success; Make SDK Success!Compile SDK Excute Fail!"},
     L"finished:fail",
     {{A(L"Compile SDK Excute Fail"), 0}}},

    // Without a compile-SDK step the compress step ends with the make-SDK statuses (18/20); its own
    // failure status 28 is reserved for a command that could not start.
    {"CompressCheckFailsAfterMakeSdk",
     kAppLink,
     {L"CCO"},
     {true, false, true, false, false},
     true,
     {{L"make sdk_zip_check@link:CCO", 0, kCheckFail}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make make_sdk@link:CCO",
      L"run echo 'OV BUILD [SUCCESS]'@link:CCO", L"run make compress_sdk@link:CCO",
      L"run make sdk_zip_check@link:CCO"},
     {{1, 2, 4}, {1, 7, 10, 17, 18, 25, 20}},
     {L"Compile app:CCO Success;", L"Link CCO Success; Make SDK Success!Compress SDK Fail!"},
     L"finished:fail",
     {{L"COMPRESS SDK Fail!!", 2}, {A(L"Build Finish!"), 0}}},

    {"CompressNotStarted",
     kAppLink,
     {L"CCO"},
     {true, false, true, true, false},
     true,
     {{L"make compress_sdk@link:CCO", 0, kRefuse}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make make_sdk@link:CCO",
      L"run echo 'OV BUILD [SUCCESS]'@link:CCO", L"run make compile_sdk@link:CCO",
      L"run make sdk_check@link:CCO", L"refused make compress_sdk@link:CCO"},
     {{1, 2, 4}, {1, 7, 10, 17, 18, 21, 22, 25, 28}},
     {L"Compile app:CCO Success;",
      L"Link CCO Success; Make SDK Success!Compile SDK Success!Compress SDK Excute Fail!"},
     L"finished:fail",
     {{A(L"Compress SDK Excute Fail"), 0}, {A(L"Build Finish!"), 0}}},

    {"UpgradeImageOnlyThenFinish",
     kAppLink,
     {L"CCO"},
     {true, true, false, false, false},
     true,
     {},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO",
      L"run make link_check@link:CCO", L"run make upg@link:CCO", L"run make zupg_check@link:CCO"},
     {{1, 2, 4}, {1, 7, 9, 13, 14}},
     {L"Compile app:CCO Success;", L"Link CCO Success; Make Upg Success!"},
     L"finished:ok",
     {{A(L"Make Upg Excute Success,Making Zupg"), 0}, {L"MAKE UPGRADE IMAGE Success!", 1}}},

    {"FailureTextDuringLinkFailsLinkModule",
     kAppLink,
     {L"CCO"},
     {},
     true,
     {{L"make link@link:CCO", 0, kFailText}},
     {L"run make clean@link:CCO", L"run make@app:CCO", L"run make check@app:CCO", L"run make link@link:CCO"},
     {{1, 2, 4}, {1, 7, 5}},
     {L"Compile app:CCO Success;", L"Compile link:CCO Fail!!"},
     L"finished:fail",
     {{L"Compile link:CCO Fail!!", 2}}},

    {"FailureTextDuringCleanAllChangesNoRecord",
     kAppLink,
     {L"CCO", L"STA"},
     {},
     true,
     {{L"make clean@link:CCO", 0, kFailText}},
     {L"run make clean@link:CCO"},
     {{}, {}},
     {L"", L""},
     L"finished:fail",
     {{A(L"Build Finish!"), 0}}},

    {"FailureTextOfBuildOnceModule",
     {{L"app", true, true}, {L"link"}},
     {L"CCO", L"STA"},
     {},
     true,
     {{L"make@app:CCO", 0, kFailText}},
     {L"run make clean@link:CCO", L"run make clean@link:STA", L"run make@app:CCO"},
     {{1, 2, 5}, {1}},
     {L"Compile app Fail!!", L""},
     L"finished:fail",
     {}},

    {"NoSelectedModuleLinksAtOnce",
     {{L"a", false}, {L"b", false}, {L"link"}},
     {L"CCO"},
     {},
     false,
     {},
     {L"run make link@link:CCO", L"run make link_check@link:CCO"},
     {{29}, {29}, {1, 7, 10}},
     {L"", L"", L"Link CCO Success; "},
     L"finished:ok",
     {{A(L"No Selected Compile Module, Not Need Clean Data"), 0}, {A(L"Start Compile:"), 0}}},

    {"CleanAllNotStarted",
     kAppLink,
     {L"CCO"},
     {},
     true,
     {{L"make clean@link:CCO", 0, kRefuse}},
     {L"refused make clean@link:CCO"},
     {{}, {}},
     {L"", L""},
     L"finished:fail",
     {{A(L"make clean All Failed"), 0}}},

    {"LaterModuleCleanNotStarted",
     {{L"a"}, {L"b"}, {L"link"}},
     {L"CCO"},
     {},
     false,
     {{L"make clean@b:CCO", 0, kRefuse}},
     {L"run make clean@a:CCO", L"refused make clean@b:CCO"},
     {{}, {}, {}},
     {L"", L"", L""},
     L"finished:fail",
     {{A(L"make clean Fail\uFF1Ab CCO"), 0}}},
};

// Shared fixture, run once per scenario.
class BuildScenarioTest : public BuildManagerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(BuildScenarioTest, RunsAsScripted) {
    const Scenario& sc = GetParam();
    // The global build state takes the scenario's types and options before Build reads them.
    SetModules(sdk, sc.vecModules);
    g_BuildState.vecProductTypes = sc.vecTypes;
    g_BuildState.stOption.bLink = sc.options.bLink;
    g_BuildState.stOption.bMakeUpg = sc.options.bMakeUpg;
    g_BuildState.stOption.bMakeSdk = sc.options.bMakeSdk;
    g_BuildState.stOption.bCompileSdk = sc.options.bCompileSdk;
    g_BuildState.stOption.bIncrementCompile = sc.options.bIncrement;
    // Counts how often each described command has run; the post-increment means the first run sees
    // occurrence 0 and the second 1.
    std::map<std::wstring, int> seen;
    runner->script = [&](const FakeCommand& cmd, int) {
        const std::wstring strWhat = FakeRunner::Describe(cmd);
        const int nOccurrence = seen[strWhat]++;
        // The first rule matching both text and occurrence wins, so a rule with occurrence 1
        // changes only the second run of that command.
        for (const ScriptRule& rule : sc.vecRules) {
            if (rule.strWhat == strWhat && rule.nOccurrence == nOccurrence) {
                return rule.reply;
            }
        }
        return DefaultReply(cmd);
    };

    // Runs the whole build with the scenario's clean-all flag.
    Build(sc.bCleanAll);

    // Exact match of every run and refused command in order, so an extra or skipped command fails
    // the scenario.
    EXPECT_EQ(Commands(), sc.vecCommands);
    for (std::size_t i = 0; i < sc.vecStatusHistory.size(); ++i) {
        if (!sc.vecStatusHistory[i].empty()) {
            // notify's list of statuses for record i, compared in full.
            EXPECT_EQ(notify.StatusHistory(static_cast<int>(i)), sc.vecStatusHistory[i]) << "record " << i;
        }
    }
    // Records are read once, after the build has ended.
    const auto vecRecords = GetAllCompileModules();
    for (std::size_t i = 0; i < sc.vecResults.size(); ++i) {
        EXPECT_EQ(vecRecords[i].strResult, sc.vecResults[i]) << "record " << i;
        EXPECT_EQ(vecRecords[i].strLog, L"") << "no step log without the option";
    }
    // The notice list must open with "started" and close with the scenario's end notice, with
    // nothing following the end.
    const auto vecNotices = Notices();
    // ASSERT so an empty notice list stops the test before front() and back() are read.
    ASSERT_FALSE(vecNotices.empty());
    EXPECT_EQ(vecNotices.front(), L"started");
    EXPECT_EQ(vecNotices.back(), sc.strEnd);
    ExpectNothingAfterEnd();

    // The lines appear in the given order, each with its type.
    const auto vecLines = sink.Lines();
    // Cursor into the log; it only moves forward, so listed lines must appear in order, with any
    // other lines between them. It is not moved past a match, so an entry equal to the one just
    // before it matches the same line.
    std::size_t nAt = 0;
    for (const auto& [strText, nType] : sc.vecLog) {
        while (nAt < vecLines.size() && vecLines[nAt].strText != strText) {
            ++nAt;
        }
        // ASSERT stops at the first missing or out-of-order line; EncodeUtf8 makes the wide text
        // printable.
        ASSERT_LT(nAt, vecLines.size()) << "missing or out of order: " << platform::EncodeUtf8(strText);
        EXPECT_EQ(vecLines[nAt].nType, nType) << platform::EncodeUtf8(strText);
    }
    // Check commands run muted; every other command echoes its output.
    for (const FakeCommand& cmd : runner->Started()) {
        // A check is any command containing "check" or starting with "echo"; rfind from position 0
        // tests only the prefix.
        const bool bCheck =
            cmd.strCommand.find(L"check") != std::wstring::npos || cmd.strCommand.rfind(L"echo", 0) == 0;
        // Checks must run with echo off and every other command with echo on.
        EXPECT_EQ(cmd.bEcho, !bCheck) << platform::EncodeUtf8(cmd.strCommand);
    }
    // After the build, output echo is on again even when a muted check ran last.
    EXPECT_TRUE(CLog::s_bEchoOutput);
}

// Each instance is named by pszName, so a failure reads as
// Machine/BuildScenarioTest.MakeNotStarted.
INSTANTIATE_TEST_SUITE_P(Machine, BuildScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Every failed check but the compress step's adds the "check target obj result" line.
TEST_F(BuildManagerTest, FailedCompressCheckHasNoCheckTargetLine) {
    SetModules(sdk, kAppLink);
    g_BuildState.vecProductTypes = {L"CCO"};
    // Make SDK on and compile SDK off, so compress follows make SDK directly.
    g_BuildState.stOption.bMakeSdk = true;
    g_BuildState.stOption.bCompileSdk = false;
    // Only the command exactly "make sdk_zip_check" prints the failure marker; every other command
    // passes.
    runner->script = [](const FakeCommand& cmd, int) {
        return cmd.strCommand == L"make sdk_zip_check" ? kCheckFail : DefaultReply(cmd);
    };

    Build();

    const auto vecTexts = sink.Texts();
    // The compress failure line must be logged before anything is searched after it.
    const auto itFail = std::find(vecTexts.begin(), vecTexts.end(), L"COMPRESS SDK Fail!!");
    ASSERT_NE(itFail, vecTexts.end());
    // Searches only from the compress failure on, so a check-target line written by an earlier
    // step cannot satisfy or break the test.
    EXPECT_EQ(std::find(itFail, vecTexts.end(), A(L"check target obj result: Fail!")), vecTexts.end());
    // Link's record ends with the make-SDK failure status, not a compress-specific one.
    EXPECT_EQ(GetCompileModule(1).eStatus, BUILD_RESULT_MAKE_SDK_FAILED);
}

}  // namespace
