// The real program on a copy of the demo SDK whose tool writes the failure text and the rest of its
// line apart: standard output and the step log keep the line whole, the failure line of the program
// stands on a line of its own, and the run exits 1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = "tools/orvanta/bin/orvanta";

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct RunResult {
    int exitCode = -1;  // -1: did not end in time (it was killed)
    std::string out;
    std::string err;
};

// "-bg -autoexit" with no display, standard output and error going to files in home.
RunResult RunUnattended(const std::string& exe, const std::string& home) {
    const std::string outPath = home + "/run.out";
    const std::string errPath = home + "/run.err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        execl(exe.c_str(), exe.c_str(), "-bg", "-autoexit", "-product:demo_meter",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (status != -1 && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = testsupport::TempTree::ReadFile(outPath);
    result.err = testsupport::TempTree::ReadFile(errPath);
    return result;
}

// A step log's text: UTF-16LE after the byte-order mark, ASCII only in these tests.
std::string StepLogText(const fs::path& path) {
    const std::string bytes = testsupport::TempTree::ReadFile(path.string());
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    }
    return text;
}

// Every step log below dir, joined.
std::string StepLogsBelow(const fs::path& dir) {
    std::vector<fs::path> logs;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                logs.push_back(entry.path());
            }
        }
    }
    std::sort(logs.begin(), logs.end());
    std::string text;
    for (const fs::path& log : logs) {
        text += StepLogText(log);
    }
    return text;
}

// The line of text that holds strPart, without its line end; empty when none does.
std::string LineHolding(const std::string& text, const std::string& strPart) {
    const std::size_t nPos = text.find(strPart);
    if (nPos == std::string::npos) {
        return "";
    }
    const std::size_t nStart = text.rfind('\n', nPos);
    const std::size_t nBegin = nStart == std::string::npos ? 0 : nStart + 1;
    const std::size_t nEnd = text.find_first_of("\r\n", nPos);
    return text.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

class FailureLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* exe = std::getenv("ORVANTA_EXE");
        ASSERT_NE(exe, nullptr) << "ORVANTA_EXE not set";
        m_sdk = m_tree.Path("sdk");
        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", m_sdk, fs::copy_options::recursive);
        fs::copy_file(exe, Sdk(kExeRel), fs::copy_options::overwrite_existing);
        fs::create_directories(m_tree.Path("home"));
    }

    std::string Sdk(const std::string& rel) const { return m_sdk + "/" + rel; }

    testsupport::TempTree m_tree;
    std::string m_sdk;
};

// The first module's tool prints the failure text, and 50 ms later the rest of its line (as standard
// error unbuffered writes it); the demo SDK's own table tool, on a table with a duplicate id, writes
// its failure line a byte at a time.
TEST_F(FailureLineTest, FailureLineIsWholeAndTheProgramsLineStandsAlone) {
    struct Case {
        const char* name;
        std::string module;  // the module's folder in the SDK, spoiled for the case
        std::function<void(const std::string& dir)> spoil;
        std::string wholeLine;
    };
    const Case cases[] = {
        {"text_then_reason_apart", "src/drv",
         [](const std::string& dir) {
             WriteFile(dir + "/Makefile",
                       "all:\n"
                       "\t@printf 'NV Build Error'; sleep 0.05; printf ': duplicate id 0x0001 at line 9\\n'\n"
                       "\t@sleep 30\n"
                       "clean:\n\t@echo clean\n"
                       "check:\n\t@echo 'OV BUILD [SUCCESS]'\n");
         },
         "NV Build Error: duplicate id 0x0001 at line 9"},
        {"table_tool_byte_by_byte", "src/nv",
         [](const std::string& dir) {
             std::ofstream(dir + "/nv_items.txt", std::ios::app) << "0x0001 dup_item 4\n";
         },
         "NV Build Error: nv_items.txt:9: duplicate id 0x0001 (first at line 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Sdk("Target"));
        c.spoil(Sdk(c.module));

        const RunResult r = RunUnattended(Sdk(kExeRel), m_tree.Path("home"));

        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // Standard output: the tool's line whole, then the program's line from the start of a line.
        EXPECT_EQ(LineHolding(r.out, "NV Build Error"), c.wholeLine) << r.out;
        EXPECT_NE(r.out.find(c.wholeLine + "\n[log]"), std::string::npos) << r.out;
        EXPECT_TRUE(LineHolding(r.out, "Fail!!").starts_with("[log]")) << r.out;

        // The step log: the same, with CR LF line ends.
        const std::string strLog = StepLogsBelow(Sdk("Target/delivery/demo_meter_Release/log"));
        EXPECT_EQ(LineHolding(strLog, "NV Build Error"), c.wholeLine) << strLog;
        EXPECT_NE(strLog.find(c.wholeLine + "\r\n[log]"), std::string::npos) << strLog;
        EXPECT_TRUE(LineHolding(strLog, "Fail!!").starts_with("[log]")) << strLog;

        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk" / c.module, Sdk(c.module),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

}  // namespace
