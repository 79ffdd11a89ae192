#include "app/main_frame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <atomic>
#include <cstdio>
#include <numeric>
#include <regex>
#include <thread>

#include "app/cmd_ctl_rp.h"
#include "app/ui_call_bridge.h"
#include "core/log.h"
#include "engine/build_manager.h"
#include "frame_fixture.h"
#include "qt_print.h"
#include "queued_call_wait.h"

namespace {

TEST(MainFrameTest, OutputTextGoesToConsoleAndStdoutExceptLoneCr) {
    FrameFixture f;
    const std::string strBefore = f.EchoText();
    CLog::Write(L"<b>x</b>\r\n", 0, false, false);
    CLog::Write(L"\r", 0, false, false);
    CLog::Write(L"ok", 1, false, false);
    EXPECT_EQ(f.EchoText().substr(strBefore.size()), "<b>x</b>\nok");
    // Plain text: the markup is shown as typed.
    EXPECT_TRUE(f.ConsoleText().contains(QStringLiteral("<b>x</b>"))) << f.ConsoleText().toStdString();
}

TEST(MainFrameTest, FindMenuBarButtonIsCaseSensitive) {
    FrameFixture f;
    QMenuBar* pBar = f.Frame().menuBar();
    auto* pPopup = new QMenu;
    ASSERT_TRUE(InsertMenuBarPopup(pBar, pBar->actions().size() - 1, pPopup, QStringLiteral("Custom Build")));
    const int nIndex = FindMenuBarButton(pBar, QStringLiteral("Custom Build"));
    EXPECT_EQ(nIndex, pBar->actions().size() - 2);
    EXPECT_EQ(FindMenuBarButton(pBar, QStringLiteral("custom build")), -1);
    EXPECT_EQ(FindMenuBarButton(nullptr, QStringLiteral("View")), -1);
    EXPECT_FALSE(InsertMenuBarPopup(nullptr, 0, new QMenu(pBar), QStringLiteral("x")));
}

TEST(MainFrameTest, F6TogglesTheLogPaneDockedAtTheBottom) {
    FrameFixture f;
    f.Frame().show();
    QDockWidget* pDock = f.Frame().GetLogDock();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Frame()));
    EXPECT_TRUE(pDock->isVisible());
    QTest::keyClick(&f.Frame(), Qt::Key_F6);
    EXPECT_FALSE(pDock->isVisible());
    pDock->setFloating(true);
    QTest::keyClick(&f.Frame(), Qt::Key_F6);
    EXPECT_TRUE(pDock->isVisible());
    EXPECT_FALSE(pDock->isFloating());
    EXPECT_EQ(f.Frame().dockWidgetArea(pDock), Qt::BottomDockWidgetArea);
    f.Frame().hide();
}

TEST(MainFrameTest, LookIsAlways215AndStored) {
    FrameFixture f(false);
    QSettings().setValue(QStringLiteral("ApplicationLook"), 207);
    QSettings().sync();
    f.Create();
    EXPECT_EQ(g_App.m_nLookId, 215u);
    EXPECT_EQ(QSettings().value(QStringLiteral("ApplicationLook")).toUInt(), 215u);
}

// A start that finds the value already stored leaves the profile file alone (a rewrite replaces it).
TEST(MainFrameTest, StoredLookIsNotRewritten) {
    FrameFixture f(false);
    QSettings().setValue(QStringLiteral("ApplicationLook"), 215);
    QSettings().sync();
    const std::string strFile = QSettings().fileName().toStdString();
    struct stat before {};
    ASSERT_EQ(stat(strFile.c_str(), &before), 0);
    f.Create();
    struct stat after {};
    ASSERT_EQ(stat(strFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(QSettings().value(QStringLiteral("ApplicationLook")).toUInt(), 215u);
}

struct CloseCase {
    const char* pszName;
    bool bBackground;
    bool bBuilding;
    PromptAnswer eAnswer;
    bool bAsked;
    bool bCloses;
    bool bStillBuilding;
    int nExitCode;
};

class CloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, ClosingAsksOnlyInteractiveDuringBuild) {
    const CloseCase& c = GetParam();
    FrameFixture f(false);
    g_App.m_bBackground = c.bBackground;
    f.Create();
    f.m_eAnswer = c.eAnswer;
    if (c.bBuilding) {
        f.View().OnBuild();
        FrameFixture::ProcessEvents();
        ASSERT_TRUE(f.View().IsBuildRunning());
    }
    const int nStopsBefore = f.Runner().nStops;
    const bool bClosed = f.Frame().close();
    EXPECT_EQ(bClosed, c.bCloses);
    EXPECT_EQ(f.m_vecPrompts.size(), c.bAsked ? 1u : 0u);
    if (c.bAsked) {
        EXPECT_EQ(f.m_vecPrompts[0], L"工作中，是否退出？");
    }
    EXPECT_EQ(f.View().IsBuildRunning(), c.bStillBuilding);
    // No leaves the running command alone.
    EXPECT_EQ(f.Runner().nStops - nStopsBefore, c.bBuilding && !c.bStillBuilding ? 1 : 0);
    EXPECT_EQ(g_App.IsQuitPosted(), c.bCloses);
    if (c.bCloses) {
        EXPECT_EQ(g_App.GetExitCode(), c.nExitCode);
    }
    if (f.View().IsBuildRunning()) {
        f.View().OnStop();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloseTest,
    ::testing::Values(
        CloseCase{"interactive_idle", false, false, PromptAnswer::No, false, true, false, 0},
        CloseCase{"interactive_building_no", false, true, PromptAnswer::No, true, false, true, 0},
        CloseCase{"interactive_building_yes", false, true, PromptAnswer::Yes, true, true, false, 0},
        CloseCase{"background_idle", true, false, PromptAnswer::No, false, true, false, 1},
        CloseCase{"background_building", true, true, PromptAnswer::No, false, true, false, 1}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.pszName); });

// A Build click queues its start; closing before the start ran must not run a tool afterwards.
TEST(MainFrameTest, StartQueuedBeforeCloseStartsNothing) {
    FrameFixture f;
    f.View().OnBuild();
    ASSERT_TRUE(f.View().IsStartPending());
    ASSERT_TRUE(f.Frame().close());
    FrameFixture::ProcessEvents();
    EXPECT_FALSE(f.View().IsBuildRunning());
    EXPECT_TRUE(f.Runner().vecStarts.empty());
}

// A reader thread floods the log while the UI thread stops a build and waits for that thread: the UI
// handles the pending pieces while it waits, so nothing deadlocks and nothing is reordered.
TEST(MainFrameTest, WorkerFloodWhileUiThreadWaitsNeitherDeadlocksNorReorders) {
    FrameFixture f;
    const std::string strBefore = f.EchoText();
    constexpr int kPieces = 3000;
    std::atomic<bool> bDone{false};
    std::thread worker([&] {
        for (int i = 0; i < kPieces; ++i) {
            CLog::Write(std::to_wstring(i) + L"\n", i % 4, false, false);
        }
        bDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bDone && std::chrono::steady_clock::now() < deadline) {
        f.View().ProcessPendingCalls();
    }
    worker.join();
    ASSERT_TRUE(bDone.load());
    std::string strExpected;
    for (int i = 0; i < kPieces; ++i) {
        strExpected += std::to_string(i) + "\n";
    }
    EXPECT_EQ(f.EchoText().substr(strBefore.size()), strExpected);
}

// The end-of-build notice reaches the UI through the bridge right after the tool's last text, before
// the window's timer would take that text: the console must already end with the last line.
TEST(MainFrameTest, ConsoleEndsWithTheToolsLastLineWhenTheEndNoticeIsHandled) {
    FrameFixture f;
    CCmdCtl_Rp* pConsole = f.Frame().GetConsole();
    std::atomic<bool> bNoticeSent{false};
    std::atomic<bool> bNoticeHandled{false};
    QString strLastShown;
    std::thread reader([&] {
        for (int i = 0; i < 500; ++i) {
            CLog::WriteToolOutput("cc -c file_" + std::to_string(i) + ".c\n", true);
        }
        CLog::WriteToolOutput("last line\n", true);
        CLog::EndToolOutput(true);
        bNoticeSent = true;
        f.Frame().GetBridge()->Call([&] {
            pConsole->Flush();
            strLastShown = pConsole->document()->lastBlock().previous().text();
            bNoticeHandled = true;
        });
    });
    // The UI thread looks only once the notice waits for it, as a busy UI thread would.
    ASSERT_TRUE(WaitForQueuedCall(*f.Frame().GetBridge()));
    EXPECT_TRUE(bNoticeSent.load());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bNoticeHandled && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
    }
    reader.join();
    EXPECT_EQ(strLastShown, QStringLiteral("last line"));
}

// Text of other threads is queued and joined before standard output gets it: a lone "\r" must still
// be left out, and the texts keep their order.
TEST(MainFrameTest, QueuedTextReachesStandardOutputAsPiecesWould) {
    FrameFixture f;
    const std::string strBefore = f.EchoText();
    std::thread worker([&] {
        const std::u16string_view pieces[] = {u"x", u"\r", u"y\r", u"\r\n", u"\r", u"z\U0001F600", u"\r\n"};
        f.Frame().OnOutputPieces(pieces, 0);
        f.Frame().FinishOutput();
        CLog::Write(L"done", 1, false, false);
    });
    worker.join();
    EXPECT_EQ(f.EchoText().substr(strBefore.size()), "xy\r\nz\xF0\x9F\x98\x80\ndone");
}

// A tool's CR LF cut in two by the pipe is one line break in the console and on standard output.
TEST(MainFrameTest, CrLfSplitBetweenReadsIsOneLineBreak) {
    FrameFixture f;
    const std::string strBefore = f.EchoText();
    std::thread reader([] {
        CLog::WriteToolOutput("line one\r", true);
        CLog::WriteToolOutput("\nline two\r\n", true);
        CLog::EndToolOutput(true);
    });
    reader.join();
    EXPECT_EQ(f.EchoText().substr(strBefore.size()), "line one\nline two\n");
    EXPECT_TRUE(f.ConsoleText().endsWith(QStringLiteral("\nline one\nline two\n")))
        << f.ConsoleText().toStdString();
}

// A tool that floods faster than the window takes text must wait, not pile text up in memory.
TEST(MainFrameTest, FloodingWorkerWaitsOnceTheQueueIsFull) {
    FrameFixture f;
    const std::wstring strPiece(358, L'x');  // one line: no break after 360 characters
    const std::size_t nPerCall = strPiece.size() + 2;
    const int kPieces = static_cast<int>(4 * PendingTextQueue::kMaxPendingChars / nPerCall);
    std::atomic<int> nSent{0};
    std::thread worker([&] {
        for (int i = 0; i < kPieces; ++i) {
            CLog::Write(strPiece + L"\n", 0, false, false);
            ++nSent;
        }
    });
    // The UI thread takes nothing meanwhile: the worker ends up waiting for it.
    ASSERT_TRUE(WaitForQueuedCall(*f.Frame().GetBridge()));
    const std::size_t nHeld = static_cast<std::size_t>(nSent.load() + 1) * nPerCall;
    EXPECT_LT(nSent.load(), kPieces);
    EXPECT_GE(nHeld, PendingTextQueue::kMaxPendingChars);
    EXPECT_LE(nHeld, PendingTextQueue::kMaxPendingChars + nPerCall);
    while (nSent.load() < kPieces) {
        f.View().ProcessPendingCalls();
    }
    worker.join();
}

// Standard output that nobody reads (a stalled collector) holds back a flooding reader thread, as a
// pipe holds back its writer, with a bounded amount of text waiting; the UI thread takes all it is
// given without waiting, and a stop's wait lets the reader go on.
TEST(MainFrameTest, StalledStandardOutputHoldsBackTheReaderNotTheUiThread) {
    FrameFixture f;
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::FILE* pStalled = fdopen(fds[1], "w");
    f.Frame().SetEchoFileForTest(pStalled);
    const std::wstring strPiece(358, L'x');
    const std::size_t nPerCall = strPiece.size() + 2;
    constexpr std::size_t kBound = StdoutEcho::kRoomBytes + PendingTextQueue::kMaxPendingChars;
    const int kPieces = static_cast<int>(4 * kBound / nPerCall);
    std::atomic<int> nSent{0};
    std::atomic<bool> bStop{false};
    std::atomic<bool> bDone{false};
    std::thread worker([&] {
        for (int i = 0; i < kPieces && !bStop; ++i) {
            CLog::Write(strPiece + L"\n", 0, false, false);
            ++nSent;
        }
        bDone = true;
    });
    // The UI thread takes the text as its event loop would, until the worker, past the room standard
    // output has, sends no more.
    const auto sent = [&] { return static_cast<std::size_t>(nSent.load()) * nPerCall; };
    int nLastSent = -1;
    auto lastChange = std::chrono::steady_clock::now();
    const auto deadline = lastChange + std::chrono::seconds(60);
    while (!bDone && std::chrono::steady_clock::now() < deadline &&
           (sent() <= StdoutEcho::kRoomBytes ||
            std::chrono::steady_clock::now() - lastChange < std::chrono::milliseconds(500))) {
        QApplication::processEvents();
        f.Frame().DrainPendingText();
        if (nSent != nLastSent) {
            nLastSent = nSent;
            lastChange = std::chrono::steady_clock::now();
        }
    }
    EXPECT_FALSE(bDone.load()) << "the worker was not held back";
    // What the pipe holds, what waits for it and what waits for the UI thread, one call beyond.
    constexpr std::size_t kPipeSlack = 256 * 1024;
    EXPECT_LE(sent(), kBound + kPipeSlack + nPerCall);
    bStop = true;
    while (!bDone && std::chrono::steady_clock::now() < deadline) {
        f.View().ProcessPendingCalls();
    }
    EXPECT_TRUE(bDone.load()) << "the stop's wait did not let the worker go on";
    f.Destroy();
    worker.join();
    f.Destroy();
    std::fclose(pStalled);
    close(fds[0]);
}

// A reader thread that floods the log until it is told to stop; the stop waits for it to end.
class FloodRunner : public IBuildRunner {
  public:
    explicit FloodRunner(int nPieces) : m_nPieces(nPieces) {}
    ~FloodRunner() override { Join(); }
    int StartCommand(const std::wstring&, const std::wstring&) override {
        m_bRunning = true;
        m_thread = std::thread([this] {
            for (int i = 0; i < m_nPieces; ++i) {
                CLog::Write(L"piece " + std::to_wstring(i), i % 4, true, false);
            }
            m_bFlooded = true;
            while (!m_bStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        return 0;
    }
    void RequestStop() override { m_bStop = true; }
    void StopAndWaitIdle(const std::function<void()>& pump) override {
        m_bStop = true;
        while (!m_bFlooded) {
            if (pump) {
                pump();
            }
        }
        Join();
        m_bRunning = false;
    }
    bool IsCommandRunning() const override { return m_bRunning; }

  private:
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int m_nPieces;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFlooded{false};
    std::atomic<bool> m_bRunning{false};
};

constexpr int kPieces = 3000;

TEST(MainFrameTest, StopWhileReaderFloodsTheLogNeitherDeadlocksNorReorders) {
    FrameFixture f(false);
    COrvantaView::SetRunnerFactoryForTest([] { return std::make_unique<FloodRunner>(kPieces); });
    f.Create();
    f.View().OnBuild();
    FrameFixture::ProcessEvents();
    ASSERT_TRUE(f.View().IsBuildRunning());
    // The reader is blocked on the UI thread with its first pieces; the stop must let them through.
    f.View().OnStop();
    EXPECT_FALSE(f.View().IsBuildRunning());
    const std::string strEcho = f.EchoText();
    // The stop's own lines may fall between a piece and its line end; the pieces keep their order.
    std::vector<int> vecPieces;
    size_t nPos = 0;
    const std::regex rePiece("piece ([0-9]+)");
    for (auto it = std::sregex_iterator(strEcho.begin(), strEcho.end(), rePiece);
         it != std::sregex_iterator(); ++it) {
        vecPieces.push_back(std::stoi((*it)[1].str()));
        nPos = static_cast<size_t>(it->position() + it->length());
    }
    std::vector<int> vecExpected(kPieces);
    std::iota(vecExpected.begin(), vecExpected.end(), 0);
    ASSERT_EQ(vecPieces, vecExpected) << strEcho.substr(0, 2000);
    EXPECT_NE(strEcho.find("Build Already Stoped!", nPos), std::string::npos) << "the stop line comes last";
}

}  // namespace
