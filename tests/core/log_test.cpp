#include "core/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "core/stdout_echo.h"
#include "platform/ascii_runs.h"
#include "platform/text_codec.h"
#include "support/mounted_folder.h"
#include "support/stdio_text.h"
#include "support/temp_tree.h"
#include "support/wide_text.h"

namespace {

struct Piece {
    std::wstring text;
    int type;
};

// Keeps every piece, whatever the thread, and what the window's copy on standard output would get.
class RecordingSink : public IOutputSink {
  public:
    void OnOutputPieces(std::span<const std::u16string_view> batch, int nType) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++handOvers;
        for (const std::u16string_view piece : batch) {
            pieces.push_back({testsupport::WideOf(piece), nType});
            m_echo.Write(piece, false);
        }
    }
    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> texts;
        for (const auto& piece : pieces) {
            texts.push_back(piece.text);
        }
        return texts;
    }
    std::wstring Joined() const {
        std::wstring strText;
        for (const auto& piece : pieces) {
            strText += piece.text;
        }
        return strText;
    }
    // The bytes the echo wrote since the last call.
    std::string TakeEcho() {
        m_echo.Flush();
        const std::string strBytes = testsupport::ReadFromStart(m_pEchoFile);
        std::fclose(m_pEchoFile);
        m_pEchoFile = std::tmpfile();
        m_echo = StdoutEcho(fileno(m_pEchoFile));
        return strBytes;
    }
    void Clear() {
        pieces.clear();
        handOvers = 0;
        TakeEcho();
    }
    ~RecordingSink() override { std::fclose(m_pEchoFile); }

    std::vector<Piece> pieces;
    int handOvers = 0;

  private:
    std::mutex m_mutex;
    std::FILE* m_pEchoFile = std::tmpfile();
    StdoutEcho m_echo{fileno(m_pEchoFile)};
};

// The step log's bytes of a text: UTF-16LE, a character beyond the basic plane as a surrogate pair.
std::string Utf16(const std::wstring& text) {
    std::u16string strUnits;
    platform::AppendUtf16(text, strUnits);
    std::string bytes;
    for (const char16_t unit : strUnits) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

const std::string kBom = "\xFF\xFE";

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { CLog::SetOutputSink(&sink); }
    void TearDown() override {
        CLog::Close();
        CLog::StartToolOutput();
        CLog::SetOutputSink(nullptr);
        CLog::s_bEchoOutput = true;
    }
    std::wstring LogPath() const { return tree.WPath("logs/CCO/step.log"); }
    std::string LogBytes() const { return tree.Read("logs/CCO/step.log"); }

    testsupport::TempTree tree;
    RecordingSink sink;
};

TEST_F(LogTest, StampedLineIsThreePiecesInWindowAndFile) {
    CLog::Open(LogPath());
    CLog::Write(L"Build Start", 1);
    ASSERT_EQ(sink.pieces.size(), 3u);
    EXPECT_TRUE(std::regex_match(std::string(sink.pieces[0].text.begin(), sink.pieces[0].text.end()),
                                 std::regex(R"(\[log\]\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )")));
    EXPECT_EQ(sink.pieces[1].text, L"Build Start");
    EXPECT_EQ(sink.pieces[2].text, L"\r\n");
    for (const auto& piece : sink.pieces) {
        EXPECT_EQ(piece.type, 1);
    }
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom + Utf16(sink.pieces[0].text + L"Build Start\r\n"));
}

TEST_F(LogTest, LineEndsAreNormalised) {
    const struct {
        const wchar_t* text;
        bool newline;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a\nb", false, {L"a", L"\r\n", L"b"}},
        {L"a\r\nb", false, {L"a", L"\r\n", L"b"}},
        {L"a\rb", false, {L"a\rb"}},
        {L"a\r\n", true, {L"a", L"\r\n", L"", L"\r\n"}},
        {L"", true, {L"\r\n"}},
        {L"", false, {}},
    };
    for (const auto& c : cases) {
        sink.pieces.clear();
        CLog::Write(c.text, 0, c.newline, false, true);
        EXPECT_EQ(sink.Texts(), c.pieces);
    }
}

TEST_F(LogTest, LongLinesBreakEvery360Characters) {
    const std::wstring a(360, L'a');
    const std::wstring b(360, L'b');
    const struct {
        std::wstring text;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {a, {a}},
        {a + L"x", {a + L"\r\n", L"x"}},
        {a + b, {a + L"\r\n", b}},
    };
    for (const auto& c : cases) {
        sink.pieces.clear();
        CLog::Write(c.text, 0, false, false, true);
        EXPECT_EQ(sink.Texts(), c.pieces);
    }
}

TEST_F(LogTest, EmptyLinePieceReachesOnlyTheWindow) {
    CLog::Open(LogPath());
    CLog::Write(L"a\n\nb", 0, false, false, true);
    EXPECT_EQ(sink.Texts(), (std::vector<std::wstring>{L"a", L"\r\n", L"", L"\r\n", L"b"}));
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom + Utf16(L"a\r\n\r\nb"));
}

TEST_F(LogTest, NotToWindowStillWritesTheFile) {
    CLog::Open(LogPath());
    CLog::Write(L"quiet", 0, true, false, false);
    EXPECT_TRUE(sink.pieces.empty());
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom + Utf16(L"quiet\r\n"));
}

TEST_F(LogTest, NothingAtAllWithoutASink) {
    CLog::Open(LogPath());
    CLog::SetOutputSink(nullptr);
    CLog::Write(L"lost", 0);
    CLog::WriteToolOutput("lost too", true);
    CLog::WriteLine(L"x", 0, true);
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom);
    EXPECT_TRUE(sink.pieces.empty());
}

TEST_F(LogTest, OpenCreatesDirectoriesAndTruncates) {
    CLog::Open(LogPath());
    EXPECT_TRUE(CLog::IsOpen());
    EXPECT_EQ(LogBytes(), kBom);  // the mark alone until the first entry
    CLog::Write(L"first", 0);
    CLog::Close();
    EXPECT_FALSE(CLog::IsOpen());
    CLog::Open(LogPath());
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom);
}

TEST_F(LogTest, FailedOpenLeavesWindowOutput) {
    tree.Write("blocker", "");
    CLog::Open(tree.WPath("blocker/step.log"));
    EXPECT_FALSE(CLog::IsOpen());
    CLog::Write(L"still shown", 0, false, false, true);
    EXPECT_EQ(sink.Texts(), std::vector<std::wstring>{L"still shown"});
}

TEST_F(LogTest, CharactersBeyondTheBasicPlaneAreSurrogatePairs) {
    CLog::Open(LogPath());
    CLog::Write(L"\U0001F600\u4E2D", 0, false, false, true);
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom + std::string("\x3D\xD8\x00\xDE\x2D\x4E", 6));
}

TEST_F(LogTest, ToolOutputIsUnstampedAndFollowsTheEchoFlag) {
    CLog::Open(LogPath());
    CLog::WriteToolOutput("make: ok\n", true);
    CLog::s_bEchoOutput = false;
    CLog::WriteToolOutput("check output\n", true);
    CLog::s_bEchoOutput = true;
    CLog::WriteToolOutput("done", false);
    EXPECT_EQ(sink.Texts(), (std::vector<std::wstring>{L"make: ok", L"\r\n", L""}));
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom + Utf16(L"make: ok\r\ndone"));
}

TEST_F(LogTest, ToolOutputChunkSplitInsideACharacterAndZeroBytes) {
    if (platform::LocaleCodeset() != "UTF-8") {
        GTEST_SKIP() << "the tests run under a UTF-8 or C locale";
    }
    CLog::Open(LogPath());
    CLog::WriteToolOutput("a\xE4\xB8", true);                  // "中" cut after two of its three bytes
    CLog::WriteToolOutput(std::string("\xAD|\0|b", 5), true);  // a zero byte does not cut the chunk
    CLog::WriteToolOutput("\xE6", true);
    CLog::EndToolOutput(true);  // the incomplete tail becomes U+FFFD
    EXPECT_EQ(sink.Texts(), (std::vector<std::wstring>{L"a", std::wstring(L"\u4E2D|\0|b", 5), L"\uFFFD"}));
    CLog::Close();
    EXPECT_EQ(LogBytes(), kBom + Utf16(std::wstring(L"a\u4E2D|\0|b\uFFFD", 7)));
}

TEST_F(LogTest, ToolOutputBreaksLinesPerChunkOnly) {
    const std::string part(300, 'x');
    CLog::WriteToolOutput(part, true);
    CLog::WriteToolOutput(part, true);
    EXPECT_EQ(sink.Texts(), (std::vector<std::wstring>{std::wstring(300, L'x'), std::wstring(300, L'x')}));
}

// Tool output travels as UTF-16, where a character beyond the basic plane takes two units: lines still
// break after 360 characters, and never inside such a character.
TEST_F(LogTest, ToolOutputBreaksAfter360CharactersNotUnits) {
    if (platform::LocaleCodeset() != "UTF-8") {
        GTEST_SKIP() << "the tests run under a UTF-8 or C locale";
    }
    const std::string strPair = "\xF0\x9F\x98\x80";
    const std::wstring wstrPair = L"\U0001F600";
    std::string strPairs;
    std::wstring wstrPairs;
    for (int i = 0; i < 360; ++i) {
        strPairs += strPair;
        wstrPairs += wstrPair;
    }
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {"pair_is_the_360th",
         std::string(359, 'a') + strPair + "bc\n",
         {std::wstring(359, L'a') + wstrPair + L"\r\n", L"bc", L"\r\n", L""}},
        {"pair_is_the_361st", std::string(360, 'a') + strPair, {std::wstring(360, L'a') + L"\r\n", wstrPair}},
        {"pairs_only", strPairs + strPair + "z", {wstrPairs + L"\r\n", wstrPair + L"z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.pieces.clear();
        CLog::Open(LogPath());
        CLog::WriteToolOutput(c.bytes, true);
        CLog::Close();
        EXPECT_EQ(sink.Texts(), c.pieces);
        std::string strFile = kBom;
        for (const std::wstring& strPiece : c.pieces) {
            strFile += Utf16(strPiece);
        }
        EXPECT_EQ(LogBytes(), strFile);
    }
}

TEST_F(LogTest, WriteLinesPutsCrLfBetweenLines) {
    CLog::WriteLines(UltraCArray_T<std::wstring>{L"one", L"two"}, 2, true);
    EXPECT_EQ(sink.Texts(), (std::vector<std::wstring>{L"one", L"\r\n", L"two"}));
    EXPECT_EQ(sink.pieces[1].type, 2);
}

// Every kind of call: the window gets its pieces in one hand-over per call, the step log holds exactly
// those pieces' characters, in order, and standard output their UTF-8 with LF line ends.
TEST_F(LogTest, WindowPiecesStepLogBytesAndEchoAgree) {
    const std::wstring a(360, L'a');
    const std::string a8(360, 'a');
    const struct {
        const char* name;
        std::function<void()> call;
        std::vector<std::wstring> pieces;
        std::wstring file;
        std::string echo;
        int calls = 1;
    } cases[] = {
        {"lf", [] { CLog::Write(L"a\nb", 0, false, false, true); }, {L"a", L"\r\n", L"b"}, L"a\r\nb", "a\nb"},
        {"crlf_and_newline",
         [] { CLog::Write(L"a\r\n", 0, true, false, true); },
         {L"a", L"\r\n", L"", L"\r\n"},
         L"a\r\n\r\n",
         "a\n\n"},
        {"lone_cr", [] { CLog::Write(L"a\rb", 0, false, false, true); }, {L"a\rb"}, L"a\rb", "a\rb"},
        {"cr_alone_is_not_echoed", [] { CLog::Write(L"\r", 0, false, false, true); }, {L"\r"}, L"\r", ""},
        {"cr_before_crlf",
         [] { CLog::Write(L"a\r\r\n", 0, false, false, true); },
         {L"a\r", L"\r\n", L""},
         L"a\r\r\n",
         "a\r\n"},
        {"empty_with_newline", [] { CLog::Write(L"", 0, true, false, true); }, {L"\r\n"}, L"\r\n", "\n"},
        {"empty_lines",
         [] { CLog::Write(L"a\n\nb", 0, false, false, true); },
         {L"a", L"\r\n", L"", L"\r\n", L"b"},
         L"a\r\n\r\nb",
         "a\n\nb"},
        {"break_at_360",
         [&] { CLog::Write(a + L"xy\nz", 0, false, false, true); },
         {a + L"\r\n", L"xy", L"\r\n", L"z"},
         a + L"\r\nxy\r\nz",
         a8 + "\nxy\nz"},
        {"exactly_360", [&] { CLog::Write(a, 0, true, false, true); }, {a, L"\r\n"}, a + L"\r\n", a8 + "\n"},
        {"write_lines",
         [] {
             CLog::WriteLines(UltraCArray_T<std::wstring>{L"one", L"", L"two"}, 2, true);
         },
         {L"one", L"\r\n", L"", L"\r\n", L"two"},
         L"one\r\n\r\ntwo",
         "one\n\ntwo"},
        {"write_line",
         [&] { CLog::WriteLine(a + a + L"b", 0, true); },
         {a + L"\r\n", a + L"\r\n", L"b"},
         a + L"\r\n" + a + L"\r\nb",
         a8 + "\n" + a8 + "\nb"},
        {"tool_output",
         [] { CLog::WriteToolOutput("cc -c x.c\r\nwarn\n", true); },
         {L"cc -c x.c", L"\r\n", L"warn", L"\r\n", L""},
         L"cc -c x.c\r\nwarn\r\n",
         "cc -c x.c\nwarn\n"},
        // A tool's CR LF that a pipe read cut in two is one line end everywhere.
        {"crlf_split_between_chunks",
         [] {
             CLog::WriteToolOutput("line one\r", true);
             CLog::WriteToolOutput("\nline two\r\n", true);
         },
         {L"line one", L"", L"\r\n", L"line two", L"\r\n", L""},
         L"line one\r\nline two\r\n",
         "line one\nline two\n",
         2},
        {"cr_then_more_text",
         [] {
             CLog::WriteToolOutput("50%\r", true);
             CLog::WriteToolOutput("60%", true);
         },
         {L"50%", L"\r60%"},
         L"50%\r60%",
         "50%\r60%",
         2},
        {"cr_at_the_end_of_a_command",
         [] {
             CLog::WriteToolOutput("50%\r", true);
             CLog::EndToolOutput(true);
         },
         {L"50%", L"\r"},
         L"50%\r",
         "50%",
         2},
        {"not_to_window", [] { CLog::Write(L"quiet", 0, true, false, false); }, {}, L"quiet\r\n", ""},
        {"beyond_the_basic_plane",
         [] { CLog::Write(L"\U0001F600", 0, false, false, true); },
         {L"\U0001F600"},
         L"\U0001F600",
         "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        CLog::StartToolOutput();
        CLog::Open(LogPath());
        c.call();
        CLog::Close();
        EXPECT_EQ(sink.Texts(), c.pieces);
        EXPECT_EQ(sink.handOvers, c.pieces.empty() ? 0 : c.calls);
        EXPECT_EQ(LogBytes(), kBom + Utf16(c.file));
        EXPECT_EQ(sink.TakeEcho(), c.echo);
    }
}

// A stopped command never ends its stream: the next command starts without what it left.
TEST_F(LogTest, StartOfACommandDropsWhatAStoppedOneLeft) {
    if (platform::LocaleCodeset() != "UTF-8") {
        GTEST_SKIP() << "the tests run under a UTF-8 or C locale";
    }
    CLog::Open(LogPath());
    CLog::WriteToolOutput("one\xE4\xB8", true);  // a character cut after two of its three bytes
    CLog::StartToolOutput();
    CLog::WriteToolOutput("two\n", true);
    CLog::WriteToolOutput("three\r", true);  // a CR held for a LF that never comes
    CLog::StartToolOutput();
    CLog::WriteToolOutput("four", true);
    CLog::EndToolOutput(true);
    CLog::Close();
    EXPECT_EQ(sink.Joined(), L"onetwo\r\nthreefour");
    EXPECT_EQ(LogBytes(), kBom + Utf16(L"onetwo\r\nthreefour"));
}

// A stamped line of the UI thread (a stop) and a reader's chunks at the same moment: the window and
// the step log get the calls of both in one order.
TEST_F(LogTest, TwoThreadsWritingAtOnceGiveTheWindowAndTheStepLogOneOrder) {
    CLog::Open(LogPath());
    std::thread reader([] {
        for (int i = 0; i < 3000; ++i) {
            CLog::WriteToolOutput("chunk " + std::to_string(i) + "\n", true);
        }
    });
    for (int i = 0; i < 300; ++i) {
        CLog::Write(L"Stop Build: " + std::to_wstring(i), 3);
    }
    reader.join();
    CLog::Close();
    const std::wstring strWindow = sink.Joined();
    const std::string bytes = LogBytes();
    ASSERT_EQ(bytes.size(), kBom.size() + Utf16(strWindow).size());
    EXPECT_TRUE(bytes == kBom + Utf16(strWindow)) << "the step log's order differs from the window's";
}

// A step log on a full disk: its first failed write is told once, in the log and on standard error,
// naming the file; the next step log, which cannot even take its byte-order mark, is told too.
TEST_F(LogTest, FailedWriteOfAStepLogIsToldOnce) {
    testsupport::MountedFolder disk("tmpfs", "size=64k", tree.Path("full"));
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    const std::wstring strFirst = tree.WPath("full/CCO/first.log");
    const std::wstring strSecond = tree.WPath("full/CCO/second.log");
    ::testing::internal::CaptureStderr();
    CLog::Open(strFirst);
    for (int i = 0; i < 100; ++i) {
        CLog::WriteToolOutput(std::string(1000, 'x') + "\n", true);
    }
    CLog::Write(L"Compile Success!", 1);
    CLog::Close();
    CLog::Open(strSecond);
    CLog::Write(L"Link Success!", 1);
    CLog::Close();
    const std::string strErr = ::testing::internal::GetCapturedStderr();

    const std::string strToldFirst = "Fail to write the step log " + tree.Path("full/CCO/first.log") + ": ";
    const std::string strToldSecond = "Fail to write the step log " + tree.Path("full/CCO/second.log") + ": ";
    const std::wstring strWindow = sink.Joined();
    for (const std::string& strTold : {strToldFirst, strToldSecond}) {
        SCOPED_TRACE(strTold);
        const std::size_t nAt = strErr.find(strTold);
        ASSERT_NE(nAt, std::string::npos) << strErr;
        EXPECT_EQ(strErr.find(strTold, nAt + 1), std::string::npos) << "told once";
        EXPECT_NE(strErr.find("No space left on device!\n", nAt), std::string::npos) << strErr;
        const std::wstring strWide(strTold.begin(), strTold.end());
        const std::size_t nShown = strWindow.find(strWide);
        EXPECT_NE(nShown, std::wstring::npos);
        EXPECT_EQ(strWindow.find(strWide, nShown + 1), std::wstring::npos) << "told once";
    }
    const std::string strBytes = tree.Read("full/CCO/first.log");
    EXPECT_GT(strBytes.size(), 2u);
    EXPECT_LE(strBytes.size(), 64u * 1024);
    EXPECT_EQ(strBytes.substr(0, 4), kBom + std::string("x\0", 2));
    EXPECT_TRUE(tree.Read("full/CCO/second.log").empty());
}

// The basic plane is written sixteen characters at a time: a character beyond it anywhere in or after
// such a block still becomes its surrogate pair, and the text around it stays whole.
TEST_F(LogTest, CharacterBeyondTheBasicPlaneAtEveryPlaceOfABlock) {
    for (std::size_t nBefore = 0; nBefore <= 40; ++nBefore) {
        SCOPED_TRACE(nBefore);
        CLog::Open(LogPath());
        CLog::Write(std::wstring(nBefore, L'a') + L"\U0001F600\u4E2D" + std::wstring(35, L'b'), 0, false,
                    false, true);
        CLog::Close();
        EXPECT_EQ(LogBytes(), kBom + Utf16(std::wstring(nBefore, L'a')) +
                                  std::string("\x3D\xD8\x00\xDE\x2D\x4E", 6) + Utf16(std::wstring(35, L'b')));
    }
}

// A flood is written in blocks by another thread, stamped lines at once by the caller: the step log
// still holds every piece the window got, in the window's order.
TEST_F(LogTest, FloodWithStampedLinesKeepsTheWindowsOrderInTheStepLog) {
    CLog::Open(LogPath());
    for (int i = 0; i < 1500; ++i) {
        const std::string strChunk = std::to_string(i) + std::string(4000, static_cast<char>('a' + i % 26));
        CLog::WriteToolOutput(strChunk + "\n", true);
        if (i % 97 == 0) {
            CLog::Write(L"step " + std::to_wstring(i), 1);
        }
    }
    CLog::Close();
    const std::wstring strWindow = sink.Joined();
    const std::string bytes = LogBytes();
    ASSERT_EQ(bytes.size(), kBom.size() + 2 * strWindow.size());
    EXPECT_TRUE(bytes == kBom + Utf16(strWindow));
}

// A crash must not take the program's own log lines with it: a stamped entry is on disk at once.
TEST_F(LogTest, StampedLineIsInTheStepLogBeforeClose) {
    CLog::Open(LogPath());
    CLog::WriteToolOutput("tool text\n", true);
    CLog::Write(L"Compile Success!", 1);
    const std::string bytes = LogBytes();
    EXPECT_NE(bytes.find(Utf16(L"tool text\r\n[log]")), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - Utf16(L" Compile Success!\r\n").size()),
              Utf16(L" Compile Success!\r\n"));
}

// The program's own lines begin a line of their own: where the text before stopped mid-line, a line
// end comes first, in the window, on standard output and in the step log, each as far as its text went.
TEST_F(LogTest, StampedLineBeginsALineWhereTheTextBeforeStoppedMidLine) {
    const struct {
        const char* name;
        std::function<void()> before;
        std::wstring window;  // the window's text before the stamp
        std::string echo;
        std::wstring file;
    } cases[] = {
        {"tool_text_mid_line", [] { CLog::WriteToolOutput("NV Build Error", true); }, L"NV Build Error\r\n",
         "NV Build Error\n", L"NV Build Error\r\n"},
        {"tool_line_ended", [] { CLog::WriteToolOutput("done\n", true); }, L"done\r\n", "done\n",
         L"done\r\n"},
        {"lone_cr_at_the_end",
         [] {
             CLog::WriteToolOutput("50%\r", true);
             CLog::EndToolOutput(true);
         },
         L"50%\r\r\n", "50%\n", L"50%\r\r\n"},
        {"own_text_without_line_end", [] { CLog::Write(L"Path:", 0, false, false, true); }, L"Path:\r\n",
         "Path:\n", L"Path:\r\n"},
        // The output of the SDK steps reaches the step log only.
        {"file_only_mid_line", [] { CLog::WriteToolOutput("sdk tool", false); }, L"", "", L"sdk tool\r\n"},
        {"window_mid_line_before_a_new_step_log",
         [&] {
             CLog::WriteToolOutput("cut", true);
             CLog::Close();
             CLog::Open(LogPath());
         },
         L"cut\r\n", "cut\n", L""},
        {"line_ended_after_a_cut",
         [] {
             CLog::WriteToolOutput("a\nb\nc", true);
             CLog::WriteToolOutput("\n", true);
         },
         L"a\r\nb\r\nc\r\n", "a\nb\nc\n", L"a\r\nb\r\nc\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLog::SetOutputSink(&sink);  // a new window starts at the beginning of a line
        sink.Clear();
        CLog::StartToolOutput();
        CLog::Open(LogPath());
        c.before();
        CLog::Write(L"Compile m1:STA Fail!!", 2);
        CLog::Close();
        std::wstring strStamp;
        for (const Piece& piece : sink.pieces) {
            if (piece.text.starts_with(L"[log]")) {
                strStamp = piece.text;
            }
        }
        ASSERT_FALSE(strStamp.empty());
        const std::wstring strOwn = strStamp + L"Compile m1:STA Fail!!\r\n";
        EXPECT_EQ(sink.Joined(), c.window + strOwn);
        EXPECT_EQ(sink.TakeEcho(),
                  c.echo + std::string(strStamp.begin(), strStamp.end()) + "Compile m1:STA Fail!!\n");
        EXPECT_EQ(LogBytes(), kBom + Utf16(c.file + strOwn));
    }
}

// Tool output is not flushed per write, but it reaches the disk soon even when nothing follows it.
TEST_F(LogTest, ToolOutputReachesTheStepLogWithoutAFurtherWrite) {
    CLog::Open(LogPath());
    CLog::WriteToolOutput("last words", true);
    const std::string expected = kBom + Utf16(L"last words");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (LogBytes() != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LogBytes(), expected);
}

}  // namespace
