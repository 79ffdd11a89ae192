// The real program in background mode on a fresh copy of the demo SDK, its tools writing bytes of
// every kind: a successful run exits 0 and says nothing on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// nBytes random bytes, then a line in scripts few fonts cover (Thaana, NKo, Syriac, Tifinagh), so
// the console's last text is one its fonts lack whatever the random bytes held.
std::string ToolOutput(unsigned nSeed, std::size_t nBytes) {
    std::mt19937 random(nSeed);
    std::string strBytes(nBytes, '\0');
    for (char& c : strBytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return strBytes + "\n\xde\x80\xde\x81 \xdf\x8a\xdf\x8b \xdc\x90\xdc\x92 \xe2\xb4\xb0\xe2\xb4\xb1\n";
}

class HiddenRunTest : public ::testing::TestWithParam<unsigned> {};

// Each link step (one per product type) writes the bytes: about 3 MB per run.
TEST_P(HiddenRunTest, ToolOutputOfEveryKindLeavesStandardErrorEmpty) {
    testsupport::TempTree tree;
    const std::string strSdk = testsupport::CopyDemoSdk(tree);
    ASSERT_FALSE(strSdk.empty()) << "ORVANTA_EXE not set";
    tree.Write("home/noise", ToolOutput(GetParam(), 1024 * 1024));

    const std::string strMakefile = strSdk + "/target/link/Makefile";
    std::string strText = testsupport::TempTree::ReadFile(strMakefile);
    const std::string strRecipe = "link: need_platform\n";
    ASSERT_NE(strText.find(strRecipe), std::string::npos);
    strText.insert(strText.find(strRecipe) + strRecipe.size(), "\t@cat '" + tree.Path("home/noise") + "'\n");
    std::ofstream(strMakefile, std::ios::binary | std::ios::trunc) << strText;

    // As a script on a server runs it: unattended, no display, settings in home.
    const testsupport::RunResult r =
        testsupport::RunProgram(strSdk + "/" + testsupport::kProgramRel,
                                {"-bg", "-autoexit", "-product:demo_meter"}, tree.Path("home"), 240s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.find("Build Finish!") != std::string::npos) << "no end line on standard output";
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, HiddenRunTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
