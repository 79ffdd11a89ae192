/*
 * Tests the path helpers. They locate files relative to the running executable, read a project
 * name from the top-level ov.cfg, search folders for files by extension, create parent folders,
 * report why a file cannot be read, and reduce paths lexically. PathsTest builds a fresh TempTree
 * for each case and points the executable path into it. TearDown resets that path to the empty
 * string, so each case sees only its own layout. The folder search and CanonicalizePath are probed
 * exactly at their 260-character edge and one past it.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "core/cfg_file.h"
#include "platform/exe_path.h"
#include "support/temp_tree.h"

namespace {

// Widens each byte into one wide character with no decoding, so the text only comes out right for
// ASCII input.
std::wstring W(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class PathsTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::SetExecutablePathForTest(""); }
    testsupport::TempTree tree{200};  // the searches look into folders of up to 260 characters
};

TEST_F(PathsTest, FixedPathsThreeLevelsBelowTheSdk) {
    // With the executable at sdk/a/b/c/orvanta, the app dir is its folder and the top dir is three
    // levels above that folder. The product config dir hangs off the folder two levels up (a), and
    // the ini takes the executable's name plus .ini.
    platform::SetExecutablePathForTest(tree.Path("sdk/a/b/c/orvanta"));
    const std::wstring root = W(tree.Path("sdk"));
    const struct {
        bool (*fn)(std::wstring&);
        std::wstring expected;
    } cases[] = {
        {GetModulePath, root + L"/a/b/c/orvanta"},
        {GetAppDir, root + L"/a/b/c"},
        {GetTopDir, root},
        {GetProductConfigDir, root + L"/a/Config/product"},
        {GetIniPath, root + L"/a/b/c/orvanta.ini"},
        {GetCfgPath, root + L"/ov.cfg"},
        {GetVerCfgHeaderPath, root + L"/target/orvanta/ver_cfg/ov_ver_cfg.h"},
        {GetProductConfigHeaderPath, root + L"/target/include/zu_product_config.h"},
    };
    for (const auto& c : cases) {
        std::wstring out;
        EXPECT_TRUE(c.fn(out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(PathsTest, ExecutableAtTheRoot) {
    // At the root there is no folder above the executable to strip, so the app and top dirs come
    // back empty and the other paths are built on that empty prefix.
    platform::SetExecutablePathForTest("/orvanta");
    std::wstring out;
    GetAppDir(out);
    EXPECT_EQ(out, L"");
    GetTopDir(out);
    EXPECT_EQ(out, L"");
    GetProductConfigDir(out);
    EXPECT_EQ(out, L"/Config/product");
    GetCfgPath(out);
    EXPECT_EQ(out, L"/ov.cfg");
    GetIniPath(out);
    EXPECT_EQ(out, L"/orvanta.ini");
}

TEST_F(PathsTest, ProjectConfigHeaderPath) {
    platform::SetExecutablePathForTest(tree.Path("sdk/a/b/c/orvanta"));
    const std::wstring dir = W(tree.Path("sdk")) + L"/target/config/product/";
    const struct {
        const char* cfg;
        std::wstring expected;
    } cases[] = {
        {"OV_PROJECT_NAME_LIST := demo ; current\r\n", dir + L"demo_product_config.h"},
        {"OTHER := 1\r\n", dir + L"_product_config.h"},
        {"OV_PROJECT_NAME_LIST := \r\n", dir + L"_product_config.h"},
        {"OV_PROJECT_NAME_LIST := ../../etc/x\r\n", dir + L"_product_config.h"},
        {"OV_PROJECT_NAME_LIST := a/b\r\n", dir + L"_product_config.h"},
    };
    for (const auto& c : cases) {
        // Each case rewrites ov.cfg. The name is the first ;-separated token of
        // OV_PROJECT_NAME_LIST; a missing key, an empty value, or a name with a separator or ..
        // falls back to an empty name, giving _product_config.h.
        tree.Write("sdk/ov.cfg", c.cfg);
        std::wstring out;
        EXPECT_TRUE(GetProjectConfigHeaderPath(out));
        EXPECT_EQ(out, c.expected) << c.cfg;
        // Reading the cfg must leave the file exactly as it was written.
        EXPECT_EQ(tree.Read("sdk/ov.cfg"), c.cfg);
    }
    // With no ov.cfg at all the call still yields the fallback path.
    std::filesystem::remove(tree.Path("sdk/ov.cfg"));
    std::wstring out;
    GetProjectConfigHeaderPath(out);
    EXPECT_EQ(out, dir + L"_product_config.h");
}

TEST(Paths, StripAndFileName) {
    std::wstring path = L"name.txt";
    // A name with no separator has no component to strip: the call fails and leaves the string
    // untouched, and there is no file name part either.
    EXPECT_FALSE(StripLastPathComponent(path));
    EXPECT_EQ(path, L"name.txt");
    EXPECT_EQ(GetFileNameFromPath(L"name.txt"), L"");
    EXPECT_EQ(GetFileNameFromPath(L"/a/name.txt"), L"name.txt");
    path = L"/a/b";
    EXPECT_TRUE(StripLastPathComponent(path));
    EXPECT_EQ(path, L"/a");
}

TEST(Paths, SafePathNames) {
    // Empty and non-ASCII names pass. Either separator, .. anywhere in the name, and control
    // characters such as tab and newline fail.
    for (const wchar_t* ok : {L"demo", L"demo.v2", L"\u4E2D\u6587", L""}) {
        EXPECT_TRUE(IsSafePathName(ok)) << ok;
    }
    for (const wchar_t* bad : {L"a/b", L"a\\b", L"..", L"x..y", L"a\tb", L"a\nb"}) {
        EXPECT_FALSE(IsSafePathName(bad)) << bad;
    }
}

TEST_F(PathsTest, FindFilesByExtMatchesNamesSorted) {
    for (const char* name : {"z.product.config", "a.product.config", "B.CONFIG", "config", "a.config.bak",
                             ".config", "sub/inner.config", "m/x.config"}) {
        tree.Write(std::string("cfg/") + name, "");
    }
    char cwdBefore[4096];
    ASSERT_NE(getcwd(cwdBefore, sizeof(cwdBefore)), nullptr);
    const std::wstring dir = W(tree.Path("cfg"));

    UltraCArray_T<std::wstring> out;
    // A trailing slash on the folder must not double the separator in the results.
    ASSERT_TRUE(FindFilesByExt(out, dir + L"/", L"config", false));
    // Only the last extension counts and case is ignored, so a.config.bak and the bare name config
    // are left out while B.CONFIG and .config are listed. Results are sorted by plain character
    // order: . before upper case before lower case.
    EXPECT_EQ(out.Vector(),
              (std::vector<std::wstring>{dir + L"/.config", dir + L"/B.CONFIG", dir + L"/a.product.config",
                                         dir + L"/z.product.config"}));

    // The recursive search merges files from subfolders into the same list, sorted by full path.
    ASSERT_TRUE(FindFilesByExt(out, dir, L"config", true));
    EXPECT_EQ(out.Vector(),
              (std::vector<std::wstring>{dir + L"/.config", dir + L"/B.CONFIG", dir + L"/a.product.config",
                                         dir + L"/m/x.config", dir + L"/sub/inner.config",
                                         dir + L"/z.product.config"}));

    char cwdAfter[4096];
    ASSERT_NE(getcwd(cwdAfter, sizeof(cwdAfter)), nullptr);
    // The search must not leave the process in a different working directory.
    EXPECT_STREQ(cwdBefore, cwdAfter);
}

TEST_F(PathsTest, FindFilesByExtListsOnlyWhatEndsAtARegularFile) {
    tree.Write("cfg/real.product.config", "");
    tree.Write("cfg/folder.product.config/inner.config", "");
    tree.Write("elsewhere/hidden.config", "");
    const std::string cfg = tree.Path("cfg");
    // alias is a symlink to a regular file and is listed under its own name. linked points at a
    // folder, dangling at nothing, and pipe is a FIFO, so none of these are listed.
    ASSERT_EQ(symlink("real.product.config", (cfg + "/alias.product.config").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("elsewhere").c_str(), (cfg + "/linked.product.config").c_str()), 0);
    ASSERT_EQ(symlink("missing", (cfg + "/dangling.product.config").c_str()), 0);
    ASSERT_EQ(mkfifo((cfg + "/pipe.product.config").c_str(), 0644), 0);
    const std::wstring dir = W(cfg);

    UltraCArray_T<std::wstring> out;
    ASSERT_TRUE(FindFilesByExt(out, dir, L"config", false));
    EXPECT_EQ(out.Vector(),
              (std::vector<std::wstring>{dir + L"/alias.product.config", dir + L"/real.product.config"}));

    // Recursion enters a real folder even when its name has the extension, but not the symlink to
    // elsewhere, so hidden.config never appears.
    ASSERT_TRUE(FindFilesByExt(out, dir, L"config", true));
    EXPECT_EQ(out.Vector(), (std::vector<std::wstring>{dir + L"/alias.product.config",
                                                       dir + L"/folder.product.config/inner.config",
                                                       dir + L"/real.product.config"}));
}

TEST_F(PathsTest, FindFilesByExtFailuresKeepTheOutput) {
    tree.Write("file.config", "");
    UltraCArray_T<std::wstring> out{L"kept"};
    // Empty, missing and non-folder paths fail and leave the output as it was.
    EXPECT_FALSE(FindFilesByExt(out, L"", L"config", false));
    EXPECT_FALSE(FindFilesByExt(out, W(tree.Path("missing")), L"config", false));
    EXPECT_FALSE(FindFilesByExt(out, W(tree.Path("file.config")), L"config", false));
    EXPECT_EQ(out.Vector(), std::vector<std::wstring>{L"kept"});
    // The longest directory name the search looks into is 260 characters.
    const std::size_t nRoom = 260 - tree.Root().size() - 1;
    // nRoom is what is left of 260 after the root and its slash. Half goes to a d folder and the
    // rest, less one for the slash, to an e folder, so at260 is exactly 260 characters: a
    // 40-character root leaves 219 = 109 + 1 + 109.
    const std::string deep = tree.Path(std::string(nRoom / 2, 'd'));
    const std::string at260 = deep + "/" + std::string(nRoom - nRoom / 2 - 1, 'e');
    tree.Write(at260.substr(tree.Root().size() + 1) + "/a.config", "");
    tree.Write(at260.substr(tree.Root().size() + 1) + "f/a.config", "");
    // One character more, 261, fails and keeps the output.
    EXPECT_FALSE(FindFilesByExt(out, W(at260 + "f"), L"config", false));
    EXPECT_EQ(out.Vector(), std::vector<std::wstring>{L"kept"});
    // Success replaces the old contents; nothing is appended.
    EXPECT_TRUE(FindFilesByExt(out, W(at260), L"config", false));
    EXPECT_EQ(out.Vector(), std::vector<std::wstring>{W(at260) + L"/a.config"});
    tree.Write("emptydir/.keep", "");
    // A folder with no match is a success with an empty list.
    EXPECT_TRUE(FindFilesByExt(out, W(tree.Path("emptydir")), L"config", false));
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(PathsTest, CreateDirForPath) {
    const std::wstring file = W(tree.Path("out/x")) + L"/log.txt";
    // The folder created is the one holding the file. Backslashes count as separators, a trailing
    // separator names the folder itself, and blanks around the path are trimmed.
    EXPECT_TRUE(CreateDirForPath(file));
    EXPECT_TRUE(std::filesystem::is_directory(tree.Path("out/x")));
    EXPECT_FALSE(CreateDirForPath(file));  // exists already
    EXPECT_TRUE(CreateDirForPath(W(tree.Path("dir")) + L"\\sub\\"));
    EXPECT_TRUE(std::filesystem::is_directory(tree.Path("dir/sub")));
    EXPECT_TRUE(CreateDirForPath(L"  " + W(tree.Path("trim/y/f")) + L"  "));
    EXPECT_TRUE(std::filesystem::is_directory(tree.Path("trim/y")));
    EXPECT_FALSE(CreateDirForPath(L""));
    EXPECT_FALSE(CreateDirForPath(L"   "));
    // Relative paths are refused.
    EXPECT_FALSE(CreateDirForPath(L"relative/log.txt"));
    tree.Write("plain", "");
    // A plain file in the middle of the path stops the creation.
    EXPECT_FALSE(CreateDirForPath(W(tree.Path("plain/sub/f"))));
    // Several missing levels, one of them reached through a doubled separator.
    EXPECT_TRUE(CreateDirForPath(W(tree.Path("deep")) + L"/a//b/c/log.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(tree.Path("deep/a/b/c")));
    // Returns false once every level exists, as with out/x above.
    EXPECT_FALSE(CreateDirForPath(W(tree.Path("deep/a/b/c/log.txt"))));
}

// The reason is told to the user beside the path; a missing file has none (it is "not found").
// Run without root's rights, who would read a file of mode 0.
TEST_F(PathsTest, IsFileExistGivesTheReasonAFileCannotBeRead) {
    tree.Write("f", "x");
    tree.Write("secret", "x");
    ASSERT_EQ(chmod(tree.Path("secret").c_str(), 0), 0);
    struct Case {
        std::string path;
        bool bNoFreeDescriptor;  // the process has used up its open-file limit
        bool bExists;
        std::wstring reason;
    };
    // The reasons are the system's error texts; a missing file and an empty path give no reason.
    const Case cases[] = {
        {tree.Path("f"), false, true, L""},
        {tree.Path("missing"), false, false, L""},
        {"", false, false, L""},
        {tree.Root(), false, false, L"Is a directory"},
        {tree.Path("secret"), false, false, L"Permission denied"},
        {tree.Path("f"), true, false, L"Too many open files"},
    };
    for (const auto& c : cases) {
        // Each case runs through RunUnprivileged, and an empty result means the rights could not
        // be dropped.
        const std::optional<bool> ok = testsupport::RunUnprivileged([&] {
            if (c.bNoFreeDescriptor) {
                // The lowest free descriptor becomes the limit: the next open is one too many.
                const int fd = open("/dev/null", O_RDONLY);
                close(fd);
                // Soft and hard limits are both set to that descriptor number. With 0, 1 and 2
                // open, fd is 3, so only descriptors 0 to 2 are allowed and opening the file fails
                // with too many open files.
                const rlimit limit{static_cast<rlim_t>(fd), static_cast<rlim_t>(fd)};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            std::wstring reason;
            return IsFileExist(W(c.path), &reason) == c.bExists && reason == c.reason;
        });
        ASSERT_TRUE(ok.has_value()) << "could not drop root's rights";
        EXPECT_TRUE(*ok) << c.path << (c.bNoFreeDescriptor ? " without a free descriptor" : "");
    }
}

TEST(Paths, GetCommonDir) {
    const struct {
        std::vector<std::wstring> paths;
        bool ok;
        const wchar_t* dir;
    } cases[] = {
        {{L"/tools/bin", L"/tools/lib"}, true, L"/tools/"},
        {{L"/tools/bin", L"/tools/bin2"}, true, L"/tools"},
        {{L"/a/x", L"/a/y"}, true, L"/a/"},
        {{L"/tools/bin"}, true, L"/tools"},
        {{L"x/bin", L"y/bin"}, false, L"kept"},
        {{L"/a/x", L""}, false, L"kept"},
        {{}, false, L"kept"},
        {{L"bin"}, false, L"kept"},
    };
    // The shared part is cut back to a folder. /tools/bin and /tools/lib share /tools/, which ends
    // at a separator and is kept; /tools/bin and /tools/bin2 share /tools/bin, which is cut to
    // /tools, as is a single path. Relative or empty paths and an empty list fail and leave the
    // output alone.
    for (const auto& c : cases) {
        UltraCArray_T<std::wstring> paths;
        for (const auto& p : c.paths) {
            paths.Add(p);
        }
        std::wstring out = L"kept";
        EXPECT_EQ(GetCommonDir(paths, out), c.ok);
        EXPECT_EQ(out, c.dir);
    }
}

TEST(Paths, CanonicalizePath) {
    const struct {
        const wchar_t* in;
        bool ok;
        std::wstring out;
    } cases[] = {
        {L"/sdk/a/../b", true, L"/sdk/b"},
        {L"/sdk/./b/", true, L"/sdk/b/"},
        {L"/sdk//b", true, L"/sdk/b"},
        {L"/..", true, L"/"},
        {L"/sdk/..", true, L"/"},
        {L"a/../b", true, L"b"},
        {L"", false, L"kept"},
    };
    // Reduction is lexical: . and doubled slashes vanish, .. removes the previous component and
    // stops at the root, a trailing slash survives, and a relative path stays relative.
    for (const auto& c : cases) {
        std::wstring out = L"kept";
        EXPECT_EQ(CanonicalizePath(c.in, out), c.ok) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::wstring out = L"kept";
    // 259 characters (the slash plus 258) are accepted; 260 are refused.
    EXPECT_TRUE(CanonicalizePath(L"/" + std::wstring(258, L'x'), out));
    EXPECT_FALSE(CanonicalizePath(L"/" + std::wstring(259, L'x'), out));
}

}  // namespace
