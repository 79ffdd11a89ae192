// The real program on a copy of the demo SDK whose tool writes the failure text and the rest of its
// line apart: standard output and the step log keep the line whole, the failure line of the program
// stands on a line of its own, and the run exits 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/command_line.h"
#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = testsupport::kProgramRel;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A step log's text: UTF-16LE after the byte-order mark, ASCII only in these tests.
std::string StepLogText(const fs::path& path) {
    const std::string bytes = testsupport::TempTree::ReadFile(path.string());
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    }
    return text;
}

// Every step log below dir, joined.
std::string StepLogsBelow(const fs::path& dir) {
    std::vector<fs::path> logs;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                logs.push_back(entry.path());
            }
        }
    }
    std::sort(logs.begin(), logs.end());
    std::string text;
    for (const fs::path& log : logs) {
        text += StepLogText(log);
    }
    return text;
}

// The line of text that holds strPart, without its line end; empty when none does.
std::string LineHolding(const std::string& text, const std::string& strPart) {
    const std::size_t nPos = text.find(strPart);
    if (nPos == std::string::npos) {
        return "";
    }
    const std::size_t nStart = text.rfind('\n', nPos);
    const std::size_t nBegin = nStart == std::string::npos ? 0 : nStart + 1;
    const std::size_t nEnd = text.find_first_of("\r\n", nPos);
    return text.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

const std::string kMisbehave = ORVANTA_SOURCE_DIR "/tests/fixtures/misbehave.sh";

// The tool's first write fills the program's first read of its output and ends with strEnd (a line
// end before it, as printf escapes): what the tool writes next comes in a read of its own, however
// soon it follows.
std::string FillingAChunk(const std::string& strEnd) {
    return std::string(CCommandLine::kChunkBytes - strEnd.size() - 1, 'f') + "\\n" + strEnd;
}

using FailureLineTest = testsupport::DemoSdkTest<>;

// The first module's tool prints the failure text, and in a write of its own the rest of its line
// (as standard error unbuffered writes it); the demo SDK's own table tool, on a table with a
// duplicate id, writes its failure line a byte at a time.
TEST_F(FailureLineTest, FailureLineIsWholeAndTheProgramsLineStandsAlone) {
    struct Case {
        const char* name;
        std::string module;  // the module's folder in the SDK, spoiled for the case
        std::function<void(const std::string& dir)> spoil;
        std::string wholeLine;
    };
    const Case cases[] = {
        {"text_then_reason_apart", "src/drv",
         [](const std::string& dir) {
             WriteFile(dir + "/Makefile",
                       "all:\n"
                       "\t@sh '" + kMisbehave + "' writes '" + FillingAChunk("NV Build Error") +
                           "' ': duplicate id 0x0001 at line 9\\n'\n"
                       "clean:\n\t@echo clean\n"
                       "check:\n\t@echo 'OV BUILD [SUCCESS]'\n");
         },
         "NV Build Error: duplicate id 0x0001 at line 9"},
        {"table_tool_byte_by_byte", "src/nv",
         [](const std::string& dir) {
             std::ofstream(dir + "/nv_items.txt", std::ios::app) << "0x0001 dup_item 4\n";
         },
         "NV Build Error: nv_items.txt:9: duplicate id 0x0001 (first at line 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Sdk("Target"));
        c.spoil(Sdk(c.module));

        const testsupport::RunResult r = testsupport::RunProgram(
            Sdk(kExeRel), {"-bg", "-autoexit", "-product:demo_meter"}, m_tree.Path("home"), 240s);

        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // Standard output: the tool's line whole, then the program's line from the start of a line.
        EXPECT_EQ(LineHolding(r.out, "NV Build Error"), c.wholeLine) << r.out;
        EXPECT_NE(r.out.find(c.wholeLine + "\n[log]"), std::string::npos) << r.out;
        EXPECT_TRUE(LineHolding(r.out, "Fail!!").starts_with("[log]")) << r.out;

        // The step log: the same, with CR LF line ends.
        const std::string strLog = StepLogsBelow(Sdk("Target/delivery/demo_meter_Release/log"));
        EXPECT_EQ(LineHolding(strLog, "NV Build Error"), c.wholeLine) << strLog;
        EXPECT_NE(strLog.find(c.wholeLine + "\r\n[log]"), std::string::npos) << strLog;
        EXPECT_TRUE(LineHolding(strLog, "Fail!!").starts_with("[log]")) << strLog;

        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk" / c.module, Sdk(c.module),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

}  // namespace
