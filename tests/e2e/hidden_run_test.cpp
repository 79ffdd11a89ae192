// The real program in background mode on a fresh copy of the demo SDK, its tools writing text the
// installed fonts cannot shape and bytes of every value: a successful run exits 0 and says nothing on
// standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/program_run.h"
#include "support/temp_tree.h"

using namespace std::chrono_literals;

namespace {

// Thaana, Devanagari, Tamil and Sinhala: scripts that need OpenType tables which most fonts lack for
// them. The toolkit says so on standard error when it lays such text out, and the console lays out a
// line at once when text comes that does not end it.
constexpr const char* kUnshapedScripts =
    "\xde\x80\xde\x81\xde\x82 \xe0\xa4\x95\xe0\xa4\x96\xe0\xa4\x97 \xe0\xae\x95\xe0\xae\x99\xe0\xae\x9a "
    "\xe0\xb6\x9a\xe0\xb6\x9b\xe0\xb6\x9c";

std::string EveryByteValue() {
    std::string strBytes;
    for (int nByte = 0; nByte < 256; ++nByte) {
        if (nByte != '\n') {
            strBytes += static_cast<char>(nByte);
        }
    }
    return strBytes + "\n";
}

// Each link step (one per product type) writes the bytes, then the scripts without a line end, which
// the console shows before the line end comes.
TEST(HiddenRunTest, TextNoFontShapesAndBytesOfEveryValueLeaveStandardErrorEmpty) {
    testsupport::TempTree tree;
    const std::string strSdk = testsupport::CopyDemoSdk(tree);
    ASSERT_FALSE(strSdk.empty()) << "ORVANTA_EXE not set";
    tree.Write("home/bytes", EveryByteValue());
    tree.Write("home/scripts", kUnshapedScripts);

    const std::string strMakefile = strSdk + "/target/link/Makefile";
    std::string strText = testsupport::TempTree::ReadFile(strMakefile);
    const std::string strRecipe = "link: need_platform\n";
    ASSERT_NE(strText.find(strRecipe), std::string::npos);
    strText.insert(strText.find(strRecipe) + strRecipe.size(),
                   "\t@cat '" + tree.Path("home/bytes") + "'; sleep 0.5; cat '" + tree.Path("home/scripts") +
                       "'; sleep 0.5; echo\n");
    std::ofstream(strMakefile, std::ios::binary | std::ios::trunc) << strText;

    // As a script on a server runs it: unattended, no display, settings in home.
    const testsupport::RunResult r =
        testsupport::RunProgram(strSdk + "/" + testsupport::kProgramRel,
                                {"-bg", "-autoexit", "-product:demo_meter"}, tree.Path("home"), 240s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.find("Build Finish!") != std::string::npos) << "no end line on standard output";
    EXPECT_EQ(r.err, "");
}

}  // namespace
