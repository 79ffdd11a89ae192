// The real program on a fresh copy of the demo SDK: unattended builds, their exit codes, the files
// they leave, the single-instance rule and ending a run with a signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "support/x_display.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = testsupport::kProgramRel;

std::string ReadFile(const fs::path& path) {
    return testsupport::TempTree::ReadFile(path.string());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

using testsupport::IsAlive;
using testsupport::Launch;
using testsupport::Process;
using testsupport::RunResult;
using testsupport::WaitUntilGone;

class OrvantaRunTest : public testsupport::DemoSdkTest<> {
  protected:
    std::unique_ptr<Process> Start(const std::vector<std::string>& args, const std::string& tag = "run",
                                   const Launch& launch = Launch(), const char* exeRel = kExeRel) {
        return std::make_unique<Process>(Sdk(exeRel), args, m_tree.Path("home"), tag, launch);
    }

    RunResult Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 240s,
                  const std::string& tag = "run", const Launch& launch = Launch()) {
        return testsupport::RunProgram(Sdk(kExeRel), args, m_tree.Path("home"), timeout, tag, launch);
    }

    // The first compile step never ends: it records its pid and sleeps.
    void HangFirstModule() { testsupport::HangFirstModule(m_sdk, m_tree.Path("home/hung.pid")); }

    // A product whose configuration lists no module: its build is refused.
    void AddEmptyProduct() { WriteFile(Sdk("tools/Config/product/empty.product.config"), "# nothing\n"); }

    pid_t WaitForHungPid(std::chrono::milliseconds timeout) {
        return testsupport::WaitForPidFile(m_tree.Path("home/hung.pid"), timeout);
    }

    // A shown run on the server's display.
    std::unique_ptr<Process> StartShown(const testsupport::XvfbServer& server,
                                        const std::vector<std::string>& args) {
        Launch launch;
        launch.setEnv = {{"DISPLAY", server.Display()}};
        return Start(args, "shown", launch);
    }

    // The mapped top-level window whose title starts with strTitle; 0 when none came in time.
    static xcb_window_t WaitForWindow(testsupport::XClient& client, const std::string& strTitle) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        xcb_window_t window = 0;
        while (window == 0 && std::chrono::steady_clock::now() < deadline) {
            window = client.FindMappedWindow(strTitle);
            std::this_thread::sleep_for(50ms);
        }
        return window;
    }

    // Clicks Build (top left of the form, just below the menu bar) until the hung first module runs;
    // its pid, or -1. A window just mapped may not take a click yet; once the build runs, Build is
    // disabled, so a click more does nothing.
    pid_t ClickBuildUntilHung(testsupport::XClient& client, xcb_window_t window) {
        for (int i = 0; i < 30; ++i) {
            client.Click(window, 73, 53);
            const pid_t hung = WaitForHungPid(1s);
            if (hung > 0) {
                return hung;
            }
        }
        return -1;
    }

    std::string ProductConfigPath() const { return Sdk("tools/Config/product/demo_meter.product.config"); }

    // The product types line in a form the program never writes, so a save at the end shows.
    void SpaceOutProductTypes() {
        std::string config = ReadFile(ProductConfigPath());
        const size_t pos = config.find("OV_BUILD_TARGET_PRODUCT_TYPE");
        ASSERT_NE(pos, std::string::npos);
        config.replace(pos, config.find_first_of("\r\n", pos) - pos,
                       "OV_BUILD_TARGET_PRODUCT_TYPE = CCO ; STA");
        WriteFile(ProductConfigPath(), config);
    }

    std::string ProductTypesLine() const {
        const std::string config = ReadFile(ProductConfigPath());
        const size_t pos = config.find("OV_BUILD_TARGET_PRODUCT_TYPE");
        if (pos == std::string::npos) {
            return "";
        }
        return config.substr(pos, config.find_first_of("\r\n", pos) - pos);
    }

    std::string LastStepLogLine() const { return testsupport::LastStepLogLine(m_sdk); }

    // An ending the user did not choose acts as a close without the question: the run's code, the
    // product types saved, and a running build (its hung tool, when hung > 0) stopped and logged.
    void ExpectClosedWithoutTheQuestion(Process& run, pid_t hung, int exitCode) {
        EXPECT_EQ(run.Wait(std::chrono::seconds(30)), exitCode) << run.Out() << run.Err();
        EXPECT_EQ(ProductTypesLine(), "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;STA") << "not saved at the end";
        if (hung > 0) {
            EXPECT_TRUE(WaitUntilGone(hung, std::chrono::seconds(5))) << "the hung tool outlived the program";
            EXPECT_NE(LastStepLogLine().find("Stop Build:"), std::string::npos) << LastStepLogLine();
        }
    }

    // Each case of a table starts without the traces of the one before.
    void ResetRunTraces() {
        fs::remove(m_tree.Path("home/hung.pid"));
        fs::remove_all(Sdk("Target"));
        SpaceOutProductTypes();
    }
};

TEST_F(OrvantaRunTest, UnattendedBuildSucceedsAndExitsZero) {
    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Build Finish!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\r\n"), std::string::npos) << "CRLF must reach standard output as LF";
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    EXPECT_NE(cfg.find("OV_PROJECT_NAME_LIST := demo_meter"), std::string::npos) << cfg;
    EXPECT_EQ(ReadFile(Sdk("target/include/zu_product_config.h")),
              ReadFile(Sdk("target/config/product/demo_meter_product_config.h")));
    // Step logs: one file per compile or link command, per upgrade-image and SDK step.
    const fs::path logDir = Sdk("Target/delivery/demo_meter_Release/log");
    std::vector<std::string> logs;
    if (fs::exists(logDir)) {
        for (const auto& entry : fs::recursive_directory_iterator(logDir)) {
            if (entry.is_regular_file()) {
                logs.push_back(fs::relative(entry.path(), logDir).string());
            }
        }
    }
    for (const char* prefix : {"CCO/LINK_CCO_", "STA/LINK_STA_", "NDM/LINK_NDM_", "MakeZupg/makeUpg_"}) {
        bool bFound = false;
        for (const auto& log : logs) {
            bFound = bFound || log.starts_with(prefix);
        }
        EXPECT_TRUE(bFound) << "no step log " << prefix << "* under " << logDir;
    }
    // The log files are UTF-16LE with a byte-order mark.
    if (!logs.empty()) {
        const std::string bytes = ReadFile(logDir / logs.front());
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), std::string("\xff\xfe"));
    }
}

// Mended: a link step leaves a tool in a session of its own that execs a tool of the SDK only after
// the link command has ended (the build's last command lets it and waits until it has). The
// successful run ends it before its end notice, so nothing of the SDK outlives the program.
TEST_F(OrvantaRunTest, ToolThatDetachesAndLaterExecsAnSdkToolDoesNotOutliveASuccessfulRun) {
    const std::string home = m_tree.Path("home");
    const std::string sleeper = Sdk("tools/bin/sleeper");
    fs::create_directories(fs::path(sleeper).parent_path());
    fs::copy_file("/usr/bin/sleep", sleeper);
    WriteFile(home + "/detach.sh",
              "[ \"$1\" = CCO ] || exit 0\n"
              "setsid sh -c 'echo $$ > \"$0/detached.pid\"; while [ ! -e \"$0/go\" ]; do sleep 0.01; done; "
              "exec \"$1\" 600' '" +
                  home + "' '" + sleeper + "' </dev/null >/dev/null 2>&1 &\n");
    WriteFile(home + "/let_exec.sh", "touch '" + home +
                                         "/go'\n"
                                         "until [ -s '" +
                                         home + "/detached.pid' ] && [ \"$(readlink /proc/$(cat '" + home +
                                         "/detached.pid')/exe)\" = '" + fs::canonical(sleeper).string() +
                                         "' ]; do sleep 0.01; done\n"
                                         "echo seen > '" +
                                         home + "/seen'\n");
    std::string makefile = ReadFile(Sdk("target/link/Makefile"));
    const std::string linkRecipe = "link: need_platform\n";
    const std::string lastCheck = "sdk_zip_check:\n";
    ASSERT_NE(makefile.find(linkRecipe), std::string::npos);
    ASSERT_NE(makefile.find(lastCheck), std::string::npos);
    makefile.insert(makefile.find(linkRecipe) + linkRecipe.size(),
                    "\t@sh '" + home + "/detach.sh' $(TYPE)\n");
    makefile.insert(makefile.find(lastCheck) + lastCheck.size(), "\t@sh '" + home + "/let_exec.sh'\n");
    WriteFile(Sdk("target/link/Makefile"), makefile);

    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter"});

    const std::string pid = ReadFile(home + "/detached.pid");
    ASSERT_FALSE(pid.empty()) << r.out;
    const bool bAlive = IsAlive(static_cast<pid_t>(std::stol(pid)));
    if (bAlive) {
        kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(home + "/seen"), "seen\n") << "the detached tool did not exec during the run";
    EXPECT_FALSE(bAlive) << "the SDK tool outlived the successful run";
}

TEST_F(OrvantaRunTest, SecondProductIsBuiltAndNamedInCfg) {
    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_gateway"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(ReadFile(Sdk("ov.cfg")).find("OV_PROJECT_NAME_LIST := demo_gateway"), std::string::npos);
}

TEST_F(OrvantaRunTest, FailingCompileExitsOne) {
    WriteFile(Sdk("src/drv/uart.c"), "this is not C;\n");
    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Build Finish!"), std::string::npos) << r.out;
}

TEST_F(OrvantaRunTest, FailureTextEndsBuildWithOne) {
    WriteFile(
        Sdk("src/drv/Makefile"),
        "all:\n\t@echo 'NV Build Error: broken table'; sleep 30\nclean:\n\t@echo clean\ncheck:\n\t@echo "
        "'OV BUILD [SUCCESS]'\n");
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s) << "the failure text must end the build at once";
}

TEST_F(OrvantaRunTest, RefusedBuildExitsOneWithoutHanging) {
    // A product configuration without modules: the start is refused.
    AddEmptyProduct();
    const RunResult r = Run({"-bg", "-autoexit", "-product:empty"}, 60s);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Build Module Cnt is 0!"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("INVALID PARAMETERS!"), std::string::npos) << r.out;
}

TEST_F(OrvantaRunTest, StartupErrorsExitTwoWithTheirText) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"-bg", "-nonsense"}, "Unknown parameter: -nonsense!\n"},
        {{"-bg", "-cbs:  "}, "lack parameter for -cbs!\n"},
        {{"-bg", "-autoexit", "-product:demo_meter", "-cbs:no_such_item"},
         "Fail to set custom build item: no_such_item!\n"},
        {{"-bg", "-autoexit", "-product:../demo_meter"}, "Invalid product name: ../demo_meter!\n"},
        // Read before the toolkit takes its own options out: "-platform" is not ours.
        {{"-bg", "-platform", "offscreen"}, "Unknown parameter: -platform!\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.args, 60s);
        EXPECT_EQ(r.exitCode, 2) << c.text << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

TEST_F(OrvantaRunTest, RefusedProductsEndTheStartWithoutWritingAnything) {
    const std::string evilModule =
        "OV_SW_COMPILE_TAGET = ../../../../elsewhere/x; src/drv; escapes; 1; NO\n"
        "OV_SW_LINK_TAGET = link; target/link; link; 9; NO\nOV_BUILD_TARGET_PRODUCT_TYPE = CCO\n";
    const std::string evilType =
        "OV_SW_COMPILE_TAGET = drv; src/drv; drivers; 1; NO\n"
        "OV_SW_LINK_TAGET = link; target/link; link; 9; NO\nOV_BUILD_TARGET_PRODUCT_TYPE = CCO;../../up\n";
    WriteFile(Sdk("tools/Config/product/evil_module.product.config"), evilModule);
    WriteFile(Sdk("tools/Config/product/evil_type.product.config"), evilType);
    struct Case {
        std::string project;  // OV_PROJECT_NAME_LIST of ov.cfg before the run
        std::vector<std::string> args;
        int exitCode;
        std::string text;
    };
    const Case cases[] = {
        {"demo_meter",
         {"-bg", "-autoexit", "-product:no_such_product"},
         2,
         "Unknown product: no_such_product!"},
        {"demo_meter", {"-bg", "-product:no_such_product"}, 2, "Unknown product: no_such_product!"},
        {"demo_meter",
         {"-bg", "-autoexit", "-product:evil_module"},
         1,
         "Module name refused (path separator, \"..\" or control character): ../../../../elsewhere/x"},
        {"demo_meter",
         {"-bg", "-autoexit", "-product:evil_type"},
         1,
         "Product type refused (path separator, \"..\" or control character): ../../up"},
        // The product named in ov.cfg is checked the same way when no product is given.
        {"evil_module",
         {"-bg", "-autoexit"},
         1,
         "Module name refused (path separator, \"..\" or control character): ../../../../elsewhere/x"},
    };
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    for (const auto& c : cases) {
        std::string project = cfg;
        project.replace(project.find("demo_meter"), std::string("demo_meter").size(), c.project);
        WriteFile(Sdk("ov.cfg"), project);
        const auto before = testsupport::SdkSnapshot(m_sdk);
        const RunResult r = Run(c.args, 60s);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.text << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Start Compile"), std::string::npos) << r.out;
        EXPECT_TRUE(testsupport::SdkSnapshot(m_sdk) == before)
            << "a refused start changed the SDK: " << c.text;
        EXPECT_FALSE(fs::exists(m_tree.Path("elsewhere"))) << c.text;
        EXPECT_FALSE(fs::exists(Sdk("Target"))) << c.text;
    }
}

TEST_F(OrvantaRunTest, CustomBuildItemThatCannotBeWrittenEndsTheStartWithTwo) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as a user who may not write the SDK";
    }
    // The run has no right to write the SDK's files; only the files each case hands over to it.
    struct Case {
        std::vector<std::string> writable;
        std::string failure;
    };
    const Case cases[] = {
        {{}, "Fail to write OV_APP_PREPAY_ENABLE := YES into " + Sdk("ov.cfg") + "!"},
        {{"ov.cfg"},
         "Fail to write OV_APP_PREPAY_ENABLE YES into " +
             Sdk("tools/Config/product/demo_meter.product.config") + "!"},
    };
    // A product change makes the project name a real write, so its failure shows in the log too.
    std::string cfg = ReadFile(Sdk("ov.cfg"));
    cfg.replace(cfg.find("demo_meter"), std::string("demo_meter").size(), "demo_gateway");
    for (const auto& c : cases) {
        WriteFile(Sdk("ov.cfg"), cfg);
        for (const auto& rel : c.writable) {
            ASSERT_EQ(chown(Sdk(rel).c_str(), 65534, 65534), 0);
        }
        const std::string product = ReadFile(Sdk("tools/Config/product/demo_meter.product.config"));
        Launch launch;
        launch.bUnprivileged = true;
        const RunResult r =
            Run({"-bg", "-autoexit", "-product:demo_meter", "-cbs:app_prepay"}, 60s, "cbs", launch);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("Fail to set custom build item: app_prepay!"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.failure), std::string::npos) << "not in the log: " << r.out;
        EXPECT_EQ(r.out.find("Start Compile"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(Sdk("tools/Config/product/demo_meter.product.config")), product);
        if (c.writable.empty()) {
            EXPECT_EQ(ReadFile(Sdk("ov.cfg")), cfg);
            EXPECT_NE(
                r.out.find("Fail to write OV_PROJECT_NAME_LIST := demo_meter into " + Sdk("ov.cfg") + "!"),
                std::string::npos)
                << r.out;
        }
    }
}

TEST_F(OrvantaRunTest, CopiedExecutableInTheSameSdkIsRefused) {
    const char* copyRel = "tools/orvanta/bin/orvanta-copy";
    fs::copy_file(Sdk(kExeRel), Sdk(copyRel));
    HangFirstModule();
    auto first = Start({"-bg", "-autoexit", "-product:demo_meter"}, "first");
    const pid_t hung = WaitForHungPid(60s);
    ASSERT_GT(hung, 0) << first->Out() << first->Err();
    const std::string cfg = ReadFile(Sdk("ov.cfg"));

    auto second = Start({"-bg", "-autoexit", "-product:demo_gateway"}, "second", Launch(), copyRel);
    EXPECT_EQ(second->Wait(30s), 2) << second->Out() << second->Err();
    EXPECT_NE(second->Err().find("Orvanta has already been running!"), std::string::npos) << second->Err();
    EXPECT_TRUE(IsAlive(first->Pid())) << "the running copy must not be disturbed";
    EXPECT_TRUE(IsAlive(hung)) << "the running build's tool must not be killed";
    EXPECT_EQ(ReadFile(Sdk("ov.cfg")), cfg);

    kill(first->Pid(), SIGTERM);
    EXPECT_EQ(first->Wait(30s), 1) << first->Out() << first->Err();
    EXPECT_TRUE(WaitUntilGone(hung, 5s));
}

// A copy of the program that does not sit three folders below an SDK says what it looked for.
TEST_F(OrvantaRunTest, ExecutableOutsideAnSdkSaysSoAndExitsTwo) {
    // Two folders below /, wherever TMPDIR points: no SDK root can be three folders above it.
    char shallow[] = "/tmp/orvanta-outside-XXXXXX";
    ASSERT_NE(mkdtemp(shallow), nullptr);
    struct Case {
        std::string exe;
        std::string text;
    };
    const Case cases[] = {
        // ~/bin/orvanta: no SDK root can be three folders above it.
        {std::string(shallow) + "/orvanta",
         "Orvanta is not inside an SDK: " + std::string(shallow) +
             "/orvanta must sit three folders below the SDK root, with the product configurations in "
             "../../Config/product!"},
        // One folder too high in the SDK: the product configurations are not where it looks.
        {m_tree.Path("sdk/tools/orvanta/orvanta"),
         "Orvanta is not inside an SDK: it looks for the product configuration folder " +
             Sdk("Config/product") + " (two folders above " + Sdk("tools/orvanta") +
             "): No such file or directory!"},
    };
    const auto before = testsupport::SdkSnapshot(m_sdk);
    for (const auto& c : cases) {
        fs::copy_file(Sdk(kExeRel), c.exe);
        Process run(c.exe, {"-bg", "-autoexit", "-product:demo_meter"}, m_tree.Path("home"), "run");
        EXPECT_EQ(run.Wait(30s), 2) << c.exe << "\n" << run.Out() << run.Err();
        EXPECT_EQ(run.Err(), c.text + "\n");
        fs::remove(c.exe);
    }
    rmdir(shallow);
    EXPECT_TRUE(testsupport::SdkSnapshot(m_sdk) == before);
}

// Where the program or the SDK root cannot be locked itself (a user who may only run the program,
// an SDK root the user may not read), a per-user lock in /tmp/orvanta-<uid> stands in: the run goes
// on, and a second start in the same SDK is still refused.
TEST_F(OrvantaRunTest, UnreadableExecutableOrSdkRootStillRunsOnceAndRefusesASecond) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as a user who may not read it";
    }
    struct Case {
        const char* name;
        bool bUnreadableExe;  // else the SDK root
        const char* secondExeRel;
    };
    const Case cases[] = {
        {"executable 0711", true, kExeRel},
        // A copy beside it: its own file locks, the SDK root's stand-in refuses it.
        {"SDK root 0311", false, "tools/orvanta/bin/orvanta-copy"},
    };
    HangFirstModule();
    fs::copy_file(Sdk(kExeRel), Sdk("tools/orvanta/bin/orvanta-copy"));
    const std::string run = m_tree.Path("run");
    fs::create_directories(run);
    chmod(run.c_str(), 0700);
    for (const std::string& dir : {m_sdk, m_tree.Path("home"), run}) {
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        }
    }
    Launch launch;
    launch.bUnprivileged = true;
    launch.setEnv = {{"XDG_RUNTIME_DIR", run}};
    for (const auto& c : cases) {
        std::filesystem::remove(m_tree.Path("home/hung.pid"));
        ASSERT_EQ(chown(Sdk(kExeRel).c_str(), c.bUnreadableExe ? 0 : 65534, 0), 0);
        ASSERT_EQ(chmod(Sdk(kExeRel).c_str(), 0711), 0);
        ASSERT_EQ(chmod(m_sdk.c_str(), c.bUnreadableExe ? 0755 : 0311), 0);

        auto first = Start({"-bg", "-autoexit", "-product:demo_meter"}, "first", launch);
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << c.name << "\n" << first->Out() << first->Err();
        // Named by the device and inode of what could not be locked itself.
        struct stat st {};
        ASSERT_EQ(stat(c.bUnreadableExe ? Sdk(kExeRel).c_str() : m_sdk.c_str(), &st), 0);
        const std::string lock = "/tmp/orvanta-65534/orvanta-" + std::to_string(st.st_dev) + "-" +
                                 std::to_string(st.st_ino) + ".lock";
        EXPECT_TRUE(fs::exists(lock)) << c.name << ": no per-user lock " << lock;

        auto second = Start({"-bg", "-autoexit", "-product:demo_meter"}, "second", launch, c.secondExeRel);
        EXPECT_EQ(second->Wait(30s), 2) << c.name << "\n" << second->Out() << second->Err();
        EXPECT_EQ(second->Err(), "Orvanta has already been running!\n") << c.name;
        EXPECT_TRUE(IsAlive(first->Pid())) << c.name;

        kill(first->Pid(), SIGTERM);
        EXPECT_EQ(first->Wait(30s), 1) << c.name << "\n" << first->Out() << first->Err();
        EXPECT_TRUE(WaitUntilGone(hung, 5s)) << c.name;
        fs::remove(lock);
    }
    chmod(m_sdk.c_str(), 0755);
}

// A product whose name ov.cfg cannot take: no build runs for the project ov.cfg still names.
TEST_F(OrvantaRunTest, ProductOvCfgCannotNameBuildsNothing) {
    const std::string config = ReadFile(Sdk("tools/Config/product/demo_meter.product.config"));
    WriteFile(Sdk("tools/Config/product/demo\xF0\x9F\x98\x80.product.config"), config);
    WriteFile(Sdk("tools/Config/product/\xC5\x82.product.config"), config);
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    std::string cfgWithoutLine = cfg;
    const size_t nLine = cfgWithoutLine.find("OV_PROJECT_NAME_LIST");
    cfgWithoutLine.erase(nLine, cfgWithoutLine.find('\n', nLine) + 1 - nLine);
    const std::string unencodable = " The name holds a character that code page 936 cannot encode.";
    struct Case {
        std::string product;
        std::string cfg;
        bool bUnprivileged;  // ov.cfg and its folder not writable by the run
        int exitCode;
        std::string text;  // on standard error (exit 2) or in the log
    };
    const Case cases[] = {
        {"demo\xF0\x9F\x98\x80", cfg, false, 2,
         "Fail to write OV_PROJECT_NAME_LIST := demo\xF0\x9F\x98\x80 into " + Sdk("ov.cfg") + "!" +
             unencodable},
        {"\xC5\x82", cfg, false, 2,
         "Fail to write OV_PROJECT_NAME_LIST := \xC5\x82 into " + Sdk("ov.cfg") + "!" + unencodable},
        {"demo_gateway", cfg, true, 1,
         "Fail to write OV_PROJECT_NAME_LIST := demo_gateway into " + Sdk("ov.cfg") + "!"},
        // Without the line the makefiles build no project: told, and nothing is added.
        {"\xC5\x82", cfgWithoutLine, false, 1,
         "Fail to write OV_PROJECT_NAME_LIST := \xC5\x82 into " + Sdk("ov.cfg") +
             "! (no OV_PROJECT_NAME_LIST line)"},
    };
    bool bLeftOut = false;
    for (const auto& c : cases) {
        if (c.bUnprivileged && geteuid() != 0) {
            bLeftOut = true;  // without root the run owns the SDK and may write it
            continue;
        }
        WriteFile(Sdk("ov.cfg"), c.cfg);
        const auto before = testsupport::SdkSnapshot(m_sdk);
        Launch launch;
        launch.bUnprivileged = c.bUnprivileged;
        launch.setEnv = {{"LC_ALL", "C.UTF-8"}};  // the names are given in UTF-8
        const RunResult r = Run({"-bg", "-autoexit", "-product:" + c.product}, 60s, "run", launch);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.text << "\n" << r.out << r.err;
        EXPECT_NE((c.exitCode == 2 ? r.err : r.out).find(c.text), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("Excute"), std::string::npos) << "a step ran: " << r.out;
        if (c.cfg == cfg) {
            EXPECT_TRUE(testsupport::SdkSnapshot(m_sdk) == before)
                << "a refused run changed the SDK: " << c.text;
        } else {
            EXPECT_EQ(ReadFile(Sdk("ov.cfg")).find("OV_PROJECT_NAME_LIST"), std::string::npos);
        }
    }
    if (bLeftOut) {
        GTEST_SKIP() << "the other rows ran; the row of an ov.cfg the run may not write needs root";
    }
}

TEST_F(OrvantaRunTest, HiddenRunIgnoresAStaleDisplayAndStaysQuiet) {
    Launch launch;
    launch.setEnv = {{"DISPLAY", testsupport::UnusedDisplay()}};
    launch.unsetEnv = {"XDG_RUNTIME_DIR"};
    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter"}, 240s, "run", launch);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "") << "a clean run prints nothing on standard error";
}

TEST_F(OrvantaRunTest, ShownWindowWithoutReachableDisplayIsAStartupError) {
    const std::string stale = testsupport::UnusedDisplay();
    struct Case {
        std::vector<std::string> args;
        std::string display;  // empty: not set
    };
    const Case cases[] = {
        {{"-bg", "-showui", "-autoexit", "-product:demo_meter"}, stale},
        {{"-bg", "-showui", "-autoexit", "-product:demo_meter"}, ""},
        {{}, stale},
    };
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    for (const auto& c : cases) {
        Launch launch;
        if (!c.display.empty()) {
            launch.setEnv = {{"DISPLAY", c.display}};
        }
        const RunResult r = Run(c.args, 60s, "run", launch);
        EXPECT_EQ(r.exitCode, 2) << c.display << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("Cannot show the window: no display can be reached"), std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(Sdk("ov.cfg")), cfg);
    }
}

// The toolkit cannot start the platform a shown window needs (an unknown one, or a live Wayland socket
// without the toolkit's Wayland plugin): the same start-up error, never an abort.
TEST_F(OrvantaRunTest, ShownWindowWhoseWindowSystemCannotStartIsAStartupError) {
    const testsupport::TempTree socketFolder(testsupport::kSocketFolderMax);
    const std::string socketPath = socketFolder.Path("wayland-0");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{{"QT_QPA_PLATFORM", "bogus"}}, {"-bg", "-showui", "-autoexit", "-product:demo_meter"}},
        {{{"QT_QPA_PLATFORM", "bogus"}}, {}},
        {{{"WAYLAND_DISPLAY", socketPath}, {"XDG_SESSION_TYPE", "wayland"}}, {}},
    };
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.front().first + "=" + c.env.front().second);
        Launch launch;
        launch.setEnv = c.env;
        const RunResult r = Run(c.args, 60s, "run", launch);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("Cannot show the window: the window system could not be started"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(Sdk("ov.cfg")), cfg);
    }
    close(listener);
}

TEST_F(OrvantaRunTest, ClosingTheShownWindowDuringABuildExitsOne) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.IsRunning()) << "Xvfb (Debian package xvfb) could not be started";
    HangFirstModule();
    for (const bool bAutoExit : {true, false}) {
        std::filesystem::remove(m_tree.Path("home/hung.pid"));
        std::vector<std::string> args = {"-bg", "-showui", "-product:demo_meter"};
        if (bAutoExit) {
            args.push_back("-autoexit");
        }
        Launch launch;
        launch.setEnv = {{"DISPLAY", server.Display()}};
        auto run = Start(args, "shown", launch);
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << run->Out() << run->Err();

        testsupport::XClient client(server.Display());
        ASSERT_TRUE(client.IsConnected());
        xcb_window_t window = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (window == 0 && std::chrono::steady_clock::now() < deadline) {
            window = client.FindMappedWindow("Orvanta(Command line) - demo_meter");
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_NE(window, 0u) << "the window was not shown";
        client.SendDeleteWindow(window);

        EXPECT_EQ(run->Wait(30s), 1) << "-autoexit " << bAutoExit << "\n" << run->Out() << run->Err();
        EXPECT_NE(run->Out().find("Build Already Stoped!"), std::string::npos) << run->Out();
        EXPECT_TRUE(WaitUntilGone(hung, 5s)) << "the hung tool outlived the program";
    }
}

TEST_F(OrvantaRunTest, CustomBuildOptionSwitchesItemOn) {
    WriteFile(Sdk("src/drv/uart.c"), "this is not C;\n");  // keep the run short: the first compile fails
    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter", "-cbs:app_prepay"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    EXPECT_NE(cfg.find("OV_APP_PREPAY_ENABLE := YES"), std::string::npos) << cfg;
}

TEST_F(OrvantaRunTest, SecondInstanceIsRefusedAndLockDiesWithProcess) {
    HangFirstModule();
    auto first = Start({"-bg", "-autoexit", "-product:demo_meter"}, "first");
    const pid_t hung = WaitForHungPid(60s);
    ASSERT_GT(hung, 0) << first->Out() << first->Err();

    const RunResult second = Run({"-bg", "-autoexit", "-product:demo_meter"}, 30s, "second");
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("Orvanta has already been running!"), std::string::npos) << second.err;
    EXPECT_TRUE(IsAlive(first->Pid())) << "the running copy must not be disturbed";

    kill(first->Pid(), SIGKILL);
    first->Wait(10s);
    // A killed program cannot end its tools; the test does, so nothing outlives it.
    kill(hung, SIGKILL);
    AddEmptyProduct();
    const RunResult third = Run({"-bg", "-autoexit", "-product:empty"}, 60s, "third");
    EXPECT_EQ(third.exitCode, 1) << third.err;
}

TEST_F(OrvantaRunTest, CloseSignalsStopBuildKillToolAndExitOne) {
    HangFirstModule();
    // SIGHUP: the terminal or the ssh session of the run went away.
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        std::filesystem::remove(m_tree.Path("home/hung.pid"));
        auto run = Start({"-bg", "-autoexit", "-product:demo_meter"});
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << run->Out() << run->Err();
        kill(run->Pid(), sig);
        EXPECT_EQ(run->Wait(30s), 1) << "signal " << sig << "\n" << run->Out() << run->Err();
        EXPECT_NE(run->Out().find("Build Already Stoped!"), std::string::npos) << run->Out();
        EXPECT_TRUE(WaitUntilGone(hung, 5s)) << "the hung tool outlived the program (signal " << sig << ")";
    }
}

// The same signals reach an interactive window: it closes without the question, as a logout or a
// closed terminal leaves nobody to answer it.
TEST_F(OrvantaRunTest, CloseSignalsToAnInteractiveWindowCloseItWithoutTheQuestion) {
    HangFirstModule();
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.IsRunning()) << "Xvfb (Debian package xvfb) could not be started";
    struct Case {
        int sig;
        bool bBuilding;
        int exitCode;
    };
    const Case cases[] = {{SIGTERM, true, 1}, {SIGHUP, true, 1}, {SIGINT, true, 1}, {SIGTERM, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.sig) + (c.bBuilding ? " during a build" : " idle"));
        ResetRunTraces();
        auto run = StartShown(server, {});
        testsupport::XClient client(server.Display());
        const xcb_window_t window = WaitForWindow(client, "Orvanta - demo_meter");
        ASSERT_NE(window, 0u) << run->Out() << run->Err();
        const pid_t hung = c.bBuilding ? ClickBuildUntilHung(client, window) : 0;
        ASSERT_GE(hung, 0) << run->Out() << run->Err();
        kill(run->Pid(), c.sig);
        ExpectClosedWithoutTheQuestion(*run, hung, c.exitCode);
    }
}

// The display goes away (a remote session closed, the X server ended) and the toolkit calls exit():
// the run ends as on SIGHUP, never with a crash.
TEST_F(OrvantaRunTest, DisplayLossEndsTheRunLikeAHangup) {
    HangFirstModule();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool bClickBuild;
        bool bBuilding;
        int exitCode;
    };
    const Case cases[] = {
        {"interactive, idle", {}, false, false, 0},
        {"interactive, building", {}, true, true, 1},
        {"background shown, building", {"-bg", "-showui", "-product:demo_meter"}, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRunTraces();
        testsupport::XvfbServer server;
        ASSERT_TRUE(server.IsRunning()) << "Xvfb (Debian package xvfb) could not be started";
        auto run = StartShown(server, c.args);
        pid_t hung = 0;
        {
            testsupport::XClient client(server.Display());
            const xcb_window_t window =
                WaitForWindow(client, c.args.empty() ? "Orvanta - " : "Orvanta(Command");
            ASSERT_NE(window, 0u) << run->Out() << run->Err();
            if (c.bClickBuild) {
                hung = ClickBuildUntilHung(client, window);
            } else if (c.bBuilding) {
                hung = WaitForHungPid(60s);
            }
        }
        ASSERT_GE(hung, 0) << run->Out() << run->Err();
        server.Stop();
        ExpectClosedWithoutTheQuestion(*run, hung, c.exitCode);
    }
}

// A close signal that comes before the window, here before the program's first instruction, ends the
// run once start-up can stop: every file whole, no build, exit 1.
TEST_F(OrvantaRunTest, CloseSignalDuringStartUpEndsTheRunWithOne) {
    HangFirstModule();
    struct Case {
        int sig;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {SIGTERM, {"-bg", "-autoexit", "-product:demo_meter"}},
        {SIGHUP, {"-bg", "-product:demo_meter"}},
        {SIGINT, {}},
    };
    Launch offscreen;
    offscreen.setEnv = {{"QT_QPA_PLATFORM", "offscreen"}};
    // What start-up writes into ov.cfg, as a start-up that ends on an error after loading leaves it.
    ASSERT_EQ(Run({"-cbs:no_such_item"}, 60s, "reference", offscreen).exitCode, 2);
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.sig));
        Launch launch = offscreen;
        launch.nSignalAtStart = c.sig;
        const RunResult r = Run(c.args, 60s, "start", launch);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out.find("Start Compile"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(m_tree.Path("home/hung.pid"))) << "a tool was started";
        EXPECT_EQ(ReadFile(Sdk("ov.cfg")), cfg);
    }
}

TEST_F(OrvantaRunTest, StdoutReaderGoingAwayDoesNotKillTheBuild) {
    // Standard output is a pipe whose reader is gone before the first line.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", m_tree.Path("home").c_str(), 1);
        const std::string exe = Sdk(kExeRel);
        execl(exe.c_str(), exe.c_str(), "-bg", "-autoexit", "-product:demo_meter",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
