// The real program in background mode on a fresh copy of the demo SDK, its tools writing bytes of
// every kind: a successful run exits 0 and says nothing on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct RunResult {
    int nExitCode = -1;  // -1: did not end in time (it was killed)
    std::string strOut;
    std::string strErr;
};

// Runs the program unattended as a script on a server would: no display, settings in strHome.
RunResult RunHidden(const std::string& strExe, const std::string& strHome) {
    const std::string strOut = strHome + "/run.out";
    const std::string strErr = strHome + "/run.err";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", strHome.c_str(), 1);
        execl(strExe.c_str(), strExe.c_str(), "-bg", "-autoexit", "-product:demo_meter",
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
    if (status != -1) {
        result.nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.strOut = testsupport::TempTree::ReadFile(strOut);
    result.strErr = testsupport::TempTree::ReadFile(strErr);
    return result;
}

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
    const char* pszExe = std::getenv("ORVANTA_EXE");
    ASSERT_NE(pszExe, nullptr) << "ORVANTA_EXE not set";
    testsupport::TempTree tree;
    const std::string strSdk = tree.Path("sdk");
    fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", strSdk, fs::copy_options::recursive);
    const std::string strExe = strSdk + "/tools/orvanta/bin/orvanta";
    fs::copy_file(pszExe, strExe, fs::copy_options::overwrite_existing);
    tree.Write("home/noise", ToolOutput(GetParam(), 1024 * 1024));

    const std::string strMakefile = strSdk + "/target/link/Makefile";
    std::string strText = testsupport::TempTree::ReadFile(strMakefile);
    const std::string strRecipe = "link: need_platform\n";
    ASSERT_NE(strText.find(strRecipe), std::string::npos);
    strText.insert(strText.find(strRecipe) + strRecipe.size(), "\t@cat '" + tree.Path("home/noise") + "'\n");
    std::ofstream(strMakefile, std::ios::binary | std::ios::trunc) << strText;

    const RunResult r = RunHidden(strExe, tree.Path("home"));
    ASSERT_EQ(r.nExitCode, 0) << r.strErr;
    EXPECT_TRUE(r.strOut.find("Build Finish!") != std::string::npos) << "no end line on standard output";
    EXPECT_EQ(r.strErr, "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, HiddenRunTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
