/*
 * Drives CDesktopOpener against a fake opener program that records each call it receives. The
 * tests open the product config header from the Config menu and expect a prompt only when the
 * opener exits nonzero or is missing. They check that processes the opener leaves behind are
 * collected without any build command. They also check that Open returns while the process still
 * runs and that a path starting with a dash is passed as a relative path. Each test waits on the
 * OpenerEnded signal rather than on time.
 */
#include "app/desktop_opener.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "app/config_menu.h"
#include "frame_fixture.h"
#include "platform/process.h"
#include "support/fake_opener.h"

namespace {

using testsupport::FakeOpener;

// A generous bound, since each wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;

bool WaitForEnds(QSignalSpy& spy, int nEnds) {
    // qWaitFor keeps the event loop running, so process ends are delivered while waiting. It
    // returns false if the bound passes first.
    return QTest::qWaitFor([&] { return spy.count() >= nEnds; }, kWaitMs);
}

// Finds the menu by object name, then the action whose data is the command id. It returns null if
// either is missing.
QAction* FindMenuCommand(CMainFrame& frame, const char* pszMenu, int nId) {
    QMenu* pMenu = frame.findChild<QMenu*>(QString::fromLatin1(pszMenu));
    if (pMenu == nullptr) {
        return nullptr;
    }
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->data().toInt() == nId) {
            return pAction;
        }
    }
    return nullptr;
}

struct OpenerEndCase {
    const char* pszName;
    int nExitCode;  // -1: no opener on PATH
    bool bMessage;
};

class OpenProductConfigEndTest : public ::testing::TestWithParam<OpenerEndCase> {};

// The header exists; whether the user hears of a failure depends on the opener alone.
TEST_P(OpenProductConfigEndTest, MessageWhenTheOpenerFails) {
    const OpenerEndCase& c = GetParam();
    FakeOpener fake;
    // A negative code means no opener exists at all, so the fake is taken off PATH instead of
    // being given an exit code.
    if (c.nExitCode < 0) {
        fake.Remove();
    } else {
        fake.SetExitCode(c.nExitCode);
    }
    FrameFixture f;
    f.Frame().show();
    QAction* pOpen = FindMenuCommand(f.Frame(), "ConfigMenu", ID_CONFIG_OPEN_PRODUCT_CONFIG);
    ASSERT_NE(pOpen, nullptr);
    QSignalSpy spyEnded(f.Frame().GetDesktopOpener(), &CDesktopOpener::OpenerEnded);

    pOpen->trigger();
    ASSERT_TRUE(WaitForEnds(spyEnded, 1));

    // With no opener present, nothing can record a call, so the call list is only checked when the
    // fake ran.
    if (c.nExitCode >= 0) {
        EXPECT_EQ(fake.Calls(), std::vector<std::string>{
                                    "1:" + f.Sdk().Path("target/config/product/demo_product_config.h")});
    }
    if (c.bMessage) {
        EXPECT_EQ(f.m_vecPrompts, std::vector<std::wstring>{kOpenProductConfigFailedMessage});
    } else {
        EXPECT_TRUE(f.m_vecPrompts.empty());
    }
    EXPECT_EQ(f.Frame().GetDesktopOpener()->RunningCount(), 0);
    f.Frame().hide();
}

INSTANTIATE_TEST_SUITE_P(Table, OpenProductConfigEndTest,
                         ::testing::Values(OpenerEndCase{"Opened", 0, false},
                                           OpenerEndCase{"NoAssociatedProgram", 4, true},
                                           OpenerEndCase{"FileNotFound", 2, true},
                                           OpenerEndCase{"NoOpenerInstalled", -1, true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The program adopts what the opener leaves running; each is collected as it ends, with no build
// command to do it.
TEST(DesktopOpenerTest, NoDefunctProcessAfterTwoOpens) {
    // Makes this process adopt orphaned descendants, so anything the opener leaves running becomes
    // a child here and would linger as defunct if never collected.
    ASSERT_TRUE(platform::BecomeChildSubreaper());
    FakeOpener fake;
    FrameFixture f;
    CompileModule module = GetCompileModule(0);
    // The Log cell of module 0 now points at a file, so the grid's open command has something to
    // open.
    module.strLog = L"/tmp/first.log";
    SetCompileModule(0, module);
    f.View().RefreshGrid();
    CGridCompileItem* pGrid = f.View().GetGrid();
    QSignalSpy spyEnded(f.Frame().GetDesktopOpener(), &CDesktopOpener::OpenerEnded);
    for (int i = 0; i < 2; ++i) {
        // The context menu is created at the Log cell's centre, which gives OnGotoOrOpen that cell
        // to act on. This is repeated for two separate opens.
        const QPoint ptLog = pGrid->visualRect(pGrid->model()->index(0, CGridCompileItem::kColLog)).center();
        ASSERT_NE(pGrid->CreateContextMenu(ptLog), nullptr);
        pGrid->OnGotoOrOpen();
    }
    ASSERT_TRUE(WaitForEnds(spyEnded, 2));
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"1:/tmp/first.log", "1:/tmp/first.log"}));

    const bool bAllGone =
        QTest::qWaitFor([] { return testsupport::ChildrenOfThisProgram().empty(); }, kWaitMs);
    // Lists each remaining child with its state so that a failure shows what was left.
    std::string strLeft;
    for (const pid_t pid : testsupport::ChildrenOfThisProgram()) {
        strLeft += std::to_string(pid) + ":" + testsupport::ProcessState(pid) + " ";
    }
    EXPECT_TRUE(bAllGone) << "children left: " << strLeft;
}

TEST(DesktopOpenerTest, OpenReturnsAtOnceAndALeadingDashIsNoOption) {
    FakeOpener fake;
    CDesktopOpener opener;
    QSignalSpy spyEnded(&opener, &CDesktopOpener::OpenerEnded);
    bool bFailed = false;
    // Open must return with the process still counted as running, because its end arrives later
    // through the event loop. Exit code 0 must not call the failure callback. The argument "-p x"
    // reaches the opener as "./-p x" so that it cannot be read as an option.
    opener.Open(L"-p x", [&] { bFailed = true; });
    EXPECT_EQ(opener.RunningCount(), 1) << "its end is taken from the event loop";
    ASSERT_TRUE(WaitForEnds(spyEnded, 1));
    EXPECT_FALSE(bFailed);
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"1:./-p x"});
}

}  // namespace
