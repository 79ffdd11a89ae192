/*
 * Checks the process-wide objects: the values they hold before any start-up code runs, and that a
 * step log still open when a process exits is closed with all that was written to it. The death
 * test runs WriteAndExitWithLogOpen in a child process through EXPECT_EXIT, then reads the log
 * from the parent.
 */
#include "core/globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"
#include "platform/atomic_file.h"

namespace {

// Drops every output piece, so CLog has a sink to call in the child without any real output
// target.
class NullSink : public IOutputSink {
  public:
    void OnOutputPieces(std::span<const std::u16string_view>, int) override {}
};

// In a child process: opens a step log, writes to it and ends without closing it.
void WriteAndExitWithLogOpen(const std::string& path) {
    // Static, so the pointer handed to CLog stays valid after this function returns, up to the
    // exit.
    static NullSink sink;
    CLog::SetOutputSink(&sink);
    // Widens each byte to one wide character, so the path must be plain ASCII.
    CLog::Open(std::wstring(path.begin(), path.end()));
    CLog::Write(L"left open", 0, true, false, false);
    // Exits with 0 only while the log is still open, so a pass shows the file was closed by
    // exit-time handling, not by this code.
    std::exit(CLog::IsOpen() ? 0 : 1);
}

// What every process-wide object holds before the application touches it.
TEST(Globals, StateBeforeStartUp) {
    EXPECT_EQ(g_strCCO, L"CCO");
    EXPECT_EQ(g_strSTA, L"STA");
    EXPECT_EQ(g_strNDM, L"NDM");

    EXPECT_TRUE(g_EnvConfig.m_strTopDir.empty());
    EXPECT_TRUE(g_EnvConfig.m_strMakeCmd.empty());

    const _BUILD_OPTION_STRU_& options = g_BuildState.stOption;
    EXPECT_TRUE(options.bCompile);
    EXPECT_TRUE(options.bLink);
    EXPECT_TRUE(options.bMakeUpg);
    EXPECT_FALSE(options.bDebug);
    EXPECT_FALSE(options.bMakeSdk);
    EXPECT_FALSE(options.bCompileSdk);
    EXPECT_FALSE(options.bIncrementCompile);
    EXPECT_TRUE(options.bSaveLog);
    EXPECT_EQ(GetCompileModuleCount(), 0);
    EXPECT_TRUE(g_BuildState.vecProductTypes.empty());

    EXPECT_TRUE(g_strProductMenuTitle.empty());
    EXPECT_TRUE(g_ProductMenuItems.IsEmpty());

    EXPECT_EQ(CLog::s_strCrLf, L"\r\n");
    EXPECT_FALSE(CLog::IsOpen());
    EXPECT_TRUE(CLog::s_bEchoOutput.load());
}

TEST(GlobalsDeathTest, StepLogStillOpenAtExitIsClosedWithItsContent) {
    const std::string path = std::string(ORVANTA_BINARY_DIR) + "/globals_test_open_at_exit.log";
    // Removes a file left by an earlier run, so the read below sees only this child's output.
    std::remove(path.c_str());
    // The empty pattern accepts any error output; only the exit code is checked.
    EXPECT_EXIT(WriteAndExitWithLogOpen(path), ::testing::ExitedWithCode(0), "");
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    // The length is passed explicitly because the bytes hold embedded zeros that would end a C
    // string early.
    const std::string expected("\xFF\xFEl\0e\0f\0t\0 \0o\0p\0e\0n\0\r\0\n\0", 24);
    EXPECT_EQ(bytes, expected);
    std::remove(path.c_str());
}

}  // namespace
