#include "platform/atomic_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// In a child process: 0 when the replace failed and said why.
int ReplaceUnderSizeLimit(const std::string& path) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool replaced = platform::ReplaceFileAtomically(path, "much longer new content", &error);
    return !replaced && !error.empty() ? 0 : 1;
}

// Accounts of a team sharing an SDK; no passwd entries are needed for them.
constexpr uid_t kOtherUser = 4242;
constexpr uid_t kMember = 4343;
constexpr gid_t kTeam = 4321;

struct Writer {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// The replace done by another account in a child process, with an optional file-size limit that
// makes the write itself fail; the replace's result, nothing when the child could not switch.
std::optional<bool> ReplaceAs(const Writer& writer, const std::string& path, const std::string& bytes,
                              rlim_t sizeLimit = RLIM_INFINITY) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(writer.groups.size(), writer.groups.data()) != 0 || setgid(writer.gid) != 0 ||
            setuid(writer.uid) != 0) {
            _exit(3);
        }
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{sizeLimit, sizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool replaced = platform::ReplaceFileAtomically(path, bytes, &error);
        _exit(replaced ? 0 : (error.empty() ? 2 : 1));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 0;
}

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvanta-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string Read(const std::string& path) {
        std::string out;
        EXPECT_TRUE(platform::ReadWholeFile(path, out));
        return out;
    }

    int EntryCount() const {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir)) {
            ++count;
        }
        return count;
    }

    fs::path m_dir;
};

TEST_F(AtomicFileTest, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
    const std::string path = Path("ov.cfg");
    Write(path, "old\r\ncontent");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    std::string error;
    ASSERT_TRUE(platform::ReplaceFileAtomically(path, std::string("new\0bytes", 9), &error)) << error;

    EXPECT_EQ(Read(path), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, SymlinkStaysASymlinkAndItsTargetChanges) {
    fs::create_directory(m_dir / "real");
    const std::string target = Path("real/ov.cfg");
    Write(target, "old");
    const std::string link = Path("ov.cfg");
    fs::create_symlink("real/ov.cfg", link);

    ASSERT_TRUE(platform::ReplaceFileAtomically(link, "new"));

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(EntryCount(), 2);
}

TEST_F(AtomicFileTest, CreatesAMissingFile) {
    const std::string path = Path("fresh.ini");
    ASSERT_TRUE(platform::ReplaceFileAtomically(path, "[cfg]\r\n"));
    EXPECT_EQ(Read(path), "[cfg]\r\n");
}

TEST_F(AtomicFileTest, DirectoryInTheWayIsRefused) {
    fs::create_directory(m_dir / "ov.cfg");
    std::string error;
    EXPECT_FALSE(platform::ReplaceFileAtomically(Path("ov.cfg"), "x", &error));
    EXPECT_NE(error.find("ov.cfg"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(m_dir / "ov.cfg"));
}

TEST_F(AtomicFileTest, MissingDirectoryFailsWithAMessage) {
    std::string error;
    EXPECT_FALSE(platform::ReplaceFileAtomically(Path("no/such/dir/file"), "x", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOriginalBytesAndNoTemporaryFile) {
    const std::string path = Path("ov.cfg");
    Write(path, "original");
    // A file-size limit makes the write of the new content fail, even for root.
    EXPECT_EXIT(std::exit(ReplaceUnderSizeLimit(path)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Read(path), "original");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, ReadOnlyFileInAWritableFolderIsLeftAlone) {
    const std::string path = Path("ov.cfg");
    Write(path, "original");
    chmod(path.c_str(), 0444);
    chmod(m_dir.c_str(), 0777);
    const std::optional<bool> replaced = testsupport::RunUnprivileged([&] {
        std::string error;
        return platform::ReplaceFileAtomically(path, "new", &error) || error.empty();
    });
    ASSERT_TRUE(replaced.has_value());
    EXPECT_FALSE(*replaced);
    EXPECT_EQ(Read(path), "original");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, SharedFolderFileIsWrittenInPlace) {
    // The SDK root belongs to another account; the team may write ov.cfg but not the folder.
    const std::string path = Path("ov.cfg");
    Write(path, "OV_SELECT_PRODUCT_TYPE_LIST := old");
    ASSERT_EQ(chown(path.c_str(), kOtherUser, kTeam), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);

    const std::optional<bool> replaced = ReplaceAs({kMember, kMember, {kTeam}}, path, "new");

    ASSERT_TRUE(replaced.has_value());
    EXPECT_TRUE(*replaced);
    EXPECT_EQ(Read(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kTeam);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, SharedFolderWriteThatFailsIsReported) {
    const std::string path = Path("ov.cfg");
    Write(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);

    const std::optional<bool> replaced =
        ReplaceAs({kMember, kMember, {}}, path, "much longer new content", 4);

    ASSERT_TRUE(replaced.has_value());
    EXPECT_FALSE(*replaced);
    EXPECT_EQ(EntryCount(), 1);
}

struct OwnershipCase {
    const char* name;
    Writer writer;
    uid_t owner;
    mode_t mode;
    mode_t dirMode;
    uid_t ownerAfter;
};

void PrintTo(const OwnershipCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileOwnershipTest : public AtomicFileTest, public ::testing::WithParamInterface<OwnershipCase> {};

TEST_P(AtomicFileOwnershipTest, RewrittenFileKeepsItsGroup) {
    const OwnershipCase& c = GetParam();
    const std::string path = Path("ov.cfg");
    Write(path, "old");
    ASSERT_EQ(chown(path.c_str(), c.owner, kTeam), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), c.dirMode), 0);

    const std::optional<bool> replaced = ReplaceAs(c.writer, path, "new");

    ASSERT_TRUE(replaced.has_value());
    EXPECT_TRUE(*replaced);
    EXPECT_EQ(Read(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kTeam);
    EXPECT_EQ(st.st_uid, c.ownerAfter);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(EntryCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileOwnershipTest,
    ::testing::Values(
        // Root may hand the file back to its owner.
        OwnershipCase{"root_keeps_owner_and_group", {0, 0, {}}, kOtherUser, 0640, 0755, kOtherUser},
        // A member with another primary group; the owner becomes the member, who cannot give it away.
        OwnershipCase{"member_keeps_group", {kMember, kMember, {kTeam}}, kOtherUser, 0664, 0777, kMember},
        // Not in the group, writing through the other-write bit: no new file can carry the group.
        OwnershipCase{
            "outsider_keeps_group_and_owner", {kMember, kMember, {}}, kOtherUser, 0666, 0777, kOtherUser}),
    [](const ::testing::TestParamInfo<OwnershipCase>& info) { return std::string(info.param.name); });

TEST_F(AtomicFileTest, EveryHardLinkSeesTheChange) {
    const std::string path = Path("ov.cfg");
    const std::string other = Path("team.cfg");
    Write(path, "old");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);

    ASSERT_TRUE(platform::ReplaceFileAtomically(path, "new"));

    EXPECT_EQ(Read(other), "new");
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(stat(path.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(EntryCount(), 2);
}

TEST_F(AtomicFileTest, ReadingAMissingFileFails) {
    std::string out = "kept";
    std::string error;
    EXPECT_FALSE(platform::ReadWholeFile(Path("missing"), out, &error));
    EXPECT_EQ(out, "kept");
    EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
