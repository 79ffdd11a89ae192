// The real program on a fresh copy of the demo SDK whose settings files are unusual: a named pipe in
// place of one, an append-only SDK root, files with chattr flags.

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_flags.h"
#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = testsupport::kProgramRel;
const std::vector<std::string> kBuild = {"-bg", "-autoexit", "-product:demo_meter"};

struct PipeCase {
    const char* name;
    const char* rel;  // the settings file that is a named pipe
};

void PrintTo(const PipeCase& c, std::ostream* os) {
    *os << c.name;
}

class NamedPipeSettingsTest : public testsupport::DemoSdkTest<::testing::TestWithParam<PipeCase>> {};

// Opening a named pipe that nobody writes would wait for ever: the start is refused at once, naming it.
TEST_P(NamedPipeSettingsTest, StartEndsWithTwoNamingThePipe) {
    const PipeCase& c = GetParam();
    const std::string path = Sdk(c.rel);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);

    const auto start = std::chrono::steady_clock::now();
    const testsupport::RunResult r = testsupport::RunProgram(Sdk(kExeRel), kBuild, m_tree.Path("home"), 30s);

    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_NE(r.err.find("Cannot open " + path + ": Not a regular file!"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Start Compile"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_fifo(path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamedPipeSettingsTest,
    ::testing::Values(PipeCase{"cfg", "ov.cfg"}, PipeCase{"ini", "tools/orvanta/bin/orvanta.ini"},
                      PipeCase{"version_header", "target/orvanta/ver_cfg/ov_ver_cfg.h"},
                      PipeCase{"product_configuration", "tools/Config/product/demo_meter.product.config"}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

// The bytes an editor's "Unicode" gives: each byte of the text followed by a zero (UTF-16LE for ASCII).
std::string Widened(const std::string& bytes) {
    std::string wide;
    for (const char ch : bytes) {
        wide += ch;
        wide += '\0';
    }
    return wide;
}

// A settings file that is not text in its encoding would be rewritten into garbage: the start is refused
// (exit 2), naming the file, and no file of the SDK changes.
TEST(NotTextSettingsTest, StartEndsWithTwoNamingTheFileAndWritesNothing) {
    struct Case {
        const char* name;
        const char* rel;  // the settings file
        std::string (*make)(const std::string& text);
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"UTF-16 ov.cfg", "ov.cfg", [](const std::string& t) { return "\xFF\xFE" + Widened(t); }, kBuild},
        {"UTF-16 product configuration without a byte-order mark",
         "tools/Config/product/demo_meter.product.config", [](const std::string& t) { return Widened(t); },
         kBuild},
        {"product configuration with a NUL, named by ov.cfg",
         "tools/Config/product/demo_meter.product.config",
         [](const std::string& t) { return t.substr(0, 20) + std::string(1, '\0') + t.substr(20); },
         {"-bg", "-autoexit"}},
        {"UTF-32 version header", "target/orvanta/ver_cfg/ov_ver_cfg.h",
         [](const std::string& t) { return std::string("\xFF\xFE\0\0", 4) + t; }, kBuild},
        {"big-endian UTF-16 ini", "tools/orvanta/bin/orvanta.ini",
         [](const std::string& t) {
             return std::string("\xFE\xFF\0", 3) + Widened(t).substr(0, 2 * t.size() - 1);
         },
         kBuild},
        {"ini with a NUL", "tools/orvanta/bin/orvanta.ini",
         [](const std::string& t) { return t + std::string("\0", 1); }, kBuild},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempTree tree(testsupport::kLoggedFolderMax);
        const std::string sdk = testsupport::CopyDemoSdk(tree);
        ASSERT_FALSE(sdk.empty()) << "ORVANTA_EXE not set";
        const std::string path = sdk + "/" + c.rel;
        const std::string bytes = c.make(testsupport::TempTree::ReadFile(path));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const auto before = testsupport::SdkSnapshot(sdk);

        const testsupport::RunResult r =
            testsupport::RunProgram(sdk + "/" + kExeRel, c.args, tree.Path("home"), 60s);

        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("Cannot use " + path + ": not text in its encoding ("), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("Excute"), std::string::npos) << "a step ran: " << r.out;
        EXPECT_TRUE(testsupport::SdkSnapshot(sdk) == before) << "a refused start changed the SDK";
    }
}

struct FlagsCase {
    const char* name;
    unsigned rootFlags;  // on the SDK root
    unsigned cfgFlags;   // on ov.cfg
};

void PrintTo(const FlagsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFlagsTest : public testsupport::DemoSdkTest<::testing::TestWithParam<FlagsCase>> {};

// A build writes ov.cfg (the product type it builds) whatever flags the file and its folder carry:
// the file keeps its own flags, and no temporary file stays beside it.
TEST_P(SettingsFlagsTest, BuildWritesOvCfgAndKeepsItsFlags) {
    const FlagsCase& c = GetParam();
    if ((c.rootFlags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0 && geteuid() != 0) {
        GTEST_SKIP() << "needs root to make the SDK root append-only";
    }
    const std::string cfg = Sdk("ov.cfg");
    ASSERT_NE(testsupport::TempTree::ReadFile(cfg).find("OV_PRODUCT_NAME_LIST := CCO"), std::string::npos);
    testsupport::AddedFlags cfgFlags(cfg, c.cfgFlags);
    if (!cfgFlags.Set()) {
        GTEST_SKIP() << cfgFlags.Why();
    }
    testsupport::AddedFlags rootFlags(m_sdk, c.rootFlags);
    if (!rootFlags.Set()) {
        GTEST_SKIP() << rootFlags.Why();
    }

    const testsupport::RunResult r = testsupport::RunProgram(Sdk(kExeRel), kBuild, m_tree.Path("home"), 240s);

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The last of the product's types built.
    EXPECT_NE(testsupport::TempTree::ReadFile(cfg).find("OV_PRODUCT_NAME_LIST := NDM"), std::string::npos);
    unsigned flags = 0;
    ASSERT_TRUE(testsupport::ReadFileFlags(cfg, flags));
    EXPECT_EQ(flags & (FS_NODUMP_FL | FS_NOATIME_FL), c.cfgFlags);
    for (const auto& entry : fs::directory_iterator(m_sdk)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ov.cfg")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFlagsTest,
                         ::testing::Values(FlagsCase{"append_only_root", FS_APPEND_FL, 0},
                                           FlagsCase{"nodump_noatime_cfg", 0, FS_NODUMP_FL | FS_NOATIME_FL}),
                         [](const ::testing::TestParamInfo<FlagsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
