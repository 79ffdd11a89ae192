// The real program started without its ini, or with an empty DEFAULT_ENV_PATH: what it tells at start,
// and where the build's tools are looked for.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
    return testsupport::TempTree::ReadFile(path);
}

class BuiltInSettingsTest : public testsupport::DemoSdkTest<> {};

// Without the ini, or with an empty DEFAULT_ENV_PATH, the start says so once, and the tools are found in
// the program's own PATH: the demo builds.
TEST_F(BuiltInSettingsTest, AreToldAndTheToolsFound) {
    const std::string ini = Sdk("tools/orvanta/bin/orvanta.ini");
    const std::string emptyEnvPath =
        " DEFAULT_ENV_PATH is empty: the tools are looked for in the program's own PATH.";
    const std::string original = ReadFile(ini);
    // One product type is enough to see make and the compiler found.
    const std::string config = Sdk("tools/Config/product/demo_meter.product.config");
    std::string types = ReadFile(config);
    types.replace(types.find("CCO;STA;NDM"), std::string("CCO;STA;NDM").size(), "CCO");
    std::ofstream(config, std::ios::binary | std::ios::trunc) << types;
    std::string emptied = original;
    emptied.replace(emptied.find("/usr/local/bin:/usr/bin:/bin"),
                    std::string("/usr/local/bin:/usr/bin:/bin").size(), "");
    struct Case {
        const char* name;
        std::optional<std::string> ini;  // none: no ini file
        std::string line;
    };
    const Case cases[] = {
        {"no ini", std::nullopt,
         "No ini settings (cannot open " + ini + ": " + testsupport::ProgramErrorText(ENOENT, true) +
             "): the built-in defaults are in use." + emptyEnvPath},
        {"empty DEFAULT_ENV_PATH", emptied, ini + ":" + emptyEnvPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(ini);
        if (c.ini) {
            std::ofstream(ini, std::ios::binary) << *c.ini;
        }
        testsupport::Process run(Sdk(testsupport::kProgramRel), {"-bg", "-autoexit", "-product:demo_meter"},
                                 m_tree.Path("home"), "run");
        EXPECT_EQ(run.Wait(240s), 0) << run.Out() << run.Err();
        const std::string out = run.Out();
        const std::size_t at = out.find(c.line + "\n");
        EXPECT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find(emptyEnvPath, at + c.line.size()), std::string::npos) << "told twice:\n" << out;
        EXPECT_EQ(out.find("not found"), std::string::npos) << out;
    }
}

}  // namespace
