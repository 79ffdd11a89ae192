// The real program on a fresh copy of the demo SDK, given product names from outside: names ov.cfg's
// project line cannot carry, and names compared ignoring case under a Turkish locale.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "support/turkish_locale.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const fs::path& path) {
    return testsupport::TempTree::ReadFile(path.string());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class ProductNamesTest : public testsupport::DemoSdkTest<> {
  protected:
    testsupport::RunResult Run(const std::vector<std::string>& args, const std::string& tag,
                               const testsupport::Launch& launch = testsupport::Launch()) {
        return testsupport::RunProgram(Sdk(testsupport::kProgramRel), args, m_tree.Path("home"), 240s, tag,
                                       launch);
    }

    // A product that is demo_meter under another name, its project header and platform file included:
    // only the name can stop its build.
    void AddProductLike(const std::string& name) {
        fs::copy_file(Sdk("tools/Config/product/demo_meter.product.config"),
                      Sdk("tools/Config/product/" + name + ".product.config"));
        for (const char* suffix : {"_product_config.h", "_platform.mk"}) {
            fs::copy_file(Sdk(std::string("target/config/product/demo_meter") + suffix),
                          Sdk("target/config/product/" + name + suffix));
        }
    }
};

// Written into "OV_PROJECT_NAME_LIST := NAME ; comment" such a name ends the line early, starts a make
// comment or reference, or splits the value: the start is refused (exit 2, the product named) before
// anything is written.
TEST_F(ProductNamesTest, NamesOvCfgCannotHoldEndTheStartWithoutWritingAnything) {
    struct Case {
        std::string name;
        std::string shown;  // how the message names it
    };
    const Case cases[] = {
        {"a;b", "a;b"},
        {"c#d", "c#d"},
        {"a b", "a b"},
        {"x$y", "x$y"},
        {"tab\tx", "tab?x"},
        // U+3000, the ideographic space: trimmed away when the line is read back.
        {"tail\xE3\x80\x80", "tail\xE3\x80\x80"},
        // U+0142: code page 936 has no form for it.
        {"\xC5\x82", "\xC5\x82"},
    };
    for (const auto& c : cases) {
        AddProductLike(c.name);
    }
    const auto before = testsupport::SdkSnapshot(m_sdk);
    // The arguments are read in the locale's code set: these bytes are UTF-8.
    testsupport::Launch launch;
    launch.setEnv = {{"LC_ALL", "C.UTF-8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto r = Run({"-bg", "-autoexit", "-product:" + c.name}, "run", launch);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Excute"), std::string::npos) << "a step ran: " << r.out;
        EXPECT_TRUE(testsupport::SdkSnapshot(m_sdk) == before) << "a refused start changed the SDK";
    }
}

// A line edited by hand may name such a product: make would read another project, so the product is
// refused as one with unfit module names is (the build fails), and nothing is written.
TEST_F(ProductNamesTest, ProjectLineNamingSuchAProductBuildsNothing) {
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    for (const std::string name : {"c#d", "a b", "x$y"}) {
        SCOPED_TRACE(name);
        AddProductLike(name);
        std::string project = cfg;
        project.replace(project.find("demo_meter"), std::string("demo_meter").size(), name);
        WriteFile(Sdk("ov.cfg"), project);
        const auto before = testsupport::SdkSnapshot(m_sdk);
        const auto r = Run({"-bg", "-autoexit"}, "run");
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("Product name refused"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Excute"), std::string::npos) << "a step ran: " << r.out;
        EXPECT_TRUE(testsupport::SdkSnapshot(m_sdk) == before) << "a refused start changed the SDK";
    }
}

// The toolkit selects the user's locale at start; under tr_TR the C library's folding would lower "I"
// to a dotless "ı". ov.cfg naming "diag" still selects the product DIAG, and "-cbs:" finds COMPILE_SDK.
TEST_F(ProductNamesTest, TurkishLocaleFindsNamesWithAnI) {
    const auto& folder = testsupport::TurkishLocaleFolder::Get();
    if (folder.Path().empty()) {
        GTEST_SKIP() << folder.Why();
    }
    AddProductLike("DIAG");
    std::string cfg = ReadFile(Sdk("ov.cfg"));
    cfg.replace(cfg.find("demo_meter"), std::string("demo_meter").size(), "diag");
    WriteFile(Sdk("ov.cfg"), cfg);
    testsupport::Launch launch;
    launch.setEnv = {{"LOCPATH", folder.Path()}, {"LC_ALL", testsupport::kTurkishLocale}};
    const auto r = Run({"-bg", "-autoexit", "-cbs:Compile_SDK"}, "turkish", launch);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Build Finish!"), std::string::npos) << r.out;
    EXPECT_NE(ReadFile(Sdk("ov.cfg")).find("OV_PROJECT_NAME_LIST := DIAG"), std::string::npos);
    EXPECT_TRUE(fs::exists(Sdk("Target/delivery/DIAG_Release")));
}

}  // namespace
