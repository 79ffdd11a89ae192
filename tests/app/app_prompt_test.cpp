#include "app/app_prompt.h"

#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace {

// A hidden window cannot be answered: the default answer comes back at once and the text is logged.
TEST(AppPromptTest, HiddenWindowTakesDefaultAnswerAndLogsText) {
    FrameFixture f;
    AppPrompt prompt;
    prompt.SetWindow(&f.Frame());
    ASSERT_FALSE(f.Frame().isVisible());
    EXPECT_FALSE(prompt.CanShowBox());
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
    f.Frame().show();
    AppPrompt prompt;
    prompt.SetWindow(&f.Frame());
    EXPECT_FALSE(prompt.CanShowBox());
    f.Frame().hide();
}

}  // namespace
