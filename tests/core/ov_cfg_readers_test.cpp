// ov.cfg as its two readers take it: the program (GetKeyValue) and the demo SDK's makefiles (the awk
// script of its mk folder, run as they run it). Both must take the same line of a key, and the same
// value from it, or the window and the firmware disagree.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/key_lines.h"
#include "core/text_lines.h"
#include "platform/text_codec.h"
#include "support/temp_tree.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The word the makefiles get for strKey, as the demo's common.mk asks for it.
std::string MakefilesValue(const testsupport::TempTree& tree, const std::string& strKey) {
    const std::string strCommand = "LC_ALL=C awk -v keys='" + strKey +
                                   "' -f '" ORVANTA_SOURCE_DIR "/examples/demo-sdk/mk/ov_cfg.awk' '" +
                                   tree.Path("ov.cfg") + "'";
    FILE* pipe = popen(strCommand.c_str(), "r");
    if (pipe == nullptr) {
        return "(awk did not run)";
    }
    std::string strOut;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        strOut.append(buffer, n);
    }
    pclose(pipe);
    if (strOut.ends_with('\n')) {
        strOut.pop_back();
    }
    return strOut;
}

// The program's value in the awk script's form: the file's bytes, "?" for an ASCII blank inside, "@"
// for none.
std::string ProgramValue(const std::string& strFile, const std::string& strKey) {
    CLineArray arrLines;
    DecodeFileLines(strFile, arrLines);
    std::wstring strValue;
    if (!GetKeyValue(arrLines, platform::DecodeUtf8(strKey), strValue, L":=") || strValue.empty()) {
        return "@";
    }
    for (wchar_t& ch : strValue) {
        if (ch == L' ' || (ch >= L'\t' && ch <= L'\r')) {
            ch = L'?';
        }
    }
    std::string strBytes;
    if (strFile.starts_with(kUtf8Bom)) {
        return platform::EncodeUtf8(strValue);
    }
    return platform::EncodeCp936(strValue, strBytes) ? strBytes : "(not CP936)";
}

struct ReadersCase {
    const char* pszName;
    std::string strFile;
    const char* pszKey;
    std::string strValue;  // what both take, in the file's bytes
};

void PrintTo(const ReadersCase& c, std::ostream* os) {
    *os << c.pszName;
}

class OvCfgReadersTest : public ::testing::TestWithParam<ReadersCase> {};

TEST_P(OvCfgReadersTest, ProgramAndMakefilesTakeTheSameLine) {
    const ReadersCase& c = GetParam();
    testsupport::TempTree tree;
    tree.Write("ov.cfg", c.strFile);
    EXPECT_EQ(ProgramValue(c.strFile, c.pszKey), c.strValue) << "the program";
    EXPECT_EQ(MakefilesValue(tree, c.pszKey), c.strValue) << "the makefiles";
}

const char* const kDebug = "OV_DEBUG_COMPILE_ENABLE";

INSTANTIATE_TEST_SUITE_P(
    Table, OvCfgReadersTest,
    ::testing::Values(
        ReadersCase{"demo_layout", "OV_PROJECT_NAME_LIST := demo_meter ; \xCF\xEE\xC4\xBF\r\n",
                    "OV_PROJECT_NAME_LIST", "demo_meter"},
        ReadersCase{"export_line_first",
                    "export OV_DEBUG_COMPILE_ENABLE := NO\r\nOV_DEBUG_COMPILE_ENABLE := YES\r\n", kDebug,
                    "NO"},
        ReadersCase{"override_line_first",
                    "  override\tOV_DEBUG_COMPILE_ENABLE:=NO\r\nOV_DEBUG_COMPILE_ENABLE := YES\r\n", kDebug,
                    "NO"},
        ReadersCase{"comments_and_other_variables",
                    "#OV_DEBUG_COMPILE_ENABLE := NO\r\n  # OV_DEBUG_COMPILE_ENABLE := NO\r\n"
                    "OV_DEBUG_COMPILE_ENABLE-old := NO\r\nOV_DEBUG_COMPILE_ENABLE.bak := NO\r\n"
                    "$(OV_DEBUG_COMPILE_ENABLE)_X := NO\r\nOLD_OV_DEBUG_COMPILE_ENABLE := NO\r\n"
                    "exportOV_DEBUG_COMPILE_ENABLE := NO\r\nexport override OV_DEBUG_COMPILE_ENABLE := NO\r\n"
                    "OV_DEBUG_COMPILE_ENABLE = NO\r\nOV_DEBUG_COMPILE_ENABLE ::= NO\r\n"
                    "OV_DEBUG_COMPILE_ENABLE := YES\r\n",
                    kDebug, "YES"},
        // The blanks the program trims: ASCII white space, and the ideographic space of GBK.
        ReadersCase{"blanks_around", "\v\tOV_DEBUG_COMPILE_ENABLE \f:=\t YES \r\r\n", kDebug, "YES"},
        ReadersCase{"ideographic_spaces",
                    "\xA1\xA1OV_DEBUG_COMPILE_ENABLE\xA1\xA1:=\xA1\xA1YES\xA1\xA1; \xD7\xA2\r\n", kDebug,
                    "YES"},
        // A last character whose second byte looks like the first of an ideographic space.
        ReadersCase{"gbk_value", "OV_PROJECT_NAME_LIST := \xB0\xA1\xA1\xA1 ; x\r\n", "OV_PROJECT_NAME_LIST",
                    "\xB0\xA1"},
        ReadersCase{"blank_inside_value", "OV_DEBUG_COMPILE_ENABLE := a b ; c\r\n", kDebug, "a?b"},
        // A line without a value is still the key's line: a later one is not taken.
        ReadersCase{"first_line_without_value",
                    "OV_DEBUG_COMPILE_ENABLE :=; none\r\nOV_DEBUG_COMPILE_ENABLE := YES\r\n", kDebug, "@"},
        ReadersCase{"no_line", "OV_DEBUG_COMPILE_ENABLE_X := YES\r\n", kDebug, "@"},
        ReadersCase{"utf8_bom_on_the_key_line", "\xEF\xBB\xBFOV_DEBUG_COMPILE_ENABLE := YES\r\n", kDebug,
                    "YES"},
        ReadersCase{"utf8_blanks",
                    "\xEF\xBB\xBF\xC2\xA0OV_DEBUG_COMPILE_ENABLE\xE3\x80\x80:= YES\xE2\x80\x83\r\n", kDebug,
                    "YES"}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
