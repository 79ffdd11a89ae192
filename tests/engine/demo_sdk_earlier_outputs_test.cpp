// The demo SDK through the engine over the outputs of an earlier build.
#include <gtest/gtest.h>

#include <algorithm>

#include "demo_sdk_fixture.h"

using namespace enginetest;

namespace {

// Mended: every output of a step is there from an earlier build, and the step's command leaves it so
// (here it does nothing): the step fails and no line says it succeeded, whichever checked step it is.
TEST_F(DemoSdkBuildTest, StepThatLeavesAnEarlierBuildsOutputsFails) {
    g_BuildState.vecProductTypes = {L"CCO"};
    ASSERT_EQ(Build(), L"finished:ok");
    g_BuildState.stOption.bIncrementCompile = true;  // no clean: the earlier outputs stay
    struct Case {
        std::wstring CEnvConfig::*pCommand;
        const wchar_t* failure;
        const wchar_t* success;
    };
    const Case cases[] = {
        {&CEnvConfig::m_strMakeCmd, L"Compile drv:CCO Fail!!", L"Compile drv:CCO Success;"},
        {&CEnvConfig::m_strMakeLinkCmd, L"LINK: CCO Fail!!", L"LINK: CCO Success!"},
        {&CEnvConfig::m_strMakeUpgCmd, L"MAKE UPGRADE IMAGE Fail!!", L"MAKE UPGRADE IMAGE Success!"},
        {&CEnvConfig::m_strMakeCompileSdkCmd, L"COMPILE SDK Fail!!", L"COMPILE SDK Success!"},
        {&CEnvConfig::m_strMakeCompressSdkCmd, L"COMPRESS SDK Fail!!", L"COMPRESS SDK Success!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::EncodeUtf8(c.failure));
        const std::wstring strCommand = g_EnvConfig.*c.pCommand;
        g_EnvConfig.*c.pCommand = L"true";
        const std::size_t nFirst = sink.Texts().size();
        EXPECT_EQ(Build(), L"finished:fail");
        const std::vector<std::wstring> vecAll = sink.Texts();
        const auto said = [&](const wchar_t* text) {
            return std::find(vecAll.begin() + static_cast<std::ptrdiff_t>(nFirst), vecAll.end(), text) !=
                   vecAll.end();
        };
        EXPECT_TRUE(said(c.failure));
        EXPECT_FALSE(said(c.success));
        g_EnvConfig.*c.pCommand = strCommand;
    }
}

}  // namespace
