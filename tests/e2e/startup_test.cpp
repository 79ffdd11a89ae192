// The real program's start: what it says about a product configuration it cannot open, and the
// per-user lock that stands in where the SDK root cannot be locked, whatever the environment.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = testsupport::kProgramRel;
constexpr uid_t kNobody = 65534;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own checks need descriptors (a pipe to probe memory) and fail under a low limit.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string ReadFile(const std::string& path) {
    return testsupport::TempTree::ReadFile(path);
}

using testsupport::Launch;
using testsupport::Process;

class StartupTest : public testsupport::DemoSdkTest<> {
  protected:
    std::unique_ptr<Process> Start(const std::vector<std::string>& args, const std::string& tag,
                                   const Launch& launch, const char* exeRel = kExeRel) {
        return std::make_unique<Process>(Sdk(exeRel), args, m_tree.Path("home"), tag, launch);
    }

    // The first compile step never ends: it records its pid and sleeps.
    void HangFirstModule() { testsupport::HangFirstModule(m_sdk, m_tree.Path("home/hung.pid")); }

    pid_t WaitForHungPid(std::chrono::milliseconds timeout) {
        return testsupport::WaitForPidFile(m_tree.Path("home/hung.pid"), timeout);
    }

    // The first copy builds until its first compile hangs; the second, started from the executable at
    // copyRel, is refused with 2 and leaves the first's build alone. fnFirstRunning checks what holds
    // while the first runs.
    void ExpectSecondCopyRefused(const std::string& name, const Launch& first, const Launch& second,
                                 const char* copyRel, const std::function<void()>& fnFirstRunning = {}) {
        fs::remove(m_tree.Path("home/hung.pid"));
        auto firstRun = Start({"-bg", "-autoexit", "-product:demo_meter"}, "first", first);
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << name << "\n" << firstRun->Out() << firstRun->Err();
        if (fnFirstRunning) {
            fnFirstRunning();
        }

        auto secondRun = Start({"-bg", "-autoexit", "-product:demo_meter"}, "second", second, copyRel);
        EXPECT_EQ(secondRun->Wait(30s), 2) << name << "\n" << secondRun->Out() << secondRun->Err();
        EXPECT_EQ(secondRun->Err(), "Orvanta has already been running!\n") << name;
        if (const pid_t secondTool = WaitForHungPid(1s); secondTool > 0 && secondTool != hung) {
            kill(secondTool, SIGKILL);  // the second built too: its killed run left its tool
        }

        kill(firstRun->Pid(), SIGTERM);
        EXPECT_EQ(firstRun->Wait(30s), 1) << name << "\n" << firstRun->Out() << firstRun->Err();
        EXPECT_TRUE(testsupport::WaitUntilGone(hung, 5s)) << name;
    }
};

// A file that is there but cannot be opened is not "not found": the system's reason is told, with the
// path, and nothing is written. Under a low open-file limit the start itself may still find a free
// descriptor; the product then loads empty, its build is refused, and the save at the end tells why.
TEST_F(StartupTest, ProductConfigurationThatCannotBeOpenedIsToldWithItsCause) {
    const std::string config = Sdk("tools/Config/product/demo_meter.product.config");
    struct Case {
        const char* name;
        std::string product;
        mode_t mode;  // of the product configuration
        Launch launch;
        std::vector<int> exitCodes;  // 2: refused at the start; 1: the build refused
        std::string text;            // a line of standard error
    };
    Launch unprivileged;
    unprivileged.bUnprivileged = true;  // root would open a file of mode 0
    // How many descriptors the start holds before it opens the product is its own affair: the limits
    // are tried from a few up, each from the same files, and the row is the first run that tells.
    Launch fewFiles;
    fewFiles.openFileLimit = 64;  // the highest tried
    const Case cases[] = {
        {"missing",
         "no_such_product",
         0644,
         Launch(),
         {2},
         "Unknown product: no_such_product! File not found:" +
             Sdk("tools/Config/product/no_such_product.product.config")},
        {"permission denied",
         "demo_meter",
         0,
         unprivileged,
         {2},
         "Cannot open " + config + ": Permission denied!"},
        {"too many open files",
         "demo_meter",
         0644,
         fewFiles,
         {1, 2},
         "Cannot open " + config + ": Too many open files"},
    };
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    const std::string bytes = ReadFile(config);
    for (const auto& c : cases) {
        if (c.launch.openFileLimit && kSanitized) {
            continue;
        }
        ASSERT_EQ(chmod(config.c_str(), c.mode), 0);
        const auto tells = [&](const std::string& err) {
            return err.rfind(c.text + "\n", 0) == 0 || err.find("\n" + c.text) != std::string::npos;
        };
        Launch launch = c.launch;
        const rlim_t lowest = c.launch.openFileLimit ? 4 : 0;
        int exitCode = -1;
        std::string err;
        for (rlim_t limit = lowest; limit <= c.launch.openFileLimit.value_or(0); ++limit) {
            if (c.launch.openFileLimit) {
                launch.openFileLimit = limit;
                // A run under a lower limit may have got past the product, which rewrites both files.
                std::ofstream(Sdk("ov.cfg"), std::ios::binary | std::ios::trunc) << cfg;
                std::ofstream(config, std::ios::binary | std::ios::trunc) << bytes;
            }
            Process run(Sdk(kExeRel), {"-bg", "-autoexit", "-product:" + c.product}, m_tree.Path("home"),
                        "run", launch);
            exitCode = run.Wait(60s);
            err = run.Err();
            if (tells(err) || exitCode == 0) {
                break;
            }
        }
        EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), exitCode), c.exitCodes.end())
            << c.name << ": " << exitCode << "\n"
            << err;
        EXPECT_TRUE(tells(err)) << c.name << "\n" << err;
        EXPECT_EQ(err.find("File not found") != std::string::npos, c.product == "no_such_product") << err;
        EXPECT_EQ(ReadFile(Sdk("ov.cfg")), cfg) << c.name;
        ASSERT_EQ(chmod(config.c_str(), 0644), 0);  // without root not even its owner reads it at mode 0
        EXPECT_EQ(ReadFile(config), bytes) << c.name;
    }
}

// The errors a newcomer meets first keep their own line and say on the next what to do.
TEST_F(StartupTest, ErrorsSayWhatToDoNext) {
    const std::vector<std::string> options = {"Options",      "  -bg ",           "  -showui ",
                                              "  -autoexit ", "  -product:NAME ", "  -cbs:ITEM "};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::string line;                // a whole line of standard error
        std::vector<std::string> after;  // the beginnings of the lines that follow it
    };
    const Case cases[] = {
        {"-help", {"-help"}, {}, "Unknown parameter: -help!", options},
        {"--help", {"-bg", "--help"}, {}, "Unknown parameter: --help!", options},
        {"unknown product",
         {"-bg", "-autoexit", "-product:DEMO_METER"},
         {},
         "Unknown product: DEMO_METER! File not found:" +
             Sdk("tools/Config/product/DEMO_METER.product.config"),
         {"Products found: demo_gateway, demo_meter"}},
        {"unknown custom-build item",
         {"-bg", "-autoexit", "-product:demo_meter", "-cbs:NOPE"},
         {},
         "Fail to set custom build item: nope!",
         {"Custom-build items of demo_meter: MAKE_SDK, COMPILE_SDK, Application, APP_METER, APP_PREPAY"}},
        {"no display",
         {},
         {},
         "Cannot show the window: no display can be reached (DISPLAY not set)!",
         {"An unattended build needs none: add -bg."}},
        {"no Wayland display",
         {},
         {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", m_tree.Path("home")}},
         "Cannot show the window: no display can be reached (QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY not "
         "set)!",
         {"An unattended build needs none: add -bg."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.setEnv = c.env;
        Process run(Sdk(kExeRel), c.args, m_tree.Path("home"), "run", launch);
        EXPECT_EQ(run.Wait(60s), 2) << run.Out() << run.Err();
        std::vector<std::string> lines;
        std::istringstream err(run.Err());
        for (std::string line; std::getline(err, line);) {
            lines.push_back(line);
        }
        const auto at = std::find(lines.begin(), lines.end(), c.line);
        if (at == lines.end() || lines.end() - at <= static_cast<std::ptrdiff_t>(c.after.size())) {
            ADD_FAILURE() << "no such line, or too few lines after it:\n" << run.Err();
            continue;
        }
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_TRUE(at[i + 1].starts_with(c.after[i])) << c.after[i] << "\n" << run.Err();
        }
    }
}

// A copy started from the desktop (a runtime folder of the user's) and one started from cron (none)
// take the same stand-in where the SDK root cannot be locked itself (here a root the user may not read,
// as for a network file system without flock): the second is refused.
TEST_F(StartupTest, StandInLockIsTheSameWithAndWithoutARuntimeFolder) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as a user who may not read the SDK root";
    }
    HangFirstModule();
    const char* copyRel = "tools/orvanta/bin/orvanta-copy";  // its own file locks; only the root is shared
    fs::copy_file(Sdk(kExeRel), Sdk(copyRel));
    const std::string run = m_tree.Path("run");
    fs::create_directories(run);
    for (const std::string& dir : {m_sdk, m_tree.Path("home"), run}) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
        }
    }
    ASSERT_EQ(chmod(run.c_str(), 0700), 0);
    ASSERT_EQ(chmod(m_sdk.c_str(), 0311), 0);
    struct stat st {};
    ASSERT_EQ(stat(m_sdk.c_str(), &st), 0);
    const std::string lock = "/tmp/orvanta-" + std::to_string(kNobody) + "/orvanta-" +
                             std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";

    Launch desktop;
    desktop.bUnprivileged = true;
    desktop.setEnv = {{"XDG_RUNTIME_DIR", run}};
    Launch cron;
    cron.bUnprivileged = true;
    cron.unsetEnv = {"XDG_RUNTIME_DIR"};
    const std::pair<const char*, Launch> orders[][2] = {
        {{"desktop", desktop}, {"cron", cron}},
        {{"cron", cron}, {"desktop", desktop}},
    };
    for (const auto& order : orders) {
        const std::string name = std::string(order[0].first) + " then " + order[1].first;
        ExpectSecondCopyRefused(name, order[0].second, order[1].second, copyRel,
                                [&] { EXPECT_TRUE(fs::exists(lock)) << name << ": no stand-in " << lock; });
    }
    chmod(m_sdk.c_str(), 0755);
    fs::remove(lock);
}

// One user's copies started from sessions with different groups: the SDK root is open only to its
// group, so a copy in that group locks the root itself while a copy without it cannot read the root and
// takes the per-user stand-in. Whichever starts first, the second is refused.
TEST_F(StartupTest, CopiesOfOneUserWithDifferentGroupsMeet) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as one user with two group sets";
    }
    gid_t team = 54321;
    while (getgrgid(team) != nullptr) {
        ++team;
    }
    HangFirstModule();
    const char* copyRel = "tools/orvanta/bin/orvanta-copy";  // its own file locks; only the root is shared
    fs::copy_file(Sdk(kExeRel), Sdk(copyRel));
    for (const std::string& dir : {m_sdk, m_tree.Path("home")}) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
        }
    }
    ASSERT_EQ(chown(m_sdk.c_str(), 0, team), 0);
    ASSERT_EQ(chmod(m_sdk.c_str(), 0771), 0);  // others may pass through, not read
    struct stat st {};
    ASSERT_EQ(stat(m_sdk.c_str(), &st), 0);
    const std::string lock = "/tmp/orvanta-" + std::to_string(kNobody) + "/orvanta-" +
                             std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";

    Launch member;
    member.bUnprivileged = true;
    member.groups = {team};
    Launch outsider;
    outsider.bUnprivileged = true;
    const std::pair<const char*, Launch> orders[][2] = {
        {{"member", member}, {"outsider", outsider}},
        {{"outsider", outsider}, {"member", member}},
    };
    for (const auto& order : orders) {
        ExpectSecondCopyRefused(std::string(order[0].first) + " then " + order[1].first, order[0].second,
                                order[1].second, copyRel);
    }
    fs::remove(lock);
}

}  // namespace
