#pragma once
#include <string>

// Message boxes. The application shows a box when a window is visible; without one the text goes to
// standard error and the log and the default answer is taken, so nothing blocks a hidden run.
enum class PromptButtons { Ok, YesNo };
enum class PromptAnswer { Ok, Yes, No };
enum class PromptIcon { None, Information, Warning, Error, Question };

class IPrompt {
public:
    virtual ~IPrompt() = default;
    virtual PromptAnswer Ask(const std::wstring& strText, PromptButtons buttons, PromptIcon icon,
                             PromptAnswer defaultAnswer) = 0;
};
