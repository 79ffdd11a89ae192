/*
 * Tests the ini profile reader and writer. Table cases feed raw bytes to IniDocument::Parse and
 * GetValue, covering name matching, value trimming and quoting, and text encodings. Further table
 * cases write a file in a temporary tree with WritePrivateProfileString and compare the exact
 * bytes afterwards. Separate tests cover GetPrivateProfileString defaults, write-then-read round
 * trips, refused writes, and files or folders the writer may not replace. Each refused write must
 * leave the original bytes on disk.
 */
#include "platform/ini_profile.h"

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace {

using platform::IniDocument;

// One read case. name becomes the test's name suffix and bytes is the whole file content. When
// found is false, the output value must stay as it was.
struct ReadCase {
    const char* name;
    std::string bytes;
    const wchar_t* section;
    const wchar_t* key;
    bool found;
    std::wstring value;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, FindsValueLikeTheProfileFunctions) {
    const ReadCase& c = GetParam();
    // The sentinel proves that GetValue leaves its output alone whenever it reports the key as
    // absent.
    std::wstring value = L"untouched";
    EXPECT_EQ(IniDocument::Parse(c.bytes).GetValue(c.section, c.key, value), c.found);
    EXPECT_EQ(value, c.found ? c.value : L"untouched");
}

// Section and key names match without regard to ASCII case, with blanks around them ignored. Only
// the first matching section is searched, so KEY=2 in a second [cfg] is not found. Within a
// section the first matching key wins. Values are trimmed, and only one matching outer pair of
// quotes is removed, so the value ""x"" yields "x" with its quotes. A semicolon after a value is
// kept. Values are cut to 259 characters. Files without a byte-order mark are read as UTF-8 only
// when valid as a whole, and otherwise as CP936. The lambda builds each instance name from the
// name field, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, IniReadTest,
    ::testing::Values(
        ReadCase{"plain", "[cfg]\r\nKEY=val\r\n", L"cfg", L"KEY", true, L"val"},
        ReadCase{"names_ignore_ascii_case", "[Cfg]\r\nkEy=val\r\n", L"CFG", L"key", true, L"val"},
        ReadCase{"blanks_around_names", "[ cfg ]\r\n  KEY  =val\r\n", L"cfg", L"KEY", true, L"val"},
        ReadCase{"first_key_wins", "[cfg]\r\nKEY=1\r\nKEY=2\r\n", L"cfg", L"KEY", true, L"1"},
        ReadCase{"first_section_wins", "[cfg]\r\nA=1\r\n[cfg]\r\nKEY=2\r\n", L"cfg", L"KEY", false, L""},
        ReadCase{"value_trimmed", "[cfg]\r\nKEY = \t val  \r\n", L"cfg", L"KEY", true, L"val"},
        ReadCase{"double_quotes_removed", "[cfg]\r\nKEY=\" a b \"\r\n", L"cfg", L"KEY", true, L" a b "},
        ReadCase{"single_quotes_removed", "[cfg]\r\nKEY='x'\r\n", L"cfg", L"KEY", true, L"x"},
        ReadCase{"only_one_pair_removed", "[cfg]\r\nKEY=\"\"x\"\"\r\n", L"cfg", L"KEY", true, L"\"x\""},
        ReadCase{"unmatched_quotes_kept", "[cfg]\r\nKEY=\"x'\r\n", L"cfg", L"KEY", true, L"\"x'"},
        ReadCase{"lone_quote_kept", "[cfg]\r\nKEY=\"\r\n", L"cfg", L"KEY", true, L"\""},
        ReadCase{"no_inline_comment", "[cfg]\r\nKEY=a ; note\r\n", L"cfg", L"KEY", true, L"a ; note"},
        ReadCase{"present_but_empty", "[cfg]\r\nKEY=\r\n", L"cfg", L"KEY", true, L""},
        ReadCase{"blank_value_is_empty", "[cfg]\r\nKEY=   \r\n", L"cfg", L"KEY", true, L""},
        ReadCase{"comment_line_is_no_key", "[cfg]\r\n;KEY=1\r\n", L"cfg", L"KEY", false, L""},
        ReadCase{"line_without_equals", "[cfg]\r\nKEY\r\n", L"cfg", L"KEY", false, L""},
        ReadCase{"key_of_other_section", "[a]\r\nKEY=1\r\n[cfg]\r\nB=2\r\n", L"cfg", L"KEY", false, L""},
        ReadCase{"key_before_any_section", "KEY=1\r\n[cfg]\r\n", L"cfg", L"KEY", false, L""},
        ReadCase{"lf_line_ends", "[cfg]\nKEY=v\n", L"cfg", L"KEY", true, L"v"},
        ReadCase{"last_line_without_end", "[cfg]\r\nKEY=v", L"cfg", L"KEY", true, L"v"},
        ReadCase{"equals_in_value", "[cfg]\r\nKEY=a=b\r\n", L"cfg", L"KEY", true, L"a=b"},
        ReadCase{"missing_section", "[x]\r\nKEY=1\r\n", L"cfg", L"KEY", false, L""},
        ReadCase{"empty_key_name", "[cfg]\r\n=1\r\n", L"cfg", L"", false, L""},
        ReadCase{"value_cut_to_259", "[cfg]\r\nKEY=" + std::string(300, 'x') + "\r\n", L"cfg", L"KEY", true,
                 std::wstring(259, L'x')},
        ReadCase{"cp936_value", "[cfg]\r\nKEY=\xD6\xD0\xCE\xC4\r\n", L"cfg", L"KEY", true, L"\u4E2D\u6587"},
        // What Linux editors write: UTF-8 without a byte-order mark.
        ReadCase{"utf8_without_bom", "[cfg]\r\nTARGET_PATH=\xE7\x9B\xAE\xE6\xA0\x87\r\n", L"cfg",
                 L"TARGET_PATH", true, L"\u76EE\u6807"},
        ReadCase{"utf8_without_bom_lf",
                 "; \xE6\xB3\xA8\n[cfg]\nDEFAULT_ENV_PATH=/opt/\xE5\xB7\xA5\xE5\x85\xB7/bin:/bin\n", L"cfg",
                 L"DEFAULT_ENV_PATH", true, L"/opt/\u5DE5\u5177/bin:/bin"},
        // Starts like UTF-8 (C4 BF) but is not UTF-8 as a whole.
        ReadCase{"cp936_partly_like_utf8", "[cfg]\r\nK=\xC4\xBF\xB1\xEA\r\n", L"cfg", L"K", true,
                 L"\u76EE\u6807"},
        ReadCase{"utf8_bom", "\xEF\xBB\xBF[cfg]\r\nKEY=\xE4\xB8\xAD\r\n", L"cfg", L"KEY", true, L"\u4E2D"},
        ReadCase{"utf16le_bom", std::string("\xFF\xFE[\0c\0f\0g\0]\0\r\0\n\0K\0=\0\x2D\x4E", 22), L"cfg",
                 L"K", true, L"\u4E2D"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// One write case: before is written to disk first, and after is the exact byte content expected
// once the write is done.
struct WriteCase {
    const char* name;
    std::string before;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    std::string after;
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

// The comparison is byte for byte, so line endings, comments, blank lines and encoding must all
// come out as listed.
TEST_P(IniWriteTest, ChangesOnlyTheLineItMust) {
    const WriteCase& c = GetParam();
    testsupport::TempTree tree;
    tree.Write("a.ini", c.before);
    std::string error;
    ASSERT_TRUE(platform::WritePrivateProfileString(c.section, c.key, c.value, tree.Path("a.ini"), &error))
        << error;
    EXPECT_EQ(tree.Read("a.ini"), c.after);
}

// A replaced line is rewritten as name=value, keeping the stored spelling of the key (key, not
// KEY) but dropping its blanks. Only the first of two duplicate keys changes. A missing key goes
// after the last line of its section and before any blank line that separates sections. A missing
// section is appended at the end, after a line break is added to an unterminated last line. Line
// endings follow the file, and an empty file gets CRLF. Untouched lines keep their bytes even when
// they are not valid CP936. A file's encoding (UTF-8 with or without a byte-order mark, CP936,
// UTF-16LE) stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, IniWriteTest,
    ::testing::Values(WriteCase{"replace_keeps_comments", "; top\r\n[cfg]\r\nA=1\r\n; note\r\nB=2\r\n",
                                L"cfg", L"B", L"3", "; top\r\n[cfg]\r\nA=1\r\n; note\r\nB=3\r\n"},
                      WriteCase{"replace_keeps_stored_name", "[CFG]\r\n  key = old\r\n", L"cfg", L"KEY",
                                L"new", "[CFG]\r\nkey=new\r\n"},
                      WriteCase{"first_of_two_keys", "[cfg]\r\nA=1\r\nA=2\r\n", L"cfg", L"A", L"9",
                                "[cfg]\r\nA=9\r\nA=2\r\n"},
                      WriteCase{"missing_key_ends_its_section", "[a]\r\nX=1\r\n\r\n[b]\r\nY=2\r\n", L"a",
                                L"Z", L"3", "[a]\r\nX=1\r\nZ=3\r\n\r\n[b]\r\nY=2\r\n"},
                      WriteCase{"missing_key_in_empty_section", "[a]\r\n[b]\r\n", L"a", L"Z", L"3",
                                "[a]\r\nZ=3\r\n[b]\r\n"},
                      WriteCase{"missing_key_in_last_section_without_end", "[a]\r\nX=1", L"a", L"Z", L"3",
                                "[a]\r\nX=1\r\nZ=3\r\n"},
                      WriteCase{"missing_section_ends_file", "[a]\r\nX=1", L"b", L"Y", L"2",
                                "[a]\r\nX=1\r\n[b]\r\nY=2\r\n"},
                      WriteCase{"lf_file_stays_lf", "[a]\nX=1\n", L"a", L"Y", L"2", "[a]\nX=1\nY=2\n"},
                      WriteCase{"empty_file", "", L"s", L"k", L"v", "[s]\r\nk=v\r\n"},
                      WriteCase{"empty_value", "[s]\r\nk=v\r\n", L"s", L"k", L"", "[s]\r\nk=\r\n"},
                      WriteCase{"invalid_cp936_bytes_survive", "; \xE4\xB8\xAD\xFF\r\n[s]\r\nk=\xD6\xD0\r\n",
                                L"s", L"k", L"\u6587", "; \xE4\xB8\xAD\xFF\r\n[s]\r\nk=\xCE\xC4\r\n"},
                      WriteCase{"utf8_without_bom_kept", "; \xE7\x9B\xAE\n[s]\nk=1\n", L"s", L"k",
                                L"\u4E2D\U0001F600", "; \xE7\x9B\xAE\n[s]\nk=\xE4\xB8\xAD\xF0\x9F\x98\x80\n"},
                      WriteCase{"cp936_kept_beside_utf8_lookalike", "; \xC4\xBF\xB1\xEA\r\n[s]\r\nk=1\r\n",
                                L"s", L"k", L"\u76EE", "; \xC4\xBF\xB1\xEA\r\n[s]\r\nk=\xC4\xBF\r\n"},
                      WriteCase{"utf8_bom_kept", "\xEF\xBB\xBF[s]\r\nk=1\r\n", L"s", L"k", L"\u4E2D",
                                "\xEF\xBB\xBF[s]\r\nk=\xE4\xB8\xAD\r\n"},
                      WriteCase{"utf16le_kept", std::string("\xFF\xFE[\0s\0]\0\n\0k\0=\0\x31\0\n\0", 18),
                                L"s", L"k", L"\U0001F600",
                                std::string("\xFF\xFE[\0s\0]\0\n\0k\0=\0\x3D\xD8\x00\xDE\n\0", 20)}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A missing file yields the default, with trailing blanks removed and the same 259-character limit
// as read values: 300 characters come back as 259.
TEST(IniProfile, MissingFileGivesDefaultWithTrailingBlanksRemoved) {
    testsupport::TempTree tree;
    EXPECT_EQ(platform::GetPrivateProfileString(L"cfg", L"KEY", L"make  ", tree.Path("none.ini")), L"make");
    EXPECT_EQ(
        platform::GetPrivateProfileString(L"cfg", L"KEY", std::wstring(300, L'd'), tree.Path("none.ini")),
        std::wstring(259, L'd'));
}

// A key that is present but empty returns an empty string. Only an absent key yields the default.
TEST(IniProfile, PresentButEmptyIsNotTheDefault) {
    testsupport::TempTree tree;
    tree.Write("a.ini", "[cfg]\r\nKEY=\r\n");
    EXPECT_EQ(platform::GetPrivateProfileString(L"cfg", L"KEY", L"YES", tree.Path("a.ini")), L"");
    EXPECT_EQ(platform::GetPrivateProfileString(L"cfg", L"OTHER", L"YES", tree.Path("a.ini")), L"YES");
}

// A file that does not exist yet is created with CRLF line ends and CP936 text. The read back uses
// different case for both names to show that lookup ignores it.
TEST(IniProfile, WriteCreatesMissingFileAndReadsBack) {
    testsupport::TempTree tree;
    ASSERT_TRUE(platform::WritePrivateProfileString(L"s", L"k", L"\u4E2D", tree.Path("new.ini")));
    EXPECT_EQ(tree.Read("new.ini"), "[s]\r\nk=\xD6\xD0\r\n");
    EXPECT_EQ(platform::GetPrivateProfileString(L"S", L"K", L"", tree.Path("new.ini")), L"\u4E2D");
}

TEST(IniProfile, WrittenValueReadsBackInAnAsciiFile) {
    // CP936 for "目" (C4 BF) is also valid UTF-8: such a file is written in UTF-8 so that it reads back.
    const struct {
        std::wstring value;
        std::string bytes;
    } cases[] = {
        {L"\u4E2D", "[s]\r\nk=\xD6\xD0\r\n"},
        {L"\u76EE", "[s]\r\nk=\xE7\x9B\xAE\r\n"},
        {L"plain", "[s]\r\nk=plain\r\n"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh tree, so an earlier case's bytes cannot change how the next write
        // judges the file's encoding.
        testsupport::TempTree tree;
        tree.Write("a.ini", "[s]\r\nk=1\r\n");
        ASSERT_TRUE(platform::WritePrivateProfileString(L"s", L"k", c.value, tree.Path("a.ini")));
        EXPECT_EQ(tree.Read("a.ini"), c.bytes);
        EXPECT_EQ(platform::GetPrivateProfileString(L"s", L"k", L"", tree.Path("a.ini")), c.value);
    }
}

// Every refused write must fail, fill in the error text, and leave the file unchanged. A refusal
// has to come before anything touches the file.
TEST(IniProfile, RefusedWritesLeaveTheFileAlone) {
    testsupport::TempTree tree;
    const std::string original = "[s]\r\nk=1\r\n";
    tree.Write("a.ini", original);
    const struct {
        const wchar_t* section;
        const wchar_t* key;
        std::wstring value;
    } cases[] = {
        {L"s", L"k", L"1\r\n[x]"},    // a line break would inject lines
        {L"s", L"k", L"a\nb"},        //
        {L"s\n", L"k", L"1"},         //
        {L"s", L"k\r", L"1"},         //
        {L"", L"k", L"1"},            // no section name
        {L"s", L"  ", L"1"},          // no key name
        {L"s", L"k", L"\U0001F600"},  // CP936 cannot hold it
    };
    // All cases share one file, so each check also shows that earlier refusals did not alter it.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(
            platform::WritePrivateProfileString(c.section, c.key, c.value, tree.Path("a.ini"), &error))
            << testing::PrintToString(c.value);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(tree.Read("a.ini"), original);
    }
}

TEST(IniProfile, UnreadableFileIsNotReplaced) {
    testsupport::TempTree tree;
    tree.Write("dir.ini/x", "");  // a directory where the ini should be
    // With a directory at the ini path, the write must fail instead of putting a file in its
    // place.
    EXPECT_FALSE(platform::WritePrivateProfileString(L"s", L"k", L"v", tree.Path("dir.ini")));
}

// The file is made read-only inside a folder that the writer cannot write to. The write must
// report failure and leave the original bytes on disk.
TEST(IniProfile, ReadOnlyFolderLeavesOriginalBytes) {
    testsupport::TempTree tree;
    const std::string original = "[s]\r\nk=1\r\n";
    tree.Write("ro/a.ini", original);
    const std::string path = tree.Path("ro/a.ini");
    chmod(path.c_str(), 0444);  // without root the writer owns the file, and could write it in place
    const auto result = testsupport::RunWithoutWriteAccess(
        tree.Path("ro"), [&] { return platform::WritePrivateProfileString(L"s", L"k", L"2", path); });
    // An empty result stops the test here, before *result is read.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(tree.Read("ro/a.ini"), original);
}

// Here the folder allows creating and renaming files while the file itself is read-only. Even so,
// the write must fail and the file must keep its bytes.
TEST(IniProfile, ReadOnlyFileInWritableFolderLeavesOriginalBytes) {
    testsupport::TempTree tree;
    const std::string original = "[s]\r\nk=1\r\n";
    tree.Write("rw/a.ini", original);
    chmod(tree.Path("rw").c_str(), 0777);
    chmod(tree.Path("rw/a.ini").c_str(), 0444);
    const std::string path = tree.Path("rw/a.ini");
    // Root ignores file mode bits, so the read-only check only means something when run without
    // privilege.
    const auto result = testsupport::RunUnprivileged(
        [&] { return platform::WritePrivateProfileString(L"s", L"k", L"2", path); });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(tree.Read("rw/a.ini"), original);
}

}  // namespace
