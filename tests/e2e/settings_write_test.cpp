// The real program writing ov.cfg and the product configuration of a fresh copy of the demo SDK as a
// team shares it: files owned by someone else, a write that fails half-way, a file-size limit.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "support/unwritable_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = testsupport::kProgramRel;
constexpr const char* kProductRel = "tools/Config/product/demo_meter.product.config";
constexpr uid_t kNobody = 65534;
constexpr gid_t kTeam = 4321;

using testsupport::Launch;
using testsupport::RunResult;

class SettingsWriteTest : public testsupport::DemoSdkTest<> {
  protected:
    // The SDK and the run's home belong to the building user, as a checkout of their own would.
    void GiveTreeTo(uid_t uid) const {
        for (const std::string& dir : {m_sdk, m_tree.Path("home")}) {
            ASSERT_EQ(chown(dir.c_str(), uid, uid), 0);
            for (const auto& entry : fs::recursive_directory_iterator(dir)) {
                ASSERT_EQ(lchown(entry.path().c_str(), uid, uid), 0);
            }
        }
    }

    // A limit that is reached is an error of the write, never the end of the program. The user, when
    // there is one, is nobody with the team's group beside their own.
    RunResult Run(const std::vector<std::string>& args, Launch launch) const {
        launch.bIgnoreFileSizeSignal = true;
        launch.groups = {kNobody, kTeam};
        return testsupport::RunProgram(Sdk(kExeRel), args, m_tree.Path("home"), 240s, "run", launch);
    }

    // The settings files as every start leaves them, so that only what the switch writes could change
    // them; the item's line in ov.cfg without a comment, so that switching it on makes the file longer.
    void PrepareCfg() const {
        std::string cfg = Read("ov.cfg");
        const std::size_t line = cfg.find("OV_APP_PREPAY_ENABLE := NO");
        ASSERT_NE(line, std::string::npos);
        cfg.replace(line, cfg.find('\r', line) - line, "OV_APP_PREPAY_ENABLE := NO");
        std::ofstream(Sdk("ov.cfg"), std::ios::binary | std::ios::trunc) << cfg;
        const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter", "-cbs:no_such_item"}, Launch());
        ASSERT_EQ(r.exitCode, 2) << r.out << r.err;
    }

    std::string Read(const std::string& rel) const { return testsupport::TempTree::ReadFile(Sdk(rel)); }

    struct RefusedSwitchCase {
        const char* name;
        const char* readOnly;  // owned by root, 0644, the run as nobody
        bool bLinkedCfg;       // ov.cfg has a second name, so it is written in place
        rlim_t sizeLimit;
        std::string failure;  // a line of the report
    };

    // "-cbs:" with a switch that one of the two files cannot take: the start ends with 2 and both
    // files (and a hard link to ov.cfg) hold the bytes they had before.
    void ExpectRefusedSwitchLeavesBothFiles(const RefusedSwitchCase& c, const std::string& cfg,
                                            const std::string& product) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same files, whatever the one before left.
        fs::remove(Sdk("team.cfg"));
        if (geteuid() == 0) {
            GiveTreeTo(0);
        }
        std::ofstream(Sdk("ov.cfg"), std::ios::binary | std::ios::trunc) << cfg;
        std::ofstream(Sdk(kProductRel), std::ios::binary | std::ios::trunc) << product;
        Launch launch;
        launch.fileSizeLimit = c.sizeLimit;
        if (c.bLinkedCfg) {
            ASSERT_EQ(link(Sdk("ov.cfg").c_str(), Sdk("team.cfg").c_str()), 0);
        }
        if (c.readOnly != nullptr) {
            GiveTreeTo(kNobody);
            ASSERT_EQ(chown(Sdk(c.readOnly).c_str(), 0, 0), 0);
            launch.bUnprivileged = true;
        }

        const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter", "-cbs:app_prepay"}, launch);

        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("Fail to set custom build item: app_prepay!"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
        EXPECT_EQ(Read("ov.cfg"), cfg);
        EXPECT_EQ(Read(kProductRel), product);
        if (c.bLinkedCfg) {
            EXPECT_EQ(Read("team.cfg"), cfg);
        }
        EXPECT_FALSE(fs::exists(Sdk("Target"))) << "a build ran";
    }
};

// A switch that one of the two files cannot take reaches neither. The files of another account.
TEST_F(SettingsWriteTest, RefusedSwitchLeavesBothFilesAsTheyWere) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user";
    }
    const RefusedSwitchCase cases[] = {
        {"product configuration read-only", kProductRel, false, RLIM_INFINITY,
         "Fail to write OV_APP_PREPAY_ENABLE YES into " + Sdk(kProductRel) + "!"},
        // The product configuration takes the switch, and is put back.
        {"ov.cfg read-only", "ov.cfg", false, RLIM_INFINITY,
         "Fail to write OV_APP_PREPAY_ENABLE := YES into " + Sdk("ov.cfg") + "!"},
    };
    PrepareCfg();
    const std::string cfg = Read("ov.cfg");
    const std::string product = Read(kProductRel);
    for (const auto& c : cases) {
        ExpectRefusedSwitchLeavesBothFiles(c, cfg, product);
    }
}

// The same without root: a file-size limit stops the write. ov.cfg takes the switch first and must be
// put back.
TEST_F(SettingsWriteTest, SwitchStoppedBySizeLimitLeavesBothFilesAsTheyWere) {
    const RefusedSwitchCase cases[] = {
        // The longer ov.cfg stops at the limit after its first bytes.
        {"hard-linked ov.cfg stopped half-way", nullptr, true, 0,
         "Fail to write OV_APP_PREPAY_ENABLE := YES into " + Sdk("ov.cfg") + "!"},
        // ov.cfg is written first; the product configuration is longer than the limit.
        {"product configuration past the size limit", nullptr, false, 100,
         "Fail to write OV_APP_PREPAY_ENABLE YES into " + Sdk(kProductRel) + "!"},
    };
    PrepareCfg();
    const std::string cfg = Read("ov.cfg");
    const std::string product = Read(kProductRel);
    ASSERT_LT(cfg.size() + 100, product.size());
    for (auto c : cases) {
        c.sizeLimit += cfg.size();
        ExpectRefusedSwitchLeavesBothFiles(c, cfg, product);
    }
}

// Mended: a switch without its line in ov.cfg is one the makefiles never see, so "-cbs:" cannot keep
// it: the start ends with 2, and neither file takes the switch nor the group's other member.
TEST_F(SettingsWriteTest, SwitchWithoutItsLineLeavesBothFilesAsTheyWere) {
    PrepareCfg();
    std::string cfg = Read("ov.cfg");
    const std::size_t line = cfg.find("OV_APP_PREPAY_ENABLE := NO");
    ASSERT_NE(line, std::string::npos);
    cfg.erase(line, cfg.find('\n', line) + 1 - line);
    ExpectRefusedSwitchLeavesBothFiles({"switch without its line", nullptr, false, RLIM_INFINITY,
                                        "Fail to write OV_APP_PREPAY_ENABLE := YES into " + Sdk("ov.cfg") +
                                            "! (no OV_APP_PREPAY_ENABLE line)"},
                                       cfg, Read(kProductRel));
}

// A value already in place is not written again: a build whose values all stand in the files (its
// product type goes through the others and comes back), and a start refused on its "-cbs:" item,
// leave both files byte for byte, the blanks before each comment and the final line end included.
// The refused start puts back what loading the product changed on the way.
TEST_F(SettingsWriteTest, StartsThatLeaveEveryValueLeaveBothFilesByteForByte) {
    struct Case {
        const char* name;
        const char* project;  // the project ov.cfg names before the run
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"build whose first compile fails", "demo_meter", {"-bg", "-autoexit", "-product:demo_meter"}, 1},
        {"refused item", "demo_meter", {"-bg", "-autoexit", "-product:demo_meter", "-cbs:NOPE"}, 2},
        {"refused item after loading changed the project",
         "demo_gateway",
         {"-bg", "-autoexit", "-product:demo_meter", "-cbs:NOPE"},
         2},
    };
    std::ofstream(Sdk("src/drv/uart.c")) << "this is not C;\n";
    const std::string original = Read("ov.cfg");
    const std::string product = Read(kProductRel);
    ASSERT_TRUE(original.ends_with("\r\n") && product.ends_with("\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cfg = original;
        cfg.replace(cfg.find("demo_meter"), std::string("demo_meter").size(), c.project);
        std::ofstream(Sdk("ov.cfg"), std::ios::binary | std::ios::trunc) << cfg;

        const RunResult r = Run(c.args, Launch());

        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_EQ(Read("ov.cfg"), cfg);
        EXPECT_EQ(Read(kProductRel), product);
    }
}

// Mended: the debug switch chooses the firmware the makefiles build. With ov.cfg unwritable and
// holding Debug on while the compile setting says off, the build fails before any command runs,
// naming the switch, the file and why: no Debug firmware reported as success.
TEST_F(SettingsWriteTest, DebugSwitchThatCannotBeWrittenFailsTheBuild) {
    // One product type, so that every other value the build writes is right already.
    const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    std::string cfg = Read("ov.cfg");
    replace(cfg, "OV_DEBUG_COMPILE_ENABLE := NO", "OV_DEBUG_COMPILE_ENABLE := YES");
    replace(cfg, "OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,STA,NDM,", "OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,");
    std::ofstream(Sdk("ov.cfg"), std::ios::binary | std::ios::trunc) << cfg;
    std::string product = Read(kProductRel);
    replace(product, "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;STA;NDM", "OV_BUILD_TARGET_PRODUCT_TYPE = CCO");
    std::ofstream(Sdk(kProductRel), std::ios::binary | std::ios::trunc) << product;
    ASSERT_NE(
        testsupport::TempTree::ReadFile(Sdk("tools/orvanta/bin/orvanta.ini")).find("MENU_ADVANCE_DEBUG=NO"),
        std::string::npos);
    RunResult r;
    {
        testsupport::UnwritableFile locked(Sdk("ov.cfg"));
        if (!locked.Done()) {
            GTEST_SKIP() << "the file system keeps no immutable flag";
        }
        r = Run({"-bg", "-autoexit", "-product:demo_meter"}, Launch());
    }
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string reason = std::string("(no write permission for ") + Sdk("ov.cfg") + ": " +
                               testsupport::ProgramErrorText(geteuid() == 0 ? EPERM : EACCES, true) + ")";
    EXPECT_NE(r.out.find("Fail to write OV_DEBUG_COMPILE_ENABLE := NO into " + Sdk("ov.cfg") + "! " + reason),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Read("ov.cfg"), cfg);
    EXPECT_FALSE(fs::exists(Sdk("Target"))) << "a module was compiled";
}

// A team's files owned by root and shared through their group: after a build by a member, who may
// write them and their folder, they still belong to root and the team, and hold the new values.
TEST_F(SettingsWriteTest, TeamFilesKeepTheirOwnerAfterAMemberBuilds) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user";
    }
    std::ofstream(Sdk("src/drv/uart.c")) << "this is not C;\n";  // the first compile fails: a short run
    GiveTreeTo(kNobody);
    for (const char* rel : {"ov.cfg", kProductRel}) {
        ASSERT_EQ(chown(Sdk(rel).c_str(), 0, kTeam), 0);
        ASSERT_EQ(chmod(Sdk(rel).c_str(), 0664), 0);
    }
    Launch launch;
    launch.bUnprivileged = true;

    const RunResult r = Run({"-bg", "-autoexit", "-product:demo_meter", "-cbs:app_prepay"}, launch);

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(Read("ov.cfg").find("OV_APP_PREPAY_ENABLE := YES"), std::string::npos) << Read("ov.cfg");
    EXPECT_NE(Read(kProductRel).find("APP_PREPAY; OV_APP_PREPAY_ENABLE;YES;"), std::string::npos)
        << Read(kProductRel);
    for (const char* rel : {"ov.cfg", kProductRel}) {
        struct stat st {};
        ASSERT_EQ(stat(Sdk(rel).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << rel;
        EXPECT_EQ(st.st_gid, kTeam) << rel;
        EXPECT_EQ(st.st_mode & 07777, 0664u) << rel;
    }
}

}  // namespace
