// The real program on a demo SDK that an earlier build has filled: another user builds over outputs
// that they may not replace.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::Launch;
using testsupport::RunResult;

std::string ReadFile(const fs::path& path) {
    return testsupport::TempTree::ReadFile(path.string());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class EarlierBuildTest : public testsupport::DemoSdkTest<> {
  protected:
    // An unattended full build of demo_meter.
    RunResult Run(const std::string& tag, const Launch& launch = Launch()) {
        return testsupport::RunProgram(Sdk(testsupport::kProgramRel),
                                       {"-bg", "-autoexit", "-product:demo_meter"}, m_tree.Path("home"), 240s,
                                       tag, launch);
    }
};

// Lines of a run that say something succeeded, other than a started build or command.
std::vector<std::string> SuccessLines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end;
        const std::string line = out.substr(start, end - start);
        if (line.find("Success") != std::string::npos && line.find(">Start Success!") == std::string::npos &&
            line.find("Excute Success") == std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// Every folder below root gets mode (files keep theirs).
void SetFolderModes(const fs::path& root, mode_t mode) {
    std::vector<fs::path> folders{root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) {
            folders.push_back(entry.path());
        }
    }
    for (const auto& folder : folders) {
        chmod(folder.c_str(), mode);
    }
}

// Everything below root (root included) gets owner uid and group gid.
void ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(root.c_str(), uid, gid), 0) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
    }
}

// Mended: another user builds over what an earlier build left and may not replace it (Target/ left to
// root by a one-off build as root, or made read-only), with a source broken since. The clean cannot
// remove the earlier outputs, so the build stops there: no check passes on them and the run exits 1.
TEST_F(EarlierBuildTest, OutputsThisUserCannotReplaceFailTheRun) {
    const bool bRoot = geteuid() == 0;
    const RunResult earlier = Run("earlier");
    ASSERT_EQ(earlier.exitCode, 0) << earlier.out << earlier.err;
    WriteFile(Sdk("src/drv/uart.c"), ReadFile(Sdk("src/drv/uart.c")) + "syntax error here\n");
    constexpr uid_t kNobody = 65534;
    if (bRoot) {
        // The SDK is given to another user; the tests' nobody stands for them.
        ChownTree(m_sdk, kNobody, kNobody);
        ChownTree(m_tree.Path("home"), kNobody, kNobody);
    }
    struct Case {
        const char* name;
        bool bNeedsRoot;
        std::function<void()> leaveTarget;
    };
    const Case cases[] = {
        {"Target read-only", false, [&] { SetFolderModes(Sdk("Target"), 0555); }},
        {"Target owned by root", true,
         [&] {
             SetFolderModes(Sdk("Target"), 0755);
             ChownTree(Sdk("Target"), 0, 0);
         }},
    };
    // Whatever happens, the tree can be removed at the end.
    struct OpenTarget {
        std::string target;
        ~OpenTarget() { SetFolderModes(target, 0755); }
    } openTarget{Sdk("Target")};
    bool bLeftOut = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bNeedsRoot && !bRoot) {
            bLeftOut = true;
            continue;
        }
        c.leaveTarget();
        Launch launch;
        launch.bUnprivileged = bRoot;
        const RunResult r = Run("other", launch);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(SuccessLines(r.out), std::vector<std::string>()) << r.out;
        EXPECT_EQ(r.out.find("Start Compile"), std::string::npos) << "the build went on after a failed clean";
    }
    if (bLeftOut) {
        GTEST_SKIP() << "the other case ran; the case of a Target/ owned by root needs root";
    }
}

}  // namespace
