#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/prompt.h"

// Message boxes of the program. With a visible window (and a display someone can answer on), a modal
// QMessageBox over it; otherwise the text goes to standard error and the log and the default answer
// is taken at once, so a hidden or unattended run never waits for a click.
class AppPrompt : public IPrompt {
  public:
    AppPrompt() = default;

    void SetWindow(QWidget* pWindow) { m_pWindow = pWindow; }
    // Tests replace the box so nothing modal runs; the answer of the fake is returned.
    void SetBoxForTest(std::function<PromptAnswer(const std::wstring&, PromptButtons, PromptAnswer)> fnBox) {
        m_fnBox = std::move(fnBox);
    }

    PromptAnswer Ask(const std::wstring& strText, PromptButtons buttons, PromptIcon icon,
                     PromptAnswer defaultAnswer) override;

    // Whether Ask would show a box now.
    bool CanShowBox() const;

    // The default answer is the only one possible without a window.
    static void WriteUnattended(const std::wstring& strText);

  private:
    QPointer<QWidget> m_pWindow;
    std::function<PromptAnswer(const std::wstring&, PromptButtons, PromptAnswer)> m_fnBox;
};
