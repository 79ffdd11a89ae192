#include "core/stdout_echo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/stdio_text.h"

namespace {

// What the echo wrote for the texts, one Write each.
std::string Echoed(const std::vector<std::u16string>& vecTexts) {
    std::FILE* pFile = std::tmpfile();
    StdoutEcho echo(pFile);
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

}  // namespace
