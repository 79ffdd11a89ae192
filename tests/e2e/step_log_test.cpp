// The real program when a step log cannot be opened: told once per build with its path and cause on
// standard error, and the build goes on as before.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::Launch;
using testsupport::RunResult;
using testsupport::TempTree;

constexpr const char* kTold = "Fail to open the step log ";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
        ++n;
    }
    return n;
}

class StepLogTest : public testsupport::DemoSdkTest<> {
  protected:
    void SetUp() override {
        testsupport::DemoSdkTest<>::SetUp();
        testsupport::BuildCcoOnly(m_sdk);
    }

    std::string LogDir() const { return Sdk("Target/delivery/demo_meter_Release/log"); }

    RunResult Run(const Launch& launch = Launch()) {
        return testsupport::RunProgram(Sdk(testsupport::kProgramRel),
                                       {"-bg", "-autoexit", "-product:demo_meter"}, m_tree.Path("home"), 240s,
                                       "run", launch);
    }

    // The first module, drv, renamed in the product configuration.
    void RenameDrv(const std::string& name) {
        const std::string path = Sdk("tools/Config/product/demo_meter.product.config");
        std::string text = TempTree::ReadFile(path);
        const size_t pos = text.find("= drv;");
        ASSERT_NE(pos, std::string::npos);
        text.replace(pos, 6, "= " + name + ";");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // The stderr line told, from the path on; empty when none.
    static std::string ToldLine(const std::string& err) {
        const size_t pos = err.find(kTold);
        return pos == std::string::npos ? ""
                                        : err.substr(pos + std::string(kTold).size(),
                                                     err.find('\n', pos) - pos - std::string(kTold).size());
    }

    void ExpectToldOnce(const RunResult& r, const std::string& pathStart, int err) {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Build Finish!"), std::string::npos) << r.out;
        EXPECT_EQ(Count(r.err, kTold), 1u) << r.err;
        const std::string line = ToldLine(r.err);
        EXPECT_EQ(line.rfind(pathStart, 0), 0u) << line;
        EXPECT_NE(line.find(".log: " + testsupport::ProgramErrorText(err) + "!"), std::string::npos) << line;
    }
};

TEST_F(StepLogTest, FileWhereTheLogFolderGoesIsToldOnce) {
    fs::create_directories(fs::path(LogDir()).parent_path());
    std::ofstream(LogDir()) << "not a folder\n";
    ExpectToldOnce(Run(), LogDir() + "/", ENOTDIR);
}

TEST_F(StepLogTest, ModuleNameTooLongForAFileNameIsToldOnce) {
    const std::string name(240, 'm');
    RenameDrv(name);
    ExpectToldOnce(Run(), LogDir() + "/CCO/" + name + "/COMPILE_" + name + "_CCO_", ENAMETOOLONG);
}

// A log folder the user may not write: root's, left by an earlier build as root.
TEST_F(StepLogTest, LogFolderTheUserMayNotWriteIsToldOnce) {
    fs::create_directories(LogDir());
    Launch launch;
    if (geteuid() == 0) {
        // The SDK is the user nobody's, the log folder root's.
        const std::string chown = "chown -R 65534:65534 '" + m_sdk + "' '" + m_tree.Path("home") + "'";
        ASSERT_EQ(std::system(chown.c_str()), 0);
        ASSERT_EQ(::chown(LogDir().c_str(), 0, 0), 0);
        launch.bUnprivileged = true;
    } else {
        ASSERT_EQ(chmod(LogDir().c_str(), 0555), 0);
    }
    ExpectToldOnce(Run(launch), LogDir() + "/", EACCES);
}

}  // namespace
