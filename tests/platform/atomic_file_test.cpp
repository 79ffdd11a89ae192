#include "platform/atomic_file.h"

#include "support/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

TEST_F(AtomicFileTest, ReadingAMissingFileFails) {
    std::string out = "kept";
    std::string error;
    EXPECT_FALSE(platform::ReadWholeFile(Path("missing"), out, &error));
    EXPECT_EQ(out, "kept");
    EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
