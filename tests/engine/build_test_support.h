/*
 * Test support for the build engine: a throwaway SDK tree on disk, recording fakes of the notify,
 * log-sink and prompt sides, and a scripted runner that replaces real command execution.
 * BuildManagerFixture wires these together. The manager owns the FakeRunner, the runner calls back
 * into the manager, and every fake appends to one shared EventLog, so a test can read the exact
 * order of runs, refusals and notices. In synchronous mode the test drives command ends with
 * RunUntilIdle. In threaded mode each end is delivered on its own thread, and RequestStop
 * suppresses ends of commands started before it.
 */
#pragma once
// Shared pieces of the engine tests: a temporary SDK tree, recording fakes of the UI side, and a
// scripted runner that stands in for the real one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/key_lines.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "engine/build_manager.h"
#include "platform/exe_path.h"
#include "platform/text_codec.h"
#include "support/recording_prompt.h"
#include "support/temp_tree.h"
#include "support/wide_text.h"

namespace enginetest {

namespace fs = std::filesystem;

// Creates missing parent directories first, so callers can name files deep in a tree that does not
// exist yet; binary mode keeps "\r\n" exactly as written.
inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Reads the whole file as raw bytes; a missing file yields an empty string because the stream
// simply fails.
inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converts through the path's narrow string, which is the form the platform codec expects for
// engine calls taking wide paths.
inline std::wstring W(const fs::path& path) {
    return platform::FromFsPath(path.string());
}

// An SDK root with ov.cfg, the project header and the program three levels below the root.
class TempSdk {
  public:
    // ov.cfg is written with "\r\n" endings and trailing "; ..." remarks, so the engine's key
    // parser sees them as in a real config.
    explicit TempSdk(const std::string& strIni = std::string()) {
        // Each fixture gets a fresh unique root, removed again in the destructor.
        root = testsupport::MakeTempDir("orvanta-bm", testsupport::kLoggedFolderMax);
        WriteText(root / "ov.cfg",
                  "OV_PROJECT_NAME_LIST := demo ; project\r\n"
                  "OV_SELECT_PRODUCT_TYPE_LIST := ,NDM, ; types\r\n"
                  "OV_PRODUCT_NAME_LIST := NDM\r\n"
                  "OV_SAVE_COMPILE_LOG_ENABLE := NO\r\n"
                  "OV_DEBUG_COMPILE_ENABLE := NO\r\n");
        WriteText(root / "target/config/product/demo_product_config.h", "#define DEMO 1\n");
        fs::create_directories(root / "target/include");
        // The fake executable sits three levels below the root, so the engine must climb three
        // directories from the program path to find ov.cfg.
        const fs::path exe = root / "a/b/c/orvanta";
        WriteText(exe, "");
        // The ini file exists only when a test supplies text for it; the empty default leaves it
        // absent.
        if (!strIni.empty()) {
            WriteText(root / "a/b/c/orvanta.ini", strIni);
        }
        // Points the engine's executable-path lookup at the fake program before any config is
        // loaded from beside it.
        platform::SetExecutablePathForTest(exe.string());
        LoadEnvConfigFrom(g_EnvConfig, W(root / "a/b/c/orvanta.ini"));
        // Set after loading, so the product name is "demo" whatever the ini contained.
        g_EnvConfig.m_strProductName = L"demo";
    }
    ~TempSdk() {
        // Cleared before the tree is removed so that no later fixture inherits a path into a
        // deleted directory; removal errors are ignored.
        platform::SetExecutablePathForTest("");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Reads a key straight from ov.cfg on disk with ":=" as separator, letting tests see what the
    // engine rewrote there; strValue starts empty, so it stays empty if nothing is stored into it.
    std::wstring Cfg(const std::wstring& strKey) const {
        std::wstring strValue;
        GetKeyValueFromFile(W(root / "ov.cfg"), strKey, strValue, L":=");
        return strValue;
    }
    // Module build directories live under root/mod/<name>; SetModules creates them.
    std::wstring Dir(const std::string& name) const { return W(root / "mod" / name); }

    fs::path root;
};

// Log lines as the window sees them, stamps left out; a line ends at its "\r\n" piece.
class RecordingSink : public IOutputSink {
  public:
    struct Line {
        std::wstring strText;
        int nType = 0;
    };
    // Pieces are handled one by one under the lock, so a line built from pieces of several calls
    // still assembles in arrival order across threads.
    void OnOutputPieces(std::span<const std::u16string_view> pieces, int nType) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::u16string_view piece : pieces) {
            Take(piece, nType);
        }
    }
    // Returns a copy so callers can iterate without holding the lock; a line still waiting for its
    // "\r\n" is not included.
    std::vector<Line> Lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecLines;
    }
    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> vecOut;
        for (const Line& line : Lines()) {
            vecOut.push_back(line.strText);
        }
        return vecOut;
    }
    // A negative nType (the default) matches any type, so Has(L"x") checks only the text.
    bool Has(const std::wstring& strText, int nType = -1) const {
        for (const Line& line : Lines()) {
            if (line.strText == strText && (nType < 0 || line.nType == nType)) {
                return true;
            }
        }
        return false;
    }
    // Returns the index of the first exact match, or -1, so tests can compare the order of two
    // lines.
    int IndexOf(const std::wstring& strText) const {
        const auto vecLines = Lines();
        for (std::size_t i = 0; i < vecLines.size(); ++i) {
            if (vecLines[i].strText == strText) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

  private:
    void Take(std::u16string_view piece, int nType) {
        // Timestamp pieces are dropped whole; only text pieces build the line.
        if (piece.starts_with(u"[log]")) {
            return;
        }
        // "\r\n" must arrive as a piece of its own to close a line; a "\r\n" embedded inside a
        // longer piece is kept as text.
        if (piece == u"\r\n") {
            m_vecLines.push_back(m_current);
            m_current = Line();
            return;
        }
        m_current.strText += testsupport::WideOf(piece);
        // The line takes the type of its last text piece, so a line mixing types records only the
        // final one.
        m_current.nType = nType;
    }
    mutable std::mutex m_mutex;
    std::vector<Line> m_vecLines;
    Line m_current;
};

// One ordered history of what the UI side saw, shared by the fakes.
class EventLog {
  public:
    void Add(const std::wstring& strEvent) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecEvents.push_back(strEvent);
        m_cv.notify_all();
    }
    std::vector<std::wstring> Events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecEvents;
    }
    // The predicate runs under the lock on each wake; the result is false only when nMillis elapse
    // with it still false.
    bool WaitFor(const std::function<bool(const std::vector<std::wstring>&)>& pred, int nMillis = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMillis), [&] { return pred(m_vecEvents); });
    }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::wstring> m_vecEvents;
};

inline bool IsEndNotice(const std::wstring& strEvent) {
    // rfind(..., 0) == 0 is a prefix test, so both "finished:ok" and "finished:fail" count as end
    // notices.
    return strEvent == L"stopped" || strEvent.rfind(L"finished", 0) == 0;
}

// Tests expect exactly one end notice per build; a count of 2 reveals a duplicated end.
inline int CountEnds(const std::vector<std::wstring>& vecEvents) {
    int n = 0;
    for (const auto& e : vecEvents) {
        n += IsEndNotice(e) ? 1 : 0;
    }
    return n;
}

// Statuses of every record, as the grid would show them after each module change.
class RecordingNotify : public IBuildNotify {
  public:
    explicit RecordingNotify(EventLog& events) : m_events(events) {}
    // Snapshots the statuses before logging "started", so the first snapshot holds each record's
    // status at the moment the build began.
    void OnBuildStarted() override {
        OnModuleChanged();
        m_events.Add(L"started");
    }
    void OnModuleChanged() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> vecStatus;
        // Copies every record's status as it is now; the snapshot index equals the record's
        // position in GetAllCompileModules.
        for (const CompileModule& module : GetAllCompileModules()) {
            vecStatus.push_back(module.eStatus);
        }
        m_vecSnapshots.push_back(vecStatus);
    }
    void OnBuildStopped() override {
        SnapshotAtEnd();
        m_events.Add(L"stopped");
    }
    void OnBuildFinished(bool bSucceeded) override {
        SnapshotAtEnd();
        m_events.Add(bSucceeded ? L"finished:ok" : L"finished:fail");
    }
    // Only counts pump calls, letting a test check that the engine pumped while it waited.
    void ProcessPendingCalls() override { ++m_nPumps; }

    // The distinct statuses one record went through, in order.
    std::vector<int> StatusHistory(int nModule) const {
        // Consecutive repeats collapse: snapshots 0,0,2,2,0 for one record give 0,2,0. at() throws
        // if nModule exceeds the record count.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> vecOut;
        for (const auto& vecStatus : m_vecSnapshots) {
            const int n = vecStatus.at(static_cast<std::size_t>(nModule));
            if (vecOut.empty() || vecOut.back() != n) {
                vecOut.push_back(n);
            }
        }
        return vecOut;
    }
    std::vector<CompileModule> RecordsAtEnd() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecAtEnd;
    }
    std::atomic<int> m_nPumps{0};
    // Runs at each end notice, before it is recorded: what a test must see by the notice.
    std::function<void()> atEnd;

  private:
    void SnapshotAtEnd() {
        // atEnd runs before m_mutex is taken, so the hook can call StatusHistory or RecordsAtEnd
        // without deadlocking on the non-recursive mutex.
        if (atEnd) {
            atEnd();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stores full records, not just statuses, so ExpectNothingAfterEnd can also compare result
        // text.
        m_vecAtEnd = GetAllCompileModules();
    }
    EventLog& m_events;
    mutable std::mutex m_mutex;
    std::vector<std::vector<int>> m_vecSnapshots;
    std::vector<CompileModule> m_vecAtEnd;
};

using testsupport::RecordingPrompt;

// What a started command looked like: its line, directory, the product type ov.cfg named then, and
// whether tool output was echoed.
struct FakeCommand {
    // The command line exactly as the manager passed it to StartCommand.
    std::wstring strCommand;
    std::wstring strDir;
    // Read from ov.cfg at start time, so tests can see which product the engine had written there
    // for each command.
    std::wstring strProductName;
    bool bEcho = true;
    // The manager's FSM state at the moment the command started.
    BUILD_FSM_E eState = BUIL_NONE;
};

// End reports a normal finish, FailFlag reports a found failure marker instead, StartFailure makes
// StartCommand return -1, and Hang starts the command but never reports an end.
enum class Outcome { End, FailFlag, StartFailure, Hang };

struct Reply {
    Outcome eOutcome = Outcome::End;
    std::wstring strOutput;
};

// Checks pass, everything else ends quietly.
inline Reply DefaultReply(const FakeCommand& cmd) {
    // A command counts as a check if "check" appears anywhere in it or it begins with "echo"; only
    // checks produce output.
    const bool bCheck =
        cmd.strCommand.find(L"check") != std::wstring::npos || cmd.strCommand.rfind(L"echo", 0) == 0;
    return Reply{Outcome::End, bCheck ? L"OV BUILD [SUCCESS]" : L""};
}

// The scripted runner. Synchronous by default: ends are delivered by RunUntilIdle on the calling
// (UI) thread. Threaded: each end is delivered on a thread of its own, like a reader thread.
class FakeRunner : public IBuildRunner {
  public:
    using Script = std::function<Reply(const FakeCommand&, int nIndex)>;

    FakeRunner(EventLog& events, const TempSdk& sdk) : m_events(events), m_sdk(sdk) {}
    ~FakeRunner() override { JoinAll({}); }

    BuildManager* pManager = nullptr;
    // Replace to script replies per command; nIndex counts accepted commands only.
    Script script = [](const FakeCommand& cmd, int) { return DefaultReply(cmd); };
    bool bThreaded = false;
    // Threaded delays cycle by id: ids 1, 2 and 3 wait 1, 2 and 0 times nDelayMicros, so ends can
    // arrive out of start order.
    int nDelayMicros = 0;  // threaded: ends arrive after 0, 1 or 2 times this

    int StartCommand(const std::wstring& strCommand, const std::wstring& strDir) override {
        // Everything the test may check is captured before the script runs, including the echo
        // flag and the manager's state at start.
        FakeCommand cmd{strCommand, strDir, m_sdk.Cfg(L"OV_PRODUCT_NAME_LIST"), CLog::s_bEchoOutput.load(),
                        pManager->GetBuildFSM()};
        int nIndex;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Refused commands never enter m_vecStarted, so the command after a refusal is
            // scripted with the same index.
            nIndex = static_cast<int>(m_vecStarted.size());
        }
        const Reply reply = script(cmd, nIndex);
        // A refusal leaves the running flag untouched and queues no end.
        if (reply.eOutcome == Outcome::StartFailure) {
            m_events.Add(L"refused " + Describe(cmd));
            return -1;
        }
        m_events.Add(L"run " + Describe(cmd));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecStarted.push_back(cmd);
        m_bRunning = true;
        // Running is set and no end is queued or scheduled; only RequestStop clears it.
        if (reply.eOutcome == Outcome::Hang) {
            return 0;
        }
        if (bThreaded) {
            // Ids exist only in threaded mode; they start at 1, so m_nStoppedUpTo of 0 stops
            // nothing.
            const int nId = ++m_nLastId;
            m_vecThreads.emplace_back([this, reply, nId] {
                if (nDelayMicros > 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(nDelayMicros * (nId % 3)));
                }
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // RequestStop records the last id it saw, so every delivery thread created
                    // before that stop stays silent while commands started afterwards still
                    // report.
                    if (nId <= m_nStoppedUpTo) {
                        return;  // a stopped command reports nothing
                    }
                }
                Deliver(reply);
            });
        } else {
            // Queued ends are delivered only when the test calls RunUntilIdle.
            m_pending.push_back(reply);
        }
        return 0;
    }
    void RequestStop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Drops queued synchronous ends and silences delivery threads not yet past their check; a
        // thread already inside Deliver still completes.
        m_pending.clear();
        m_nStoppedUpTo = m_nLastId;
        m_bRunning = false;
        ++m_nStops;
    }
    // Threads started by deliveries during the wait are joined too, because JoinAll repeats until
    // the thread list stays empty.
    void StopAndWaitIdle(const std::function<void()>& pump) override {
        RequestStop();
        JoinAll(pump);
    }
    bool IsCommandRunning() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bRunning;
    }

    // Delivers queued ends until none is left (synchronous mode).
    void RunUntilIdle() {
        // Each delivery may start the next command, which queues another end, so a whole build
        // runs to completion within one call.
        for (;;) {
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_pending.empty()) {
                    return;
                }
                // The reply is copied and popped under the lock and delivered outside it, because
                // Deliver calls into the manager, which may call StartCommand and lock m_mutex
                // again.
                reply = m_pending.front();
                m_pending.pop_front();
            }
            Deliver(reply);
        }
    }
    std::vector<FakeCommand> Started() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecStarted;
    }
    int Stops() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nStops;
    }

    // "cmd@dir:type", dir given by its last component.
    static std::wstring Describe(const FakeCommand& cmd) {
        // Example: command "make", directory "/tmp/r/mod/core", product "NDM" give
        // "make@core:NDM"; a directory without '/' is used whole.
        const std::size_t nSlash = cmd.strDir.rfind(L'/');
        const std::wstring strDir = nSlash == std::wstring::npos ? cmd.strDir : cmd.strDir.substr(nSlash + 1);
        return cmd.strCommand + L"@" + strDir + L":" + cmd.strProductName;
    }

  private:
    void Deliver(const Reply& reply) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cleared before calling the manager, so IsCommandRunning already reports false inside
            // its end handler.
            m_bRunning = false;
        }
        if (reply.eOutcome == Outcome::FailFlag) {
            pManager->OnFailFlagFound();
        } else {
            pManager->OnCommandFinished(reply.strOutput);
        }
    }
    void JoinAll(const std::function<void()>& pump) {
        for (;;) {
            std::vector<std::thread> vecThreads;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The thread list is swapped out under the lock and joined outside it, since a
                // joined thread may need the lock to finish or may add new threads.
                vecThreads.swap(m_vecThreads);
            }
            if (vecThreads.empty()) {
                return;
            }
            for (std::thread& t : vecThreads) {
                // The pump runs before each join so a delivery blocked waiting for the UI side can
                // finish.
                if (pump) {
                    pump();
                }
                // When a delivery thread itself triggers the stop, joining its own thread would
                // fail with a deadlock error, so that thread is detached.
                if (t.get_id() == std::this_thread::get_id()) {
                    t.detach();
                } else {
                    t.join();
                }
            }
        }
    }

    EventLog& m_events;
    const TempSdk& m_sdk;
    mutable std::mutex m_mutex;
    std::vector<FakeCommand> m_vecStarted;
    std::deque<Reply> m_pending;
    std::vector<std::thread> m_vecThreads;
    bool m_bRunning = false;
    int m_nStops = 0;
    int m_nLastId = 0;
    int m_nStoppedUpTo = 0;
};

struct ModuleDef {
    std::wstring strName;
    // Unselected modules start as "Not Build".
    bool bSelected = true;
    bool bBuildOnce = false;
};

// Records as the view leaves them at Build: selected ones "Wait", the others "Not Build".
inline void SetModules(const TempSdk& sdk, const std::vector<ModuleDef>& vecDefs) {
    // Replaces any records left by an earlier setup; ids are positions 0, 1, 2 in vecDefs order.
    ClearCompileModules();
    int nId = 0;
    for (const ModuleDef& def : vecDefs) {
        CompileModule module;
        module.nId = nId++;
        module.strName = def.strName;
        // The directory name is the module name encoded as UTF-8, and the directory is created on
        // disk as the engine expects.
        module.strBuildPath = sdk.Dir(platform::EncodeUtf8(def.strName));
        module.bSelected = def.bSelected;
        module.bBuildOnce = def.bBuildOnce;
        module.eStatus = def.bSelected ? BUILD_RESULT_WAIT : BUILD_RESULT_NOT_BUILD;
        fs::create_directories(platform::ToFsPath(module.strBuildPath));
        AddCompileModule(module);
    }
}

// Resets the process-wide state the engine reads and routes the log into a recording sink.
class EngineGlobals {
  public:
    explicit EngineGlobals(RecordingSink& sink) {
        // Value-initialises the whole option struct, so nothing set by an earlier test carries
        // over.
        g_BuildState.stOption = _BUILD_OPTION_STRU_();
        g_BuildState.stOption.bSaveLog = false;
        g_BuildState.stOption.bMakeUpg = false;
        g_BuildState.vecProductTypes = {L"CCO", L"STA"};
        // Echo is reset to on in the constructor and the destructor, because tests may switch it
        // off through the engine.
        CLog::s_bEchoOutput = true;
        CLog::SetOutputSink(&sink);
    }
    ~EngineGlobals() {
        // The fixture declares the sink before this object, so this destructor runs first and
        // detaches the log while the sink still exists.
        CLog::Close();
        CLog::SetOutputSink(nullptr);
        CLog::s_bEchoOutput = true;
        ClearCompileModules();
    }
};

inline const std::wstring kArrow = std::wstring(43, L'-') + L">";

// A manager on a scripted runner over a temporary SDK, with the UI side recorded.
class BuildManagerFixture : public ::testing::Test {
  protected:
    // The manager takes ownership of the runner; the raw pointer stays valid for the manager's
    // lifetime, and the back pointer is set before any build starts.
    void SetUp() override {
        auto pRunner = std::make_unique<FakeRunner>(events, sdk);
        runner = pRunner.get();
        manager = std::make_unique<BuildManager>(notify, prompt, std::move(pRunner));
        runner->pManager = manager.get();
    }
    void Build(bool bCleanAll = true) {
        // bCleanAll is passed straight to the manager; the default is true.
        manager->StartBuild(bCleanAll);
        runner->RunUntilIdle();
    }
    std::vector<std::wstring> Commands() const {
        std::vector<std::wstring> vecOut;
        for (const auto& e : events.Events()) {
            // Commands and Notices partition the event log: run and refused entries on one side,
            // everything else on the other.
            if (e.rfind(L"run ", 0) == 0 || e.rfind(L"refused ", 0) == 0) {
                vecOut.push_back(e);
            }
        }
        return vecOut;
    }
    std::vector<std::wstring> Notices() const {
        std::vector<std::wstring> vecOut;
        for (const auto& e : events.Events()) {
            if (e.rfind(L"run ", 0) != 0 && e.rfind(L"refused ", 0) != 0) {
                vecOut.push_back(e);
            }
        }
        return vecOut;
    }
    // Nothing is run or written once the end notice has gone out.
    void ExpectNothingAfterEnd() const {
        const auto vecEvents = events.Events();
        // Exactly one end notice, and it must be the last event: a later "run" or a second end
        // fails here.
        ASSERT_EQ(CountEnds(vecEvents), 1);
        EXPECT_TRUE(IsEndNotice(vecEvents.back())) << "something happened after the end notice";
        const auto vecAtEnd = notify.RecordsAtEnd();
        const auto vecNow = GetAllCompileModules();
        ASSERT_EQ(vecAtEnd.size(), vecNow.size());
        for (std::size_t i = 0; i < vecNow.size(); ++i) {
            // Records must still match the copy taken when the end notice went out, so nothing
            // wrote a status or result afterwards.
            EXPECT_EQ(vecAtEnd[i].eStatus, vecNow[i].eStatus);
            EXPECT_EQ(vecAtEnd[i].strResult, vecNow[i].strResult);
        }
        EXPECT_EQ(manager->GetBuildFSM(), BUIL_NONE);
        EXPECT_FALSE(manager->IsBuilding());
    }

    // Declaration order matters: sdk and sink outlive globals, events outlives notify and the
    // runner, and the manager, declared last, is destroyed first.
    TempSdk sdk;
    RecordingSink sink;
    EngineGlobals globals{sink};
    EventLog events;
    RecordingNotify notify{events};
    RecordingPrompt prompt;
    FakeRunner* runner = nullptr;
    std::unique_ptr<BuildManager> manager;
};

}  // namespace enginetest
