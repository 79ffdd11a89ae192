// The start of a build: refusals, ov.cfg values, the project header, the busy and idle cases, step
// log names, and the success rule of check commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <system_error>

#include "build_test_support.h"
#include "support/unwritable_file.h"

using namespace enginetest;

namespace {

// The reason a failed settings write gives, as the platform words it.
std::wstring Because(const std::wstring& strWhat, const fs::path& path, int nErr) {
    return L" (" + strWhat + L" " + W(path) + L": " + platform::DecodeLocale(std::strerror(nErr)) + L")";
}

// Fixture for the start-of-build tests. Every test starts from two records, app at index 0 and
// link at index 1. The tests below read GetCompileModule(1) as the link record, so that order
// matters.
class BuildStartTest : public BuildManagerFixture {
  protected:
    void SetUp() override {
        BuildManagerFixture::SetUp();
        // The last record is link, the record the engine requires after at least one compile
        // module.
        SetModules(sdk, {{L"app"}, {L"link"}});
    }
};

// An empty product-type list is refused before the started notice. Nothing reaches ov.cfg or the
// runner, and the manager goes straight back to idle.
TEST_F(BuildStartTest, NoProductTypeIsRefusedWithoutStartNotice) {
    g_BuildState.vecProductTypes.clear();
    // The whole file is read before the build, so that any rewrite at all, even one that keeps the
    // values, makes the byte comparison below fail.
    const std::string strCfgBefore = ReadText(sdk.root / "ov.cfg");
    Build();
    EXPECT_EQ(Notices(), std::vector<std::wstring>{L"stopped"});
    EXPECT_EQ(sink.Texts(), (std::vector<std::wstring>{kArrow + L"Compile Prodcut type size is 0, return",
                                                       L"Build Already Stoped!"}));
    // The second argument of Has is the line type. The stop line is type 3, while the failure
    // lines in later tests are type 2.
    EXPECT_TRUE(sink.Has(L"Build Already Stoped!", 3));
    EXPECT_EQ(ReadText(sdk.root / "ov.cfg"), strCfgBefore);
    EXPECT_TRUE(runner->Started().empty());
    EXPECT_FALSE(manager->IsBuilding());
}

// With only the link record, the build passes the started notice and writes the product types
// before preparation counts the records. The refusal therefore comes after ov.cfg has changed.
TEST_F(BuildStartTest, OneRecordIsRefusedAfterTheStart) {
    SetModules(sdk, {{L"link"}});
    Build();
    EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"started", L"stopped"}));
    EXPECT_EQ(
        sink.Texts(),
        (std::vector<std::wstring>{
            kArrow + L"Start Success!", kArrow + L"Prepare for Compile:",
            kArrow +
                L"Compile Module Cnt < 2, because the last1 is the default Link Module, can't Start Compile",
            L"Build Already Stoped!"}));
    // This is the fixture's default type list written with a leading and a trailing comma. The
    // same form appears as ",CCO,STA,NDM," below.
    EXPECT_EQ(sdk.Cfg(L"OV_SELECT_PRODUCT_TYPE_LIST"), L",CCO,STA,");
    EXPECT_TRUE(runner->Started().empty());
}

// The fixture's product is demo, so preparation looks for demo_product_config.h. If it is missing,
// exactly one prompt is shown and the build stops before any command.
TEST_F(BuildStartTest, MissingProjectHeaderAsksAndStops) {
    fs::remove(sdk.root / "target/config/product/demo_product_config.h");
    Build();
    // ASSERT ends the test here, so vecTexts[0] is only read when a prompt exists.
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    EXPECT_EQ(prompt.vecTexts[0],
              W(sdk.root / "target/config/product/demo_product_config.h") + L" not exsit!");
    EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"started", L"stopped"}));
    EXPECT_TRUE(runner->Started().empty());
}

TEST_F(BuildStartTest, HeaderThatCannotBeCopiedAsksAndStops) {
    // A directory at the copy's destination makes the header copy fail. The prompt then names the
    // destination, not the source.
    fs::create_directories(sdk.root / "target/include/zu_product_config.h");  // a directory in its place
    Build();
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    EXPECT_EQ(prompt.vecTexts[0], L"更新" + W(sdk.root / "target/include/zu_product_config.h") + L"失败");
    EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"started", L"stopped"}));
    EXPECT_TRUE(runner->Started().empty());
}

// Three types give ",CCO,STA,NDM,". bSaveLog=false writes NO and bDebug=true writes YES, one
// switch checked against each polarity.
TEST_F(BuildStartTest, PreparationWritesCfgAndCopiesTheHeader) {
    g_BuildState.vecProductTypes = {L"CCO", L"STA", L"NDM"};
    g_BuildState.stOption.bSaveLog = false;
    g_BuildState.stOption.bDebug = true;
    Build();
    // The copy must carry the source header's exact bytes, which the fixture writes as one define
    // line.
    EXPECT_EQ(ReadText(sdk.root / "target/include/zu_product_config.h"), "#define DEMO 1\n");
    EXPECT_EQ(sdk.Cfg(L"OV_SELECT_PRODUCT_TYPE_LIST"), L",CCO,STA,NDM,");
    EXPECT_EQ(sdk.Cfg(L"OV_SAVE_COMPILE_LOG_ENABLE"), L"NO");
    EXPECT_EQ(sdk.Cfg(L"OV_DEBUG_COMPILE_ENABLE"), L"YES");
    // Comments dropped on the lines the engine writes; others untouched.
    const std::string strCfg = ReadText(sdk.root / "ov.cfg");
    // Rewritten lines end in CRLF with nothing after the value. The whole file is streamed on
    // failure to show what was written instead.
    EXPECT_NE(strCfg.find("OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,STA,NDM,\r\n"), std::string::npos) << strCfg;
    // The project line already named demo, so it keeps its bytes, including the space before the
    // semicolon. A rewritten project line has no space there, as the OtherProject case shows.
    EXPECT_NE(strCfg.find("OV_PROJECT_NAME_LIST := demo ; project"), std::string::npos);
    EXPECT_EQ(Notices().back(), L"finished:ok");
}

// Mended: the makefiles read every one of these keys, so a build whose value could not be set has
// failed, told with the key, the file and why; a missing line is never added.
struct MissingKeyCase {
    // The ov.cfg key whose line the test deletes.
    std::string strKey;
    // The value the build tries to write for that key, which the failure line quotes.
    std::wstring strValue;
};

// gtest prints the parameter as its key, so a failing case is named by the line it removed.
void PrintTo(const MissingKeyCase& c, std::ostream* os) {
    *os << c.strKey;
}

class MissingKeyLineTest : public BuildStartTest, public ::testing::WithParamInterface<MissingKeyCase> {};

// One key line is removed from the fixture's ov.cfg, then a default build runs.
TEST_P(MissingKeyLineTest, FailsTheBuildTold) {
    const MissingKeyCase& c = GetParam();
    std::string strCfg = ReadText(sdk.root / "ov.cfg");
    const std::size_t nLine = strCfg.find(c.strKey + " :=");
    ASSERT_NE(nLine, std::string::npos);
    // The erase runs from the key up to and including the next newline. With the key at offset 10
    // and the newline at 40, the length is 40 + 1 - 10 = 31 bytes, so the CRLF goes too.
    strCfg.erase(nLine, strCfg.find('\n', nLine) + 1 - nLine);
    WriteText(sdk.root / "ov.cfg", strCfg);
    // The key is widened only to build the expected message text.
    const std::wstring strKey = platform::DecodeUtf8(c.strKey);
    Build();
    EXPECT_TRUE(sink.Has(L"Fail to write " + strKey + L" := " + c.strValue + L" into " +
                             W(sdk.root / "ov.cfg") + L"! (no " + strKey + L" line)",
                         2));
    EXPECT_EQ(Notices().back(), L"finished:fail");
    EXPECT_TRUE(runner->Started().empty());
    // The key is still absent after the failed build, so the engine neither appended the line nor
    // left a partial write.
    EXPECT_EQ(ReadText(sdk.root / "ov.cfg").find(c.strKey + " :="), std::string::npos);
    ExpectNothingAfterEnd();
}

// Each value is what a default build writes for that key: the demo project, the default types, NO
// for both switches, and CCO, the first type, as product name. The lambda makes each key the
// test's name suffix.
INSTANTIATE_TEST_SUITE_P(Keys, MissingKeyLineTest,
                         ::testing::Values(MissingKeyCase{"OV_PROJECT_NAME_LIST", L"demo"},
                                           MissingKeyCase{"OV_SELECT_PRODUCT_TYPE_LIST", L",CCO,STA,"},
                                           MissingKeyCase{"OV_SAVE_COMPILE_LOG_ENABLE", L"NO"},
                                           MissingKeyCase{"OV_DEBUG_COMPILE_ENABLE", L"NO"},
                                           MissingKeyCase{"OV_PRODUCT_NAME_LIST", L"CCO"}),
                         [](const auto& info) { return info.param.strKey; });

// Mended: the debug and the intermediate-file switches choose the firmware the makefiles build; one
// that ov.cfg cannot take fails the build before anything runs. A value already right needs no write.
struct SwitchWriteCase {
    // gtest's name for the case, also printed by PrintTo.
    const char* pszName;
    // Copied into g_BuildState.stOption.bDebug before the build.
    bool bDebug;
    // Copied into g_BuildState.stOption.bSaveLog before the build.
    bool bSaveLog;
    const wchar_t* pszKey;  // the switch that must be written; null: none, the build runs
};

void PrintTo(const SwitchWriteCase& c, std::ostream* os) {
    *os << c.pszName;
}

class SwitchWriteTest : public BuildStartTest, public ::testing::WithParamInterface<SwitchWriteCase> {};

// ov.cfg is locked against writes while the build runs. Only a switch whose value differs from the
// file's NO needs a write, so only that case fails.
TEST_P(SwitchWriteTest, UnwritableCfgFailsTheBuildOnlyWhereItMustChange) {
    const SwitchWriteCase& c = GetParam();
    // A single NDM type matches the file written below, so the type and product lines need no
    // write either.
    g_BuildState.vecProductTypes = {L"NDM"};
    g_BuildState.stOption.bDebug = c.bDebug;
    g_BuildState.stOption.bSaveLog = c.bSaveLog;
    // Every other value the build writes is right already.
    WriteText(
        sdk.root / "ov.cfg",
        "OV_PROJECT_NAME_LIST := demo ; project\r\nOV_SELECT_PRODUCT_TYPE_LIST := ,NDM,\r\n"
        "OV_PRODUCT_NAME_LIST := NDM\r\nOV_SAVE_COMPILE_LOG_ENABLE := NO\r\nOV_DEBUG_COMPILE_ENABLE := NO");
    // These are the bytes every case must leave unchanged, pass or fail.
    const std::string strCfg = ReadText(sdk.root / "ov.cfg");
    {
        // The lock lives only inside this block, so the reads after it see the file unlocked.
        // Done() false means the flag could not be set, and the test is skipped rather than
        // passed.
        testsupport::UnwritableFile locked((sdk.root / "ov.cfg").string());
        if (!locked.Done()) {
            GTEST_SKIP() << "the file system keeps no immutable flag";
        }
        Build();
    }
    EXPECT_EQ(ReadText(sdk.root / "ov.cfg"), strCfg);
    if (c.pszKey == nullptr) {
        EXPECT_EQ(Notices().back(), L"finished:ok");
        return;
    }
    const std::wstring strLine =
        L"Fail to write " + std::wstring(c.pszKey) + L" := YES into " + W(sdk.root / "ov.cfg") + L"!" +
        Because(L"no write permission for", sdk.root / "ov.cfg", geteuid() == 0 ? EPERM : EACCES);
    // The expected line is printed as UTF-8 on failure, so a mismatch in the locale-worded cause
    // is visible.
    EXPECT_TRUE(sink.Has(strLine, 2)) << platform::EncodeUtf8(strLine);
    EXPECT_EQ(Notices().back(), L"finished:fail");
    EXPECT_TRUE(runner->Started().empty());
    ExpectNothingAfterEnd();
}

// Debug and SaveLog each turn one switch to YES and must fail. In AlreadyRight both stay NO, so
// the locked file is never written and the build ends ok.
INSTANTIATE_TEST_SUITE_P(Table, SwitchWriteTest,
                         ::testing::Values(SwitchWriteCase{"Debug", true, false, L"OV_DEBUG_COMPILE_ENABLE"},
                                           SwitchWriteCase{"SaveLog", false, true,
                                                           L"OV_SAVE_COMPILE_LOG_ENABLE"},
                                           SwitchWriteCase{"AlreadyRight", false, false, nullptr}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Mended: a product type that cannot be written is reported, not passed over.
TEST_F(BuildStartTest, CfgThatCannotBeWrittenIsReported) {
    // The first command runs after the CCO pass has written its values. Replacing ov.cfg with a
    // directory then makes the write for STA, the next type, fail with EISDIR.
    runner->script = [this](const FakeCommand& cmd, int nIndex) {
        if (nIndex == 0) {
            fs::remove(sdk.root / "ov.cfg");
            fs::create_directories(sdk.root / "ov.cfg");
        }
        return DefaultReply(cmd);
    };
    Build();
    // The failure reads as "Fail to read" because the engine must read ov.cfg before it can
    // rewrite the product line. The cause is the open error.
    EXPECT_TRUE(sink.Has(L"Fail to read " + W(sdk.root / "ov.cfg") +
                             L", OV_PRODUCT_NAME_LIST not set to STA!" +
                             Because(L"cannot open", sdk.root / "ov.cfg", EISDIR),
                         2));
}

// Mended: the make tools read the project and the type list, so a build that could not set them
// has failed.
TEST_F(BuildStartTest, MissingCfgIsReportedAndFailsTheBuild) {
    // Without ov.cfg, the first key written, the project name, fails with ENOENT.
    fs::remove(sdk.root / "ov.cfg");
    Build();
    EXPECT_TRUE(sink.Has(L"Fail to read " + W(sdk.root / "ov.cfg") +
                             L", OV_PROJECT_NAME_LIST not set to demo!" +
                             Because(L"cannot open", sdk.root / "ov.cfg", ENOENT),
                         2));
    // A failed write ends with finished:fail, unlike the refusals above, which end with stopped.
    // No command has started.
    EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"started", L"finished:fail"}));
    EXPECT_TRUE(runner->Started().empty());
    ExpectNothingAfterEnd();
}

// Mended: the makefiles build the project ov.cfg names. A product whose name the line cannot take
// (code page 936 has no form for it) fails the build before anything runs or is written; a file
// without the line is the SDK's choice, and the line is never added.
struct ProjectNameCase {
    // gtest's name for the case.
    const char* pszName;
    // The full ov.cfg text written before the build.
    std::string strCfg;
    // Product name set in g_EnvConfig; the project line must be set to it.
    std::wstring strProduct;
    // Whether the project-line failure must be logged; false also asserts its absence.
    bool bFails;
    std::wstring strEnd;      // the end notice
    std::string strCfgAfter;  // empty: the bytes stay as they were
    std::wstring strReason;   // of the failure
};

void PrintTo(const ProjectNameCase& c, std::ostream* os) {
    *os << c.pszName;
}

class ProjectNameTest : public BuildStartTest, public ::testing::WithParamInterface<ProjectNameCase> {};

// Each case writes its own ov.cfg and a header for its product name, so preparation gets as far as
// the project line.
TEST_P(ProjectNameTest, BuildRunsOnlyForTheProductOvCfgNames) {
    const ProjectNameCase& c = GetParam();
    WriteText(sdk.root / "ov.cfg", c.strCfg);
    // ToFsPath converts the wide product name to the file system's path form. The header then
    // exists even for names the ov.cfg line cannot hold.
    WriteText(sdk.root / ("target/config/product/" + platform::ToFsPath(c.strProduct) + "_product_config.h"),
              "#define P 1\n");
    g_EnvConfig.m_strProductName = c.strProduct;
    Build();
    const std::wstring strFailure = L"Fail to write OV_PROJECT_NAME_LIST := " + c.strProduct + L" into " +
                                    W(sdk.root / "ov.cfg") + L"! (" + c.strReason + L")";
    // Comparing with bFails also checks that a passing case logs no such failure.
    EXPECT_EQ(sink.Has(strFailure, 2), c.bFails);
    EXPECT_EQ(Notices().back(), c.strEnd);
    if (c.bFails) {
        EXPECT_TRUE(runner->Started().empty());
        ExpectNothingAfterEnd();
    }
    const std::string strCfg = ReadText(sdk.root / "ov.cfg");
    // An empty strCfgAfter demands the exact original bytes. Otherwise the expected line must
    // appear somewhere in the rewritten file.
    if (c.strCfgAfter.empty()) {
        EXPECT_EQ(strCfg, c.strCfg);
    } else {
        EXPECT_NE(strCfg.find(c.strCfgAfter), std::string::npos) << strCfg;
    }
    // The project line is present after the build exactly when it was present before, whatever the
    // outcome.
    EXPECT_EQ(strCfg.find("OV_PROJECT_NAME_LIST") != std::string::npos,
              c.strCfg.find("OV_PROJECT_NAME_LIST") != std::string::npos)
        << "a missing line is never added";
}

// Not the types of the build: a refused build must not have written them. The other keys the build
// writes follow.
const std::string kTypeLine =
    "OV_SELECT_PRODUCT_TYPE_LIST := ,NDM,\r\nOV_PRODUCT_NAME_LIST := NDM\r\nOV_SAVE_COMPILE_LOG_ENABLE := "
    "NO\r\n"
    "OV_DEBUG_COMPILE_ENABLE := NO\r\n";
// The cause shown when the product name cannot be encoded in ov.cfg.
const wchar_t* const kNoForm = L"a character has no form in the file's encoding";

// The project line that names demo, with the comment kept by untouched lines.
const std::string kNamedDemo = "OV_PROJECT_NAME_LIST := demo ; project\r\n";

// The Emoji and LWithStroke cases fail on encoding, and NoLine fails on the missing line. Utf8File
// starts with three extra bytes, so the same name that fails in the plain file is written as its
// encoded bytes. OtherProject rewrites a stale name.
INSTANTIATE_TEST_SUITE_P(
    Table, ProjectNameTest,
    ::testing::Values(ProjectNameCase{"Emoji", kNamedDemo + kTypeLine, L"demo\U0001F600", true,
                                      L"finished:fail", "", kNoForm},
                      ProjectNameCase{"LWithStroke", kNamedDemo + kTypeLine, L"\u0142", true,
                                      L"finished:fail", "", kNoForm},
                      // Without the line the makefiles build no project: told, and nothing is written.
                      ProjectNameCase{"NoLine", kTypeLine, L"\u0142", true, L"finished:fail", "",
                                      L"no OV_PROJECT_NAME_LIST line"},
                      ProjectNameCase{"Utf8File", "\xEF\xBB\xBF" + kNamedDemo + kTypeLine, L"\u0142", false,
                                      L"finished:ok", "OV_PROJECT_NAME_LIST := \xC5\x82; project\r\n", L""},
                      // ov.cfg changed behind the program's back: set again, the comment kept.
                      ProjectNameCase{
                          "OtherProject", "OV_PROJECT_NAME_LIST := other ; project\r\n" + kTypeLine, L"demo",
                          false, L"finished:ok", "OV_PROJECT_NAME_LIST := demo; project\r\n", L""}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Mended: when OV_PRODUCT_NAME_LIST cannot be set for the next command (ov.cfg still names the type
// before it), that command does not run and the build ends as failed; its step's record shows it.
struct TypeWriteCase {
    // gtest's name for the case.
    const char* pszName;
    int nBreakAt;  // ov.cfg becomes unusable while this command runs
    // The last command the runner started, in FakeRunner::Describe form: command@module:type.
    std::wstring strLastRun;
    int nModule;  // the record that shows the failure; -1: none (clean phase)
    // The status record nModule must end with.
    BUILD_RESULT_E eStatus;
    // The result text record nModule must end with, listing what passed before the failure.
    std::wstring strResult;
};

void PrintTo(const TypeWriteCase& c, std::ostream* os) {
    *os << c.pszName;
}

class TypeWriteTest : public BuildStartTest, public ::testing::WithParamInterface<TypeWriteCase> {};

// ov.cfg is replaced by a directory during command nBreakAt. The next command needs
// OV_PRODUCT_NAME_LIST set to STA, so it never starts.
TEST_P(TypeWriteTest, FailedTypeWriteFailsTheBuild) {
    const TypeWriteCase& c = GetParam();
    // c is captured by reference. The script is only called within Build() below, while
    // GetParam()'s value is alive.
    runner->script = [this, &c](const FakeCommand& cmd, int nIndex) {
        if (nIndex == c.nBreakAt) {
            fs::remove(sdk.root / "ov.cfg");
            fs::create_directories(sdk.root / "ov.cfg");
        }
        return DefaultReply(cmd);
    };
    Build();
    const auto vecStarted = runner->Started();
    // nBreakAt + 1 commands started: the breaking one ran to its end, and nothing after it.
    ASSERT_EQ(static_cast<int>(vecStarted.size()), c.nBreakAt + 1);
    EXPECT_EQ(FakeRunner::Describe(vecStarted.back()), c.strLastRun);
    EXPECT_EQ(Notices().back(), L"finished:fail");
    // The clean phase has no record to mark, so its case uses -1 and skips these checks.
    if (c.nModule >= 0) {
        EXPECT_EQ(GetCompileModule(c.nModule).eStatus, c.eStatus);
        EXPECT_EQ(GetCompileModule(c.nModule).strResult, c.strResult);
    }
    const auto vecLines = sink.Texts();
    const std::wstring strFailLine = L"Fail to read " + W(sdk.root / "ov.cfg") +
                                     L", OV_PRODUCT_NAME_LIST not set to STA!" +
                                     Because(L"cannot open", sdk.root / "ov.cfg", EISDIR);
    // The failure line must appear, and no later line may claim Success, so the failure is not
    // followed by a success report.
    const auto itFail = std::find(vecLines.begin(), vecLines.end(), strFailLine);
    ASSERT_NE(itFail, vecLines.end());
    for (auto it = itFail; it != vecLines.end(); ++it) {
        EXPECT_EQ(it->find(L"Success"), std::wstring::npos) << platform::EncodeUtf8(*it);
    }
    ExpectNothingAfterEnd();
}

// In CleanAll the break happens while the link clean runs for CCO. In Compile the app check for
// CCO passed, so app records that CCO passed and STA failed. In Link the CCO link check passed and
// link records the failed execution.
INSTANTIATE_TEST_SUITE_P(
    Steps, TypeWriteTest,
    ::testing::Values(TypeWriteCase{"CleanAll", 0, L"make clean@link:CCO", -1, BUILD_RESULT_WAIT, L""},
                      TypeWriteCase{"Compile", 3, L"make check@app:CCO", 0, BUILD_RESULT_COMPILE_FAILED,
                                    L"Compile app:CCO Success;Build app:STA fail;"},
                      TypeWriteCase{"Link", 7, L"make link_check@link:CCO", 1, BUILD_RESULT_LINK_FAILED,
                                    L"Link CCO Success; Link Excute Fail!"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Incremental compile logs its notice directly after the prepare line. No started command may
// contain "clean".
TEST_F(BuildStartTest, IncrementCompileRunsNoClean) {
    g_BuildState.stOption.bIncrementCompile = true;
    Build();
    const int nPrepare = sink.IndexOf(kArrow + L"Prepare for Compile:");
    EXPECT_EQ(sink.IndexOf(kArrow + L"[Increment Compile],do not clear any data"), nPrepare + 1);
    for (const FakeCommand& cmd : runner->Started()) {
        EXPECT_EQ(cmd.strCommand.find(L"clean"), std::wstring::npos);
    }
}

TEST_F(BuildStartTest, StartWhileBuildingIsRefusedAndLeavesTheBuild) {
    // The first command hangs, so the build stays in its clean phase while the second start is
    // tried.
    runner->script = [](const FakeCommand& cmd, int nIndex) {
        return nIndex == 0 ? Reply{Outcome::Hang, L""} : DefaultReply(cmd);
    };
    manager->StartBuild(true);
    // The second start is refused with a log line. No second started notice is sent, and the
    // running build's state is not reset.
    manager->StartBuild(false);
    EXPECT_TRUE(sink.Has(kArrow + L"m_BuildFSM != BUIL_NONE, return"));
    EXPECT_EQ(manager->GetBuildFSM(), BUIL_CLEAN_ALL);
    EXPECT_EQ(Notices(), std::vector<std::wstring>{L"started"});
    // StopBuild ends the hung build, which adds exactly one stopped notice.
    manager->StopBuild();
    EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"started", L"stopped"}));
}

TEST_F(BuildStartTest, StopWhileIdleOnlyLogs) {
    // Stopping an idle manager only logs. No notice or other event is recorded.
    manager->StopBuild();
    EXPECT_EQ(sink.Texts(), std::vector<std::wstring>{kArrow + L"m_BuildFSM == BUIL_NONE, return"});
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(BuildStartTest, ABuildCanFollowAnEndedOne) {
    // The first build must return the manager to idle, or the second would be refused as in the
    // test above.
    Build();
    Build();
    EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"started", L"finished:ok", L"started", L"finished:ok"}));
}

// With logs saved, every step writes a log under the delivery log folder, named with seventeen
// digits. Each record lists its paths, each followed by "; ".
TEST_F(BuildStartTest, StepLogsAreNamedAndListedPerStep) {
    SetModules(sdk, {{L"app"}, {L"link"}});
    g_BuildState.stOption.bSaveLog = true;
    g_BuildState.stOption.bMakeUpg = true;
    g_BuildState.stOption.bMakeSdk = true;
    g_BuildState.stOption.bCompileSdk = true;
    Build();
    const std::wstring strLogDir = W(sdk.root / "Target/delivery/demo_Release/log");
    // The digit run is matched by count only, so the test does not depend on when it runs.
    const std::wstring d17 = L"[0-9]{17}";
    const auto vecRecords = GetAllCompileModules();
    // The app record lists its compile logs, one per type in type order.
    EXPECT_TRUE(std::regex_match(vecRecords[0].strLog,
                                 std::wregex(strLogDir + L"/CCO/app/COMPILE_app_CCO_" + d17 + L"\\.log; " +
                                             strLogDir + L"/STA/app/COMPILE_app_STA_" + d17 + L"\\.log; ")))
        << platform::EncodeUtf8(vecRecords[0].strLog);
    // The link record lists link logs per type, then the upgrade, make-SDK, compile-SDK and
    // compress-SDK logs, because each of those option flags is set.
    EXPECT_TRUE(std::regex_match(
        vecRecords[1].strLog,
        std::wregex(strLogDir + L"/CCO/LINK_CCO_" + d17 + L"\\.log; " + strLogDir + L"/STA/LINK_STA_" + d17 +
                    L"\\.log; " + strLogDir + L"/MakeZupg/makeUpg_" + d17 + L"\\.log; " + strLogDir +
                    L"/SDK/makeSDK_" + d17 + L"\\.log; " + strLogDir + L"/SDK/compileSDK_" + d17 +
                    L"\\.log; " + strLogDir + L"/SDK/compressSDK" + d17 + L"\\.log; ")))
        << platform::EncodeUtf8(vecRecords[1].strLog);
    EXPECT_EQ(sdk.Cfg(L"OV_SAVE_COMPILE_LOG_ENABLE"), L"YES");
    // No step log may stay open once the build has ended.
    EXPECT_FALSE(CLog::IsOpen());
}

// A step log that cannot be opened (a file where the log folder goes) is told once per build, with its
// path and cause; the build goes on and ends as before.
TEST_F(BuildStartTest, StepLogThatCannotBeOpenedIsToldOncePerBuild) {
    // A file where the log folder should be makes opening the first step log fail with ENOTDIR.
    g_BuildState.stOption.bSaveLog = true;
    WriteText(sdk.root / "Target/delivery/demo_Release/log", "a file\n");
    Build();
    Build();
    // The failed log does not change the outcome; both builds end ok.
    EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"started", L"finished:ok", L"started", L"finished:ok"}));
    const std::wstring strTold = L"Fail to open the step log ";
    const std::wstring strPath = W(sdk.root / "Target/delivery/demo_Release/log/CCO/app/COMPILE_app_CCO_");
    // The cause uses the generic error category's message, decoded from the locale, after ".log:
    // ".
    const std::wstring strCause =
        L".log: " + platform::DecodeLocale(std::generic_category().message(ENOTDIR)) + L"!";
    // Exactly one report per build across two builds, so two in all. Each names the first step
    // log, COMPILE_app_CCO, and is type 2.
    int nTold = 0;
    for (const auto& line : sink.Lines()) {
        if (line.strText.starts_with(strTold)) {
            ++nTold;
            EXPECT_TRUE(line.strText.starts_with(strTold + strPath) && line.strText.ends_with(strCause))
                << platform::EncodeUtf8(line.strText);
            EXPECT_EQ(line.nType, 2);
        }
    }
    EXPECT_EQ(nTold, 2);
}

// A link record that carried logs of an earlier build starts its link with an empty list.
TEST_F(BuildStartTest, LinkStartsWithAnEmptyLogList) {
    // The link record is given a stale log list before the build. Logs are not saved by default,
    // so the list must end empty.
    CompileModule link = GetCompileModule(1);
    link.strLog = L"old.log; ";
    SetCompileModule(1, link);
    Build();
    EXPECT_EQ(GetCompileModule(1).strLog, L"");
}

// Output fed to the check rule, the configured prefix and success flag, and the expected verdict.
struct CheckCase {
    const wchar_t* pszOutput;
    const wchar_t* pszPrefix;
    const wchar_t* pszFlag;
    bool bPass;
};

// No build fixture here: the rule is a static function of the output and two g_EnvConfig texts.
class CheckRuleTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckRuleTest, PrefixAndFlagAnywhereInTheTail) {
    const CheckCase& c = GetParam();
    // A TempSdk is created for the test's whole body before the two config texts are set.
    TempSdk sdk;
    g_EnvConfig.m_strCheckResultPrefix = c.pszPrefix;
    g_EnvConfig.m_strCheckResultFlagSuccess = c.pszFlag;
    // Called statically, with no manager or build involved.
    EXPECT_EQ(BuildManager::IsCheckSuccess(c.pszOutput), c.bPass) << platform::EncodeUtf8(c.pszOutput);
}

// The prefix and the flag must both occur, matched case by case, in either order, even on
// different lines. The flag alone fails. Empty prefix and flag pass any output, including empty
// output.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRuleTest,
    ::testing::Values(CheckCase{L"OV BUILD [SUCCESS]", L"OV BUILD", L"[SUCCESS]", true},
                      CheckCase{L"[SUCCESS] first\r\nthen OV BUILD", L"OV BUILD", L"[SUCCESS]", true},
                      CheckCase{L"ov build [success]", L"OV BUILD", L"[SUCCESS]", false},
                      CheckCase{L"OV BUILD [FAILURE]", L"OV BUILD", L"[SUCCESS]", false},
                      CheckCase{L"[SUCCESS]", L"OV BUILD", L"[SUCCESS]", false},
                      CheckCase{L"", L"", L"", true}, CheckCase{L"anything", L"", L"", true},
                      CheckCase{L"OV BUILD [SUCCESS]", L"MY BUILD", L"[OK]", false}));

// The make-SDK check is fixed: it passes only while the configured texts occur in its echo.
TEST(MakeSdkCheckTest, OtherConfiguredTextsFailTheFixedCheck) {
    // The test runs once with default settings and once with custom check texts configured in the
    // SDK.
    for (const bool bDefault : {true, false}) {
        // bDefault passes no settings text. Otherwise the [cfg] text sets both check keys.
        TempSdk sdk(bDefault ? std::string()
                             : "[cfg]\nCHECK_RESULT_PREFIX=MY BUILD\nCHECK_RESULT_FLAG_SUCCESS=[OK]\n");
        RecordingSink sink;
        EngineGlobals globals(sink);
        EventLog events;
        RecordingNotify notify(events);
        RecordingPrompt prompt;
        auto pRunner = std::make_unique<FakeRunner>(events, sdk);
        FakeRunner* runner = pRunner.get();
        // The manager takes ownership of the runner. The raw pointer is kept to script it, and
        // pManager lets the runner call back into the manager.
        BuildManager manager(notify, prompt, std::move(pRunner));
        runner->pManager = &manager;
        // Every configurable check prints the configured texts; the fixed one prints its own.
        runner->script = [](const FakeCommand& cmd, int) {
            if (cmd.strCommand.rfind(L"echo", 0) == 0) {
                return Reply{Outcome::End, L"OV BUILD [SUCCESS]"};
            }
            return Reply{Outcome::End,
                         g_EnvConfig.m_strCheckResultPrefix + L" " + g_EnvConfig.m_strCheckResultFlagSuccess};
        };
        SetModules(sdk, {{L"app"}, {L"link"}});
        g_BuildState.stOption.bMakeSdk = true;
        // StartBuild only begins the build. RunUntilIdle drives the fake runner until no command
        // is pending.
        manager.StartBuild(true);
        runner->RunUntilIdle();
        // Only with default texts does the fixed echo contain them. With custom texts the make-SDK
        // check on the link record fails, and the build ends failed.
        EXPECT_EQ(GetCompileModule(1).eStatus,
                  bDefault ? BUILD_RESULT_MAKE_SDK_SUCCESS : BUILD_RESULT_MAKE_SDK_FAILED);
        EXPECT_EQ(events.Events().back(), bDefault ? L"finished:ok" : L"finished:fail");
    }
}

}  // namespace
