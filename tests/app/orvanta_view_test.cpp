/*
 * Tests the main build view against a fixture that sets up an SDK tree, a frame with its view, and
 * a runner that records start and stop requests. A test that builds its fixture with false writes
 * product files or sets g_App flags first and then calls Create, so the view reads them on its
 * first update. Tests drive the view through OnBuild, FrameFixture::ProcessEvents, OnStop and
 * OnBuildFinished. They then check the controls, the global module records, g_BuildState, the quit
 * state and exit code in g_App, console text, prompts, and the exact bytes of the files the view
 * rewrites. Each start is posted, so every test that expects a start runs the event loop first.
 */
#include "app/orvanta_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "app/edit_timer.h"
#include "app/grid_compile_item.h"
#include "engine/build_manager.h"
#include "frame_fixture.h"
#include "platform/text_codec.h"
#include "qt_print.h"

namespace {

// The five things a build locks or unlocks, read in one pass so a whole phase can be compared
// against kIdle or kBuilding.
struct ControlState {
    bool bBuild;
    bool bStop;
    bool bTypes;
    bool bMenuBar;
    bool bGridReadOnly;
};

// bTypes is true only when all three type boxes are enabled, so a single disabled box already
// reads as false, which is what kBuilding expects.
ControlState ReadControls(FrameFixture& f) {
    COrvantaView& v = f.View();
    bool bTypes = true;
    for (int i = 0; i < 3; ++i) {
        bTypes = bTypes && v.GetTypeBox(i)->isEnabled();
    }
    return {v.GetBuildButton()->isEnabled(), v.GetStopButton()->isEnabled(), bTypes,
            f.Frame().menuBar()->isEnabled(), v.GetGrid()->IsReadOnly()};
}

// pszWhen prefixes each failed field, so a table case shows both the phase and the field that
// disagreed.
void ExpectControls(FrameFixture& f, ControlState expected, const char* pszWhen) {
    const ControlState s = ReadControls(f);
    EXPECT_EQ(s.bBuild, expected.bBuild) << pszWhen << ": Build";
    EXPECT_EQ(s.bStop, expected.bStop) << pszWhen << ": Stop";
    EXPECT_EQ(s.bTypes, expected.bTypes) << pszWhen << ": type boxes";
    EXPECT_EQ(s.bMenuBar, expected.bMenuBar) << pszWhen << ": menu bar";
    EXPECT_EQ(s.bGridReadOnly, expected.bGridReadOnly) << pszWhen << ": grid read-only";
}

// Idle: Build enabled, Stop disabled, type boxes and menu bar enabled, grid editable.
constexpr ControlState kIdle{true, false, true, true, false};
// Building is the exact reverse of idle on all five fields.
constexpr ControlState kBuilding{false, true, false, false, true};

// Box indexes follow the fixed order CCO, STA, NDM shown by the save-types table, so the default
// product ticks CCO and STA and leaves NDM clear.
TEST(OrvantaViewTest, LoadsSelectedProductIntoRecordsBoxesAndGrid) {
    FrameFixture f;
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"demo");
    // Asserted rather than expected so the reads of module 2 below never go past the record count.
    ASSERT_EQ(GetCompileModuleCount(), 3);
    EXPECT_EQ(GetCompileModule(2).strName, L"link");
    EXPECT_EQ(GetCompileModule(0).strBuildPath, f.Sdk().WPath("src/mod1"));
    EXPECT_EQ(f.View().GetGrid()->rowCount(), 3);
    EXPECT_TRUE(f.View().GetTypeBox(0)->isChecked());
    EXPECT_TRUE(f.View().GetTypeBox(1)->isChecked());
    EXPECT_FALSE(f.View().GetTypeBox(2)->isChecked());
    EXPECT_EQ(f.Frame().windowTitle(), QStringLiteral("Orvanta - demo"));
    ExpectControls(f, kIdle, "after set-up");
    // The project name already in place stays as it stands, comment and line end included.
    EXPECT_NE(f.Sdk().Read(MenusSdkTree::kCfg).find("OV_PROJECT_NAME_LIST := demo ; project\r\n"),
              std::string::npos);
}

// Module lines are split on ";" into name, build path, an unused field, id and a build-once flag.
// For example, "007" reads as id 7 and an empty id as 0. An empty path becomes the SDK root, and
// "src\b" maps to the same path as "src/b".
TEST(OrvantaViewTest, ModuleRecordFieldsFollowTheModuleLine) {
    FrameFixture f(false);
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/demo.product.config",
                  "OV_SW_COMPILE_TAGET = a; ; x; 007; yes\r\n"
                  "OV_SW_COMPILE_TAGET = b; src\\b; x; ; NO\r\n"
                  "OV_SW_LINK_TAGET = link; target/link; x; 9; NO\r\n"
                  "OV_BUILD_TARGET_PRODUCT_TYPE=sta;CCO\r\n");
    // Create comes after the write so the view's first update reads this product file rather than
    // the fixture's default.
    f.Create();
    ASSERT_EQ(GetCompileModuleCount(), 3);
    const CompileModule a = GetCompileModule(0);
    EXPECT_EQ(a.nId, 7);
    EXPECT_TRUE(a.bBuildOnce);
    EXPECT_EQ(a.strBuildPath, f.Sdk().WPath(""));
    const CompileModule b = GetCompileModule(1);
    EXPECT_EQ(b.nId, 0);
    EXPECT_FALSE(b.bBuildOnce);
    EXPECT_EQ(b.strBuildPath, f.Sdk().WPath("src/b"));
    // The type list keeps file order and spelling ("sta" before "CCO"), while the boxes below
    // still tick CCO and STA.
    EXPECT_EQ(g_BuildState.vecProductTypes, (std::vector<std::wstring>{L"sta", L"CCO"}));
    EXPECT_TRUE(f.View().GetTypeBox(0)->isChecked());
    EXPECT_TRUE(f.View().GetTypeBox(1)->isChecked());
    EXPECT_FALSE(f.View().GetTypeBox(2)->isChecked());
}

// One way a Build click is refused, with the console lines the refusal must print.
struct RefusalCase {
    const char* pszName;
    std::string strConfig;
    // When set, all three type boxes are unticked after creation, leaving no product type to
    // build.
    bool bUntickAll;
    // Fragments that must appear in the console in this order; other text may come between them.
    QStringList lines;
    std::string strCfg;  // ov.cfg as it stands when Build is pressed; empty: as the start left it
};

// The keys every build runs with, and the switch of one custom-build item that is on.
const std::string kBuildKeys =
    "OV_PROJECT_NAME_LIST := demo\r\nOV_PRODUCT_NAME_LIST := CCO\r\nOV_SELECT_PRODUCT_TYPE_LIST := ,CCO,\r\n"
    "OV_SAVE_COMPILE_LOG_ENABLE := NO\r\nOV_DEBUG_COMPILE_ENABLE := NO\r\n";
// Turns the custom-build menu on with one item A whose switch is SW_A; the cases pair it with an
// ov.cfg that contradicts the switch or lacks its lines.
const std::string kSwitchItem =
    "CUSTOM_BUILD_MENU_SUPPORT = 1\r\nOV_CUSTOM_BUILD_A = A; SW_A; YES; NONE; a; YES\r\n";

class StartRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A refused start must print its reasons, never reach the runner and leave every control as it
// was.
TEST_P(StartRefusalTest, LogsReasonsInOrderAndLeavesControlsIdle) {
    const RefusalCase& c = GetParam();
    FrameFixture f(false);
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/demo.product.config", c.strConfig);
    f.Create();
    // ov.cfg is replaced only after Create, so Build sees exactly strCfg and not what the view's
    // first update wrote.
    if (!c.strCfg.empty()) {
        f.Sdk().Write(MenusSdkTree::kCfg, c.strCfg);
    }
    if (c.bUntickAll) {
        for (int i = 0; i < 3; ++i) {
            f.View().GetTypeBox(i)->setChecked(false);
        }
    }
    f.View().OnBuild();
    // The start is posted, so the refusal only happens once the event loop runs.
    FrameFixture::ProcessEvents();
    const QString strText = f.ConsoleText();
    // Each search begins after the previous match. For example, a first line found at 10 with 22
    // characters moves the next search to 32, so lines out of order fail.
    qsizetype nPos = 0;
    for (const QString& strLine : c.lines) {
        const qsizetype nFound = strText.indexOf(strLine, nPos);
        ASSERT_GE(nFound, 0) << strLine.toStdString() << " missing or out of order in "
                             << strText.toStdString();
        nPos = nFound + strLine.size();
    }
    // No start request reached the runner, which tells a refusal apart from a start that failed
    // later.
    EXPECT_TRUE(f.Runner().vecStarts.empty());
    ExpectControls(f, kIdle, "after a refused start");
}

// The lambda turns each case's name into the test's suffix, so a failure names the refusal that
// broke.
INSTANTIATE_TEST_SUITE_P(
    Table, StartRefusalTest,
    ::testing::Values(
        RefusalCase{"no_module",
                    "OV_BUILD_TARGET_PRODUCT_TYPE=CCO\r\n",
                    false,
                    {QStringLiteral("Build Module Cnt is 0!"), QStringLiteral("INVALID PARAMETERS!")},
                    ""},
        RefusalCase{"no_type",
                    ProductConfig("CCO"),
                    true,
                    {QStringLiteral("Build Product Type List is 0!"), QStringLiteral("INVALID PARAMETERS!")},
                    ""},
        // Mended: every key the makefiles build with is checked before the start, the custom-build
        // switches as well.
        RefusalCase{"switch_disagrees",
                    ProductConfig("CCO") + kSwitchItem,
                    false,
                    {QStringLiteral("Custom build item A is on, but "), QStringLiteral(" holds SW_A := NO!"),
                     QStringLiteral("INVALID PARAMETERS!")},
                    kBuildKeys + "SW_A := NO\r\nOV_APP_COMPILE_LIST := ,a,\r\n"},
        RefusalCase{"switch_without_line",
                    ProductConfig("CCO") + kSwitchItem,
                    false,
                    {QStringLiteral("Fail to write SW_A := YES into "), QStringLiteral("! (no SW_A line)"),
                     QStringLiteral("INVALID PARAMETERS!")},
                    kBuildKeys + "OV_APP_COMPILE_LIST := ,a,\r\n"},
        RefusalCase{
            "application_list_without_line",
            ProductConfig("CCO") + kSwitchItem,
            false,
            {QStringLiteral("Fail to write OV_APP_COMPILE_LIST := ,a, into "),
             QStringLiteral("! (no OV_APP_COMPILE_LIST line)"), QStringLiteral("INVALID PARAMETERS!")},
            kBuildKeys + "SW_A := YES\r\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.pszName); });

// Covers the whole accepted path: the posted start, the locked controls, then Stop unlocking them
// and recording the Stopped outcome.
TEST(OrvantaViewTest, AcceptedStartLocksControlsAndStopUnlocks) {
    FrameFixture f;
    f.View().OnBuild();
    // Posted: nothing starts before the event loop runs.
    EXPECT_TRUE(f.Runner().vecStarts.empty());
    ExpectControls(f, kIdle, "before the posted start");
    FrameFixture::ProcessEvents();
    // The console text is streamed on failure so a refusal's reason shows in the test log.
    ASSERT_EQ(f.Runner().vecStarts.size(), 1u) << f.ConsoleText().toStdString();
    EXPECT_TRUE(f.View().IsBuildRunning());
    EXPECT_TRUE(f.View().GetElapsedField()->IsRunning());
    ExpectControls(f, kBuilding, "building");
    // The default product's types come out as CCO then STA.
    EXPECT_EQ(g_BuildState.vecProductTypes, (std::vector<std::wstring>{L"CCO", L"STA"}));
    for (int i = 0; i < GetCompileModuleCount(); ++i) {
        EXPECT_TRUE(GetCompileModule(i).bSelected);
    }

    f.View().OnStop();
    EXPECT_FALSE(f.View().IsBuildRunning());
    EXPECT_FALSE(f.View().GetElapsedField()->IsRunning());
    ExpectControls(f, kIdle, "after Stop");
    EXPECT_EQ(f.Runner().nStops, 1);
    EXPECT_NE(f.ConsoleText().indexOf(QStringLiteral("Build Already Stoped!")), -1);
    EXPECT_EQ(g_App.GetLastBuildOutcome(), COrvantaApp::BuildOutcome::Stopped);
}

// A second click while a start is pending must neither post another start nor reset the records
// the first click prepared.
TEST(OrvantaViewTest, SecondBuildClickBeforeStartRunsDoesNothing) {
    FrameFixture f;
    f.View().OnBuild();
    EXPECT_TRUE(f.View().IsStartPending());
    // The user ticks a box and clicks again before the first start was handled.
    SetCompileModuleStatus(0, BUILD_RESULT_COMPILE_FAILED);
    f.View().OnBuild();
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_COMPILE_FAILED)
        << "the second click reset the records";
    FrameFixture::ProcessEvents();
    EXPECT_EQ(f.Runner().vecStarts.size(), 1u);
    EXPECT_FALSE(f.View().IsStartPending());
    // Ends the build the posted start began, so no run is left going when the fixture is
    // destroyed.
    f.View().OnStop();
}

// OnBuild prepares records before the posted start: enabled rows become WAIT, disabled rows
// NOT_BUILD, unselected and with empty result and log.
TEST(OrvantaViewTest, DisabledRowsBecomeNotBuildAndResultsAreCleared) {
    FrameFixture f;
    CompileModule module = GetCompileModule(1);
    module.strResult = L"old";
    module.strLog = L"old.log";
    SetCompileModule(1, module);
    SetCompileModuleEnabled(1, false);
    // The grid is refreshed from the records so the disabled row is what Build reads.
    f.View().RefreshGrid();
    f.View().OnBuild();
    // Checked before ProcessEvents, which shows the records are set by OnBuild itself.
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_WAIT);
    EXPECT_EQ(GetCompileModule(1).eStatus, BUILD_RESULT_NOT_BUILD);
    EXPECT_FALSE(GetCompileModule(1).bSelected);
    EXPECT_TRUE(GetCompileModule(1).strResult.empty());
    EXPECT_TRUE(GetCompileModule(1).strLog.empty());
    FrameFixture::ProcessEvents();
    f.View().OnStop();
}

// One way a build ends, with the app flags it runs under and what must follow.
struct EndCase {
    const char* pszName;
    bool bBackground;
    bool bShowUI;
    bool bAutoExit;
    bool bFinished;  // else stopped
    bool bSucceeded;
    bool bQuit;
    int nExitCode;
    bool bIdleAfter;
};

class BuildEndTest : public ::testing::TestWithParam<EndCase> {};

// Each case starts a build, ends it by a finish notice or by Stop, and checks quitting, exit code
// and whether the view unlocks.
TEST_P(BuildEndTest, EndNoticeUnlocksOrEndsTheRun) {
    const EndCase& c = GetParam();
    FrameFixture f(false);
    // The flags are set between constructing the fixture and Create, so the view is built under
    // them.
    g_App.m_bBackground = c.bBackground;
    // The fixture's flag is the inverse of the case's bShowUI.
    g_App.m_bHideUI = !c.bShowUI;
    g_App.m_bAutoExit = c.bAutoExit;
    f.Create();
    f.View().OnBuild();
    FrameFixture::ProcessEvents();
    ASSERT_TRUE(f.View().IsBuildRunning());
    if (c.bFinished) {
        f.View().OnBuildFinished(c.bSucceeded);
    } else {
        f.View().OnStop();
    }
    EXPECT_EQ(g_App.IsQuitPosted(), c.bQuit);
    // The exit code is only meaningful once a quit is posted, so it is checked just then.
    if (c.bQuit) {
        EXPECT_EQ(g_App.GetExitCode(), c.nExitCode);
    }
    // The Build button stands for the idle state. In the auto-exit success and failure cases it
    // stays disabled because the run ends instead.
    EXPECT_EQ(f.View().GetBuildButton()->isEnabled(), c.bIdleAfter);
    EXPECT_FALSE(f.View().GetElapsedField()->IsRunning());
    // Stops any build an end case left running so the fixture closes with nothing in flight.
    if (f.View().IsBuildRunning()) {
        f.View().OnStop();
    }
}

// Read as rows. For example, "autoexit_failure" is background, auto-exit, finished without
// success: a quit is posted with exit code 1 and Build stays disabled. With the window shown, a
// stopped auto-exit run posts no quit.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildEndTest,
    ::testing::Values(EndCase{"interactive_finished", false, false, false, true, true, false, 0, true},
                      EndCase{"interactive_autoexit_ignored", false, false, true, true, true, false, 0, true},
                      EndCase{"background_finished_keeps_running", true, false, false, true, true, false, 0,
                              true},
                      EndCase{"autoexit_success", true, false, true, true, true, true, 0, false},
                      EndCase{"autoexit_failure", true, false, true, true, false, true, 1, false},
                      EndCase{"autoexit_stopped", true, false, true, false, false, true, 1, true},
                      EndCase{"autoexit_shown_stopped_stays", true, true, true, false, false, false, 0, true},
                      EndCase{"background_stopped_stays", true, false, false, false, false, false, 0, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.pszName); });

// An empty product file gives no modules, so the start is refused; in a background auto-exit run
// that refusal itself ends the run with kExitBuildFailed.
TEST(OrvantaViewTest, HiddenAutoExitRunEndsWhenStartIsRefused) {
    FrameFixture f(false);
    g_App.m_bBackground = true;
    g_App.m_bAutoExit = true;
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/demo.product.config", "");
    f.Create();
    f.View().OnBuild();
    FrameFixture::ProcessEvents();
    EXPECT_TRUE(g_App.IsQuitPosted());
    EXPECT_EQ(g_App.GetExitCode(), kExitBuildFailed);
}

// A product whose name ov.cfg cannot hold (code page 936 has no "\u0142") is refused when chosen, with
// the failure line; the product before stays selected and ov.cfg unchanged, and Build builds that one.
TEST(OrvantaViewTest, ProductOvCfgCannotNameIsRefusedWhenChosen) {
    FrameFixture f(false);
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/\xC5\x82.product.config", ProductConfig("CCO"));
    f.Create();
    // A snapshot of ov.cfg from before the choice, compared byte for byte after the refusal.
    const std::string strCfg = f.Sdk().Read(MenusSdkTree::kCfg);
    f.Frame().OnProductSelect(31003);  // sorts after "demo"
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"demo");
    const std::wstring strFailure =
        L"Fail to write OV_PROJECT_NAME_LIST := \u0142 into " + f.Sdk().WPath(MenusSdkTree::kCfg) + L"!";
    // Exactly one prompt: the write failure, and no second message for the same refusal.
    ASSERT_EQ(f.m_vecPrompts.size(), 1u);
    EXPECT_NE(f.m_vecPrompts[0].find(strFailure), std::wstring::npos);
    EXPECT_EQ(f.Sdk().Read(MenusSdkTree::kCfg), strCfg);

    // Build after the refusal must start with the still-selected product and lock the controls as
    // usual.
    f.View().OnBuild();
    FrameFixture::ProcessEvents();
    EXPECT_FALSE(f.Runner().vecStarts.empty());
    ExpectControls(f, kBuilding, "building the product before");
}

// A type line as found in the product file, the box states to reach, and the line expected after.
struct TypeLineCase {
    const char* pszName;
    std::string strLine;
    bool arrTicks[3];
    std::string strExpected;
};

class SaveProductTypesTest : public ::testing::TestWithParam<TypeLineCase> {};

// Clicks only the boxes whose state differs; each click rewrites the type line, and the rest of
// the file must come back byte for byte.
TEST_P(SaveProductTypesTest, RewritesTheTypeLineByteExact) {
    const TypeLineCase& c = GetParam();
    FrameFixture f(false);
    const std::string strFile = std::string(MenusSdkTree::kProductDir) + "/demo.product.config";
    const std::string strHead =
        "OV_SW_COMPILE_TAGET = a; src/a; x; 1; NO\r\nOV_SW_LINK_TAGET = l; l; x; 2; NO\r\n";
    // The tail has no final line end, so any change to the bytes after the type line shows.
    f.Sdk().Write(strFile, strHead + c.strLine + "\r\n# end");
    f.Create();
    for (int i = 0; i < 3; ++i) {
        QCheckBox* pBox = f.View().GetTypeBox(i);
        if (pBox->isChecked() != c.arrTicks[i]) {
            pBox->click();
        }
    }
    EXPECT_EQ(f.Sdk().Read(strFile), strHead + c.strExpected + "\r\n# end");
}

// The rewritten line always gets a space after "=" and lists types as CCO, STA, NDM. For example,
// an old "NDM" with CCO and NDM ticked becomes "= CCO;NDM"; with none ticked only "= " is left.
INSTANTIATE_TEST_SUITE_P(Table, SaveProductTypesTest,
                         ::testing::Values(TypeLineCase{"add_ndm",
                                                        "OV_BUILD_TARGET_PRODUCT_TYPE=CCO;STA",
                                                        {true, true, true},
                                                        "OV_BUILD_TARGET_PRODUCT_TYPE= CCO;STA;NDM"},
                                           TypeLineCase{"none_ticked",
                                                        "OV_BUILD_TARGET_PRODUCT_TYPE=CCO",
                                                        {false, false, false},
                                                        "OV_BUILD_TARGET_PRODUCT_TYPE= "},
                                           TypeLineCase{"order_is_cco_sta_ndm",
                                                        "OV_BUILD_TARGET_PRODUCT_TYPE=NDM",
                                                        {true, false, true},
                                                        "OV_BUILD_TARGET_PRODUCT_TYPE= CCO;NDM"}),
                         [](const ::testing::TestParamInfo<TypeLineCase>& info) {
                             return std::string(info.param.pszName);
                         });

// A file that is there but cannot be opened is not "not found": the box names the system's reason.
TEST(OrvantaViewTest, UnopenableProductFileIsReportedNotCreated) {
    // Two passes: the product file removed, and a directory in its place. Each pass clicks the NDM
    // box, which makes the view write the file.
    const std::string strRel = std::string(MenusSdkTree::kProductDir) + "/demo.product.config";
    for (const bool bFolder : {false, true}) {
        FrameFixture f;
        const std::wstring strPath = f.Sdk().WPath(strRel);
        f.Sdk().Remove(strRel);
        if (bFolder) {
            std::filesystem::create_directory(f.Sdk().Path(strRel));
        }
        f.View().GetTypeBox(2)->click();
        ASSERT_EQ(f.m_vecPrompts.size(), 1u);
        // The C library's message for EISDIR, decoded from the locale's encoding, is the reason
        // the box must show.
        const std::wstring strIsDir = platform::DecodeLocale(std::strerror(EISDIR));  // in the locale's words
        EXPECT_EQ(f.m_vecPrompts[0],
                  bFolder ? L"Cannot open " + strPath + L": " + strIsDir : L"File not found:" + strPath);
        // A missing file is not created by the write attempt, and the directory is left in place.
        EXPECT_EQ(f.Sdk().Exists(strRel), bFolder) << "nothing is created";
    }
}

// A second initial update must reuse the grid and build manager and must not append product menu
// items again.
TEST(OrvantaViewTest, SecondInitialUpdateCreatesNothingNew) {
    FrameFixture f;
    CGridCompileItem* pGrid = f.View().GetGrid();
    BuildManager* pManager = f.View().GetBuildManager();
    const int nProducts = g_ProductMenuItems.GetSize();
    f.View().OnInitialUpdate();
    EXPECT_EQ(f.View().GetGrid(), pGrid);
    EXPECT_EQ(f.View().GetBuildManager(), pManager);
    EXPECT_EQ(g_ProductMenuItems.GetSize(), nProducts);
}

// After the window grows, the grid keeps a 15-pixel margin on every side, with kGridTopOffset
// added at the top.
TEST(OrvantaViewTest, GridKeepsMarginsAndTopOffsetWhenWindowGrows) {
    FrameFixture f;
    f.Frame().resize(1600, 1200);
    f.Frame().show();
    FrameFixture::ProcessEvents();
    const QRect rcGrid = f.View().GetGrid()->geometry();
    const QSize form = f.View().Form()->size();
    EXPECT_EQ(rcGrid.top(), 15 + COrvantaView::kGridTopOffset);
    EXPECT_EQ(rcGrid.left(), 15);
    // QRect's right() is inclusive, hence the + 1. For example, a grid at left 15 and 970 wide has
    // right() 984, which leaves 1000 - 985 = 15 in a 1000-wide form.
    EXPECT_EQ(form.width() - (rcGrid.right() + 1), 15);
    EXPECT_EQ(form.height() - (rcGrid.bottom() + 1), 15);
    f.Frame().hide();
}

// The form's Border box in pixels: the size the initial fit makes the view at most.
QSize FormSize(FrameFixture& f) {
    // m_rcLayout is the view's layout rectangle; its size is what the fit tests compare against.
    return f.View().m_rcLayout.size();
}

// The rectangle of a widget in the frame's coordinates.
QRect InFrame(FrameFixture& f, const QWidget* pWidget) {
    // Maps the widget's origin into frame coordinates, so rectangles of different parents compare
    // directly.
    return QRect(pWidget->mapTo(&f.Frame(), QPoint(0, 0)), pWidget->size());
}

// A widget's visible rectangle in the frame's coordinates lies inside rcVisible.
::testing::AssertionResult ShownInside(FrameFixture& f, const QWidget* pWidget, const QRect& rcVisible) {
    // A hidden widget fails even when its rectangle fits. The message gives the class, rectangle,
    // visibility and the view's top and height, so an overflow's direction can be read off.
    const QRect rc = InFrame(f, pWidget);
    if (pWidget->isVisible() && rcVisible.contains(rc)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << pWidget->metaObject()->className() << " at " << rc.x() << "," << rc.y() << " " << rc.width()
           << "x" << rc.height() << " visible " << pWidget->isVisible() << ", view " << rcVisible.y() << "+"
           << rcVisible.height();
}

// One simulated screen size for the opening layout.
struct OpeningCase {
    const char* pszName;
    QSize sizeScreen;  // the frame's default size on it, given before the view's first update
};

class OpeningSizeTest : public ::testing::TestWithParam<OpeningCase> {};

// The log is what users watch during a build: the Log pane opens at least ten lines tall (its full
// 500 pixels where the screen has room), the grid gives up the height and scrolls, with its scroll
// bars in sight inside the view, which itself does not scroll vertically.
TEST_P(OpeningSizeTest, LogPaneOpensTallAndTheGridKeepsItsScrollBarsInSight) {
    const OpeningCase& c = GetParam();
    // The real screen must be 1280x800; smaller screens are simulated only through the default
    // frame size given below.
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1280, 800));
    FrameFixture f(false);
    // Eight modules give more rows than the grid can show, so its vertical scroll bar must appear.
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/demo.product.config",
                  ProductConfig("CCO;STA", 8));
    // The size is set before Create so the first update fits the view into it.
    f.m_sizeBeforeUpdate = CMainFrame::DefaultSize(c.sizeScreen);
    f.Create();
    ASSERT_EQ(GetCompileModuleCount(), 8);
    f.Frame().show();
    FrameFixture::ProcessEvents();
    EXPECT_LE(f.Frame().width(), c.sizeScreen.width());
    EXPECT_LE(f.Frame().height(), c.sizeScreen.height());
    EXPECT_FALSE(f.View().verticalScrollBar()->isVisible());
    // The view may be shorter than its form but never taller, so it has no vertical scroll bar of
    // its own.
    EXPECT_LE(f.View().height(), FormSize(f).height()) << "the view holds no more than its form";

    CGridCompileItem* pGrid = f.View().GetGrid();
    const QRect rcVisible = InFrame(f, f.View().viewport());
    EXPECT_TRUE(ShownInside(f, pGrid, rcVisible));
    EXPECT_TRUE(ShownInside(f, pGrid->horizontalScrollBar(), rcVisible))
        << "the columns are wider than the grid";
    EXPECT_TRUE(ShownInside(f, pGrid->verticalScrollBar(), rcVisible))
        << "the rows are more than the grid shows";

    QDockWidget* pLog = f.Frame().GetLogDock();
    ASSERT_TRUE(pLog->isVisible());
    // The log dock must start at or below the grid's bottom edge, never over it.
    EXPECT_GE(InFrame(f, pLog).top(), InFrame(f, pGrid).bottom());
    const CCmdCtl_Rp* pConsole = f.Frame().GetConsole();
    // Ten lines measured in the console's own font. For example, a line spacing of 16 needs a
    // viewport at least 160 pixels high.
    const int nLine = QFontMetrics(pConsole->DefaultFormat().font()).lineSpacing();
    EXPECT_GE(pConsole->viewport()->height(), 10 * nLine) << "line height " << nLine;
    // Only a screen at least 800 high must give the log pane its full kLogPaneHeight.
    if (c.sizeScreen.height() >= 800) {
        EXPECT_EQ(pLog->height(), CMainFrame::kLogPaneHeight);
    }
    f.Frame().hide();
}

INSTANTIATE_TEST_SUITE_P(Table, OpeningSizeTest,
                         ::testing::Values(OpeningCase{"screen_1280x800", QSize(1280, 800)},
                                           OpeningCase{"screen_1024x768", QSize(1024, 768)}),
                         [](const ::testing::TestParamInfo<OpeningCase>& info) {
                             return std::string(info.param.pszName);
                         });

// One frame size given before the view's first update, and whether each dimension reaches the
// form.
struct FitCase {
    const char* pszName;
    QSize sizeFrame;  // before the view's first update
    bool bWidthFits;  // the view ends exactly as wide as its form
    bool bHeightFits;
};

class InitialFitTest : public ::testing::TestWithParam<FitCase> {};

// The frame shrinks to fit the form and never grows; a dimension left short of the form keeps its
// size and gives the other one room for its scroll bar.
TEST_P(InitialFitTest, FrameShrinksToTheFormOnly) {
    const FitCase& c = GetParam();
    FrameFixture f(false);
    f.m_sizeBeforeUpdate = c.sizeFrame;
    f.Create();
    const QSize sizeForm = FormSize(f);
    const QSize sizeView = f.View().size();
    // The scroll bar's thickness in the view's style; a dimension left short of the form costs the
    // other dimension this much.
    const int nBar = f.View().style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &f.View());
    EXPECT_LE(f.Frame().width(), c.sizeFrame.width());
    EXPECT_LE(f.Frame().height(), c.sizeFrame.height());
    if (c.bWidthFits) {
        // When the height falls short, a vertical scroll bar takes width. For example, in "small"
        // neither check runs; in "narrow_and_tall" the height check adds nBar for the horizontal
        // bar.
        EXPECT_EQ(sizeView.width(), sizeForm.width() + (c.bHeightFits ? 0 : nBar));
    } else {
        // A width that cannot reach the form leaves the frame exactly as wide as it was given.
        EXPECT_EQ(f.Frame().width(), c.sizeFrame.width());
        EXPECT_LT(sizeView.width(), sizeForm.width());
    }
    if (c.bHeightFits) {
        EXPECT_EQ(sizeView.height(), sizeForm.height() + (c.bWidthFits ? 0 : nBar));
    } else {
        EXPECT_LT(sizeView.height(), sizeForm.height());
    }
}

// 1600x1200 holds the whole form, 900 wide cuts the width only, and 700x500 cuts both.
INSTANTIATE_TEST_SUITE_P(Table, InitialFitTest,
                         ::testing::Values(FitCase{"larger_than_the_form", QSize(1600, 1200), true, true},
                                           FitCase{"narrow_and_tall", QSize(900, 1200), false, true},
                                           FitCase{"small", QSize(700, 500), false, false}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.pszName);
                         });

// Where a close-time message goes, depending on whether the run is in the background.
struct ClosePromptCase {
    const char* pszName;
    bool bBackground;
    bool bBox;  // a message box; otherwise standard error and the log
};

class ClosePromptTest : public ::testing::TestWithParam<ClosePromptCase> {};

// With no product selected, the view's write-back at close finds no file. The window is hidden by
// then; an interactive run still shows the box, a background run writes the text where a script sees it.
TEST_P(ClosePromptTest, FileNotFoundAtCloseReachesTheUser) {
    const ClosePromptCase& c = GetParam();
    FrameFixture f(false);
    // ov.cfg names a project for which this setup selects no product, as the assertion below
    // confirms.
    f.Sdk().Write(MenusSdkTree::kCfg, "OV_PROJECT_NAME_LIST := none\r\n");
    g_App.m_bBackground = c.bBackground;
    f.Create();
    ASSERT_TRUE(f.Frame().GetSelectedProduct().empty());
    if (!c.bBackground) {
        f.Frame().show();
    }
    ASSERT_TRUE(f.Frame().close());
    ASSERT_FALSE(f.Frame().isVisible());
    // With an empty product name the path ends in ".product.config" with nothing before the dot.
    const std::wstring strText = L"File not found:" + f.Sdk().WPath("a/Config/product/.product.config");

    ::testing::internal::CaptureStderr();
    // Destroy does the write-back, so stderr is captured around it alone.
    f.Destroy();
    const std::string strStderr = ::testing::internal::GetCapturedStderr();
    const bool bOnStderr = strStderr.find("File not found:") != std::string::npos;
    // Text goes to stderr exactly when there is no message box.
    EXPECT_EQ(bOnStderr, !c.bBox) << strStderr;
    if (c.bBox) {
        ASSERT_EQ(f.m_vecPrompts.size(), 1u);
        EXPECT_EQ(f.m_vecPrompts[0], strText);
    } else {
        EXPECT_TRUE(f.m_vecPrompts.empty());
        // EchoText is the log's copy, which a background run must also get.
        EXPECT_NE(f.EchoText().find("File not found:"), std::string::npos) << "the log has it too";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClosePromptTest,
                         ::testing::Values(ClosePromptCase{"interactive", false, true},
                                           ClosePromptCase{"background", true, false}),
                         [](const ::testing::TestParamInfo<ClosePromptCase>& info) {
                             return std::string(info.param.pszName);
                         });

// --- Focus ---------------------------------------------------------------------------------------

void ShowActive(FrameFixture& f) {
    // Focus checks need an active window; an assertion failure here only returns from the helper,
    // and the caller's later checks then fail.
    f.Frame().show();
    f.Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.Frame()));
}

QString FocusName() {
    // Gives "none" or the focused widget's class and object name, used only in failure messages.
    const QWidget* pFocus = QApplication::focusWidget();
    return pFocus == nullptr
               ? QStringLiteral("none")
               : QString::fromLatin1(pFocus->metaObject()->className()) + " " + pFocus->objectName();
}

// Whether the build is ended by clicking Stop or by a finish notice.
struct FocusCase {
    const char* pszName;
    bool bStopClicked;  // else the build ends on its own
};

class BuildFocusTest : public ::testing::TestWithParam<FocusCase> {};

// Locking the controls passed focus along the row; a Space meant for Build then ticked a type box
// and rewrote the product configuration.
TEST_P(BuildFocusTest, FocusIsBackOnBuildWhenTheBuildEnds) {
    const FocusCase& c = GetParam();
    FrameFixture f;
    ShowActive(f);
    // A real mouse click, so focus moves as it would for a user.
    QTest::mouseClick(f.View().GetBuildButton(), Qt::LeftButton);
    FrameFixture::ProcessEvents();
    ASSERT_TRUE(f.View().IsBuildRunning());
    if (c.bStopClicked) {
        QTest::mouseClick(f.View().GetStopButton(), Qt::LeftButton);
        ASSERT_FALSE(f.View().IsBuildRunning());
    } else {
        f.View().OnBuildFinished(true);
    }
    FrameFixture::ProcessEvents();
    // Focus must be on Build after the unlock, not on whatever control came next in the row.
    ASSERT_EQ(QApplication::focusWidget(), f.View().GetBuildButton()) << FocusName().toStdString();

    const std::string strConfigPath = std::string(MenusSdkTree::kProductDir) + "/demo.product.config";
    const std::string strConfig = f.Sdk().Read(strConfigPath);
    const bool bCco = f.View().GetTypeBox(0)->isChecked();
    // A Space on the focused widget must not tick CCO or rewrite the product file.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(f.View().GetTypeBox(0)->isChecked(), bCco);
    EXPECT_EQ(f.Sdk().Read(strConfigPath), strConfig);
    if (c.bStopClicked) {
        // Only after Stop is the view idle, so Space on Build posts a new start; the finished case
        // does not check this.
        EXPECT_TRUE(f.View().IsStartPending()) << "the Space pressed Build";
    }
    // Runs the posted start, if any, and stops it so no build outlives the test.
    FrameFixture::ProcessEvents();
    f.View().OnStop();
}

INSTANTIATE_TEST_SUITE_P(Table, BuildFocusTest,
                         ::testing::Values(FocusCase{"stopped", true}, FocusCase{"finished", false}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Tab and Backtab must move focus out of the grid rather than to another cell, leaving the current
// column as it was.
TEST(OrvantaViewTest, TabAndBacktabLeaveTheGrid) {
    FrameFixture f;
    ShowActive(f);
    CGridCompileItem* pGrid = f.View().GetGrid();
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        // Focus and the current cell are reset for each key, since the previous key moved focus
        // away.
        pGrid->setFocus(Qt::MouseFocusReason);
        // Column 1 is the start, so a move between cells would show as a column change.
        pGrid->setCurrentCell(0, 1);
        ASSERT_EQ(QApplication::focusWidget(), pGrid);
        QTest::keyClick(pGrid, key);
        QWidget* pFocus = QApplication::focusWidget();
        EXPECT_TRUE(pFocus != pGrid && !pGrid->isAncestorOf(pFocus))
            << key << ": " << FocusName().toStdString();
        EXPECT_EQ(pGrid->currentColumn(), 1) << key;
    }
}

}  // namespace
