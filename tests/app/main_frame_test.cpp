#include "app/main_frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <atomic>
#include <numeric>
#include <regex>
#include <thread>

#include "app/cmd_ctl_rp.h"
#include "app/ui_call_bridge.h"
#include "core/log.h"
#include "engine/build_manager.h"
#include "frame_fixture.h"
#include "platform/ascii_runs.h"
#include "qt_print.h"

namespace {

struct EchoCase {
    const char* pszName;
    std::vector<std::wstring> vecPieces;
    std::string strExpected;
};

class StdoutEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(StdoutEchoTest, WritesUtf8WithLfLineEnds) {
    const EchoCase& c = GetParam();
    for (bool bUtf16 : {false, true}) {  // the window's queue holds UTF-16
        std::FILE* pFile = std::tmpfile();
        StdoutEcho echo(pFile);
        for (const auto& strPiece : c.vecPieces) {
            if (bUtf16) {
                std::u16string strUnits;
                platform::AppendUtf16(strPiece, strUnits);
                echo.Write(std::u16string_view(strUnits));
            } else {
                echo.Write(strPiece);
            }
        }
        echo.Finish();
        std::rewind(pFile);
        char buffer[256] = {};
        const size_t n = std::fread(buffer, 1, sizeof(buffer), pFile);
        std::fclose(pFile);
        EXPECT_EQ(std::string(buffer, n), c.strExpected) << "UTF-16: " << bUtf16;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StdoutEchoTest,
    ::testing::Values(EchoCase{"crlf", {L"a\r\nb\r\n"}, "a\nb\n"},
                      EchoCase{"lone_cr_text_left_out", {L"a", L"\r", L"b"}, "ab"},
                      EchoCase{"crlf_split_between_texts", {L"line\r", L"\nnext"}, "line\nnext"},
                      EchoCase{"cr_in_the_middle_kept", {L"50%\r60%"}, "50%\r60%"},
                      EchoCase{"held_cr_kept_before_other_text", {L"x\r", L"y"}, "x\ry"},
                      EchoCase{"no_newline_added", {L"a", L"b"}, "ab"},
                      EchoCase{"utf8", {L"\u5de5\u4f5c\r\n"}, "\xe5\xb7\xa5\xe4\xbd\x9c\n"},
                      EchoCase{"beyond_the_basic_plane", {L"a\U0001F600\r\n"}, "a\xf0\x9f\x98\x80\n"},
                      EchoCase{"escaped_byte", {L"\xDCE4\r\n"}, "\xe4\n"}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.pszName); });

// Runs without a CR or a character from 0x80 on are copied sixteen characters at a time: whatever
// stands at any place of such a block is written as it would be alone.
TEST(StdoutEchoBlocks, SpecialCharacterAtEveryPlaceOfABlock) {
    const struct {
        std::wstring text;
        std::string bytes;
    } odd[] = {{L"\r\n", "\n"},
               {L"\r", "\r"},
               {L"\u00E9", "\xC3\xA9"},
               {L"\u4e2d", "\xE4\xB8\xAD"},
               {L"\U0001F600", "\xF0\x9F\x98\x80"}};
    for (const auto& c : odd) {
        for (std::size_t nBefore = 0; nBefore <= 40; ++nBefore) {
            bool bHeldCR = false;
            const std::string strOut =
                StdoutEcho::Convert(std::wstring(nBefore, L'a') + c.text + std::wstring(33, L'b'), bHeldCR);
            EXPECT_EQ(strOut, std::string(nBefore, 'a') + c.bytes + std::string(33, 'b')) << nBefore;
            EXPECT_FALSE(bHeldCR);
        }
    }
}

TEST(MainFrameTest, OutputTextGoesToConsoleAndStdoutExceptLoneCr) {
    FrameFixture f;
    const std::string strBefore = f.EchoText();
    f.Frame().HandleOutputText(L"<b>x</b>\r\n", 0);
    f.Frame().HandleOutputText(L"\r", 0);
    f.Frame().HandleOutputText(L"ok", 1);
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
            f.Frame().OnOutputText(std::to_wstring(i) + L"\n", i % 4);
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
    // The UI thread looks only once the notice is on its way, as a busy UI thread would.
    while (!bNoticeSent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bNoticeHandled && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
    }
    reader.join();
    EXPECT_EQ(strLastShown, QStringLiteral("last line"));
}

// Text of other threads is queued and joined before standard output gets it; a lone "\r" must still
// be left out, and a CRLF split between pieces still be one LF. Tool output comes as UTF-16 pieces,
// other text as wide pieces: both go the same way.
TEST(MainFrameTest, QueuedTextReachesStandardOutputAsPiecesWould) {
    const std::function<void(CMainFrame&)> senders[] = {
        [](CMainFrame& frame) {
            const std::wstring_view pieces[] = {L"x\r", L"\r", L"\ny", L"\r", L"z\U0001F600", L"\r\n"};
            frame.OnOutputPieces(pieces, 0);
        },
        [](CMainFrame& frame) {
            const std::u16string_view pieces[] = {u"x\r", u"\r", u"\ny", u"\r", u"z\U0001F600", u"\r\n"};
            frame.OnOutputUtf16Pieces(pieces, 0);
        },
    };
    for (const auto& send : senders) {
        FrameFixture f;
        const std::string strBefore = f.EchoText();
        std::thread worker([&] {
            send(f.Frame());
            f.Frame().OnOutputText(L"done", 1);
        });
        worker.join();
        EXPECT_EQ(f.EchoText().substr(strBefore.size()), "x\nyz\xF0\x9F\x98\x80\ndone");
    }
}

// A tool that floods faster than the window takes text must wait, not pile text up in memory.
TEST(MainFrameTest, FloodingWorkerWaitsOnceTheQueueIsFull) {
    FrameFixture f;
    const std::wstring strPiece(1023, L'x');
    constexpr int kPieces = 1024;  // four times the queue's limit
    std::atomic<int> nSent{0};
    std::thread worker([&] {
        for (int i = 0; i < kPieces; ++i) {
            f.Frame().OnOutputText(strPiece + L"\n", 0);
            ++nSent;
        }
    });
    // The UI thread takes nothing meanwhile; wait until the worker stops making progress.
    int nLast = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int nNow = nSent.load();
        if (nNow == nLast || nNow == kPieces) {
            break;
        }
        nLast = nNow;
    }
    const std::size_t nHeld = static_cast<std::size_t>(nSent.load()) * (strPiece.size() + 1);
    EXPECT_LT(nSent.load(), kPieces);
    EXPECT_LE(nHeld, CMainFrame::kMaxPendingChars + 2 * (strPiece.size() + 1));
    while (nSent.load() < kPieces) {
        f.View().ProcessPendingCalls();
    }
    worker.join();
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

TEST(MainFrameTest, ClosingDuringFloodFromWorkerReleasesIt) {
    auto pBridge = std::make_unique<UiCallBridge>();
    std::atomic<int> nRan{0};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            pBridge->Call([&] { ++nRan; });
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pBridge->Shutdown();  // the window goes away: waiting senders return
    worker.join();
    EXPECT_LE(nRan.load(), 100);
}

}  // namespace
