// The real program on the demo SDK whose settings files hold old values commented out, or under a
// longer name, above each real key line: every step builds the product type it is for, the
// comment lines stay as they are, and what is saved goes to the real lines.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Puts strInsert before the line that starts with strLine, and that line's text after its first
// strFrom by strTo; false when the file has no such line.
bool EditLine(std::string& text, const std::string& strLine, const std::string& strInsert,
              const std::string& strFrom = "", const std::string& strTo = "") {
    const size_t nLine = text.find("\n" + strLine);
    if (nLine == std::string::npos) {
        return false;
    }
    if (!strFrom.empty()) {
        const size_t nFrom = text.find(strFrom, nLine);
        if (nFrom == std::string::npos) {
            return false;
        }
        text.replace(nFrom, strFrom.size(), strTo);
    }
    text.insert(nLine + 1, strInsert);
    return true;
}

// Runs the program unattended, without a display, its output in files under home; the exit code, or
// -1 when it did not end in time (it is killed then).
int RunUnattended(const std::string& exe, const std::vector<std::string>& args, const std::string& home) {
    const std::string out = home + "/run.out";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(50ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The first line a firmware image prints: "<project> <type> <version> (built ...)".
std::string ImageBanner(const std::string& image) {
    FILE* pipe = popen(("'" + image + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char line[256] = {};
    const bool bRead = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return bRead ? std::string(line) : std::string();
}

struct KeyLinesCase {
    const char* name;
    std::vector<std::string> args;
    std::string projectLine;   // the project the real OV_PROJECT_NAME_LIST line names before the run
    std::string projectDecoy;  // the line put above it
};

void PrintTo(const KeyLinesCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyLinesRunTest : public ::testing::TestWithParam<KeyLinesCase> {
  protected:
    void SetUp() override {
        const char* exe = std::getenv("ORVANTA_EXE");
        ASSERT_NE(exe, nullptr) << "ORVANTA_EXE not set";
        m_sdk = m_tree.Path("sdk");
        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", m_sdk, fs::copy_options::recursive);
        fs::copy_file(exe, Sdk("tools/orvanta/bin/orvanta"), fs::copy_options::overwrite_existing);
        fs::create_directories(m_tree.Path("home"));
    }

    std::string Sdk(const std::string& rel) const { return m_sdk + "/" + rel; }

    testsupport::TempTree m_tree;
    std::string m_sdk;
};

const std::string kProductDecoys = "#OV_PRODUCT_NAME_LIST := NDM\r\nOLD_OV_PRODUCT_NAME_LIST := NDM\r\n";
const std::string kTypesDecoy = "# OV_BUILD_TARGET_PRODUCT_TYPE = NDM (old)\r\n";

TEST_P(KeyLinesRunTest, StepsBuildTheirTypeAndCommentLinesStay) {
    const KeyLinesCase& c = GetParam();
    const std::string cfgPath = Sdk("ov.cfg");
    const std::string configPath = Sdk("tools/Config/product/demo_meter.product.config");
    std::string cfg = testsupport::TempTree::ReadFile(cfgPath);
    ASSERT_TRUE(EditLine(cfg, "OV_PROJECT_NAME_LIST", c.projectDecoy, "demo_meter", c.projectLine));
    ASSERT_TRUE(EditLine(cfg, "OV_PRODUCT_NAME_LIST", kProductDecoys));
    WriteFile(cfgPath, cfg);
    // The real types line in a form the program never writes, so that the save at the end shows.
    std::string config = testsupport::TempTree::ReadFile(configPath);
    ASSERT_TRUE(
        EditLine(config, "OV_BUILD_TARGET_PRODUCT_TYPE", kTypesDecoy, "CCO;STA;NDM", "CCO ; STA ; NDM"));
    WriteFile(configPath, config);

    const int exitCode = RunUnattended(Sdk("tools/orvanta/bin/orvanta"), c.args, m_tree.Path("home"));
    const std::string out = m_tree.Read("home/run.out");
    EXPECT_EQ(exitCode, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);

    // Each compile and link step ran for its own type, with the project the run was for.
    const std::string delivery = Sdk("Target/delivery/demo_meter_Release/");
    for (const std::string type : {"CCO", "STA", "NDM"}) {
        EXPECT_TRUE(fs::exists(delivery + "lib/" + type + "/libdrv.a")) << "drv not compiled for " << type;
        const std::string banner = ImageBanner(delivery + "image/demo_meter_" + type + ".fw");
        EXPECT_TRUE(banner.starts_with("demo_meter " + type + " ")) << "image for " << type << ": " << banner;
    }

    const std::string cfgAfter = testsupport::TempTree::ReadFile(cfgPath);
    EXPECT_NE(cfgAfter.find(c.projectDecoy + "OV_PROJECT_NAME_LIST := demo_meter;"), std::string::npos)
        << cfgAfter;
    EXPECT_NE(cfgAfter.find(kProductDecoys + "OV_PRODUCT_NAME_LIST := "), std::string::npos) << cfgAfter;
    EXPECT_NE(testsupport::TempTree::ReadFile(configPath)
                  .find(kTypesDecoy + "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;STA;NDM\r\n"),
              std::string::npos)
        << testsupport::TempTree::ReadFile(configPath);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyLinesRunTest,
    ::testing::Values(
        // The product given: ov.cfg named another project, and the comment above names none.
        KeyLinesCase{"ProductGiven",
                     {"-bg", "-autoexit", "-product:demo_meter"},
                     "demo_gateway",
                     "# OV_PROJECT_NAME_LIST := beta\r\n"},
        // The product that ov.cfg names, read at start-up: not the commented-out one.
        KeyLinesCase{"ProductFromCfg",
                     {"-bg", "-autoexit"},
                     "demo_meter",
                     "#OV_PROJECT_NAME_LIST := demo_gateway\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
