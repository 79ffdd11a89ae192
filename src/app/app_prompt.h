#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/prompt.h"

// Message boxes of the program. With a visible window, or in an interactive run whose window is
// already hidden (the questions at close), a modal QMessageBox when there is a display someone can
// answer on; otherwise the text goes to standard error and the log and the default answer is taken at
// once, so a hidden background run never waits for a click.
class AppPrompt : public IPrompt {
  public:
    AppPrompt() = default;

    void SetWindow(QWidget* pWindow) { m_pWindow = pWindow; }
    // Whether the run is interactive (not "-bg"); unset counts as a background run.
    void SetInteractiveQuery(std::function<bool()> fnInteractive) {
        m_fnInteractive = std::move(fnInteractive);
    }
    // Tests replace the box so nothing modal runs; the fake is called where a box would be shown
    // on a display, and its answer is returned.
    void SetBoxForTest(std::function<PromptAnswer(const std::wstring&, PromptButtons, PromptAnswer)> fnBox) {
        m_fnBox = std::move(fnBox);
    }

    PromptAnswer Ask(const std::wstring& strText, PromptButtons buttons, PromptIcon icon,
                     PromptAnswer defaultAnswer) override;

    // Whether Ask would show a box now.
    bool CanShowBox() const;
    // Whether Ask would show a box now, given a display someone can answer on.
    bool WantsBox() const;

    // The default answer is the only one possible without a window.
    static void WriteUnattended(const std::wstring& strText);

  private:
    QPointer<QWidget> m_pWindow;
    std::function<bool()> m_fnInteractive;
    std::function<PromptAnswer(const std::wstring&, PromptButtons, PromptAnswer)> m_fnBox;
};
