/*
 * Pins down the string helpers through table-driven gtest cases. These cover splitting and joining
 * on a separator, trimming, digit and number parsing, quoting and regex group capture. They also
 * cover the password rules, prefix checks and conversions between narrow and wide strings.
 * Parameterized suites pair each input with its expected result. Several tests seed the output
 * with a stale value to show that it is replaced, not appended to.
 */
#include "core/string_utils.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/text_codec.h"

namespace {

// Turns the array into a std::vector, so EXPECT_EQ can compare it with the expected pieces and
// print both on failure.
std::vector<std::wstring> ToVector(const CStringArray& arr) {
    return arr.Vector();
}

struct SplitCase {
    std::wstring text;
    std::wstring separator;
    std::vector<std::wstring> pieces;
};

class SplitStringTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, Pieces) {
    // The output is seeded with a leftover element. The empty-text case, which expects no pieces
    // at all, shows that SplitString clears the output first.
    CStringArray out = {L"stale"};
    SplitString(GetParam().text, out, GetParam().separator);
    EXPECT_EQ(ToVector(out), GetParam().pieces);
}

// Read off the table: N separators give N+1 pieces, empty ones included. Empty text or an empty
// separator gives no pieces. Matching is case-sensitive, so "a" does not split at "A". Matches are
// taken left to right without overlap, so "aaa" on "aa" gives "" and "a". A multi-character
// separator splits only where it occurs whole, leaving a lone CR or LF in the piece.
INSTANTIATE_TEST_SUITE_P(Cases, SplitStringTest,
                         ::testing::Values(SplitCase{L"a;b", L";", {L"a", L"b"}},
                                           SplitCase{L"a;", L";", {L"a", L""}},
                                           SplitCase{L";a", L";", {L"", L"a"}},
                                           SplitCase{L";", L";", {L"", L""}}, SplitCase{L"a", L";", {L"a"}},
                                           SplitCase{L"a;;b", L";", {L"a", L"", L"b"}},
                                           SplitCase{L";;", L";", {L"", L"", L""}}, SplitCase{L"", L";", {}},
                                           SplitCase{L"a;b", L"", {}}, SplitCase{L"A;a", L"a", {L"A;", L""}},
                                           SplitCase{L"x\ry\nz\r\nw", L"\r\n", {L"x\ry\nz", L"w"}},
                                           SplitCase{L"aaa", L"aa", {L"", L"a"}},
                                           SplitCase{L"d:\\a; d:\\b", L"; ", {L"d:\\a", L"d:\\b"}}));

TEST(JoinStrings, SeparatorBetweenOnly) {
    // The stale start value and the empty-array call show that the output is overwritten. The
    // empty middle element still gets a separator on both sides, giving "a; ; b".
    std::wstring out = L"stale";
    JoinStrings(out, CStringArray{L"a", L"", L"b"}, L"; ");
    EXPECT_EQ(out, L"a; ; b");
    JoinStrings(out, CStringArray{}, L";");
    EXPECT_EQ(out, L"");
}

struct TrimCase {
    std::wstring text;
    std::wstring chars;
    std::wstring trimmed;
};

class TrimStringsTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimStringsTest, Trimmed) {
    // Two equal elements check that every element of the array is trimmed, not only the first.
    CStringArray arr = {GetParam().text, GetParam().text};
    TrimStrings(arr, GetParam().chars);
    EXPECT_EQ(arr[0], GetParam().trimmed);
    EXPECT_EQ(arr[1], GetParam().trimmed);
}

// With an empty chars argument, blanks, tabs, CR, LF and U+3000 are removed from both ends.
// Otherwise only the listed characters are removed, in any order, so "xyx" with "yx" trims to
// nothing. Characters inside the text stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimStringsTest,
    ::testing::Values(TrimCase{L" ;a; b; ", L" ;", L"a; b"}, TrimCase{L"; ;", L" ;", L""},
                      TrimCase{L"\t a b \r\n", L"", L"a b"}, TrimCase{L"\u3000x\u3000", L"", L"x"},
                      TrimCase{L"xyx", L"yx", L""}, TrimCase{L"ab", L"", L"ab"}, TrimCase{L"", L" ", L""}));

// The empty string counts as all digits. Only ASCII 0 to 9 qualify, so a full-width digit, a
// leading blank or a sign fails.
TEST(IsAllDigits, OnlyAsciiDigits) {
    EXPECT_TRUE(IsAllDigits(L""));
    EXPECT_TRUE(IsAllDigits(L"0123456789"));
    EXPECT_FALSE(IsAllDigits(L"12a"));
    EXPECT_FALSE(IsAllDigits(L"\uff11"));
    EXPECT_FALSE(IsAllDigits(L" 1"));
    EXPECT_FALSE(IsAllDigits(L"-1"));
}

struct NumberCase {
    std::wstring text;
    int value;
};

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, Value) {
    EXPECT_EQ(ParseNumber(GetParam().text), GetParam().value);
}

// Leading blanks and a plus sign are skipped for decimals. A 0x or 0X prefix means hex only at the
// very start, so " 0x1F" gives 0. A leading zero is still decimal, so "017" gives 17. Parsing
// stops at the first non-digit ("1F" gives 1), and text without digits gives 0. Values up to
// 4294967295 are reinterpreted as int: 2147483648 becomes -2147483648 and 0xFFFFFFFF becomes -1.
// Anything beyond that range, of either sign, also gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTest,
    ::testing::Values(NumberCase{L"0x1F", 31}, NumberCase{L"0X1f", 31}, NumberCase{L"017", 17},
                      NumberCase{L" 12", 12}, NumberCase{L"\t+12", 12}, NumberCase{L"12abc", 12},
                      NumberCase{L"abc", 0}, NumberCase{L"", 0}, NumberCase{L"0x", 0}, NumberCase{L"0xg", 0},
                      NumberCase{L"-1", -1}, NumberCase{L"-5", -5}, NumberCase{L"-0", 0},
                      NumberCase{L"4294967295", -1}, NumberCase{L"4294967296", -1},
                      NumberCase{L"99999999999999999999", -1}, NumberCase{L"-4294967296", -1},
                      NumberCase{L"2147483647", 2147483647}, NumberCase{L"2147483648", -2147483647 - 1},
                      NumberCase{L"0xFFFFFFFF", -1}, NumberCase{L"0x100000000", -1},
                      NumberCase{L"0x7fffffff", 2147483647}, NumberCase{L" 0x1F", 0}, NumberCase{L"1F", 1},
                      NumberCase{L"\uff11", 0}));

// The string is changed in place by adding a double quote at each end.
TEST(QuoteString, WrapsInDoubleQuotes) {
    std::wstring text = L"V100R001";
    QuoteString(text);
    EXPECT_EQ(text, L"\"V100R001\"");
}

// The optional group took no part in the match, yet it still gets an element, an empty one. So the
// output holds two elements, one per group, and the stale "old" is gone.
TEST(RegexSearchGroups, AbsentOptionalGroupGivesEmptyElement) {
    std::vector<std::string> groups = {"old"};
    ASSERT_TRUE(RegexSearchGroups("V(\\d+)(C\\d+)?", "ver V100 end", groups));
    EXPECT_EQ(groups, (std::vector<std::string>{"100", ""}));
}

// With no match the function returns false and leaves the vector as it was.
TEST(RegexSearchGroups, NoMatchLeavesTheOutputAlone) {
    std::vector<std::string> groups = {"old"};
    EXPECT_FALSE(RegexSearchGroups("^V(\\d+)$", "V10x", groups));
    EXPECT_EQ(groups, std::vector<std::string>{"old"});
}

// A malformed pattern is not caught inside: the std::regex_error from building the regex reaches
// the caller.
TEST(RegexSearchGroups, InvalidPatternThrows) {
    std::vector<std::string> groups;
    EXPECT_THROW(RegexSearchGroups("(", "x", groups), std::regex_error);
}

struct PasswordCase {
    std::wstring password;
    bool valid;
};

class PasswordTest : public ::testing::TestWithParam<PasswordCase> {};

// The size is streamed on failure because the long cases are hard to tell apart by their content.
TEST_P(PasswordTest, Rule) {
    EXPECT_EQ(IsValidPassword(GetParam().password), GetParam().valid)
        << testing::PrintToString(GetParam().password.size());
}

// The table shows the rules. A password needs 8 to 32 characters and at least two of the four
// kinds: lower, upper, digit and special. Only printable ASCII other than the blank and ';' is
// allowed, since ';' starts a comment in ov.cfg. Any tab, blank or non-ASCII character makes it
// invalid.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordTest,
                         ::testing::Values(PasswordCase{L"abcdef1", false},   // 7
                                           PasswordCase{L"abcdefg1", true},   // 7 lower + digit
                                           PasswordCase{L"abcdefgh", false},  // one kind
                                           PasswordCase{L"ABCDEFGH", false}, PasswordCase{L"12345678", false},
                                           PasswordCase{L"!@#$%^&*", false}, PasswordCase{L"Abcdefgh", true},
                                           PasswordCase{L"abcdefg!", true}, PasswordCase{L"1234567~", true},
                                           PasswordCase{std::wstring(31, L'a') + L"1", true},   // 32
                                           PasswordCase{std::wstring(32, L'a') + L"1", false},  // 33
                                           PasswordCase{L"abcd efg1", false},                   // blank
                                           PasswordCase{L"abcdefg1;", false},      // comment sign of ov.cfg
                                           PasswordCase{L"abcdefg\u00e9", false},  // letter outside ASCII
                                           PasswordCase{L"abcdefg\uff11", false},  // full-width digit
                                           PasswordCase{L"abcdefg\u4e2d", false},  // ideograph
                                           PasswordCase{L"abcdefg\t1", false},
                                           PasswordCase{L"abc\u00a7defg1", false}));

// Special characters cover both ends of each ASCII punctuation run: '!', '/', ':', '@', '[', '`',
// '{' and '~'. Space, ';', DEL and non-ASCII letters or digits are refused.
TEST(ClassifyPasswordChar, Kinds) {
    int nKind = 0;
    EXPECT_TRUE(ClassifyPasswordChar(L'a', nKind));
    EXPECT_EQ(nKind, PASSWORD_CHAR_LOWER);
    EXPECT_TRUE(ClassifyPasswordChar(L'Z', nKind));
    EXPECT_EQ(nKind, PASSWORD_CHAR_UPPER);
    EXPECT_TRUE(ClassifyPasswordChar(L'0', nKind));
    EXPECT_EQ(nKind, PASSWORD_CHAR_DIGIT);
    for (wchar_t ch : std::wstring(L"!/:@[`{~")) {
        EXPECT_TRUE(ClassifyPasswordChar(ch, nKind)) << static_cast<int>(ch);
        EXPECT_EQ(nKind, PASSWORD_CHAR_SPECIAL);
    }
    for (wchar_t ch : std::wstring(L" ;\x7f\u00aa\u0660")) {
        EXPECT_FALSE(ClassifyPasswordChar(ch, nKind)) << static_cast<int>(ch);
    }
}

// Strict means the prefix must be shorter than the text. The comparison is case-sensitive, and ""
// is a strict prefix of any non-empty text but not of "".
TEST(IsStrictPrefix, Cases) {
    EXPECT_TRUE(IsStrictPrefix(L"ab", L"abc"));
    EXPECT_FALSE(IsStrictPrefix(L"ab", L"ab"));
    EXPECT_FALSE(IsStrictPrefix(L"ab", L"xab"));
    EXPECT_FALSE(IsStrictPrefix(L"AB", L"abc"));
    EXPECT_TRUE(IsStrictPrefix(L"", L"a"));
    EXPECT_FALSE(IsStrictPrefix(L"", L""));
}

struct PrefixCase {
    std::vector<std::wstring> entries;
    std::wstring prefix;
};

class CommonPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(CommonPrefixTest, Prefix) {
    CStringArray arr;
    for (const auto& entry : GetParam().entries) {
        arr.Add(entry);
    }
    // The stale value shows that the found prefix replaces the output even when it is empty.
    std::wstring out = L"stale";
    EXPECT_TRUE(GetCommonPrefix(arr, out));
    EXPECT_EQ(out, GetParam().prefix);
}

// The prefix is the case-sensitive common start of all entries. An entry that is wholly the start
// of another comes back as it is, as D:\sdk does. An empty entry, a case difference or a
// first-character mismatch gives "", and true is still returned.
INSTANTIATE_TEST_SUITE_P(Cases, CommonPrefixTest,
                         ::testing::Values(PrefixCase{{L"D:\\sdk\\bin", L"D:\\sdk\\lib"}, L"D:\\sdk\\"},
                                           PrefixCase{{L"D:\\sdk", L"D:\\sdk\\bin"}, L"D:\\sdk"},
                                           PrefixCase{{L"D:\\sdk\\bin", L"D:\\sdk"}, L"D:\\sdk"},
                                           PrefixCase{{L"/x/y", L"/x/y"}, L"/x/y"},
                                           PrefixCase{{L"A", L"B"}, L""},
                                           PrefixCase{{L"/opt/a", L"", L"/opt/b"}, L""},
                                           PrefixCase{{L"only"}, L"only"},
                                           PrefixCase{{L"/sdk/a/x", L"/sdk/a/y", L"/sdk/b"}, L"/sdk/"},
                                           PrefixCase{{L"abc", L"ABC"}, L""}));

// Unlike any non-empty input, no entries gives false and leaves the output untouched.
TEST(GetCommonPrefix, NoEntriesIsFalseAndLeavesTheOutput) {
    std::wstring out = L"kept";
    EXPECT_FALSE(GetCommonPrefix(CStringArray{}, out));
    EXPECT_EQ(out, L"kept");
}

// The ASCII round trip holds in any locale. The exact UTF-8 bytes are checked only when the
// locale's codeset is UTF-8, since the narrow side follows the locale.
TEST(AnsiConversions, RoundTripInTheLocaleCodeset) {
    const std::wstring text = L"make[1]: Leaving directory";
    EXPECT_EQ(StdStringToCString(CStringToStdString(text)), text);
    std::wstring assigned;
    AssignStdString(assigned, "abc");
    EXPECT_EQ(assigned, L"abc");
    EXPECT_EQ(CStringToWString(L"\u4e2d"), L"\u4e2d");
    if (platform::LocaleCodeset() == "UTF-8") {
        EXPECT_EQ(StdStringToCString("\xE4\xB8\xAD"), L"\u4e2d");
        EXPECT_EQ(CStringToStdString(L"\u4e2d"), "\xE4\xB8\xAD");
    }
}

// A null input gives a null result rather than an empty buffer. Building a std::wstring from get()
// relies on the returned wide text being NUL-terminated.
TEST(AnsiConversions, AllocatedBufferIsTerminatedAndNullStaysNull) {
    EXPECT_EQ(AnsiToWideAlloc(nullptr), nullptr);
    const auto buffer = AnsiToWideAlloc("V1");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::wstring(buffer.get()), L"V1");
}

// The output starts with three elements and ends with two: it is resized to the input, and the
// empty narrow string stays an empty element.
TEST(StdStringsToCStrings, ConvertsEachElementAndResizes) {
    CStringArray out = {L"a", L"b", L"c"};
    StdStringsToCStrings({"x", ""}, out);
    EXPECT_EQ(ToVector(out), (std::vector<std::wstring>{L"x", L""}));
}

}  // namespace
