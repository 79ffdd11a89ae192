#include "core/stdout_echo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/stdio_text.h"

namespace {

// What the echo wrote for the texts, one Write each.
std::string Echoed(const std::vector<std::u16string>& vecTexts) {
    std::FILE* pFile = std::tmpfile();
    StdoutEcho echo(fileno(pFile));
    for (const std::u16string& strText : vecTexts) {
        echo.Write(strText, false);
    }
    echo.Flush();
    const std::string strBytes = testsupport::ReadFromStart(pFile);
    std::fclose(pFile);
    return strBytes;
}

struct EchoCase {
    const char* pszName;
    std::vector<std::u16string> vecTexts;
    std::string strExpected;
};

class StdoutEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(StdoutEchoTest, WritesUtf8WithLfLineEnds) {
    EXPECT_EQ(Echoed(GetParam().vecTexts), GetParam().strExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StdoutEchoTest,
    ::testing::Values(EchoCase{"crlf", {u"a\r\nb\r\n"}, "a\nb\n"},
                      EchoCase{"lone_cr_text_left_out", {u"a", u"\r", u"b"}, "ab"},
                      EchoCase{"cr_in_the_middle_kept", {u"50%\r60%"}, "50%\r60%"},
                      EchoCase{"cr_at_the_end_kept", {u"x\r", u"y"}, "x\ry"},
                      EchoCase{"cr_before_crlf", {u"x\r", u"\r\n"}, "x\r\n"},
                      EchoCase{"no_newline_added", {u"a", u"b"}, "ab"},
                      EchoCase{"utf8", {u"\u5de5\u4f5c\r\n"}, "\xe5\xb7\xa5\xe4\xbd\x9c\n"},
                      EchoCase{"beyond_the_basic_plane", {u"a\U0001F600\r\n"}, "a\xf0\x9f\x98\x80\n"},
                      EchoCase{"escaped_byte", {u"\xDCE4\r\n"}, "\xe4\n"}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.pszName); });

// Runs without a CR or a character from 0x80 on are copied sixteen characters at a time: whatever
// stands at any place of such a block is written as it would be alone.
TEST(StdoutEchoBlocks, SpecialCharacterAtEveryPlaceOfABlock) {
    const struct {
        std::u16string text;
        std::string bytes;
    } odd[] = {{u"\r\n", "\n"},
               {u"\r", "\r"},
               {u"\u00E9", "\xC3\xA9"},
               {u"\u4e2d", "\xE4\xB8\xAD"},
               {u"\U0001F600", "\xF0\x9F\x98\x80"}};
    for (const auto& c : odd) {
        for (std::size_t nBefore = 0; nBefore <= 40; ++nBefore) {
            const std::string strOut =
                Echoed({std::u16string(nBefore, u'a') + c.text + std::u16string(33, u'b')});
            EXPECT_EQ(strOut, std::string(nBefore, 'a') + c.bytes + std::string(33, 'b')) << nBefore;
        }
    }
}

// A pipe nobody reads unless the test says so (a stalled collector, a pager left open).
class UnreadPipe {
  public:
    UnreadPipe() { EXPECT_EQ(pipe2(m_fds, O_CLOEXEC), 0); }
    ~UnreadPipe() {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

    int WriteFd() const { return m_fds[1]; }
    // Reads until nBytes came.
    std::string Read(std::size_t nBytes) const {
        std::string strBytes(nBytes, '\0');
        std::size_t nDone = 0;
        while (nDone < nBytes) {
            const ssize_t n = read(m_fds[0], strBytes.data() + nDone, nBytes - nDone);
            if (n <= 0) {
                break;
            }
            nDone += static_cast<std::size_t>(n);
        }
        strBytes.resize(nDone);
        return strBytes;
    }

  private:
    int m_fds[2] = {-1, -1};
};

using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& fnDone, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fnDone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return fnDone();
}

// Far more than the output takes: writing never waits for it, and the end writes what it takes
// within the stall bound and drops the rest.
TEST(StdoutEchoStalled, WriteNeverWaitsAndTheEndDropsWhatTheOutputDoesNotTake) {
    UnreadPipe pipe;
    const auto start = std::chrono::steady_clock::now();
    {
        StdoutEcho echo(pipe.WriteFd());
        for (int i = 0; i < 1000; ++i) {
            echo.Write(std::u16string(1000, u'x') + u"\r\n");
        }
        echo.Finish();
        echo.Write(u"after the end\r\n");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20 * StdoutEcho::kStallBound);
    // What the pipe took is the text's start, in order.
    const std::string strTaken = pipe.Read(4096);
    EXPECT_EQ(strTaken.substr(0, 1001), std::string(1000, 'x') + "\n");
}

// A thread that produces text waits while the output is behind, as a pipe holds back its writer,
// until a stop releases it or the reader catches up.
TEST(StdoutEchoStalled, ProducerWaitsForRoomUntilReleasedOrRead) {
    UnreadPipe pipe;
    StdoutEcho echo(pipe.WriteFd());
    const std::size_t nBytes = 2 * StdoutEcho::kRoomBytes;
    echo.Write(std::u16string(nBytes, u'x'));
    std::atomic<int> nPassed{0};
    std::thread producer([&] {
        echo.WaitForRoom();
        ++nPassed;
        echo.WaitForRoom();
        ++nPassed;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(nPassed, 0) << "went on while the output was behind";
    echo.ReleaseWaiters();
    EXPECT_TRUE(WaitUntil([&] { return nPassed == 1; }, 30s)) << "a release did not let it go on";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(nPassed, 1) << "one release let it go on twice";
    EXPECT_EQ(pipe.Read(nBytes - StdoutEcho::kRoomBytes / 2).find_first_not_of('x'), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return nPassed == 2; }, 30s))
        << "the reader caught up, the producer waits on";
    echo.ReleaseWaiters();
    producer.join();
}

}  // namespace
