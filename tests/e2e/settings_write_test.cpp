// The real program writing ov.cfg and the product configuration of a fresh copy of the demo SDK as a
// team shares it: files owned by someone else, a write that fails half-way, a file-size limit.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"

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
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the program as another user";
        }
        DemoSdkTest::SetUp();
    }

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
        return testsupport::RunProgram(Sdk(kExeRel), args, m_tree.Path("home"), 120s, "run", launch);
    }

    // The settings files as every start leaves them (its load and its end write them in the program's
    // own form), so that only what the switch writes could change them; the item's line in ov.cfg
    // without a comment, so that switching it on makes the file longer.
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
};

// A switch that one of the two files cannot take reaches neither: the start ends with 2 and both
// files (and a hard link to ov.cfg) hold their old bytes.
TEST_F(SettingsWriteTest, RefusedSwitchLeavesBothFilesAsTheyWere) {
    struct Case {
        const char* name;
        const char* readOnly;  // owned by root, 0644, the run as nobody
        bool bLinkedCfg;       // ov.cfg has a second name, so it is written in place
        rlim_t sizeLimit;
        std::string failure;  // a line of the report
    };
    PrepareCfg();
    const std::string cfg = Read("ov.cfg");
    const std::string product = Read(kProductRel);
    const Case cases[] = {
        {"product configuration read-only", kProductRel, false, RLIM_INFINITY,
         "Fail to write OV_APP_PREPAY_ENABLE YES into " + Sdk(kProductRel) + "!"},
        // The product configuration takes the switch, and is put back.
        {"ov.cfg read-only", "ov.cfg", false, RLIM_INFINITY,
         "Fail to write OV_APP_PREPAY_ENABLE := YES into " + Sdk("ov.cfg") + "!"},
        // The longer ov.cfg stops at the limit after its first bytes.
        {"hard-linked ov.cfg stopped half-way", nullptr, true, fs::file_size(Sdk("ov.cfg")),
         "Fail to write OV_APP_PREPAY_ENABLE := YES into " + Sdk("ov.cfg") + "!"},
        // ov.cfg is written first; the product configuration is longer than the limit.
        {"product configuration past the size limit", nullptr, false, fs::file_size(Sdk("ov.cfg")) + 100,
         "Fail to write OV_APP_PREPAY_ENABLE YES into " + Sdk(kProductRel) + "!"},
    };
    ASSERT_LT(fs::file_size(Sdk("ov.cfg")) + 100, fs::file_size(Sdk(kProductRel)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.fileSizeLimit = c.sizeLimit;
        // Each case starts from the same files, whatever the one before left.
        fs::remove(Sdk("team.cfg"));
        std::ofstream(Sdk("ov.cfg"), std::ios::binary | std::ios::trunc) << cfg;
        std::ofstream(Sdk(kProductRel), std::ios::binary | std::ios::trunc) << product;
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
}

// A team's files owned by root and shared through their group: after a build by a member, who may
// write them and their folder, they still belong to root and the team, and hold the new values.
TEST_F(SettingsWriteTest, TeamFilesKeepTheirOwnerAfterAMemberBuilds) {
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
