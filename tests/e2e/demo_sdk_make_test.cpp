// Drives the demo SDK's make targets directly, the way the build front end runs them: each command in
// its module's folder with only PATH and KERNOSTOPDIR in the environment, ov.cfg naming the product
// type before every clean, compile and link, and every step judged by its check target's output.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ini_profile.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// This is the only PATH the commands get, the same as DEFAULT_ENV_PATH in the ini checked below.
// The env -i in Run drops every other variable.
constexpr const char* kToolPath = "/usr/local/bin:/usr/bin:/bin";
// Same text as the ini's DEFAULT_MAKE_NV_FAIL_FLAG. RunCheckedStep fails a step whose output holds
// it, whatever its exit code.
constexpr const char* kFailText = "NV Build Error";
// The product types both demo products are built for; each one is written to OV_PRODUCT_NAME_LIST
// in turn.
const std::vector<std::string> kAllTypes = {"CCO", "STA", "NDM"};

struct CommandResult {
    std::string output;
    // Stays -1 when popen fails or when the shell did not exit normally, for instance when it was
    // killed by a signal.
    int exitCode = -1;
};

// One OV_SW_COMPILE_TAGET or OV_SW_LINK_TAGET line: the module name, its folder under the SDK root
// and its id. It also records whether the module is built once rather than once per product type.
struct ModuleLine {
    std::string name;
    std::string dir;
    std::string id;
    bool buildOnce = false;
};

// One OV_CUSTOM_BUILD line: the menu text, the module id it switches (NONE for none) and the
// application name. exclusive is set only when a sixth field reads YES.
struct CustomItem {
    std::string text;
    std::string moduleId;
    std::string appName;
    bool exclusive = false;
};

// Wraps the text in single quotes for /bin/sh, turning each embedded quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty string, because the failed stream yields no characters.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // ASSERT ends only this helper; the caller carries on, but the test is already marked failed.
    ASSERT_TRUE(out.good()) << path;
}

// Strips blanks, tabs, CR and LF at both ends, and all-blank text gives "". The CR matters because
// the SDK files use CRLF and getline keeps the CR.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Unlike bare getline splitting, a trailing delimiter adds an empty last field, so "a;b;" gives
// three fields. Empty text gives none.
std::vector<std::string> Split(const std::string& text, char delimiter) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, delimiter)) {
        fields.push_back(field);
    }
    if (!text.empty() && text.back() == delimiter) {
        fields.emplace_back();
    }
    return fields;
}

// The front end's success rule: prefix and flag anywhere in the last 512 characters of the output.
bool CheckPassed(const std::string& output) {
    // Only the last 512 characters count, so a success line followed by a long tail is not seen.
    // Both markers must be there, in any order and on any lines.
    const std::string tail = output.size() > 512 ? output.substr(output.size() - 512) : output;
    return tail.find("OV BUILD") != std::string::npos && tail.find("[SUCCESS]") != std::string::npos;
}

// A private copy of the demo SDK in a fresh temp folder, so each test may edit ov.cfg, headers and
// sources and build on its own. Destruction removes the copy together with its temp folder.
class DemoSdkTree {
  public:
    DemoSdkTree() {
        const std::string dir = testsupport::MakeTempDir("orvanta-demo-sdk");
        if (dir.empty()) {
            ADD_FAILURE() << "cannot create a temporary folder";
            return;
        }
        // The copy goes into an sdk subfolder, so the destructor can delete the whole temp folder
        // through parent_path.
        root_ = fs::path(dir) / "sdk";
        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples" / "demo-sdk", root_, fs::copy_options::recursive);
    }
    ~DemoSdkTree() {
        std::error_code ignored;
        // Uses the error-code overload, so a failed removal cannot throw out of the destructor.
        fs::remove_all(root_.parent_path(), ignored);
    }
    DemoSdkTree(const DemoSdkTree&) = delete;
    DemoSdkTree& operator=(const DemoSdkTree&) = delete;

    const fs::path& Root() const { return root_; }
    // This is always the Release folder. DebugSwitchSelectsTheOutputFolder shows that
    // OV_DEBUG_COMPILE_ENABLE=YES builds into a _Debug folder instead, which this helper does not
    // follow.
    fs::path Out(const std::string& project) const {
        return root_ / "Target/delivery" / (project + "_Release");
    }

    // asUser: a command that runs the rest as another user, or empty.
    CommandResult Run(const std::string& dir, const std::string& command,
                      const std::string& asUser = "") const {
        // cd, then exec, so the shell is replaced by the optional user prefix and env -i. The
        // command thus starts with only PATH and KERNOSTOPDIR, the latter set to the SDK root.
        // 2>&1 merges stderr into the captured text. Folder, path and command are quoted, so
        // blanks and quotes pass intact.
        const std::string line = "cd " + ShellQuote((root_ / dir).string()) + " && exec " + asUser +
                                 "env -i PATH=" + ShellQuote(kToolPath) +
                                 " KERNOSTOPDIR=" + ShellQuote(root_.string()) + " /bin/sh -c " +
                                 ShellQuote(command) + " 2>&1";
        CommandResult result;
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot run " << line;
            return result;
        }
        std::array<char, 4096> buffer{};
        size_t got = 0;
        // Reads until EOF, which comes once the command and every process holding its stdout have
        // ended.
        while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            result.output.append(buffer.data(), got);
        }
        const int status = pclose(pipe);
        // pclose waits for the shell and gives a wait status. WIFEXITED leaves a death by signal
        // at -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // What the front end's key-value edit does: the value between ":=" and a ";" comment is replaced on
    // the key's line; the comment, the other lines and the CRLF line ends stay.
    void SetCfg(const std::string& key, const std::string& value) const {
        // The file is re-read on every call, so successive edits build on each other.
        std::string text = ReadFile(root_ / "ov.cfg");
        size_t lineStart = 0;
        while (lineStart < text.size()) {
            size_t lineEnd = text.find('\n', lineStart);
            if (lineEnd == std::string::npos) {
                lineEnd = text.size();
            }
            const std::string line = text.substr(lineStart, lineEnd - lineStart);
            const size_t sep = line.find(":=");
            // The line must start with the key, and its trimmed text before ':=' must equal the
            // key. So a key that begins a longer one, say OV_APP, does not hit
            // OV_APP_COMPILE_LIST. A line with leading blanks is never matched.
            if (line.rfind(key, 0) == 0 && sep != std::string::npos && Trim(line.substr(0, sep)) == key) {
                size_t valueEnd = line.find(';', sep);
                if (valueEnd == std::string::npos) {
                    // Without a ';' comment, the value runs to the line end but stops short of a
                    // trailing CR, so the CRLF survives.
                    valueEnd = line.back() == '\r' ? line.size() - 1 : line.size();
                }
                const std::string rest = line.substr(valueEnd);
                // The line is rebuilt from the text up to ':=', one blank, the value, a blank
                // before a kept comment, then the comment or CR. For example, "K := old ; note\r"
                // with value new becomes "K := new ; note\r", and "K := old\r" becomes "K :=
                // new\r".
                text.replace(
                    lineStart, line.size(),
                    line.substr(0, sep + 2) + " " + value + (rest.empty() || rest == "\r" ? "" : " ") + rest);
                // Only the first matching line is edited; a key without a line fails the test
                // below.
                WriteFile(root_ / "ov.cfg", text);
                return;
            }
            lineStart = lineEnd + 1;
        }
        ADD_FAILURE() << key << " has no line in ov.cfg";
    }

    // The project header the front end copies over zu_product_config.h before a build.
    void UseProjectHeader(const std::string& project) const {
        // Overwrites the shared header the modules compile against with the project's own. The
        // tests call this after switching OV_PROJECT_NAME_LIST.
        fs::copy_file(root_ / "target/config/product" / (project + "_product_config.h"),
                      root_ / "target/include/zu_product_config.h", fs::copy_options::overwrite_existing);
    }

    // Module lines of a product configuration, in build order; the last one is the link module.
    std::vector<ModuleLine> Modules(const std::string& product) const {
        std::vector<ModuleLine> modules;
        std::istringstream in(ReadFile(ProductConfigDir() / (product + ".product.config")));
        std::string line;
        while (std::getline(in, line)) {
            line = Trim(line);
            // Every other line is skipped, including custom-build items and comments.
            if (line.rfind("OV_SW_COMPILE_TAGET", 0) != 0 && line.rfind("OV_SW_LINK_TAGET", 0) != 0) {
                continue;
            }
            const std::vector<std::string> fields = Split(line, ';');
            // A malformed module line is reported and left out, rather than read with fields
            // missing.
            EXPECT_EQ(fields.size(), 5u) << line;
            if (fields.size() != 5) {
                continue;
            }
            const size_t eq = fields[0].find('=');
            // The name is what follows '=' in the first field. The third field is not read.
            modules.push_back(
                {Trim(fields[0].substr(eq + 1)), Trim(fields[1]), Trim(fields[3]), Trim(fields[4]) == "YES"});
        }
        return modules;
    }

    std::vector<CustomItem> CustomItems(const std::string& product) const {
        std::vector<CustomItem> items;
        std::istringstream in(ReadFile(ProductConfigDir() / (product + ".product.config")));
        std::string line;
        while (std::getline(in, line)) {
            line = Trim(line);
            const std::vector<std::string> fields = Split(line, ';');
            // At least five fields are needed; the optional sixth counts as exclusive only when it
            // reads YES.
            if (line.rfind("OV_CUSTOM_BUILD", 0) != 0 || fields.size() < 5) {
                continue;
            }
            items.push_back({Trim(fields[0].substr(fields[0].find('=') + 1)), Trim(fields[3]),
                             Trim(fields[4]), fields.size() > 5 && Trim(fields[5]) == "YES"});
        }
        return items;
    }

    fs::path ProgramDir() const { return root_ / "tools/orvanta/bin"; }
    // Two levels above the program's bin folder is the tools folder, and the product configs sit
    // in its Config/product.
    fs::path ProductConfigDir() const { return ProgramDir().parent_path().parent_path() / "Config/product"; }

  private:
    fs::path root_;
};

// Failure-message text: the step, its exit code and its whole output.
std::string Describe(const std::string& step, const CommandResult& result) {
    return step + " (exit " + std::to_string(result.exitCode) + "):\n" + result.output;
}

// Runs a step command and then its check command in the same folder; the step passes on the check's
// output alone, as in the front end.
void RunCheckedStep(const DemoSdkTree& tree, const std::string& dir, const std::string& step,
                    const std::string& check) {
    // The exit code is not tested: only the fail text and the check target decide, as the helper's
    // comment states.
    const CommandResult made = tree.Run(dir, step);
    EXPECT_EQ(made.output.find(kFailText), std::string::npos) << Describe(step, made);
    // The check runs right after, because it reports on the step run just before it in that
    // folder.
    const CommandResult checked = tree.Run(dir, check);
    EXPECT_TRUE(CheckPassed(checked.output)) << Describe(step, made) << Describe(check, checked);
}

// ---------------------------------------------------------------------------------------------------

TEST(DemoSdkLayout, FixedPathsFromTheProgramPlaceHoldTheirFiles) {
    DemoSdkTree tree;
    const fs::path program = tree.ProgramDir() / "orvanta";
    // The program's folder up three levels is the SDK root.
    EXPECT_EQ(fs::canonical(program.parent_path() / "../../.."), fs::canonical(tree.Root()));
    for (const char* product : {"demo_meter", "demo_gateway"}) {
        SCOPED_TRACE(product);
        EXPECT_TRUE(
            fs::is_regular_file(tree.ProductConfigDir() / (std::string(product) + ".product.config")));
        EXPECT_TRUE(fs::is_regular_file(tree.Root() / "target/config/product" /
                                        (std::string(product) + "_product_config.h")));
        const std::vector<ModuleLine> modules = tree.Modules(product);
        // Each demo product has four or five module lines, and the last one must be link.
        ASSERT_GE(modules.size(), 4u);
        EXPECT_LE(modules.size(), 5u);
        EXPECT_EQ(modules.back().name, "link");
        for (const ModuleLine& module : modules) {
            // Run makes in the module's folder, so each module folder, link included, needs its
            // own Makefile.
            EXPECT_TRUE(fs::is_regular_file(tree.Root() / module.dir / "Makefile")) << module.dir;
        }
    }
    EXPECT_TRUE(fs::is_regular_file(tree.Root() / "target/include/zu_product_config.h"));
    EXPECT_TRUE(fs::is_regular_file(tree.Root() / "target/orvanta/ver_cfg/ov_ver_cfg.h"));
}

// Read as the program reads it: every command and check text is the default, the tool path names the
// folders of make and cc, and the advance settings select a full Release build with logs.
TEST(DemoSdkLayout, IniGivesTheToolPathAndAFullBuild) {
    DemoSdkTree tree;
    // The ini beside the program. A key it lacks reads as <missing>, so the mismatch names the
    // absent key.
    const std::string ini = (tree.ProgramDir() / "orvanta.ini").string();
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"cfg", L"DEFAULT_ENV_PATH", L"/usr/local/bin:/usr/bin:/bin"},
        {L"cfg", L"TOP_DIR_ENVIRONMENT_NAME", L"KERNOSTOPDIR"},
        {L"cfg", L"TARGET_PATH", L"Target"},
        {L"cfg", L"DELIVERY_PATH", L"delivery"},
        {L"cfg", L"DEFAULT_MAKE_EXE_NAME", L"make"},
        {L"cfg", L"DEFAULT_MAKE_CLEAN_EXE_NAME", L"make clean"},
        {L"cfg", L"DEFAULT_MAKE_CLEAN_ALL_EXE_NAME", L"make clean"},
        {L"cfg", L"DEFAULT_MAKE_CLEAN_TARGETL_LIB_EXE_NAME", L"make clean_target_lib"},
        {L"cfg", L"DEFAULT_MAKE_NV_FAIL_FLAG", L"NV Build Error"},
        {L"cfg", L"DEFAULT_MAKE_SDK_EXE_NAME", L"make make_sdk"},
        {L"cfg", L"DEFAULT_MAKE_COMPILE_SDK_EXE_NAME", L"make compile_sdk"},
        {L"cfg", L"DEFAULT_MAKE_COMPRESS_SDK_EXE_NAME", L"make compress_sdk"},
        {L"cfg", L"DEFAULT_MAKE_CLEAN_SDK_EXE_NAME", L"make clean_sdk"},
        {L"cfg", L"DEFAULT_MAKE_LINK_EXE_NAME", L"make link"},
        {L"cfg", L"DEFAULT_MAKE_UPG_EXE_NAME", L"make upg"},
        {L"cfg", L"DEFAULT_MAKE_CHECK_EXE_NAME", L"make check"},
        {L"cfg", L"DEFAULT_MAKE_CHECK_LINK_EXE_NAME", L"make link_check"},
        {L"cfg", L"DEFAULT_MAKE_CHECK_ZUPG_EXE_NAME", L"make zupg_check"},
        {L"cfg", L"DEFAULT_MAKE_CHECK_SDK_EXE_NAME", L"make sdk_check"},
        {L"cfg", L"DEFAULT_MAKE_CHECK_SDK_ZIP_EXE_NAME", L"make sdk_zip_check"},
        {L"cfg", L"CHECK_RESULT_PREFIX", L"OV BUILD"},
        {L"cfg", L"CHECK_RESULT_FLAG_SUCCESS", L"[SUCCESS]"},
        {L"cfg", L"DEFAULT_LOG_FILE_NAME", L"log"},
        {L"sharedPrefencens", L"MENU_ADVANCE_FAST_COMPILE", L"NO"},
        {L"sharedPrefencens", L"MENU_ADVANCE_INCREMENT_COMPILE", L"NO"},
        {L"sharedPrefencens", L"MENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE", L"YES"},
    };
    for (const Case& c : cases) {
        // The wide key is narrowed character by character for the failure message, which suits
        // these ASCII keys.
        EXPECT_EQ(platform::GetPrivateProfileString(c.section, c.key, L"<missing>", ini), c.value)
            << std::string(c.key, c.key + std::wcslen(c.key));
    }
}

// A custom-build item that names a module switches that module, and an exclusive application's name is
// the library the link step looks for: both must match a module line.
TEST(DemoSdkLayout, CustomBuildItemsMatchTheModules) {
    DemoSdkTree tree;
    for (const char* product : {"demo_meter", "demo_gateway"}) {
        SCOPED_TRACE(product);
        const std::vector<ModuleLine> modules = tree.Modules(product);
        const std::vector<CustomItem> items = tree.CustomItems(product);
        // True if any custom item carries exactly this menu text.
        auto hasText = [&](const std::string& text) {
            return std::any_of(items.begin(), items.end(),
                               [&](const CustomItem& i) { return i.text == text; });
        };
        EXPECT_TRUE(hasText("MAKE_SDK"));
        EXPECT_TRUE(hasText("COMPILE_SDK"));
        int apps = 0;
        for (const CustomItem& item : items) {
            // NONE marks an item that switches no module, so it has no module line to match.
            if (item.moduleId == "NONE") {
                continue;
            }
            const auto module = std::find_if(modules.begin(), modules.end(),
                                             [&](const ModuleLine& m) { return m.id == item.moduleId; });
            ASSERT_NE(module, modules.end()) << item.text << " names module id " << item.moduleId;
            // An exclusive item's application name and its module's name must be identical.
            if (item.exclusive) {
                EXPECT_EQ(module->name, item.appName) << item.text;
                ++apps;
            }
        }
        // Each product needs at least one exclusive application.
        EXPECT_GE(apps, 1);
    }
}

TEST(DemoSdkLayout, OvCfgHoldsEveryKeyTheProgramWritesInGbk) {
    DemoSdkTree tree;
    const std::string cfg = ReadFile(tree.Root() / "ov.cfg");
    for (const char* key :
         {"OV_SELECT_PRODUCT_TYPE_LIST", "OV_PRODUCT_NAME_LIST", "OV_SAVE_COMPILE_LOG_ENABLE",
          "OV_DEBUG_COMPILE_ENABLE", "OV_PROJECT_NAME_LIST", "OV_APP_COMPILE_LIST", "OV_MAKE_SDK_ENABLE",
          "OV_COMPILE_SDK_ENABLE", "OV_APP_METER_ENABLE", "OV_APP_PREPAY_ENABLE", "OV_APP_GATEWAY_ENABLE",
          "ZU_DIAG_AUTH_PASSWORD"}) {
        // Each key must begin a line after CRLF and be followed by " :=". The key on the very
        // first line would not be found.
        EXPECT_NE(cfg.find("\r\n" + std::string(key) + " :="), std::string::npos) << key;
    }
    // The comments are GBK: not UTF-8, but decodable as code page 936.
    const CommandResult asUtf8 = tree.Run(".", "iconv -f UTF-8 -t UTF-8 ov.cfg");
    // iconv from UTF-8 to itself fails on bytes that are not valid UTF-8, showing that the file is
    // not UTF-8.
    EXPECT_NE(asUtf8.exitCode, 0);
    const CommandResult decoded = tree.Run(".", "iconv -f CP936 -t UTF-8 ov.cfg");
    // Decoding as CP936 must succeed, and the output must hold the expected comment text.
    EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
    EXPECT_NE(decoded.output.find("项目名称"), std::string::npos);

    const std::string header = ReadFile(tree.Root() / "target/orvanta/ver_cfg/ov_ver_cfg.h");
    for (const char* name :
         {"PRODUCT_CFG_CHIP_SOLUTION_NAME", "PRODUCT_CFG_VERSION_STR", "PRODUCT_CFG_FULL_VERSION_STR",
          "PRODUCT_CFG_FILE_VERSION_STR", "PRODUCT_CFG_BOOTLOADER_VERSION_STR", "PRODUCT_CFG_VERSION_V",
          "PRODUCT_CFG_VERSION_R", "PRODUCT_CFG_VERSION_C", "PRODUCT_CFG_VERSION_B",
          "PRODUCT_CFG_VERSION_SPC", "PRODUCT_CFG_FILE_VER_MAJOR", "PRODUCT_CFG_FILE_VER_MINOR",
          "PRODUCT_CFG_FILE_VER_REVISION", "PRODUCT_CFG_FILE_VER_INNER", "PRODUCT_CFG_BUILD_DATA",
          "PRODUCT_CFG_BUILD_TIME"}) {
        // Each name must open a "#define NAME " line; a mention elsewhere in the header does not
        // count.
        EXPECT_NE(header.find("\n#define " + std::string(name) + " "), std::string::npos) << name;
    }
}

// ---------------------------------------------------------------------------------------------------

struct ProductCase {
    std::string product;
    std::vector<std::string> types;
    std::string apps;                         // OV_APP_COMPILE_LIST
    std::vector<std::string> skippedModules;  // switched off by the custom-build menu
    std::string password;                     // ZU_DIAG_AUTH_PASSWORD
    std::string imageLine;                    // a line every firmware image prints
};

// Lets gtest print only the product name for a failing case instead of every field.
void PrintTo(const ProductCase& c, std::ostream* os) {
    *os << c.product;
}

class DemoSdkBuild : public ::testing::TestWithParam<ProductCase> {};

TEST_P(DemoSdkBuild, FullBuildInTheFrontEndsOrderPassesEveryCheck) {
    const ProductCase& p = GetParam();
    DemoSdkTree tree;
    const std::vector<ModuleLine> modules = tree.Modules(p.product);
    ASSERT_GE(modules.size(), 2u);
    // The last module line is the link module. Clean, link, upgrade and SDK steps all run in its
    // folder.
    const std::string linkDir = modules.back().dir;

    // Product loading and build preparation.
    tree.SetCfg("OV_PROJECT_NAME_LIST", p.product);
    tree.SetCfg("OV_APP_COMPILE_LIST", p.apps);
    tree.SetCfg("ZU_DIAG_AUTH_PASSWORD", p.password);
    // Each type gets a comma on both sides, so all three types give ",CCO,STA,NDM,".
    std::string selected = ",";
    for (const std::string& type : p.types) {
        selected += type + ",";
    }
    tree.SetCfg("OV_SELECT_PRODUCT_TYPE_LIST", selected);
    // Copied after OV_PROJECT_NAME_LIST names the product, following the preparation order.
    tree.UseProjectHeader(p.product);
    tree.SetCfg("OV_SAVE_COMPILE_LOG_ENABLE", "YES");
    tree.SetCfg("OV_DEBUG_COMPILE_ENABLE", "NO");

    for (const std::string& type : p.types) {
        // ov.cfg names each type before its clean, following the rule in the header comment for
        // every clean, compile and link.
        tree.SetCfg("OV_PRODUCT_NAME_LIST", type);
        const CommandResult cleaned = tree.Run(linkDir, "make clean");
        EXPECT_EQ(cleaned.exitCode, 0) << Describe("make clean", cleaned);
    }

    // m + 1 < size leaves out the last line, the link module, which make link builds below.
    for (size_t m = 0; m + 1 < modules.size(); ++m) {
        const ModuleLine& module = modules[m];
        // Modules switched off in the custom-build menu are not compiled. The end of the test
        // checks that their libraries are absent.
        if (std::find(p.skippedModules.begin(), p.skippedModules.end(), module.name) !=
            p.skippedModules.end()) {
            continue;
        }
        for (const std::string& type : p.types) {
            SCOPED_TRACE(module.name + ":" + type);
            tree.SetCfg("OV_PRODUCT_NAME_LIST", type);
            RunCheckedStep(tree, module.dir, "make", "make check");
            // A build-once module is made and checked for the first type only.
            if (module.buildOnce) {
                break;
            }
        }
    }

    for (const std::string& type : p.types) {
        SCOPED_TRACE("link " + type);
        tree.SetCfg("OV_PRODUCT_NAME_LIST", type);
        RunCheckedStep(tree, linkDir, "make link", "make link_check");
        // Each type's image is <product>_<type>.fw in the output's image folder, and it is run
        // directly.
        const fs::path image = tree.Out(p.product) / "image" / (p.product + "_" + type + ".fw");
        const CommandResult ran = tree.Run(".", ShellQuote(image.string()));
        EXPECT_EQ(ran.exitCode, 0) << ran.output;
        // rfind at 0 tests that the output starts with the product, type and version banner.
        EXPECT_EQ(ran.output.rfind(p.product + " " + type + " DemoChip V100R001C00", 0), 0u) << ran.output;
        EXPECT_NE(ran.output.find(p.imageLine), std::string::npos) << ran.output;
    }

    // Upgrade image and SDK steps run with the last linked type left in ov.cfg.
    RunCheckedStep(tree, linkDir, "make upg", "make zupg_check");
    // make_sdk has no check target here, so only its exit code is tested.
    const CommandResult sdk = tree.Run(linkDir, "make make_sdk");
    EXPECT_EQ(sdk.exitCode, 0) << Describe("make make_sdk", sdk);
    RunCheckedStep(tree, linkDir, "make compile_sdk", "make sdk_check");
    RunCheckedStep(tree, linkDir, "make compress_sdk", "make sdk_zip_check");

    const fs::path out = tree.Out(p.product);
    EXPECT_TRUE(fs::is_regular_file(out / "image" / (p.product + ".zupg")));
    EXPECT_TRUE(fs::is_regular_file(out / "sdk" / (p.product + "_sdk.tar.gz")));
    for (const std::string& skipped : p.skippedModules) {
        // Looked up for the first type only. Its absence shows that the skip took effect.
        EXPECT_FALSE(fs::exists(out / "lib" / p.types.front() / ("lib" + skipped + ".a"))) << skipped;
    }
}

// demo_meter switches off its prepay module. demo_gateway sets a diagnostic password and expects
// its images to report diag auth on.
INSTANTIATE_TEST_SUITE_P(
    Products, DemoSdkBuild,
    ::testing::Values(ProductCase{"demo_meter", kAllTypes, ",meter,", {"prepay"}, "", "app meter"},
                      ProductCase{
                          "demo_gateway", kAllTypes, ",gateway,", {}, "Diag#Pass2026", "diag auth on"}),
    [](const ::testing::TestParamInfo<ProductCase>& info) { return info.param.product; });

// ---------------------------------------------------------------------------------------------------

class DemoSdkChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        // gtest builds a new fixture for every test, so each starts from a fresh tree set to
        // demo_meter, type STA and its header.
        tree_.SetCfg("OV_PROJECT_NAME_LIST", "demo_meter");
        tree_.SetCfg("OV_PRODUCT_NAME_LIST", "STA");
        tree_.UseProjectHeader("demo_meter");
    }
    DemoSdkTree tree_;
};

TEST_F(DemoSdkChecks, NoCheckPassesBeforeItsStepRan) {
    struct Case {
        const char* dir;
        const char* check;
    };
    for (const Case& c :
         {Case{"src/drv", "make check"}, Case{"src/nv", "make check"}, Case{"app/meter", "make check"},
          Case{"target/link", "make link_check"}, Case{"target/link", "make zupg_check"},
          Case{"target/link", "make sdk_check"}, Case{"target/link", "make sdk_zip_check"}}) {
        const CommandResult checked = tree_.Run(c.dir, c.check);
        // A fresh tree must print the explicit failure line, not just lack the success markers.
        EXPECT_FALSE(CheckPassed(checked.output)) << c.dir << ": " << c.check << "\n" << checked.output;
        EXPECT_NE(checked.output.find("OV BUILD [FAILURE]"), std::string::npos) << checked.output;
    }
}

TEST_F(DemoSdkChecks, CleanTargetsMakeTheCheckFailAgain) {
    // Each clean target gets its own round: build, see the check pass, clean, then expect the
    // check to fail.
    for (const char* clean : {"make clean_target_lib", "make clean"}) {
        SCOPED_TRACE(clean);
        const CommandResult made = tree_.Run("src/drv", "make");
        // A check passes only once, so the make just above is needed again in the second round.
        ASSERT_TRUE(CheckPassed(tree_.Run("src/drv", "make check").output)) << made.output;
        tree_.Run("src/drv", clean);
        EXPECT_FALSE(CheckPassed(tree_.Run("src/drv", "make check").output));
    }
}

// A check judges the step run just before it: it passes once after a step that succeeded, and never
// after one that failed, also when an earlier run of that step succeeded and was not checked.
TEST_F(DemoSdkChecks, CheckPassesOnlyOnceAndOnlyAfterItsStepSucceeded) {
    for (const char* dir : {"src/drv", "src/nv", "app/meter"}) {
        // The link case needs the libraries of drv, nv and meter in place.
        ASSERT_EQ(tree_.Run(dir, "make").exitCode, 0) << dir;  // what the link needs
    }
    struct Case {
        const char* dir;
        const char* step;
        const char* check;
        const char* breaks;  // a file of the SDK that the step then fails on
        const char* text;    // appended to it; without text the file is removed
    };
    // Each row breaks its step its own way: the link loses an input library, drv gets a compile
    // error, and nv gets an invalid table row.
    const Case cases[] = {
        {"target/link", "make link", "make link_check",
         "Target/delivery/demo_meter_Release/lib/STA/libmeter.a", nullptr},
        {"src/drv", "make", "make check", "src/drv/uart.c", "syntax error here\n"},
        // The table is generated before anything is compiled.
        {"src/nv", "make", "make check", "src/nv/nv_items.txt", "0x0002 duplicate_of_constant 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + ": " + c.step);
        const CommandResult made = tree_.Run(c.dir, c.step);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        EXPECT_TRUE(CheckPassed(tree_.Run(c.dir, c.check).output));
        // The same check run a second time must fail: a pass is used up by the check that reports
        // it.
        EXPECT_FALSE(CheckPassed(tree_.Run(c.dir, c.check).output)) << "a second check passed";

        // A successful run is left unchecked and then followed by a failing one, so the check must
        // judge the latest run and not the earlier success.
        ASSERT_EQ(tree_.Run(c.dir, c.step).exitCode, 0);  // by hand, without its check
        const fs::path broken = tree_.Root() / c.breaks;
        // A null text means the file is removed instead of appended to.
        if (c.text != nullptr) {
            WriteFile(broken, ReadFile(broken) + c.text);
        } else {
            fs::remove(broken);
        }
        const CommandResult failed = tree_.Run(c.dir, c.step);
        EXPECT_NE(failed.exitCode, 0) << failed.output;
        const CommandResult checked = tree_.Run(c.dir, c.check);
        EXPECT_FALSE(CheckPassed(checked.output)) << Describe(c.check, checked);
    }
}

// The step of another user left its mark where this user may not remove it: this user's step fails
// and its check does not pass on that mark.
TEST_F(DemoSdkChecks, MarkThisUserCannotTakeAwayPassesNoCheck) {
    ASSERT_EQ(tree_.Run("src/drv", "make").exitCode, 0);  // the other user's, without its check
    const fs::path marks = tree_.Root() / "Target/delivery/demo_meter_Release/done/STA";
    ASSERT_TRUE(fs::is_regular_file(marks / "drv"));
    std::string asUser;
    // As root, permission bits would not stop the removal. So the whole tree is handed to uid and
    // gid 65534 and the steps run as that user, with only the marks folder left owned by uid 0. An
    // unprivileged run just removes owner write from the marks folder.
    if (geteuid() == 0) {
        // The SDK is given to nobody; the marks stay root's.
        constexpr uid_t kNobody = 65534;
        // Lets the other user enter the temp folder that holds the SDK.
        chmod(tree_.Root().parent_path().c_str(), 0755);
        for (const auto& entry : fs::recursive_directory_iterator(tree_.Root())) {
            // lchown changes a symbolic link itself, not its target. The marks folder keeps uid 0
            // but gets the group.
            ASSERT_EQ(lchown(entry.path().c_str(), entry.path() == marks ? 0 : kNobody, kNobody), 0);
        }
        // Run puts this before env, so the build runs with uid and gid 65534 and no extra groups.
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    } else {
        fs::permissions(marks, fs::perms::owner_write, fs::perm_options::remove);
    }
    const fs::path uart = tree_.Root() / "src/drv/uart.c";
    WriteFile(uart, ReadFile(uart) + "syntax error here\n");
    const CommandResult made = tree_.Run("src/drv", "make", asUser);
    EXPECT_NE(made.exitCode, 0) << made.output;
    const CommandResult checked = tree_.Run("src/drv", "make check", asUser);
    EXPECT_FALSE(CheckPassed(checked.output)) << Describe("make check", checked);
    // Restores owner write, so that, when the test did not run as root, the destructor can remove
    // the marks.
    fs::permissions(marks, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(DemoSdkChecks, ChecksFollowTheProductTypeInOvCfg) {
    ASSERT_EQ(tree_.Run("src/drv", "make").exitCode, 0);
    EXPECT_TRUE(CheckPassed(tree_.Run("src/drv", "make check").output));
    // The pass belongs to the STA build, so with NDM named the same check must not pass.
    tree_.SetCfg("OV_PRODUCT_NAME_LIST", "NDM");
    EXPECT_FALSE(CheckPassed(tree_.Run("src/drv", "make check").output));
}

// The build lands in the folder the front end opens as the product's output directory.
TEST_F(DemoSdkChecks, DebugSwitchSelectsTheOutputFolder) {
    for (const char* debug : {"YES", "NO"}) {
        SCOPED_TRACE(debug);
        // YES builds into demo_meter_Debug and NO into demo_meter_Release. The STA libdrv.a path
        // shows which folder was used.
        tree_.SetCfg("OV_DEBUG_COMPILE_ENABLE", debug);
        const CommandResult made = tree_.Run("src/drv", "make");
        const std::string folder =
            std::string("demo_meter_") + (debug == std::string("YES") ? "Debug" : "Release");
        EXPECT_TRUE(fs::is_regular_file(tree_.Root() / "Target/delivery" / folder / "lib/STA/libdrv.a"))
            << made.output;
    }
}

TEST_F(DemoSdkChecks, LinkWithAMissingLibraryLeavesNoImage) {
    ASSERT_EQ(tree_.Run("src/drv", "make").exitCode, 0);  // nv and meter are not compiled
    const CommandResult linked = tree_.Run("target/link", "make link");
    // The link output must name the missing library, and its check must not pass.
    EXPECT_NE(linked.output.find("is missing"), std::string::npos) << linked.output;
    EXPECT_FALSE(CheckPassed(tree_.Run("target/link", "make link_check").output));
}

TEST_F(DemoSdkChecks, BadNvTablePrintsTheFailureTextAndFailsTheCheck) {
    const fs::path items = tree_.Root() / "src/nv/nv_items.txt";
    // The appended row makes the table invalid, so the make prints the fail text and its check
    // fails.
    WriteFile(items, ReadFile(items) + "0x0002 duplicate_of_constant 4\n");
    const CommandResult made = tree_.Run("src/nv", "make");
    EXPECT_NE(made.output.find(kFailText), std::string::npos) << made.output;
    EXPECT_FALSE(CheckPassed(tree_.Run("src/nv", "make check").output));
}

// Only a digest of ZU_DIAG_AUTH_PASSWORD reaches the firmware; neither the build output nor any file it
// makes holds the password.
TEST_F(DemoSdkChecks, DiagnosticPasswordNeverReachesTheOutput) {
    const std::string password = "Diag#Pass2026";
    tree_.SetCfg("OV_PROJECT_NAME_LIST", "demo_gateway");
    tree_.SetCfg("ZU_DIAG_AUTH_PASSWORD", password);
    tree_.UseProjectHeader("demo_gateway");
    const CommandResult made = tree_.Run("src/diag", "make");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    // The password text is searched for verbatim in the build output here and in every file under
    // Target below.
    EXPECT_EQ(made.output.find(password), std::string::npos) << made.output;
    const CommandResult found =
        tree_.Run(".", "grep -r -l -F " + ShellQuote(password) + " Target || echo none");
    EXPECT_EQ(found.output, "none\n") << "password stored in clear in a build product";
    // The check still passes, so the firmware build succeeded without the password in clear.
    EXPECT_TRUE(CheckPassed(tree_.Run("src/diag", "make check").output));
}

TEST_F(DemoSdkChecks, UnsafeOvCfgNamesAreRefused) {
    // Each value holds a path part, a blank or a shell substitution. The make must refuse it
    // before creating any lib folder.
    for (const char* bad : {"../x", "a b", "x/y", "CCO`id`"}) {
        SCOPED_TRACE(bad);
        tree_.SetCfg("OV_PRODUCT_NAME_LIST", bad);
        const CommandResult made = tree_.Run("src/drv", "make");
        EXPECT_NE(made.exitCode, 0);
        EXPECT_NE(made.output.find("must hold one plain name"), std::string::npos) << made.output;
        EXPECT_FALSE(fs::exists(tree_.Root() / "Target/delivery/demo_meter_Release/lib"));
    }
}

}  // namespace
