/*
 * Checks how AppPrompt chooses between a box and the default answer. A box is wanted over a
 * visible frame or in an interactive run, but not from a second thread. Otherwise Ask returns its
 * default at once and logs the text. SetBoxForTest puts in a recorder that answers Yes, so each
 * route shows without blocking.
 */
#include "app/app_prompt.h"

#include <gtest/gtest.h>

#include <thread>

#include "frame_fixture.h"

namespace {

// A hidden window cannot be answered: the default answer comes back at once and the text is logged.
TEST(AppPromptTest, HiddenWindowTakesDefaultAnswerAndLogsText) {
    FrameFixture f;
    AppPrompt prompt;
    prompt.SetWindow(&f.Frame());
    // The fixture's frame starts hidden, and the test only means something if that holds.
    ASSERT_FALSE(f.Frame().isVisible());
    EXPECT_FALSE(prompt.CanShowBox());
    // Each call returns exactly the default it was given, No and then Yes, so no fixed answer is
    // put in its place.
    EXPECT_EQ(prompt.Ask(L"question one", PromptButtons::YesNo, PromptIcon::Question, PromptAnswer::No),
              PromptAnswer::No);
    EXPECT_EQ(prompt.Ask(L"question two", PromptButtons::YesNo, PromptIcon::Question, PromptAnswer::Yes),
              PromptAnswer::Yes);
    EXPECT_EQ(prompt.Ask(L"note", PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok),
              PromptAnswer::Ok);
    const QString strLog = f.ConsoleText();
    EXPECT_TRUE(strLog.contains(QStringLiteral("question one")));
    EXPECT_TRUE(strLog.contains(QStringLiteral("note")));
}

TEST(AppPromptTest, OffscreenWindowIsNotAnsweredEither) {
    FrameFixture f;
    // Even once shown, the frame cannot take a box on the offscreen platform these tests run on.
    f.Frame().show();
    AppPrompt prompt;
    prompt.SetWindow(&f.Frame());
    EXPECT_FALSE(prompt.CanShowBox());
    f.Frame().hide();
}

struct RouteCase {
    const char* pszName;
    bool bVisible;
    bool bInteractive;
    bool bBox;
};

class PromptRouteTest : public ::testing::TestWithParam<RouteCase> {};

// The questions at close come after the window is hidden: an interactive run still gets its box, a
// hidden background run never waits for one.
TEST_P(PromptRouteTest, BoxOverVisibleWindowOrInInteractiveRun) {
    const RouteCase& c = GetParam();
    FrameFixture f;
    AppPrompt prompt;
    prompt.SetWindow(&f.Frame());
    prompt.SetInteractiveQuery([&c] { return c.bInteractive; });
    std::vector<std::wstring> vecBoxes;
    // The recorder answers Yes while the default is No, so a Yes result proves the box ran.
    prompt.SetBoxForTest([&vecBoxes](const std::wstring& strText, PromptButtons, PromptAnswer) {
        vecBoxes.push_back(strText);
        return PromptAnswer::Yes;
    });
    if (c.bVisible) {
        f.Frame().show();
    }
    EXPECT_EQ(prompt.WantsBox(), c.bBox);
    const PromptAnswer answer =
        prompt.Ask(L"text", PromptButtons::YesNo, PromptIcon::Question, PromptAnswer::No);
    EXPECT_EQ(answer, c.bBox ? PromptAnswer::Yes : PromptAnswer::No);
    EXPECT_EQ(vecBoxes.size(), c.bBox ? 1u : 0u);

    // Never from a reader thread: nobody could answer it there.
    bool bWantsFromThread = true;
    // Joined at once, so the lambda's references to prompt and the flag stay valid.
    std::thread([&] { bWantsFromThread = prompt.WantsBox(); }).join();
    EXPECT_FALSE(bWantsFromThread);
    f.Frame().hide();
}

// Only hidden_background expects no box. The name generator turns pszName into each case's test
// name.
INSTANTIATE_TEST_SUITE_P(Table, PromptRouteTest,
                         ::testing::Values(RouteCase{"hidden_interactive", false, true, true},
                                           RouteCase{"hidden_background", false, false, false},
                                           RouteCase{"shown_background", true, false, true},
                                           RouteCase{"shown_interactive", true, true, true}),
                         [](const ::testing::TestParamInfo<RouteCase>& info) {
                             return std::string(info.param.pszName);
                         });

}  // namespace
