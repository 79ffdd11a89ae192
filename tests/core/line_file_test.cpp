/*
 * Tests the line-based settings editing: finding a key's line in make-style or product-config
 * text, reading and rewriting its value, reading and rewriting one field of a semicolon-separated
 * list line, and the file layer that loads lines, writes them back byte for byte and reports why a
 * write failed. In-memory cases run as parameter tables whose rows put decoy lines above the real
 * one. On-disk cases use a TempTree per test and compare raw file bytes. FixedFilesTest points the
 * executable path into the tree so the fixed ini and ov.cfg are found there. Tests that need root
 * or an immutable flag skip when the system cannot give them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/cfg_file.h"
#include "core/file_edit.h"
#include "core/ini_switches.h"
#include "core/key_lines.h"
#include "core/list_fields.h"
#include "core/product_config_parser.h"
#include "core/settings_snapshot.h"
#include "core/text_lines.h"
#include "platform/exe_path.h"
#include "platform/text_codec.h"
#include "support/temp_tree.h"
#include "support/unwritable_file.h"

namespace {

// Builds a CLineArray from a brace list, for cases written inline.
CLineArray Lines(std::initializer_list<std::wstring> items) {
    return CLineArray(items);
}

// Copies a table row's lines into a CLineArray one by one, so parameter rows can hold plain
// vectors.
CLineArray LinesOf(const std::vector<std::wstring>& vecLines) {
    CLineArray lines;
    for (const auto& line : vecLines) {
        lines.Add(line);
    }
    return lines;
}

// One row of the SetKeyValue table: the lines before, the call's arguments, the expected return,
// and the lines expected after a successful call.
struct SetCase {
    const char* name;
    std::vector<std::wstring> before;
    const wchar_t* key;
    const wchar_t* value;
    const wchar_t* separator;
    bool dropComment;
    bool ok;
    // Ignored when ok is false: the test then expects the lines unchanged.
    std::vector<std::wstring> after;
};

// Prints only the row's name, so a failing parameter shows a readable label instead of its raw
// fields.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class SetKeyValueTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetKeyValueTest, RewritesOnlyTheKeyLine) {
    const SetCase& c = GetParam();
    CLineArray lines;
    for (const auto& line : c.before) {
        lines.Add(line);
    }
    EXPECT_EQ(SetKeyValue(lines, c.key, c.value, c.separator, c.dropComment), c.ok);
    // A refused call must leave every line as it was, so the expectation falls back to before.
    EXPECT_EQ(lines.Vector(), c.ok ? c.after : c.before);
}

// With dropComment false the comment is kept but the blank before its sign goes, so "KEY := old ;
// note" becomes "KEY := new; note"; with true the line ends after the value. One blank follows the
// separator and indentation stays. The key is trimmed, the value is not, so " a " gives "KEY =  a
// ". A value holding CR or LF is refused, so one call can never add a second line.
INSTANTIATE_TEST_SUITE_P(
    Table, SetKeyValueTest,
    ::testing::Values(
        SetCase{"comment_kept",
                {L"KEY := old ; note"},
                L"KEY",
                L"new",
                L":=",
                false,
                true,
                {L"KEY := new; note"}},
        SetCase{
            "comment_dropped", {L"KEY := old ; note"}, L"KEY", L"new", L":=", true, true, {L"KEY := new"}},
        SetCase{"no_comment_kept_mode", {L"KEY := old"}, L"KEY", L"new", L":=", false, true, {L"KEY := new"}},
        SetCase{
            "no_comment_dropped_mode", {L"KEY := old"}, L"KEY", L"new", L":=", true, true, {L"KEY := new"}},
        SetCase{"blank_after_separator", {L"KEY:=old"}, L"KEY", L"new", L":=", true, true, {L"KEY:= new"}},
        SetCase{
            "indentation_kept", {L"   KEY := old"}, L"KEY", L"new", L":=", true, true, {L"   KEY := new"}},
        // Without the key's own line nothing is written: not a longer name, not a comment.
        SetCase{"longer_name_is_another_variable",
                {L"OV_X_EXTRA := 1", L"OTHER := 0"},
                L"OV_X",
                L"5",
                L":=",
                true,
                false,
                {}},
        SetCase{"key_after_comment_sign_is_no_line",
                {L"# OV_X := 1", L"OTHER := 0"},
                L"OV_X",
                L"5",
                L":=",
                true,
                false,
                {}},
        SetCase{"line_without_separator_skipped",
                {L"KEY is here", L"KEY := 0"},
                L"KEY",
                L"1",
                L":=",
                true,
                true,
                {L"KEY is here", L"KEY := 1"}},
        SetCase{"separator_only_before_key",
                {L":= KEY", L"KEY := 0"},
                L"KEY",
                L"1",
                L":=",
                true,
                true,
                {L":= KEY", L"KEY := 1"}},
        // A value already in place is not written again, in either mode.
        SetCase{"value_in_place_stays",
                {L"KEY := new ; note"},
                L"KEY",
                L"new",
                L":=",
                true,
                true,
                {L"KEY := new ; note"}},
        SetCase{"value_in_place_stays_unspaced",
                {L"KEY:=new;note"},
                L"KEY",
                L"new",
                L":=",
                false,
                true,
                {L"KEY:=new;note"}},
        SetCase{"key_trimmed", {L"KEY := 0"}, L"  KEY ", L"1", L":=", true, true, {L"KEY := 1"}},
        SetCase{"value_not_trimmed", {L"KEY = 0"}, L"KEY", L" a ", L"=", true, true, {L"KEY =  a "}},
        SetCase{"case_sensitive", {L"key := 0"}, L"KEY", L"1", L":=", true, false, {}},
        SetCase{"blank_key", {L"KEY := 0"}, L"   ", L"1", L":=", true, false, {}},
        SetCase{"missing_key_not_added", {L"A := 0"}, L"KEY", L"1", L":=", true, false, {}},
        SetCase{"value_with_lf_refused", {L"KEY := 0"}, L"KEY", L"1\nEVIL := 1", L":=", true, false, {}},
        SetCase{"value_with_cr_refused", {L"KEY := 0"}, L"KEY", L"1\r", L":=", false, false, {}},
        SetCase{"gbk_text",
                {L"KEY := \u65E7 ; \u6CE8"},
                L"KEY",
                L"\u65B0",
                L":=",
                false,
                true,
                {L"KEY := \u65B0; \u6CE8"}}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// The key line, for reading and writing alike: the first line, not a "#" comment, whose name before
// the separator (after "export" or "override") is exactly the key, as make reads ov.cfg. Each decoy
// stands above the real line; without a real line there is none.
struct KeyLineCase {
    // Labels the row through PrintTo and the instantiation's name generator.
    const char* name;
    std::vector<std::wstring> lines;
    const wchar_t* separator;
    int line;  // the key line; -1: none
    // The value GetKeyValue must read from the key line; unused when line is -1.
    const wchar_t* value;
};

void PrintTo(const KeyLineCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyLineTest : public ::testing::TestWithParam<KeyLineCase> {};

TEST_P(KeyLineTest, ReadAndWriteTakeTheSameLine) {
    const KeyLineCase& c = GetParam();
    const CLineArray lines = LinesOf(c.lines);
    std::wstring value = L"untouched";
    // The key is OV_X in every row; the return must match whether a key line exists, and a failed
    // read must leave the output alone.
    ASSERT_EQ(GetKeyValue(lines, L"OV_X", value, c.separator), c.line >= 0);
    EXPECT_EQ(value, c.line >= 0 ? c.value : L"untouched");

    // Edits a copy so each line can be compared with the original: the key line alone may differ,
    // never a decoy.
    CLineArray edited = lines;
    ASSERT_EQ(SetKeyValue(edited, L"OV_X", L"new", c.separator, false), c.line >= 0);
    for (int i = 0; i < lines.GetSize(); ++i) {
        EXPECT_EQ(edited[i] != lines[i], i == c.line) << "line " << i;
    }
    // Reading the value back proves reader and writer agree on the same line.
    if (c.line >= 0) {
        EXPECT_TRUE(GetKeyValue(edited, L"OV_X", value, c.separator));
        EXPECT_EQ(value, L"new");
    }
}

// Decoys cover comments, longer or shorter names, suffix punctuation, references, the key inside a
// value, and the prefixes export and override, while a glued exportOV_X is another name. With "="
// as separator the value stops at the first ";", so "CCO;STA" reads as CCO, and a ":=" line is a
// decoy because its name before "=" is not exactly OV_X.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyLineTest,
    ::testing::Values(
        KeyLineCase{"hash_comment_above", {L"#OV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"hash_blank_comment_above", {L"# OV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"indented_hash_comment_above", {L" \t# OV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"name_ending_in_key_above", {L"OLD_OV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"name_beginning_with_key_above", {L"OV_X_EXTRA := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"digit_after_key_above", {L"OV_X2 := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"dash_after_key_above", {L"OV_X-old := NDM", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"dot_after_key_above", {L"OV_X.bak := NDM", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"reference_to_key_above", {L"$(OV_X)_CFLAGS := -O2", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"key_as_second_word_above", {L"A OV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{
            "key_in_value_and_comment_above", {L"A := OV_X ; OV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"export_word", {L"#OV_X := 1", L"export OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"override_word", {L"override\tOV_X:=2 ; c"}, L":=", 0, L"2"},
        KeyLineCase{"export_glued_is_another_name", {L"exportOV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"indented_key", {L"OV_XY := 1", L"   OV_X:=2;c"}, L":=", 1, L"2"},
        KeyLineCase{"semicolon_before_key_above", {L"; OV_X := 1", L"OV_X := 2"}, L":=", 1, L"2"},
        KeyLineCase{"product_config_separator", {L"# OV_X = NDM (old)", L"OV_X = CCO;STA"}, L"=", 1, L"CCO"},
        KeyLineCase{"product_config_other_form", {L"OV_X := NDM", L"OV_X = CCO"}, L"=", 1, L"CCO"},
        // No line of the key's own: nothing read, nothing written.
        KeyLineCase{"only_hash_comment", {L"#OV_X := 1", L"OTHER := 0"}, L":=", -1, L""},
        KeyLineCase{"only_other_variables",
                    {L"OV_X-old := NDM", L"OV_X.bak := NDM", L"$(OV_X)_CFLAGS := -O2", L"OLD_OV_X := 1",
                     L"OV_X_Y := 2"},
                    L":=",
                    -1,
                    L""},
        KeyLineCase{"only_in_a_value", {L"A := OV_X := 1", L"OV_XY := 2"}, L":=", -1, L""},
        KeyLineCase{"none", {L"# OV_Y := 1", L"OV_X 2"}, L":=", -1, L""}),
    [](const ::testing::TestParamInfo<KeyLineCase>& info) { return std::string(info.param.name); });

// SetKeyYesNo keeps the comment as SetKeyValue does with dropComment false, so the blank before
// ";" goes on the first write.
TEST(LineFile, SetKeyYesNoKeepsTheComment) {
    CLineArray lines = Lines({L"FLAG := NO ; switch"});
    EXPECT_TRUE(SetKeyYesNo(lines, L"FLAG", true, L":="));
    EXPECT_EQ(lines[0], L"FLAG := YES; switch");
    EXPECT_TRUE(SetKeyYesNo(lines, L"FLAG", false, L":="));
    EXPECT_EQ(lines[0], L"FLAG := NO; switch");
}

TEST(LineFile, GetKeyValueEdgeCases) {
    const struct {
        const wchar_t* line;
        bool ok;
        const wchar_t* value;
    } cases[] = {
        {L"KEY :=;note", false, L"untouched"},
        {L"KEY := ;note", true, L""},
        {L"KEY :=", true, L""},
        {L"KEY :=    ", true, L""},
        {L"KEY := abc ; note", true, L"abc"},
        {L"KEY := a b", true, L"a b"},
        {L"KEY := a;b;c", true, L"a"},
    };
    // The value ends at the first ";" and is trimmed while inner blanks stay ("a b"); a separator
    // with nothing after it reads as empty, and a ";" right after the separator fails the read and
    // leaves the output untouched.
    for (const auto& c : cases) {
        std::wstring value = L"untouched";
        EXPECT_EQ(GetKeyValue(Lines({c.line}), L"KEY", value, L":="), c.ok) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
    std::wstring value = L"untouched";
    // A key of only blanks trims to nothing and matches no line.
    EXPECT_FALSE(GetKeyValue(Lines({L"KEY := 1"}), L" ", value, L":="));
    EXPECT_FALSE(GetKeyValue(Lines({L"OTHER := 1"}), L"KEY", value, L":="));
    // Neither failed read may touch the output.
    EXPECT_EQ(value, L"untouched");
}

// A custom-build switch's list line is the item's own: a line the parser takes as an item whose
// switch (field 1) is exactly M. Each decoy stands above the real line.
struct ListLineCase {
    const char* name;
    // Raw lines of the row; the matcher below takes a line as M's own only when it passes
    // IsCustomBuildLineOf for M.
    std::vector<std::wstring> lines;
    int line;  // the line read and rewritten; -1: none
};

void PrintTo(const ListLineCase& c, std::ostream* os) {
    *os << c.name;
}

class ListLineTest : public ::testing::TestWithParam<ListLineCase> {};

TEST_P(ListLineTest, ReadAndWriteTakeTheItemsOwnLine) {
    const ListLineCase& c = GetParam();
    // In these rows field 1 holds the switch name and field 2 its YES/NO value, the field read
    // here.
    const LineMatch fnIsLine = [](const std::wstring& strLine) { return IsCustomBuildLineOf(strLine, L"M"); };
    CLineArray lines = LinesOf(c.lines);
    std::wstring value = L"untouched";
    ASSERT_EQ(GetListField(lines, fnIsLine, value, 2, L";"), c.line >= 0);
    EXPECT_EQ(value, c.line >= 0 ? L"YES" : L"untouched");
    // SetListField takes no index; the table expects it to rewrite the same field 2 read above.
    ASSERT_EQ(SetListField(lines, fnIsLine, L"NO", L";"), c.line >= 0);
    for (int i = 0; i < lines.GetSize(); ++i) {
        // Only the item's own line may differ after the write.
        EXPECT_EQ(lines[i] != c.lines[static_cast<std::size_t>(i)], i == c.line) << i;
    }
}

// In the refused-item row the first two lines differ from the third by a value of "on" and by a
// fourth-field end, and the table expects both to be passed over for the third.
INSTANTIATE_TEST_SUITE_P(
    Table, ListLineTest,
    ::testing::Values(
        ListLineCase{"plain", {L"OV_CUSTOM_BUILD_A = a; M; YES; 1; app"}, 0},
        ListLineCase{"indented_blanks_around_switch", {L"  OV_CUSTOM_BUILD_A=a;\tM ;YES;NONE;"}, 0},
        ListLineCase{"module_description_above",
                     {L"OV_SW_COMPILE_TAGET = m; app/m; switched by M; 4; NO",
                      L"OV_CUSTOM_BUILD_A = a; M; YES; 1; app"},
                     1},
        ListLineCase{"hash_comment_above",
                     {L"#OV_CUSTOM_BUILD_A = a; M; NO; 1; app", L"OV_CUSTOM_BUILD_A = a; M; YES; 1; app"},
                     1},
        ListLineCase{"longer_switch_above",
                     {L"OV_CUSTOM_BUILD_A = a; OLD_M; NO; 1; a", L"OV_CUSTOM_BUILD_B = b; M; YES; 2; b"},
                     1},
        ListLineCase{"switch_in_other_field_above",
                     {L"OV_CUSTOM_BUILD_M = M; X; NO; 1; M", L"OV_CUSTOM_BUILD_B = b; M; YES; 2; b"},
                     1},
        ListLineCase{"item_the_parser_refuses_above",
                     {L"OV_CUSTOM_BUILD_A = a; M; on; 1; a", L"OV_CUSTOM_BUILD_B = b; M; NO; 2",
                      L"OV_CUSTOM_BUILD_C = c; M; YES; 2; c"},
                     2},
        ListLineCase{
            "other_key_above", {L"OV_BUILD_A = a; M; NO; 1; a", L"OV_CUSTOM_BUILD_B = b; M; YES; 2; b"}, 1},
        ListLineCase{"only_mentions",
                     {L"OV_SW_COMPILE_TAGET = m; M; M; 4; NO", L"# OV_CUSTOM_BUILD_A = a; M; YES; 1; app",
                      L"OV_CUSTOM_BUILD_A = a; MM; YES; 1; a"},
                     -1}),
    [](const ::testing::TestParamInfo<ListLineCase>& info) { return std::string(info.param.name); });

TEST(LineFile, ListFields) {
    const LineMatch fnFirst = [](const std::wstring& strLine) { return strLine.starts_with(L"A"); };
    CLineArray lines = Lines({L"A = t; M; YES; 3; app"});
    std::wstring value;
    // Index 4 is the last of five fields; 5 and -1 lie outside and fail.
    EXPECT_TRUE(GetListField(lines, fnFirst, value, 4, L";"));
    EXPECT_EQ(value, L"app");
    EXPECT_FALSE(GetListField(lines, fnFirst, value, 5, L";"));
    EXPECT_FALSE(GetListField(lines, fnFirst, value, -1, L";"));
    EXPECT_TRUE(GetListField(lines, fnFirst, value, 2, L";"));
    EXPECT_EQ(value, L"YES");

    // The rewritten field loses its blanks: "; YES;" becomes ";NO;".
    ASSERT_TRUE(SetListField(lines, fnFirst, L"NO", L";"));
    EXPECT_EQ(lines[0], L"A = t; M;NO; 3; app");

    // A field that holds the value already stays with its blanks; another spelling does not.
    CLineArray inPlace = Lines({L"A = t; M; YES ; 3; app", L"B = t; M; yes; 3; app"});
    // The value is already there, so nothing changes, blanks included.
    ASSERT_TRUE(SetListField(inPlace, fnFirst, L"YES", L";"));
    EXPECT_EQ(inPlace[0], L"A = t; M; YES ; 3; app");
    const LineMatch fnSecond = [](const std::wstring& strLine) { return strLine.starts_with(L"B"); };
    // Case counts: "yes" is another spelling, so it is rewritten to YES and its blanks go.
    ASSERT_TRUE(SetListField(inPlace, fnSecond, L"YES", L";"));
    EXPECT_EQ(inPlace[1], L"B = t; M;YES; 3; app");

    // The first accepted line has no value field, so the call fails rather than moving on to the
    // second line.
    CLineArray shortLine = Lines({L"A = t; M", L"A = t; M; YES"});
    EXPECT_FALSE(SetListField(shortLine, fnFirst, L"NO", L";"));  // only the first line accepted counts
    EXPECT_EQ(shortLine[1], L"A = t; M; YES");
    // A value holding a line break is refused.
    EXPECT_FALSE(SetListField(lines, fnFirst, L"1\n2", L";"));
}

// Gives each on-disk test its own temporary tree, which every path below is relative to.
class LineFileOnDisk : public ::testing::Test {
  protected:
    testsupport::TempTree tree;
};

TEST_F(LineFileOnDisk, RoundTripsAreByteExact) {
    const struct {
        std::string before;
        std::vector<std::wstring> lines;
        std::string after;
    } cases[] = {
        {"A\r\n\r\nB\r\n", {L"A", L"", L"B"}, "A\r\n\r\nB\r\n"},
        {"A\n\nB", {L"A", L"", L"B"}, "A\n\nB"},
        {"A\r\nB", {L"A", L"B"}, "A\r\nB"},
        {"\r\n", {L""}, "\r\n"},
        {"", {}, ""},
        {"A\rB\r\n", {L"A\rB"}, "A\rB\r\n"},
    };
    // Each file is read and written straight back, and the bytes must match: CRLF or LF ends, a
    // missing final end and an empty file all survive, while a lone CR is no line break and stays
    // inside its line.
    for (const auto& c : cases) {
        tree.Write("f.cfg", c.before);
        CLineArray lines;
        ASSERT_TRUE(ReadFileLines(tree.WPath("f.cfg"), lines));
        EXPECT_EQ(lines.Vector(), c.lines);
        ASSERT_TRUE(WriteFileLines(tree.WPath("f.cfg"), lines));
        EXPECT_EQ(tree.Read("f.cfg"), c.after);
    }
}

// A rewrite keeps each line's end and the file's final one; a file whose value is in place already
// is not written at all.
TEST_F(LineFileOnDisk, EditKeepsLineEndsAndLeavesAValueInPlace) {
    const struct {
        const char* name;
        std::string before;
        LineEditResult result;
        std::string after;
    } cases[] = {
        {"lf", "A := 1\nB := 2\n", LineEditResult::Written, "A := 1\nB := 3\n"},
        {"mixed_without_final_end", "A := 1\r\nB := 2\nC := 0", LineEditResult::Written,
         "A := 1\r\nB := 3\nC := 0"},
        {"last_line_without_end", "A := 1\nB := 2", LineEditResult::Written, "A := 1\nB := 3"},
        {"utf8_mark_and_crlf",
         "\xEF\xBB\xBF"
         "B := 2\r\n\r\n",
         LineEditResult::Written,
         "\xEF\xBB\xBF"
         "B := 3\r\n\r\n"},
        {"in_place", "B := 3 ; \xD6\xD0\r\n", LineEditResult::Unchanged, "B := 3 ; \xD6\xD0\r\n"},
    };
    // The edit sets B to 3; EditFileLines reports Written, or Unchanged when the value is in
    // place, and then leaves the file alone. With dropComment true a rewrite would remove the
    // in_place comment, so its survival shows no write.
    for (const auto& c : cases) {
        tree.Write("ov.cfg", c.before);
        const LineEditResult eResult = EditFileLines(tree.WPath("ov.cfg"), [](CLineArray& lines) {
            return SetKeyValue(lines, L"B", L"3", L":=", true);
        });
        EXPECT_EQ(eResult, c.result) << c.name;
        EXPECT_EQ(tree.Read("ov.cfg"), c.after) << c.name;
    }
}

TEST_F(LineFileOnDisk, MissingFileReadsNothing) {
    CLineArray lines = Lines({L"stale"});
    // A failed read also empties the array, so no stale line survives.
    EXPECT_FALSE(ReadFileLines(tree.WPath("none.cfg"), lines));
    EXPECT_TRUE(lines.IsEmpty());
}

TEST_F(LineFileOnDisk, EditOfAnotherLineKeepsForeignBytes) {
    // A GBK comment, a UTF-8 comment (not valid CP936) and a stray byte all survive byte for byte.
    const std::string before =
        "# \xD6\xD0\xCE\xC4\xD7\xA2\xCA\xCD\r\n"
        "# utf-8: \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\r\n"
        "OV_X := \x81 ; \xFF\xFE\r\n"
        "OV_PROJECT_NAME_LIST := old ; \xC3\xFC\r\n";
    tree.Write("ov.cfg", before);
    // Only the edited line changes: its value is stored in the file's CP936 form and the blank
    // before its comment goes; all other bytes stay as they were.
    ASSERT_TRUE(SetKeyValueInFile(tree.WPath("ov.cfg"), L"OV_PROJECT_NAME_LIST", L"\u65B0", L":=", false));
    const std::string expected =
        "# \xD6\xD0\xCE\xC4\xD7\xA2\xCA\xCD\r\n"
        "# utf-8: \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\r\n"
        "OV_X := \x81 ; \xFF\xFE\r\n"
        "OV_PROJECT_NAME_LIST := \xD0\xC2; \xC3\xFC\r\n";
    EXPECT_EQ(tree.Read("ov.cfg"), expected);
}

TEST_F(LineFileOnDisk, Utf8BomFileStaysUtf8WithItsMark) {
    tree.Write("ov.cfg", "\xEF\xBB\xBFKEY := \xE4\xB8\xAD\r\nB := 1\r\n");
    std::wstring value;
    ASSERT_TRUE(GetKeyValueFromFile(tree.WPath("ov.cfg"), L"KEY", value, L":="));
    EXPECT_EQ(value, L"\u4E2D");
    // The new value is written as UTF-8 after the mark, not in CP936, and the dropped comment
    // leaves the line ending at the value.
    ASSERT_TRUE(SetKeyValueInFile(tree.WPath("ov.cfg"), L"B", L"\u6587", L":=", true));
    EXPECT_EQ(tree.Read("ov.cfg"), "\xEF\xBB\xBFKEY := \xE4\xB8\xAD\r\nB := \xE6\x96\x87\r\n");
}

TEST_F(LineFileOnDisk, FailedEditsLeaveTheOriginal) {
    const std::string original = "A := 1\r\nB := 2\r\n";
    tree.Write("ov.cfg", original);
    // Not in CP936, a missing key, a line break: no write at all.
    EXPECT_FALSE(SetKeyValueInFile(tree.WPath("ov.cfg"), L"A", L"\U0001F600", L":=", true));
    // A key with no line fails instead of appending one.
    EXPECT_FALSE(SetKeyValueInFile(tree.WPath("ov.cfg"), L"C", L"3", L":=", true));
    EXPECT_FALSE(SetKeyValueInFile(tree.WPath("ov.cfg"), L"A", L"1\r\nC := 3", L":=", true));
    EXPECT_EQ(tree.Read("ov.cfg"), original);

    // Lines with a character the encoding cannot hold fail before the file is touched.
    CLineArray lines = Lines({L"A := \U0001F600"});
    EXPECT_FALSE(WriteFileLines(tree.WPath("ov.cfg"), lines));
    EXPECT_EQ(tree.Read("ov.cfg"), original);
}

TEST_F(LineFileOnDisk, EmptyFileEditFailsWithoutWriting) {
    tree.Write("empty.cfg", "");
    // An empty file has no key line, so the edit fails and writes nothing.
    EXPECT_FALSE(SetKeyValueInFile(tree.WPath("empty.cfg"), L"A", L"1", L":=", true));
    EXPECT_EQ(tree.Read("empty.cfg"), "");
    // A missing file fails too and is not created.
    EXPECT_FALSE(SetKeyValueInFile(tree.WPath("none.cfg"), L"A", L"1", L":=", true));
    EXPECT_FALSE(std::filesystem::exists(tree.Path("none.cfg")));
}

TEST_F(LineFileOnDisk, ReadOnlyFolderLeavesTheOriginal) {
    const std::string original = "A := 1\r\n";
    tree.Write("ro/ov.cfg", original);
    const std::wstring path = tree.WPath("ro/ov.cfg");
    // Without root the writer owns the file, and could write it in place.
    chmod(tree.Path("ro/ov.cfg").c_str(), 0444);
    // Both the folder and the file refuse writing here; the run must yield a result, and that
    // result must be a failure with the bytes intact.
    const auto result = testsupport::RunWithoutWriteAccess(
        tree.Path("ro"), [&] { return SetKeyValueInFile(path, L"A", L"2", L":=", true); });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(tree.Read("ro/ov.cfg"), original);
}

TEST_F(LineFileOnDisk, ReadOnlyFileInWritableFolderLeavesTheOriginal) {
    const std::string original = "A := 1\r\n";
    tree.Write("rw/ov.cfg", original);
    // The folder is open to all while the file is read-only; run without privileges, the edit must
    // still fail rather than replace the file through the folder.
    chmod(tree.Path("rw").c_str(), 0777);
    chmod(tree.Path("rw/ov.cfg").c_str(), 0444);
    const std::wstring path = tree.WPath("rw/ov.cfg");
    const auto result =
        testsupport::RunUnprivileged([&] { return SetKeyValueInFile(path, L"A", L"2", L":=", true); });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(tree.Read("rw/ov.cfg"), original);
}

TEST_F(LineFileOnDisk, TeamWritableCfgInAFolderOfAnotherAccountIsEdited) {
    // A shared SDK: the folder is root's, ov.cfg is writable by the group of the user editing it.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give ov.cfg to another account";
    }
    tree.Write("sdk/ov.cfg", "OV_SELECT_PRODUCT_TYPE_LIST := A ; types\r\nB := 1");
    const std::string file = tree.Path("sdk/ov.cfg");
    // Owner root, group 65534, mode 0664, in a folder only root may write: the edit can succeed
    // only through the file's group write bit.
    ASSERT_EQ(chown(file.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    ASSERT_EQ(chmod(tree.Path("sdk").c_str(), 0755), 0);
    const std::wstring path = tree.WPath("sdk/ov.cfg");
    const auto result = testsupport::RunUnprivileged(
        [&] { return SetKeyValueInFile(path, L"OV_SELECT_PRODUCT_TYPE_LIST", L"B", L":=", true); });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    // The comment is dropped and the final line keeps having no end.
    EXPECT_EQ(tree.Read("sdk/ov.cfg"), "OV_SELECT_PRODUCT_TYPE_LIST := B\r\nB := 1");
    // The edit must keep the owner, group and mode set above.
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_F(LineFileOnDisk, GetKeyValueFromFileNeverWrites) {
    tree.Write("ov.cfg", "A := 1\n");
    const std::string path = tree.Path("ov.cfg");
    // Sets both file times to a fixed past value, so any write would show as a newer modification
    // time.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    std::wstring value;
    EXPECT_TRUE(GetKeyValueFromFile(tree.WPath("ov.cfg"), L"A", value, L":="));
    EXPECT_EQ(value, L"1");
    EXPECT_FALSE(GetKeyValueFromFile(tree.WPath("ov.cfg"), L"B", value, L":="));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // An unchanged modification time shows that neither read, found or not, wrote the file.
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(tree.Read("ov.cfg"), "A := 1\n");
}

// The ini and ov.cfg are found from the executable's place: <root>/a/b/c/orvanta, SDK root <root>.
class FixedFilesTest : public LineFileOnDisk {
  protected:
    // The ini is read from beside this path (a/b/c/orvanta.ini), ov.cfg from the tree's root.
    void SetUp() override { platform::SetExecutablePathForTest(tree.Path("a/b/c/orvanta")); }
    // Resets the override after each test so it does not carry into the next.
    void TearDown() override { platform::SetExecutablePathForTest(""); }
};

TEST_F(FixedFilesTest, SetCfgYesNoDropsTheComment) {
    tree.Write("ov.cfg", "OV_MAKE_SDK := NO ; switch\r\n");
    // SetCfgYesNo returns nothing, so only the file bytes show the result: the comment goes and
    // the CRLF end stays.
    SetCfgYesNo(L"OV_MAKE_SDK", true);
    EXPECT_EQ(tree.Read("ov.cfg"), "OV_MAKE_SDK := YES\r\n");
}

TEST_F(FixedFilesTest, IniYesNo) {
    tree.Write("a/b/c/orvanta.ini", "[s]\r\nY=yes\r\nONE=1\r\nN=NO\r\nE=\r\n");
    const struct {
        const wchar_t* key;
        bool ok;
        bool value;
    } cases[] = {
        {L"Y", true, true},  {L"ONE", true, false},    {L"N", true, false},
        {L"E", false, true}, {L"MISSING", true, true},
    };
    // YES in any case reads as true and other non-empty text as false; an empty value fails and
    // leaves the input alone, and a missing key reports success with true.
    for (const auto& c : cases) {
        bool value = true;
        EXPECT_EQ(ReadIniYesNo(L"s", c.key, value), c.ok) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    bool value = false;
    // A missing section also reports success and sets the value to true, even from false.
    EXPECT_TRUE(ReadIniYesNo(L"other", L"Y", value));
    EXPECT_TRUE(value);

    // Writing fills the empty E and appends a new section holding its key, with values written as
    // YES or NO.
    ASSERT_TRUE(WriteIniYesNo(L"s", L"E", false));
    ASSERT_TRUE(WriteIniYesNo(L"t", L"NEW", true));
    EXPECT_EQ(tree.Read("a/b/c/orvanta.ini"), "[s]\r\nY=yes\r\nONE=1\r\nN=NO\r\nE=NO\r\n[t]\r\nNEW=YES\r\n");
}

// Every failed write form says why, for its caller's message; a value already right needs no write,
// so an unwritable file that holds it already is no failure.
TEST_F(LineFileOnDisk, FailedWritesSayWhy) {
    const std::string original = "A := 1\r\nB := 2";
    tree.Write("ov.cfg", original);
    const std::wstring path = tree.WPath("ov.cfg");
    // Locks the file with the file system's immutable flag, which blocks writing even as root.
    testsupport::UnwritableFile locked(tree.Path("ov.cfg"));
    if (!locked.Done()) {
        GTEST_SKIP() << "the file system keeps no immutable flag";
    }
    // The expected reason names the path and the system's error text; which error applies depends
    // on whether the test runs as root.
    const std::wstring strDenied = L"no write permission for " + path + L": " +
                                   platform::DecodeLocale(std::strerror(geteuid() == 0 ? EPERM : EACCES));
    const std::wstring strMissing =
        L"cannot open " + tree.WPath("none.cfg") + L": " + platform::DecodeLocale(std::strerror(ENOENT));
    // Each row writes through one entry point with a reason out-parameter; a row whose bytes
    // already match succeeds with an empty reason, since nothing is written to the locked file.
    const struct {
        const char* name;
        std::function<bool(std::wstring*)> fnWrite;
        bool bOk;
        std::wstring strReason;
    } cases[] = {
        {"changed value",
         [&](std::wstring* p) { return SetKeyValueInFile(path, L"A", L"2", L":=", true, p); }, false,
         strDenied},
        {"value already right",
         [&](std::wstring* p) { return SetKeyValueInFile(path, L"B", L"2", L":=", true, p); }, true, L""},
        {"no line", [&](std::wstring* p) { return SetKeyValueInFile(path, L"C", L"3", L":=", true, p); },
         false, L"no such line"},
        {"no file",
         [&](std::wstring* p) {
             return SetKeyValueInFile(tree.WPath("none.cfg"), L"A", L"2", L":=", true, p);
         },
         false, strMissing},
        {"whole file",
         [&](std::wstring* p) {
             return WriteFileLines(path, Lines({L"A := 1", L"B := 3"}), p);
         },
         false, strDenied},
        {"same bytes",
         [&](std::wstring* p) {
             // These lines match the file's content, so the call succeeds without writing.
             return WriteFileLines(path, Lines({L"A := 1", L"B := 2"}), p);
         },
         true, L""},
        {"no encoding", [&](std::wstring* p) { return WriteFileLines(path, Lines({L"\U0001F600"}), p); },
         false, L"a character has no form in the file's encoding"},
        {"edit",
         [&](std::wstring* p) {
             // Only Written counts as success, so a failed edit reads as false.
             return EditFileLines(
                        path, [](CLineArray& lines) { return SetKeyValue(lines, L"A", L"9", L":=", true); },
                        p) == LineEditResult::Written;
         },
         false, strDenied},
    };
    // Every row, failed or not, must leave the file's bytes as they were.
    for (const auto& c : cases) {
        std::wstring strReason;
        EXPECT_EQ(c.fnWrite(&strReason), c.bOk) << c.name;
        EXPECT_EQ(strReason, c.strReason) << c.name;
        EXPECT_EQ(tree.Read("ov.cfg"), original) << c.name;
    }
}

// The snapshot puts back only a file that changed, and says why where it cannot.
TEST_F(LineFileOnDisk, SnapshotPutsBackWhatChanged) {
    tree.Write("ov.cfg", "A := 1");
    // bRead records whether the file could be read, which decides whether a restore has anything
    // to put back.
    const SettingsFileSnapshot snapshot = TakeSettingsSnapshot(tree.WPath("ov.cfg"));
    ASSERT_TRUE(snapshot.bRead);
    tree.Write("ov.cfg", "A := 2");
    // The file changed since the snapshot, so the restore writes the saved bytes back.
    ASSERT_TRUE(RestoreSettingsSnapshot(snapshot));
    EXPECT_EQ(tree.Read("ov.cfg"), "A := 1");
    {
        testsupport::UnwritableFile locked(tree.Path("ov.cfg"));
        if (!locked.Done()) {
            GTEST_SKIP() << "the file system keeps no immutable flag";
        }
        std::wstring strReason;
        EXPECT_TRUE(RestoreSettingsSnapshot(snapshot, &strReason));  // unchanged: nothing to write
        EXPECT_EQ(strReason, L"");
    }
    // Changed again and then locked: now a write is needed and must fail with its reason.
    tree.Write("ov.cfg", "A := 3");
    testsupport::UnwritableFile locked(tree.Path("ov.cfg"));
    std::wstring strReason;
    EXPECT_FALSE(RestoreSettingsSnapshot(snapshot, &strReason));
    // Only the start of the reason is checked, since the system's error text follows it.
    EXPECT_EQ(strReason.find(L"no write permission for " + tree.WPath("ov.cfg")), 0u)
        << platform::EncodeUtf8(strReason);
    // A file that could not be read has nothing to put back.
    EXPECT_TRUE(RestoreSettingsSnapshot(TakeSettingsSnapshot(tree.WPath("none.cfg"))));
    // Restoring the unread snapshot must not create the file.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("none.cfg")));
}

}  // namespace
