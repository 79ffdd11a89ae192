#pragma once
// A prompt that records every text it is asked to show and takes the default answer.
#include <string>
#include <vector>

#include "core/prompt.h"

namespace testsupport {

class RecordingPrompt : public IPrompt {
  public:
    PromptAnswer Ask(const std::wstring& strText, PromptButtons, PromptIcon,
                     PromptAnswer defaultAnswer) override {
        vecTexts.push_back(strText);
        return defaultAnswer;
    }
    std::vector<std::wstring> vecTexts;
};

}  // namespace testsupport
