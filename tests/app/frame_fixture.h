/*
 * Sets up the main window and its view for app tests on a temporary SDK tree. The constructor
 * writes a project config, a product config with types CCO and STA, and two headers. It installs a
 * runner factory so that every build runner the view makes is a HungRunner, and all of them share
 * one State that the test reads through Runner(). Create builds the frame, hooks the echo file and
 * the prompt box, and sets the log sink before the view and its first update. Destroy undoes this,
 * and process-wide globals are reset both before and after each fixture.
 */
#pragma once
// The main window with its view on a temporary SDK tree, the engine running on a scripted runner.
#include <QApplication>
#include <QCheckBox>
#include <QMenuBar>
#include <QPushButton>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cmd_ctl_rp.h"
#include "app/grid_compile_item.h"
#include "app/main_frame.h"
#include "app/orvanta_app.h"
#include "app/orvanta_view.h"
#include "app/product_menu.h"
#include "core/build_state.h"
#include "core/env_config.h"
#include "core/globals.h"
#include "core/log.h"
#include "menus_fixture.h"

// Starts every command and never reports its end: a build stays running until it is stopped.
class HungRunner : public IBuildRunner {
  public:
    // Shared through a shared_ptr by the fixture and every runner the factory makes, so the record
    // outlives each runner and holds the calls of all of them.
    struct State {
        std::vector<std::wstring> vecStarts;
        int nStops = 0;
        bool bRunning = false;
    };

    explicit HungRunner(std::shared_ptr<State> pState) : m_pState(std::move(pState)) {}
    // Records the command and reports 0 without running anything; the second argument is ignored.
    int StartCommand(const std::wstring& strCommand, const std::wstring&) override {
        m_pState->vecStarts.push_back(strCommand);
        m_pState->bRunning = true;
        return 0;
    }
    // A stop counts when it ends a running command.
    void RequestStop() override {
        // Two stops in a row add only one: the first clears bRunning, so the second adds 0.
        m_pState->nStops += m_pState->bRunning ? 1 : 0;
        m_pState->bRunning = false;
    }
    // Runs the caller's pump once, if one is given, before stopping. It never waits, because
    // nothing is really running.
    void StopAndWaitIdle(const std::function<void()>& pump) override {
        if (pump) {
            pump();
        }
        RequestStop();
    }
    bool IsCommandRunning() const override { return m_pState->bRunning; }

  private:
    std::shared_ptr<State> m_pState;
};

// Clears the process-wide objects that one start-up fills.
inline void ResetProcessState() {
    g_App.ResetForTest();
    g_ProductMenuItems.RemoveAll();
    // Puts the next product menu id back to its starting value, so each new frame numbers its menu
    // items the same way.
    g_nNextProductMenuId = 31001;
    g_strProductMenuTitle.clear();
    ClearCompileModules();
    g_BuildState.vecProductTypes.clear();
    g_BuildState.stOption = _BUILD_OPTION_STRU_();
}

// A product configuration with the given module lines and product types.
inline std::string ProductConfig(const std::string& strTypes, int nModules = 3) {
    std::string strText;
    // The loop starts at 1 and stops before nModules, so the link line counts as a module:
    // nModules = 3 writes mod1, mod2 and then the link line.
    for (int i = 1; i < nModules; ++i) {
        strText += "OV_SW_COMPILE_TAGET = mod" + std::to_string(i) + "; src/mod" + std::to_string(i) +
                   "; module; " + std::to_string(i) + "; NO\r\n";
    }
    strText += "OV_SW_LINK_TAGET = link; target/link; link; 9; NO\r\n";
    strText += "OV_BUILD_TARGET_PRODUCT_TYPE=" + strTypes + "\r\n";
    return strText;
}

class FrameFixture {
  public:
    // Passing false lets a test change m_sizeBeforeUpdate, m_eAnswer or the SDK files before it
    // calls Create itself.
    explicit FrameFixture(bool bCreate = true) {
        ResetProcessState();
        // The framework's profile ("ApplicationLook") stays inside the temporary tree.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_sdk.Path("config")));
        m_pRunner = std::make_shared<HungRunner::State>();
        auto pState = m_pRunner;
        // The lambda holds its own copy of the shared_ptr, so runners made after the fixture stops
        // pointing at the state still write to it.
        COrvantaView::SetRunnerFactoryForTest([pState] { return std::make_unique<HungRunner>(pState); });
        // Temporary file that the frame echoes its output to; EchoText reads it back.
        m_pEcho = std::tmpfile();
        m_sdk.Write(MenusSdkTree::kCfg,
                    "OV_PROJECT_NAME_LIST := demo ; project\r\nOV_PRODUCT_NAME_LIST := CCO\r\n"
                    "OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,\r\nOV_SAVE_COMPILE_LOG_ENABLE := NO\r\n"
                    "OV_DEBUG_COMPILE_ENABLE := NO\r\nOV_APP_COMPILE_LIST := ,,\r\n");
        m_sdk.Write(std::string(MenusSdkTree::kProductDir) + "/demo.product.config",
                    ProductConfig("CCO;STA"));
        m_sdk.Write("target/config/product/demo_product_config.h", "#define DEMO 1\n");
        m_sdk.Write("target/include/zu_product_config.h", "");
        if (bCreate) {
            Create();
        }
    }
    ~FrameFixture() {
        Destroy();
        // Runs after Destroy, so no view is left that could still ask the factory for a runner.
        COrvantaView::SetRunnerFactoryForTest(nullptr);
        if (m_pEcho != nullptr) {
            // Closed only after the frame that was handed this file is gone.
            std::fclose(m_pEcho);
        }
        ResetProcessState();
    }
    FrameFixture(const FrameFixture&) = delete;
    FrameFixture& operator=(const FrameFixture&) = delete;

    void Create() {
        m_pFrame = std::make_unique<CMainFrame>();
        m_pFrame->SetEchoFileForTest(m_pEcho);
        // Records each prompt's text and answers with m_eAnswer; the buttons and the default
        // answer are ignored.
        m_pFrame->Prompt().SetBoxForTest([this](const std::wstring& strText, PromptButtons, PromptAnswer) {
            m_vecPrompts.push_back(strText);
            return m_eAnswer;
        });
        m_pFrame->OnCreate();
        // Set after OnCreate and cleared in Destroy before the frame is reset, so log output never
        // reaches a destroyed frame.
        CLog::SetOutputSink(m_pFrame.get());
        m_pView = new COrvantaView(m_pFrame.get());
        m_pFrame->SetActiveView(m_pView);
        // Applied before OnInitialUpdate, so the view's first layout sees the chosen size.
        if (m_sizeBeforeUpdate.isValid()) {
            m_pFrame->resize(m_sizeBeforeUpdate);
        }
        m_pView->OnInitialUpdate();
    }
    void Destroy() {
        // Destroy runs from a test and again from the destructor; because the frame pointer is
        // null after the first run, the second does nothing.
        if (m_pFrame == nullptr) {
            return;
        }
        m_pView->OnDestroy();
        CLog::SetOutputSink(nullptr);
        m_pFrame.reset();
        // The view is not deleted here; only the pointer is cleared after the frame goes.
        m_pView = nullptr;
    }

    CMainFrame& Frame() { return *m_pFrame; }
    COrvantaView& View() { return *m_pView; }
    MenusSdkTree& Sdk() { return m_sdk; }
    HungRunner::State& Runner() { return *m_pRunner; }

    QString ConsoleText() {
        CCmdCtl_Rp* pConsole = m_pFrame->GetConsole();
        // Flushed first, so output still buffered in the console appears in the text.
        pConsole->Flush();
        return pConsole->toPlainText();
    }
    // Only while no other thread writes the log: reading moves the shared file position.
    std::string EchoText() {
        if (m_pFrame != nullptr) {
            m_pFrame->FlushStdoutEcho();
        }
        std::fflush(m_pEcho);
        std::rewind(m_pEcho);
        std::string strText;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_pEcho)) > 0) {
            strText.append(buffer, n);
        }
        // Moves back to the end after reading, so later writes append after the existing text
        // instead of overwriting it.
        std::fseek(m_pEcho, 0, SEEK_END);
        return strText;
    }
    static void ProcessEvents() {
        // A fixed five passes, so events posted while handling earlier events also run; it does
        // not wait until the queue is idle.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    std::vector<std::wstring> m_vecPrompts;
    PromptAnswer m_eAnswer = PromptAnswer::No;
    // Frame size set before the view's first update; invalid: the frame's default size.
    QSize m_sizeBeforeUpdate;

  private:
    MenusSdkTree m_sdk;
    std::shared_ptr<HungRunner::State> m_pRunner;
    std::FILE* m_pEcho = nullptr;
    std::unique_ptr<CMainFrame> m_pFrame;
    COrvantaView* m_pView = nullptr;
};
