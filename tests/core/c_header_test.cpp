/*
 * Tests reading and rewriting one macro's value in a header held as raw bytes in a std::string.
 * GetDefineValue finds the #define line the compiler would read for the exact name and returns its
 * value as a wide string. SetDefineValue takes the same line and replaces only the value's bytes.
 * It returns Set, NoLine when there is no such line, or Refused with a reason when an in-place
 * change cannot be made. Table-driven cases cover name matching, comments, conditional blocks and
 * continuations; the byte tests check that the encoding, undecodable bytes and CRLF ends around
 * the value survive.
 */
#include "core/c_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a newline after every line, including the last, so expected and actual text are built the
// same way.
std::string Joined(const std::vector<std::string>& vecLines) {
    std::string strText;
    for (const std::string& strLine : vecLines) {
        strText += strLine + "\n";
    }
    return strText;
}

// The "#define" line read and rewritten is the one of exactly the name that the compiler reads: not
// inside a comment, not in a dead branch (nesting counted). Only the value's bytes change.
struct DefineLineCase {
    const char* pszName;
    std::vector<std::string> vecLines;
    int nLine;  // the line read and rewritten; -1: none
    const wchar_t* pszValue;
    const char* pszRewritten;  // that line with the value 9
};

// Gives gtest a short printable form of a case; the case name stands for it in failure messages.
void PrintTo(const DefineLineCase& c, std::ostream* os) {
    *os << c.pszName;
}

class DefineLineTest : public ::testing::TestWithParam<DefineLineCase> {};

TEST_P(DefineLineTest, ReadAndWriteTakeTheLineTheCompilerReads) {
    const DefineLineCase& c = GetParam();
    std::string header = Joined(c.vecLines);
    std::wstring strValue = L"untouched";
    // The value starts as a sentinel, so a failed read can be seen to leave it untouched.
    ASSERT_EQ(GetDefineValue(header, L"NAME", strValue), c.nLine >= 0);
    EXPECT_EQ(strValue, c.nLine >= 0 ? c.pszValue : L"untouched");
    // Every case then writes 9 into the same header; with no matching line, NoLine is expected and
    // the text must not change.
    ASSERT_EQ(SetDefineValue(header, L"NAME", L"9"), c.nLine >= 0 ? DefineEdit::Set : DefineEdit::NoLine);
    std::vector<std::string> vecExpected = c.vecLines;
    if (c.nLine >= 0) {
        // Only the line named by nLine may differ; every other line must match byte for byte.
        vecExpected[static_cast<std::size_t>(c.nLine)] = c.pszRewritten;
    }
    EXPECT_EQ(header, Joined(vecExpected));
}

// NAME_LONG, NAME2 and NAME$ do not match NAME, and "#defineNAME" is no define of it, while
// blanks, tabs or a comment may separate the parts. Lines inside #if 0, with nested conditionals
// counted up to its own #endif, are dead. The #else of #if 0 counts, and so does a first #elif
// after it, which leaves later branches dead. Comment openers inside strings or after // open
// nothing, and a directive inside a comment is none. Runs of blanks outside a string shrink to one
// space in the read value.
INSTANTIATE_TEST_SUITE_P(
    Table, DefineLineTest,
    ::testing::Values(
        DefineLineCase{
            "longer_name_above", {"#define NAME_LONG 1", "#define NAME 2"}, 1, L"2", "#define NAME 9"},
        DefineLineCase{"indented_and_spaced",
                       {"// NAME", "   #define   NAME   \"V100R001\"  "},
                       1,
                       L"\"V100R001\"",
                       "   #define   NAME   9  "},
        DefineLineCase{"no_blank_after_the_name",
                       {"#define NAME2 1", "  #define\tNAME\"x\""},
                       1,
                       L"\"x\"",
                       "  #define\tNAME 9"},
        DefineLineCase{"no_value", {"#define NAME_LONG 1", "#define NAME"}, 1, L"", "#define NAME 9"},
        DefineLineCase{
            "only_longer_names", {"#define NAME_LONG 1", "#define NAME$ 1", "#defineNAME 1"}, -1, L"", ""},
        DefineLineCase{"value_after_a_backslash_and_blanks",
                       {"#define NAME \\ \t", "  2 // two"},
                       1,
                       L"2",
                       "  9 // two"},
        DefineLineCase{
            "comment_between_define_and_name", {"#define/**/NAME/**/2"}, 0, L"2", "#define/**/NAME/**/9"},
        DefineLineCase{"if_zero_block",
                       {"#if 0 /* previous release */", "#define NAME \"V099\"", "#endif", "#define NAME 2"},
                       3,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"nested_in_if_zero",
                       {"#if 0", "#ifdef X", "#endif", "#define NAME 1", "#endif", "#define NAME 2"},
                       5,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"if_zero_around_other_conditional",
                       {"  #  if 0", "#ifndef X", "#define NAME 1", "#else", "#define NAME 3", "#endif",
                        "#endif // old", "#define NAME 2"},
                       7,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"else_of_if_zero",
                       {"#if 0", "#define NAME 1", "#else", "#define NAME 2", "#endif"},
                       3,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"else_after_a_taken_elif",
                       {"#if 0", "#define NAME 1", "#elif X", "#define NAME 2", "#elif 1", "#define NAME 3",
                        "#else", "#define NAME 4", "#endif"},
                       3,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"other_conditionals_live",
                       {"#ifndef H", "#if 1", "#define NAME 2", "#endif"},
                       2,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"only_in_if_zero", {"#if 0", "#define NAME 1", "#endif"}, -1, L"", ""},
        DefineLineCase{"block_comment",
                       {"/* kept for reference", "#define NAME 1", " */", "#define NAME 2"},
                       3,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"comment_after_the_value",
                       {"/* old */ int x;", "#define NAME 2 /* now */"},
                       1,
                       L"2",
                       "#define NAME 9 /* now */"},
        DefineLineCase{"comment_opener_in_a_string",
                       {"#define TEXT \"/*\"", "#define NAME 2"},
                       1,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{
            "line_comment_hides_opener", {"// old /*", "#define NAME 2"}, 1, L"2", "#define NAME 9"},
        DefineLineCase{"if_zero_in_a_comment",
                       {"/*", "#if 0", "*/", "#define NAME 2", "/* #endif */"},
                       3,
                       L"2",
                       "#define NAME 9"},
        DefineLineCase{"blanks_inside_the_value",
                       {"#define NAME ( 1 +\t2 )  \"a  b\""},
                       0,
                       L"( 1 + 2 ) \"a  b\"",
                       "#define NAME 9"}),
    [](const ::testing::TestParamInfo<DefineLineCase>& info) { return std::string(info.param.pszName); });

// A value that cannot be replaced in place is refused, naming why, and the header keeps its bytes.
struct RefusalCase {
    const char* pszName;
    std::string strHeader;
    std::wstring strValue;
    // The exact reason text SetDefineValue must report through its optional out-parameter.
    const wchar_t* pszWhy;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.pszName;
}

class DefineRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DefineRefusalTest, NothingChanges) {
    const RefusalCase& c = GetParam();
    std::string header = c.strHeader;
    std::wstring strWhy;
    EXPECT_EQ(SetDefineValue(header, L"NAME", c.strValue, &strWhy), DefineEdit::Refused);
    EXPECT_EQ(strWhy, c.pszWhy);
    // The header is compared with its original to show that a refusal writes nothing.
    EXPECT_EQ(header, c.strHeader);
}

// The old value spans lines through a continuation or a wrapped comment, or a comment splits it.
// NAME is live on two lines, since the #ifdef A branch counts, or NAME takes parameters. The new
// value would open a comment or string, end in a backslash or break the line, or holds a character
// CP936 cannot encode.
INSTANTIATE_TEST_SUITE_P(
    Table, DefineRefusalTest,
    ::testing::Values(RefusalCase{"value_over_a_continuation", "#define NAME \"a\" \\\n  \"b\"\n", L"1",
                                  L"its value continues on the next line"},
                      RefusalCase{"value_over_a_wrapped_comment", "#define NAME 1 /* one\n two */ 2\n", L"1",
                                  L"its value continues on the next line"},
                      RefusalCase{"comment_inside_the_value", "#define NAME 1 /* one */ 2\n", L"1",
                                  L"a comment stands inside its value"},
                      RefusalCase{"defined_twice", "#ifdef A\n#define NAME 1\n#endif\n#define NAME 2\n", L"1",
                                  L"it is defined on more than one line the compiler reads"},
                      RefusalCase{"parameters", "#define NAME(x) x\n", L"1",
                                  L"it is a macro with parameters"},
                      RefusalCase{"value_opens_a_comment", "#define NAME 1\n#define NEXT 2\n", L"1 /*",
                                  L"the new value would change the lines around it"},
                      RefusalCase{"value_ends_in_a_backslash", "#define NAME 1\n#define NEXT 2\n", L"1 \\",
                                  L"the new value would change the lines around it"},
                      RefusalCase{"value_opens_a_string", "#define NAME 1\n", L"\"1",
                                  L"the new value would change the lines around it"},
                      RefusalCase{"value_with_a_line_break", "#define NAME 1\n", L"1\n#define EVIL 1",
                                  L"the new value would change the lines around it"},
                      RefusalCase{"no_form_in_cp936", "#define NAME 1\n", L"\"\U0001F600\"",
                                  L"a character of the value has no form in the file's encoding"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.pszName); });

// Text in the file's encoding, bytes that are no text at all, and CRLF line ends: all kept.
TEST(DefineBytes, EverythingButTheValueKeepsItsBytes) {
    // The header mixes encoded text, bytes that decode to nothing and CRLF ends; only the bytes
    // between NAME's quotes may change.
    const std::string strBefore =
        "/* \xD0\xBE\xC6\xAC \xFF\x80 */\r\n"  // "芯片" in CP936, then two bytes that are not CP936
        "#define NAME \"\xD0\xBE\" // \xFF\r\n"
        "#define OTHER 1";
    std::string header = strBefore;
    std::wstring strValue;
    ASSERT_TRUE(GetDefineValue(header, L"NAME", strValue));
    // The read value comes back as wide characters decoded from the file's encoding.
    EXPECT_EQ(strValue, L"\"\u82AF\"");
    // The new value is encoded the same way. The expected literal is split after the escape so
    // that "A" is not read as part of the hex escape.
    ASSERT_EQ(SetDefineValue(header, L"NAME", L"\"\u7247A\""), DefineEdit::Set);
    EXPECT_EQ(header,
              "/* \xD0\xBE\xC6\xAC \xFF\x80 */\r\n"
              "#define NAME \"\xC6\xAC"
              "A\" // \xFF\r\n"
              "#define OTHER 1");
}

TEST(DefineBytes, Utf8WithItsMark) {
    // A header starting with the UTF-8 byte-order mark is read as UTF-8.
    std::string header = "\xEF\xBB\xBF#define NAME \"\xE8\x8A\xAF\"\n";
    std::wstring strValue;
    ASSERT_TRUE(GetDefineValue(header, L"NAME", strValue));
    EXPECT_EQ(strValue, L"\"\u82AF\"");
    ASSERT_EQ(SetDefineValue(header, L"NAME", L"\"\u7247\""), DefineEdit::Set);
    // The rewrite encodes the value as UTF-8 and keeps the mark at the front.
    EXPECT_EQ(header, "\xEF\xBB\xBF#define NAME \"\xE7\x89\x87\"\n");
}

}  // namespace
