#pragma once
// The build state machine: prepares a build and runs its clean, compile, link, upgrade-image and SDK
// steps one command at a time, judging each step by its check command.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/build_state.h"
#include "core/compile_module.h"
#include "engine/build_notify.h"
#include "engine/build_runner.h"
#include "engine/leftover_killer.h"

class IPrompt;

enum BUILD_FSM_E : int {
    BUIL_NONE = 0,
    BUIL_CLEAN_ALL = 1,
    BUIL_CLEAN_MODULE = 2,
    BUIL_COMPILE = 3,
    BUIL_LINK = 4,
    BUIL_MAKE_ZUPG = 5,
    BUIL_MAKE_SDK = 6,
    BUIL_COMPILE_SDK = 7,
    BUIL_COMPRESS_SDK = 8,
    BUIL_STOPPING = 9,
};

enum BUILD_SUB_STATE_E : int {
    BUIL_SUB_NONE = 0,
    BUIL_SUB_STEP = 1,
    BUIL_SUB_CLEAN_TARGET_LIB = 2,
    BUIL_SUB_CHECK = 3,
};

// Threads: StartBuild and StopBuild run on the UI thread; a command's end is handled on the reader
// thread of that command, which starts the next command. Engine work is serialised by an "actor"
// token that only the runner's threads ever wait for; the UI thread never blocks on it, and m_mutex
// is held only around field updates, never while calling the UI or starting a command.
class BuildManager {
  public:
    // The runner is a CCommandLineOV unless one is given (tests).
    BuildManager(IBuildNotify& notify, IPrompt& prompt, std::unique_ptr<IBuildRunner> pRunner = nullptr);
    // Stops a running build (pumping the UI's pending calls) and joins every reader thread.
    virtual ~BuildManager();
    BuildManager(const BuildManager&) = delete;
    BuildManager& operator=(const BuildManager&) = delete;

    // UI thread. The product types and module records are in g_BuildState; bCleanAll: clean
    // everything (Build button) or only the selected modules (the grid's build item).
    void StartBuild(bool bCleanAll);
    // UI thread. Marks the stop, stops the running command's process group (SIGTERM, grace, SIGKILL),
    // waits for the runner (pumping IBuildNotify::ProcessPendingCalls), then marks the current module
    // stopped, kills leftover tool processes and sends OnBuildStopped. Returns after the end notice,
    // unless called from inside the engine's own call into the UI: then all of it follows, in the
    // same order, as soon as that call returns into the engine.
    void StopBuild();

    BUILD_FSM_E GetBuildFSM() const { return m_BuildFSM.load(); }
    // From an accepted StartBuild until just before its end notice.
    bool IsBuilding() const;

    // Runner side, on the reader thread of the command that ended or printed the failure text.
    void OnCommandFinished(const std::wstring& strOutput);
    void OnFailFlagFound();

    // The success rule of check commands: the tail holds the result prefix and the success flag.
    static bool IsCheckSuccess(const std::wstring& strOutput);

  private:
    enum class RunResult { Started, NotStarted, Stopping };

    // Engine token and state.
    bool BeginBuild();
    void AcquireActor();
    void ReleaseActor();
    bool IsActorHere() const;
    bool IsStopRequested() const;
    void SetState(BUILD_FSM_E eState);
    void SetSubState(BUILD_SUB_STATE_E eSub);
    void SetCurrent(int nModule, int nType);

    // Start, preparation, end.
    void AbortBuild();
    void FinishBuild(bool bSucceeded);
    void EndBuild(bool bStopped, bool bSucceeded);
    void FinishStop();
    void CompleteStop();
    void MarkStoppedRecord(BUILD_FSM_E eOld, int nModule, int nType);
    void NotifyBuildStarted();
    bool PrepareCompile(bool bCleanAll);
    bool WriteProjectName();
    bool WriteSelectedProductTypes();
    bool SetProductNameList(const std::wstring& strType);
    void StartCompile();
    void Dispatch(BUILD_FSM_E eState);

    // Commands.
    RunResult RunCommand(const std::wstring& strCmd);
    RunResult RunCommandForType(const std::wstring& strType, const std::wstring& strCmd);
    RunResult StartCheck();
    void SetCurrentDirectory(const std::wstring& strDir);

    static _BUILD_OPTION_STRU_ Options() { return g_BuildState.stOption; }

    // Records: written only while the build has not ended.
    CompileModule ReadModule(int nIndex) const;
    void WriteModule(int nIndex, CompileModule& module, bool bNotify);
    int ModuleCount() const;
    int TypeCount() const;
    std::wstring TypeName(int nType) const;
    std::wstring StepLogDir() const;
    std::wstring OpenStepLog(const std::wstring& strDir, const std::wstring& strFileName);
    static std::wstring StepStamp();

    // Clean phase.
    void CleanAll();
    void CleanModules();
    void OnCleanAllFinished();
    void OnCleanModuleFinished();
    int FindSelectedModule(int nFrom) const;
    void RunModuleClean();

    // Compile step.
    void CompileItem(int nModule, int nType);
    void CompileItemDone(int nModule, int nType, BUILD_RESULT_E eStatus);
    void SetItemStatus(int nModule, BUILD_RESULT_E eStatus);
    void OnCompileFinished();
    void CleanTargetLib(const std::wstring& strHead);
    std::wstring CompileResultHead(const CompileModule& module, int nType) const;
    void AppendResult(int nModule, const std::wstring& strText);

    // Link step.
    void StartLink();
    void LinkItem(int nType);
    void OnLinkFinished();
    void LinkItemDone(int nType, BUILD_RESULT_E eStatus);
    void LinkDone();

    // Upgrade-image and SDK steps.
    void MakeZupg();
    void MakeSdk();
    void CompileSdk();
    void CompressSdk();
    void StartSdkStep(BUILD_FSM_E eState);
    void OnSdkStepFinished(BUILD_FSM_E eState);
    void MakeZupgDone(BUILD_RESULT_E eStatus);
    void MakeSdkDone(BUILD_RESULT_E eStatus);
    void CompileSdkDone(BUILD_RESULT_E eStatus);

    IBuildNotify& m_notify;
    IPrompt& m_prompt;
    std::unique_ptr<IBuildRunner> m_pCmdLine;
    LeftoverKiller m_killer;

    mutable std::mutex m_mutex;
    std::condition_variable m_cvActor;
    bool m_bActor = false;  // some thread is doing engine work for the build
    std::thread::id m_actorThread;
    bool m_bBuildActive = false;     // accepted and not yet ended
    bool m_bCommandRunning = false;  // a started command has not reported yet
    BUILD_FSM_E m_eStoppedFrom = BUIL_NONE;
    bool m_bStopOnRelease = false;  // a stop asked from inside the engine's own call on its thread

    std::atomic<BUILD_FSM_E> m_BuildFSM{BUIL_NONE};
    // Written by the actor only; read under m_mutex by the stop.
    BUILD_SUB_STATE_E m_nSubState = BUIL_SUB_NONE;
    int m_nCurModule = -1;
    int m_nCurType = -1;
    bool m_bFailed = false;
    bool m_bStepLogOpenErrorTold = false;  // a step log of this build could not be opened, told
    std::wstring m_strCmdOutput;
    std::wstring m_strCurDir;
};
