// Stopping a build in every state, and the thread rules: exactly one end notice, nothing run or
// written after it, no deadlock with reader threads.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "build_test_support.h"

using namespace enginetest;

namespace {

// One row per build state a stop can land in: the command that hangs there, whether all modules
// are cleaned, whether app builds once, and what the stop must write to one record while every
// other record keeps its pre-stop value.
struct StopCase {
    const char* pszName;
    bool bCleanAll;
    bool bBuildOnce;
    std::wstring strHang;  // the command that never ends, "cmd@dir:type"
    int nRecord;           // the record the stop marks, -1 for none
    // Expected text and status of record nRecord after the stop; when nRecord is -1 no record is
    // compared against them.
    std::wstring strResult;
    BUILD_RESULT_E eStatus;
};

// Lets gtest print a case by its name alone in failure messages instead of dumping the struct.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.pszName;
}

// Rows follow the step order, so a later hang expects the earlier steps' success texts before the
// Stop text: "make@app:STA" hangs the second type's compile, leaving "Compile app:CCO Success;"
// then "Compile app:STA Stop;" on record 0. Both clean rows expect no text and a waiting status,
// and the make-SDK check row hangs the echo command used as that step's check.
const StopCase kStopCases[] = {
    {"CleanAll", true, false, L"make clean@link:STA", -1, L"", BUILD_RESULT_WAIT},
    {"CleanModule", false, false, L"make clean@app:CCO", 0, L"", BUILD_RESULT_WAIT},
    {"Compile", true, false, L"make@app:STA", 0, L"Compile app:CCO Success;Compile app:STA Stop;",
     BUILD_RESULT_COMPILE_STOPPED},
    {"CompileCheck", true, false, L"make check@app:CCO", 0, L"Compile app:CCO Stop;",
     BUILD_RESULT_COMPILE_STOPPED},
    {"CompileBuildOnce", true, true, L"make@app:CCO", 0, L"Compile app:CCO Stop;",
     BUILD_RESULT_COMPILE_STOPPED},
    {"Link", true, false, L"make link@link:CCO", 1, L"Link link:CCO Stop;", BUILD_RESULT_LINK_STOPPED},
    {"LinkCheck", true, false, L"make link_check@link:STA", 1, L"Link CCO Success; Link link:STA Stop;",
     BUILD_RESULT_LINK_STOPPED},
    {"MakeZupg", true, false, L"make upg@link:STA", 1, L"Link CCO Success; Link STA Success; Make Zupg Stop;",
     BUILD_RESULT_MAKE_ZUPG_STOPPED},
    {"MakeSdk", true, false, L"make make_sdk@link:STA", 1,
     L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Stop;", BUILD_RESULT_MAKE_SDK_STOPPED},
    {"MakeSdkCheck", true, false, L"echo 'OV BUILD [SUCCESS]'@link:STA", 1,
     L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Stop;", BUILD_RESULT_MAKE_SDK_STOPPED},
    {"CompileSdk", true, false, L"make compile_sdk@link:STA", 1,
     L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Success!Compile SDK Stop;",
     BUILD_RESULT_COMPILE_SDK_STOPPED},
    {"CompressSdkCheck", true, false, L"make sdk_zip_check@link:STA", 1,
     L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Success!Compile SDK Success!Compress "
     L"SDK Stop;",
     BUILD_RESULT_COMPRESS_SDK_STOPPED},
};

class StopMatrixTest : public BuildManagerFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopMatrixTest, HungToolStopsAsStopped) {
    const StopCase& c = GetParam();
    // The third module field gives app the row's build-once flag; link is the second record, so
    // nRecord 1 means link.
    SetModules(sdk, {{L"app", true, c.bBuildOnce}, {L"link"}});
    // All three later steps are on so the upgrade and SDK rows can reach their hung command.
    g_BuildState.stOption.bMakeUpg = true;
    g_BuildState.stOption.bMakeSdk = true;
    g_BuildState.stOption.bCompileSdk = true;
    // Only the command whose "cmd@dir:type" text equals the row's hang string never ends; every
    // other command gets the default reply, so the build advances up to it.
    runner->script = [&](const FakeCommand& cmd, int) {
        return FakeRunner::Describe(cmd) == c.strHang ? Reply{Outcome::Hang, L""} : DefaultReply(cmd);
    };
    // Build returns with the hung command still running, which the next assertion requires before
    // the stop.
    Build(c.bCleanAll);
    ASSERT_TRUE(manager->IsBuilding());
    // Snapshot taken before the stop, so the loop below can show that the stop changed no record
    // except nRecord.
    const std::vector<CompileModule> vecBefore = GetAllCompileModules();

    manager->StopBuild();

    const auto vecEvents = events.Events();
    // One end notice, and the event just before it is the hung command's own run line, so nothing
    // started after the hang.
    EXPECT_EQ(vecEvents.back(), L"stopped");
    EXPECT_EQ(CountEnds(vecEvents), 1);
    EXPECT_EQ(L"run " + c.strHang, vecEvents[vecEvents.size() - 2]) << "nothing started after the hung tool";
    // The runner must have been told to stop the hung command at least once.
    EXPECT_GE(runner->Stops(), 1);
    // The "Stop Build:" arrow line must be logged, and the "Build Already Stoped!" line, with type
    // 3, must come after it; the spelling matches the engine's text.
    const int nStop = sink.IndexOf(kArrow + L"Stop Build:");
    EXPECT_GE(nStop, 0);
    EXPECT_GT(sink.IndexOf(L"Build Already Stoped!"), nStop);
    EXPECT_TRUE(sink.Has(L"Build Already Stoped!", 3));
    const auto vecAfter = GetAllCompileModules();
    for (std::size_t i = 0; i < vecAfter.size(); ++i) {
        // With nRecord -1 no index matches, so every record is compared with the snapshot.
        if (static_cast<int>(i) == c.nRecord) {
            EXPECT_EQ(vecAfter[i].strResult, c.strResult);
            EXPECT_EQ(vecAfter[i].eStatus, c.eStatus);
        } else {
            EXPECT_EQ(vecAfter[i].strResult, vecBefore[i].strResult) << "record " << i;
            EXPECT_EQ(vecAfter[i].eStatus, vecBefore[i].eStatus) << "record " << i;
        }
    }
    // After the stop the machine is idle and output echo is back on, although check commands run
    // muted.
    EXPECT_EQ(manager->GetBuildFSM(), BUIL_NONE);
    EXPECT_FALSE(manager->IsBuilding());
    EXPECT_TRUE(CLog::s_bEchoOutput);
    // A second stop finds nothing to stop.
    manager->StopBuild();
    EXPECT_EQ(CountEnds(events.Events()), 1);
}

// Each instance is named by pszName, so a failure reads as EveryState/StopMatrixTest.Link.
INSTANTIATE_TEST_SUITE_P(EveryState, StopMatrixTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

using StopThreadTest = BuildManagerFixture;

// A stop that arrives while a reader thread is between one command's end and the next start: the
// next command is stopped as soon as it starts, and the stop alone ends the build.
TEST_F(StopThreadTest, StopBetweenEndAndNextStart) {
    SetModules(sdk, {{L"app"}, {L"link"}});
    // Commands run and report on their own threads, not on the test thread.
    runner->bThreaded = true;
    std::mutex gate;
    std::condition_variable cv;
    bool bInHandler = false;
    bool bRelease = false;
    // The handler for "make check@app:CCO" marks itself entered, blocks until released and only
    // then returns a hang, so that command's start is held back until the test chooses.
    runner->script = [&](const FakeCommand& cmd, int) {
        if (FakeRunner::Describe(cmd) == L"make check@app:CCO") {
            std::unique_lock<std::mutex> lock(gate);
            bInHandler = true;
            cv.notify_all();
            cv.wait(lock, [&] { return bRelease; });
            return Reply{Outcome::Hang, L""};
        }
        return DefaultReply(cmd);
    };
    manager->StartBuild(true);
    {
        std::unique_lock<std::mutex> lock(gate);
        // Waits up to ten seconds for the handler; the scope releases the lock before the stop so
        // the releaser can take it.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return bInHandler; }));
    }
    // Releases the gated command only once the machine reports BUIL_STOPPING, so it starts while
    // the stop is already under way.
    std::thread releaser([&] {
        while (manager->GetBuildFSM() != BUIL_STOPPING) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(gate);
        bRelease = true;
        cv.notify_all();
    });
    manager->StopBuild();
    releaser.join();

    const auto vecEvents = events.Events();
    EXPECT_EQ(vecEvents.back(), L"stopped");
    EXPECT_EQ(CountEnds(vecEvents), 1);
    EXPECT_GE(runner->Stops(), 2) << "the command started during the stop was stopped";
    // The stop is written against app's CCO compile: only the stop text, no check result.
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_COMPILE_STOPPED);
    EXPECT_EQ(GetCompileModule(0).strResult, L"Compile app:CCO Stop;");
    EXPECT_FALSE(manager->IsBuilding());
}

TEST_F(StopThreadTest, ThreadedBuildRunsToItsEnd) {
    // Threaded, default replies for every command, upgrade and make-SDK on: the build must reach
    // its end with no stop.
    SetModules(sdk, {{L"a"}, {L"b"}, {L"link"}});
    g_BuildState.stOption.bMakeUpg = true;
    g_BuildState.stOption.bMakeSdk = true;
    runner->bThreaded = true;
    manager->StartBuild(true);
    // Waits for the single end notice before the final events are read.
    ASSERT_TRUE(events.WaitFor([](const auto& v) { return CountEnds(v) == 1; }));
    runner->StopAndWaitIdle({});
    EXPECT_EQ(events.Events().back(), L"finished:ok");
    // Record 2 is link, and it must end with the make-SDK success status.
    EXPECT_EQ(GetCompileModule(2).eStatus, BUILD_RESULT_MAKE_SDK_SUCCESS);
}

// Random stops against reader threads, failure texts included: one end notice per build and
// nothing started after it.
TEST_F(StopThreadTest, RandomStopsNeverGiveTwoEnds) {
    SetModules(sdk, {{L"a"}, {L"b"}, {L"link"}});
    g_BuildState.stOption.bMakeUpg = true;
    runner->bThreaded = true;
    runner->nDelayMicros = 200;
    // Fixed seed 4, so the 40 rounds repeat the same fail positions and stop delays on every run.
    std::mt19937 rng(4);
    // Atomic because the script reads it on reader threads while the loop writes it.
    std::atomic<int> nFailAt{-1};
    runner->script = [&](const FakeCommand& cmd, int nIndex) {
        // nIndex counts every command started across rounds, so only the command at nFailAt gets
        // the failure flag.
        return nIndex == nFailAt.load() ? Reply{Outcome::FailFlag, L""} : DefaultReply(cmd);
    };
    for (int nRound = 0; nRound < 40; ++nRound) {
        const std::size_t nEventsBefore = events.Events().size();
        // The fail index lies 0 to 29 commands past those already started: with 12 started and
        // rng() % 30 giving 7, index 19 fails, which may fall before the stop, after it or never
        // run.
        nFailAt = static_cast<int>(runner->Started().size()) + static_cast<int>(rng() % 30);
        manager->StartBuild(true);
        // Waits 0 to 2999 microseconds, so the stop lands in a different step or state each round.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        manager->StopBuild();
        // Counts end notices only in this round's slice, from nEventsBefore on.
        ASSERT_TRUE(events.WaitFor([&](const auto& v) {
            return CountEnds(
                       std::vector<std::wstring>(v.begin() + static_cast<long>(nEventsBefore), v.end())) >= 1;
        }));
        runner->StopAndWaitIdle({});
        const auto vecAll = events.Events();
        const std::vector<std::wstring> vecRound(vecAll.begin() + static_cast<long>(nEventsBefore),
                                                 vecAll.end());
        // Exactly one end per round, and it is the round's last event, so nothing was reported
        // after it.
        ASSERT_EQ(CountEnds(vecRound), 1) << "round " << nRound;
        EXPECT_TRUE(IsEndNotice(vecRound.back())) << "round " << nRound;
        EXPECT_FALSE(manager->IsBuilding());
    }
}

TEST_F(StopThreadTest, DestroyingTheManagerStopsTheBuild) {
    SetModules(sdk, {{L"app"}, {L"link"}});
    // Index 2 is the third command started, so the build is mid-way when the manager is destroyed.
    runner->script = [](const FakeCommand& cmd, int nIndex) {
        return nIndex == 2 ? Reply{Outcome::Hang, L""} : DefaultReply(cmd);
    };
    Build();
    ASSERT_TRUE(manager->IsBuilding());
    // Destroying the manager while building must itself stop the build and send one "stopped"
    // notice.
    manager.reset();
    EXPECT_EQ(events.Events().back(), L"stopped");
    EXPECT_EQ(CountEnds(events.Events()), 1);
}

// A stop asked from inside the engine's own call into the UI (on the thread that runs the step)
// cannot wait for the runner there; it ends the build once the step returns, with one notice.
class StopFromNotify : public RecordingNotify {
  public:
    using RecordingNotify::RecordingNotify;
    // Records the change first, then counts changes only while the machine is not BUIL_NONE, and
    // on the nStopAt-th one calls StopBuild from inside the notify call.
    void OnModuleChanged() override {
        RecordingNotify::OnModuleChanged();
        if (pManager != nullptr && pManager->GetBuildFSM() != BUIL_NONE && ++nChanges == nStopAt) {
            pManager->StopBuild();
        }
    }
    // Null until the test sets it, so nothing is counted or stopped before then.
    BuildManager* pManager = nullptr;
    int nChanges = 0;
    // Counting starts at 1, so 0 never matches and stops nothing.
    int nStopAt = 0;
};

// The change that triggers the stop, and the expected status and text of app (record 0) and link
// (record 1).
struct ReentryCase {
    int nStopAt;  // the module change, counted from the first one of a running step
    BUILD_RESULT_E eApp;
    const wchar_t* pszApp;
    BUILD_RESULT_E eLink;
    const wchar_t* pszLink;
};

TEST(StopReentryTest, StopFromInsideAModuleChange) {
    // Stops at change 1 or 2 hit app's compile, the second after a Success text is already
    // written; change 3 falls in link's step, after app's compile succeeded.
    const ReentryCase kCases[] = {
        {1, BUILD_RESULT_COMPILE_STOPPED, L"Compile app:CCO Stop;", BUILD_RESULT_WAIT, L""},
        {2, BUILD_RESULT_COMPILE_STOPPED, L"Compile app:CCO Success;Compile app:CCO Stop;", BUILD_RESULT_WAIT,
         L""},
        {3, BUILD_RESULT_COMPILE_SUCCESS, L"Compile app:CCO Success;", BUILD_RESULT_LINK_STOPPED,
         L"Link link:CCO Stop;"},
    };
    for (const ReentryCase& c : kCases) {
        // Each case builds its own objects instead of a fixture, because the notify must be a
        // StopFromNotify bound to this manager.
        TempSdk sdk;
        RecordingSink sink;
        EngineGlobals globals(sink);
        EventLog events;
        StopFromNotify notify(events);
        RecordingPrompt prompt;
        // The manager takes ownership of the runner; the raw pointer is kept for the test's own
        // calls while the manager lives.
        auto pRunner = std::make_unique<FakeRunner>(events, sdk);
        FakeRunner* runner = pRunner.get();
        BuildManager manager(notify, prompt, std::move(pRunner));
        runner->pManager = &manager;
        notify.pManager = &manager;
        notify.nStopAt = c.nStopAt;
        SetModules(sdk, {{L"app"}, {L"link"}});
        g_BuildState.vecProductTypes = {L"CCO"};
        g_BuildState.stOption.bIncrementCompile = true;  // the first compile starts on this thread
        manager.StartBuild(true);
        // Runs the unthreaded runner's remaining work so the stop has taken effect before the
        // checks.
        runner->RunUntilIdle();
        const auto vecEvents = events.Events();
        EXPECT_EQ(CountEnds(vecEvents), 1) << c.nStopAt;
        EXPECT_EQ(vecEvents.back(), L"stopped") << c.nStopAt;
        EXPECT_EQ(GetCompileModule(0).eStatus, c.eApp) << c.nStopAt;
        EXPECT_EQ(GetCompileModule(0).strResult, c.pszApp) << c.nStopAt;
        EXPECT_EQ(GetCompileModule(1).eStatus, c.eLink) << c.nStopAt;
        EXPECT_EQ(GetCompileModule(1).strResult, c.pszLink) << c.nStopAt;
        EXPECT_FALSE(manager.IsBuilding());
    }
}

}  // namespace
