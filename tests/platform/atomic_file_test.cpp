#include "platform/atomic_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_flags.h"
#include "support/file_flags.h"
#include "support/mounted_folder.h"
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
constexpr uid_t kNobody = 65534;

struct Writer {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

const Writer kRoot{0, 0, {}};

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
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to other accounts and write as them";
    }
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
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to other accounts and write as them";
    }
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

TEST_P(AtomicFileOwnershipTest, RewrittenFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to other accounts and write as them";
    }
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
        // A member with another primary group, who cannot give a new file away: written in place.
        OwnershipCase{
            "member_keeps_owner_and_group", {kMember, kMember, {kTeam}}, kOtherUser, 0664, 0777, kOtherUser},
        OwnershipCase{"member_keeps_root_as_owner", {kNobody, kNobody, {kTeam}}, 0, 0664, 0777, 0},
        // Not in the group, writing through the other-write bit: no new file can carry the group.
        OwnershipCase{
            "outsider_keeps_group_and_owner", {kMember, kMember, {}}, kOtherUser, 0666, 0777, kOtherUser}),
    [](const ::testing::TestParamInfo<OwnershipCase>& info) { return std::string(info.param.name); });

// Lines of ov.cfg making up exactly size bytes, so a cut shows.
std::string CfgBytes(std::size_t size, char mark) {
    std::string bytes;
    for (int n = 0; bytes.size() < size; ++n) {
        bytes += "OV_KEY_" + std::to_string(n) + " := " + std::string(20, mark) + "\r\n";
    }
    bytes.resize(size);
    return bytes;
}

struct HardLinkCase {
    const char* name;
    std::string oldBytes;
    std::string newBytes;
};

void PrintTo(const HardLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileHardLinkTest : public AtomicFileTest, public ::testing::WithParamInterface<HardLinkCase> {};

TEST_P(AtomicFileHardLinkTest, EveryHardLinkSeesTheChange) {
    const HardLinkCase& c = GetParam();
    const std::string path = Path("ov.cfg");
    const std::string other = Path("team.cfg");
    Write(path, c.oldBytes);
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);

    std::string error;
    ASSERT_TRUE(platform::ReplaceFileAtomically(path, c.newBytes, &error)) << error;

    EXPECT_EQ(Read(path), c.newBytes);
    EXPECT_EQ(Read(other), c.newBytes);
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(stat(path.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(static_cast<std::size_t>(a.st_size), c.newBytes.size());
    EXPECT_EQ(EntryCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileHardLinkTest,
    ::testing::Values(HardLinkCase{"shorter", "OV_SELECT_PRODUCT_TYPE_LIST := a;b;c\r\nOV_DEBUG := NO",
                                   "OV_SELECT_PRODUCT_TYPE_LIST := a"},
                      HardLinkCase{"longer", "OV_SELECT_PRODUCT_TYPE_LIST := a",
                                   "OV_SELECT_PRODUCT_TYPE_LIST := a;b;c\r\nOV_DEBUG := NO"},
                      HardLinkCase{"emptied", "OV_DEBUG := NO", ""}),
    [](const ::testing::TestParamInfo<HardLinkCase>& info) { return std::string(info.param.name); });

struct SizeLimitCase {
    const char* name;
    std::size_t oldSize;
    std::size_t newSize;
    rlim_t limit;
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) {
    *os << c.name;
}

struct ChildReplace {
    bool replaced = false;
    std::string error;
};

// The replace in a child process under a file-size limit, so that a write past it fails (EFBIG): whether
// it replaced the file and the error it gave.
ChildReplace ReplaceUnderLimit(const std::string& path, const std::string& bytes, rlim_t limit) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit sizeLimit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &sizeLimit);
        std::string error;
        const std::string report = (platform::ReplaceFileAtomically(path, bytes, &error) ? "1" : "0") + error;
        _exit(write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return {report.starts_with("1"), report.empty() ? std::string() : report.substr(1)};
}

// The file's pages in memory not yet written to disk (cachestat, Linux 6.5 on); nothing where the
// kernel cannot tell.
std::optional<std::uint64_t> DirtyPages(const std::string& path) {
    struct {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // to the end of the file
    } range;
    struct {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } pages{};
    constexpr long kCachestat = 451;  // the same on every architecture
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const long rc = fd < 0 ? -1 : syscall(kCachestat, fd, &range, &pages, 0);
    if (fd >= 0) {
        close(fd);
    }
    return rc == 0 ? std::optional<std::uint64_t>(pages.dirty) : std::nullopt;
}

class AtomicFileSizeLimitTest : public AtomicFileTest, public ::testing::WithParamInterface<SizeLimitCase> {};

// A hard-linked ov.cfg is written in place; a file-size limit stops the write after its first bytes:
// both names hold every old byte again, on disk, and the failure is reported as the write's alone.
TEST_P(AtomicFileSizeLimitTest, WriteStoppedHalfWayPutsTheOldBytesBack) {
    const SizeLimitCase& c = GetParam();
    const std::string path = Path("ov.cfg");
    const std::string other = Path("team.cfg");
    const std::string oldBytes = CfgBytes(c.oldSize, 'o');
    Write(path, oldBytes);
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);

    const ChildReplace r = ReplaceUnderLimit(path, CfgBytes(c.newSize, 'n'), c.limit);

    EXPECT_FALSE(r.replaced);
    // The put-back worked: the file is not said to be damaged.
    EXPECT_EQ(r.error, "cannot write the new content of " + fs::canonical(path).string() + ": " +
                           std::strerror(EFBIG));
    EXPECT_EQ(Read(path), oldBytes);
    EXPECT_EQ(Read(other), oldBytes);
    EXPECT_EQ(DirtyPages(path).value_or(0), 0u) << "the old bytes put back are not on disk yet";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(EntryCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileSizeLimitTest,
    ::testing::Values(SizeLimitCase{"grows_past_the_limit", 100, 150, 120},
                      // Only the bytes below the limit changed; the old ones above it cannot be written.
                      SizeLimitCase{"old_file_already_past_the_limit", 300, 300, 200}),
    [](const ::testing::TestParamInfo<SizeLimitCase>& info) { return std::string(info.param.name); });

using testsupport::MountedFolder;

struct InPlaceCase {
    const char* name;
    const char* type;     // file system of the folder
    const char* options;  // mount options
    bool full;            // filled before the write
    std::size_t newSize;
    bool written;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

// A hard-linked ov.cfg of 4095 bytes is written in place: where the new content cannot have its space,
// both names keep every old byte and the failure is reported.
TEST_P(AtomicFileInPlaceTest, OldBytesStayUntilTheNewOnesHaveTheirSpace) {
    const InPlaceCase& c = GetParam();
    MountedFolder folder(c.type, c.options);
    if (!folder.Mounted()) {
        GTEST_SKIP() << folder.Why();
    }
    const std::string path = folder.Path("ov.cfg");
    const std::string other = folder.Path("team.cfg");
    const std::string oldBytes = CfgBytes(4095, 'o');
    const std::string newBytes = CfgBytes(c.newSize, 'n');
    std::ofstream(path, std::ios::binary) << oldBytes;
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    if (c.full) {
        folder.Fill();
    }

    std::string error;
    EXPECT_EQ(platform::ReplaceFileAtomically(path, newBytes, &error), c.written) << error;

    const std::string expected = c.written ? newBytes : oldBytes;
    EXPECT_EQ(testsupport::TempTree::ReadFile(path), expected);
    EXPECT_EQ(testsupport::TempTree::ReadFile(other), expected);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), expected.size());
    EXPECT_EQ(st.st_nlink, 2u);
    if (!c.written) {
        EXPECT_NE(error.find("ov.cfg"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileInPlaceTest,
    ::testing::Values(
        // A full disk: one more page is refused before a byte changes; the page it has is enough.
        InPlaceCase{"full_one_more_page_refused", "tmpfs", "size=64k", true, 4097, false},
        InPlaceCase{"full_same_page_written", "tmpfs", "size=64k", true, 4096, true},
        InPlaceCase{"full_shorter_written", "tmpfs", "size=64k", true, 100, true},
        // No space can be reserved here: only the length the file already has is overwritten.
        InPlaceCase{"unreserved_longer_refused", "ramfs", nullptr, false, 4097, false},
        InPlaceCase{"unreserved_same_length_written", "ramfs", nullptr, false, 4095, true},
        InPlaceCase{"unreserved_shorter_written", "ramfs", nullptr, false, 100, true}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.name); });

// An access ACL as the kernel stores it in system.posix_acl_access.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

std::string AclValue(std::initializer_list<AclEntry> entries) {
    std::string value;
    auto put = [&](std::uint32_t n, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            value += static_cast<char>((n >> (8 * i)) & 0xff);
        }
    };
    put(2, 4);  // version
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return value;
}

constexpr std::uint32_t kNoId = 0xffffffff;
// user::rw-, user:nobody:rw-, group::rw-, mask::rw-, other::---
const std::string kTeamAcl =
    AclValue({{0x01, 6, kNoId}, {0x02, 6, kNobody}, {0x04, 6, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});

using Attributes = std::map<std::string, std::string>;

Attributes ReadAttributes(const std::string& path) {
    Attributes attributes;
    char names[4096];
    const ssize_t length = listxattr(path.c_str(), names, sizeof(names));
    for (ssize_t start = 0; start < length;) {
        const std::string name(names + start);
        char value[4096];
        const ssize_t size = getxattr(path.c_str(), name.c_str(), value, sizeof(value));
        attributes[name] = std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0);
        start += static_cast<ssize_t>(name.size()) + 1;
    }
    return attributes;
}

bool NobodyMayWrite(const std::string& path) {
    return testsupport::RunUnprivileged([&] {
               const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
               if (fd < 0) {
                   return false;
               }
               close(fd);
               return true;
           })
        .value_or(false);
}

struct AttributeCase {
    const char* name;
    Writer writer;
    uid_t owner;            // of ov.cfg
    Attributes attributes;  // set on ov.cfg before the rewrite
    bool folderAcl;         // the folder hands an ACL down to new files
    bool inPlace;
};

void PrintTo(const AttributeCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileAttributeTest : public AtomicFileTest, public ::testing::WithParamInterface<AttributeCase> {};

// After a rewrite the file carries exactly the extended attributes it had, and whoever an ACL let
// write it still may.
TEST_P(AtomicFileAttributeTest, RewrittenFileKeepsItsAttributes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to other accounts and write as them";
    }
    const AttributeCase& c = GetParam();
    const std::string path = Path("ov.cfg");
    Write(path, "OV_SELECT_PRODUCT_TYPE_LIST := old");
    ASSERT_EQ(chown(path.c_str(), c.owner, kTeam), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    for (const auto& [name, value] : c.attributes) {
        if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            GTEST_SKIP() << "cannot set " << name << ": " << std::strerror(errno);
        }
    }
    if (c.folderAcl &&
        setxattr(m_dir.c_str(), "system.posix_acl_default", kTeamAcl.data(), kTeamAcl.size(), 0) != 0) {
        GTEST_SKIP() << "cannot give the folder a default ACL: " << std::strerror(errno);
    }
    const Attributes before = ReadAttributes(path);
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    const bool nobodyMayWrite = NobodyMayWrite(path);

    const std::optional<bool> replaced = ReplaceAs(c.writer, path, "OV_SELECT_PRODUCT_TYPE_LIST := a;b");

    ASSERT_TRUE(replaced.has_value());
    EXPECT_TRUE(*replaced);
    EXPECT_EQ(Read(path), "OV_SELECT_PRODUCT_TYPE_LIST := a;b");
    EXPECT_EQ(ReadAttributes(path), before);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, old.st_mode & 07777);
    EXPECT_EQ(st.st_ino == old.st_ino, c.inPlace);
    EXPECT_EQ(NobodyMayWrite(path), nobodyMayWrite);
    EXPECT_EQ(EntryCount(), 1);
}

const Writer kTeamMember{kMember, kMember, {kTeam}};

INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileAttributeTest,
    ::testing::Values(
        AttributeCase{"root_keeps_acl_and_user_attribute",
                      kRoot,
                      kOtherUser,
                      {{"system.posix_acl_access", kTeamAcl}, {"user.team", "firmware"}},
                      false,
                      false},
        // The member's own file: a new one can have all it has.
        AttributeCase{"member_keeps_acl_and_user_attribute",
                      kTeamMember,
                      kMember,
                      {{"system.posix_acl_access", kTeamAcl}, {"user.team", "firmware"}},
                      false,
                      false},
        // Only a privileged user may set this label on a new file: the member writes in place.
        AttributeCase{"label_member_cannot_set_written_in_place",
                      kTeamMember,
                      kMember,
                      {{"system.posix_acl_access", kTeamAcl},
                       {"user.team", "firmware"},
                       {"security.orvanta_test", "shared"}},
                      false,
                      true},
        // The folder's default ACL would let one more user write the new file.
        AttributeCase{"folder_acl_not_added", kRoot, kOtherUser, {{"user.team", "firmware"}}, true, false}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

struct FlagsCase {
    const char* name;
    unsigned fileFlags;            // chattr flags of ov.cfg before the rewrite
    unsigned folderFlags;          // of its folder
    std::optional<Writer> writer;  // another account that owns ov.cfg; else this process
    bool written;
    bool inPlace;
};

void PrintTo(const FlagsCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileFlagsTest : public AtomicFileTest, public ::testing::WithParamInterface<FlagsCase> {};

// After a rewrite the file carries exactly the flags it had, and no temporary file is left, whether the
// folder lets a file be renamed over it or not. A file that itself refuses the change keeps its bytes.
TEST_P(AtomicFileFlagsTest, RewrittenFileKeepsItsFlags) {
    const FlagsCase& c = GetParam();
    constexpr unsigned kPrivileged = FS_APPEND_FL | FS_IMMUTABLE_FL | FS_JOURNAL_DATA_FL;
    if (((c.fileFlags | c.folderFlags) & kPrivileged) != 0 && geteuid() != 0) {
        GTEST_SKIP() << "needs root to set the append-only, immutable or data-journaling flag";
    }
    if (c.writer && geteuid() != 0) {
        GTEST_SKIP() << "needs root to write as another account";
    }
    const std::string path = Path("ov.cfg");
    const std::string oldBytes = "OV_SELECT_PRODUCT_TYPE_LIST := old";
    Write(path, oldBytes);
    if (c.writer) {
        ASSERT_EQ(chown(path.c_str(), c.writer->uid, kTeam), 0);
        ASSERT_EQ(chmod(path.c_str(), 0664), 0);
        ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    }
    const testsupport::AddedFlags fileFlags(path, c.fileFlags);
    if (!fileFlags.Set()) {
        GTEST_SKIP() << fileFlags.Why();
    }
    const testsupport::AddedFlags folderFlags(m_dir, c.folderFlags);
    if (!folderFlags.Set()) {
        GTEST_SKIP() << folderFlags.Why();
    }
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);

    const std::string newBytes = "OV_SELECT_PRODUCT_TYPE_LIST := a;b";
    std::string error;
    const std::optional<bool> replaced = c.writer ? ReplaceAs(*c.writer, path, newBytes)
                                                  : platform::ReplaceFileAtomically(path, newBytes, &error);

    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(*replaced, c.written) << error;
    EXPECT_EQ(Read(path), c.written ? newBytes : oldBytes);
    unsigned flags = 0;
    ASSERT_TRUE(testsupport::ReadFileFlags(path, flags));
    constexpr unsigned kSet = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | kPrivileged;
    EXPECT_EQ(flags & kSet, c.fileFlags);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino == old.st_ino, c.inPlace || !c.written);
    if (!c.written && !c.writer) {
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_EQ(EntryCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileFlagsTest,
    ::testing::Values(
        FlagsCase{"nodump_noatime_sync_kept", FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL, 0, {}, true, false},
        // The folder hands "no dump" down to new files: the new one must not have it either.
        FlagsCase{"folder_nodump_not_added", 0, FS_NODUMP_FL, {}, true, false},
        // Only a privileged user may set data journaling: the member writes in place.
        FlagsCase{"journal_data_member_writes_in_place", FS_JOURNAL_DATA_FL, 0,
                  Writer{kMember, kMember, {kTeam}}, true, true},
        // The folder refuses the rename and the removal of a file made beside.
        FlagsCase{"append_only_folder_written_in_place", 0, FS_APPEND_FL, {}, true, true},
        FlagsCase{"immutable_folder_written_in_place", 0, FS_IMMUTABLE_FL, {}, true, true},
        FlagsCase{"append_only_file_refused", FS_APPEND_FL, 0, {}, false, false},
        FlagsCase{"immutable_file_refused", FS_IMMUTABLE_FL, 0, {}, false, false}),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return std::string(info.param.name); });

// What this system answers when a settings file is written: statx and unnamed files as a test sets
// them, the real ones again at the end.
class SystemAnswers {
  public:
    SystemAnswers(platform::StatxAnswer eStatx, platform::UnnamedFiles eUnnamed) {
        platform::SetStatxAnswerForTest(eStatx);
        platform::SetUnnamedFilesForTest(eUnnamed);
    }
    ~SystemAnswers() {
        platform::SetStatxAnswerForTest(platform::StatxAnswer::Real);
        platform::SetUnnamedFilesForTest(platform::UnnamedFiles::Real);
    }
    SystemAnswers(const SystemAnswers&) = delete;
    SystemAnswers& operator=(const SystemAnswers&) = delete;
};

struct KeptNamesCase {
    const char* name;
    unsigned folderFlags;
    bool bExists;  // ov.cfg is there before the write
    platform::StatxAnswer eStatx;
    platform::UnnamedFiles eUnnamed;
};

void PrintTo(const KeptNamesCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicFileKeptNamesTest : public AtomicFileTest, public ::testing::WithParamInterface<KeptNamesCase> {};

// A folder that keeps every name (append-only, immutable) is known as such also where statx cannot
// tell: a file there is written in place, a missing one made whole, also where no unnamed file can be
// made or named. Nothing else is left in the folder, which could not be removed.
TEST_P(AtomicFileKeptNamesTest, FileIsWrittenAndNothingIsLeftBeside) {
    const KeptNamesCase& c = GetParam();
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder append-only or immutable";
    }
    const std::string path = Path("ov.cfg");
    if (c.bExists) {
        Write(path, "OV_PROJECT_NAME_LIST := old");
    }
    struct stat old {};
    const bool bHadFile = stat(path.c_str(), &old) == 0;
    const testsupport::AddedFlags folderFlags(m_dir, c.folderFlags);
    if (!folderFlags.Set()) {
        GTEST_SKIP() << folderFlags.Why();
    }
    std::string error;
    bool bReplaced = false;
    {
        const SystemAnswers answers(c.eStatx, c.eUnnamed);
        bReplaced = platform::ReplaceFileAtomically(path, "OV_PROJECT_NAME_LIST := new\r\n", &error);
    }
    EXPECT_TRUE(bReplaced) << error;
    EXPECT_EQ(Read(path), "OV_PROJECT_NAME_LIST := new\r\n");
    EXPECT_EQ(EntryCount(), 1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (bHadFile) {
        EXPECT_EQ(st.st_ino, old.st_ino) << "not written in place";
    }
}

using platform::StatxAnswer;
using platform::UnnamedFiles;
INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileKeptNamesTest,
    ::testing::Values(
        KeptNamesCase{"missing_file_made_whole", FS_APPEND_FL, false, StatxAnswer::Real, UnnamedFiles::Real},
        // A kernel before statx, or a seccomp profile that refuses it.
        KeptNamesCase{"no_statx_append_only", FS_APPEND_FL, true, StatxAnswer::NoSyscall, UnnamedFiles::Real},
        // A file system whose statx does not report the bits.
        KeptNamesCase{"statx_without_bits", FS_APPEND_FL, true, StatxAnswer::NoAttributeBits,
                      UnnamedFiles::Real},
        KeptNamesCase{"statx_without_bits_missing_file", FS_APPEND_FL, false, StatxAnswer::NoAttributeBits,
                      UnnamedFiles::Real},
        KeptNamesCase{"unnamed_files_refused", FS_APPEND_FL, false, StatxAnswer::Real, UnnamedFiles::Refused},
        KeptNamesCase{"no_proc", FS_APPEND_FL, false, StatxAnswer::Real, UnnamedFiles::NoProc}),
    [](const ::testing::TestParamInfo<KeptNamesCase>& info) { return std::string(info.param.name); });

// Made under its name where no unnamed file can be made, a new file that cannot be written whole
// (a file-size limit) is cut to nothing and the failure is told: the folder lets no name be removed.
TEST_F(AtomicFileTest, NewFileThatFailsHalfWayInAnAppendOnlyFolderIsLeftEmpty) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder append-only";
    }
    const testsupport::AddedFlags folderFlags(m_dir, FS_APPEND_FL);
    if (!folderFlags.Set()) {
        GTEST_SKIP() << folderFlags.Why();
    }
    const std::string path = Path("fresh.ini");
    const pid_t pid = fork();
    if (pid == 0) {
        const SystemAnswers answers(platform::StatxAnswer::Real, platform::UnnamedFiles::Refused);
        _exit(ReplaceUnderSizeLimit(path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the replace did not fail with a reason";
    EXPECT_EQ(Read(path), "");
    EXPECT_EQ(EntryCount(), 1);
}

// Where the file system keeps no flags there are none to lose: the file is still replaced.
TEST(AtomicFileNoFlagsTest, FileIsReplacedWhereTheFileSystemKeepsNoFlags) {
    testsupport::MountedFolder folder("ramfs", nullptr);
    if (!folder.Mounted()) {
        GTEST_SKIP() << folder.Why();
    }
    const std::string path = folder.Path("ov.cfg");
    std::ofstream(path, std::ios::binary) << "old";
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    std::string error;
    ASSERT_TRUE(platform::ReplaceFileAtomically(path, "new", &error)) << error;
    EXPECT_EQ(testsupport::TempTree::ReadFile(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, old.st_ino);
}

// Opens the named pipe for writing once deadline has passed, so that a reader still waiting in its
// open gets an empty pipe and the test its answer instead of hanging.
class PipeWriterAfter {
  public:
    PipeWriterAfter(const std::string& path, std::chrono::seconds deadline)
        : m_thread([this, path, deadline] {
              const auto end = std::chrono::steady_clock::now() + deadline;
              while (!m_done && std::chrono::steady_clock::now() < end) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              const int fd = m_done ? -1 : open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) {
                  close(fd);
              }
          }) {}
    ~PipeWriterAfter() {
        m_done = true;
        m_thread.join();
    }
    PipeWriterAfter(const PipeWriterAfter&) = delete;
    PipeWriterAfter& operator=(const PipeWriterAfter&) = delete;

  private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A settings file that is a named pipe nobody writes, or a device: refused at once, naming the file;
// neither a read nor a write waits for a writer or touches it.
TEST_F(AtomicFileTest, NonRegularFileIsRefusedWithoutWaiting) {
    const std::string pipe = Path("ov.cfg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    for (const std::string& path : {pipe, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const PipeWriterAfter writer(pipe, std::chrono::seconds(5));
        const auto start = std::chrono::steady_clock::now();
        std::string out = "kept";
        std::string error;
        EXPECT_FALSE(platform::ReadWholeFile(path, out, &error));
        EXPECT_EQ(error, "cannot open " + path + ": Not a regular file");
        EXPECT_EQ(out, "kept");
        EXPECT_FALSE(platform::ReplaceFileAtomically(path, "new", &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileTest, ReadingAMissingFileFails) {
    std::string out = "kept";
    std::string error;
    EXPECT_FALSE(platform::ReadWholeFile(Path("missing"), out, &error));
    EXPECT_EQ(out, "kept");
    EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
