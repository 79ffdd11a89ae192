#include "engine/build_manager.h"

#include <chrono>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"
#include "engine/build_texts.h"
#include "engine/command_line_ov.h"

using build_texts::LogArrow;
using build_texts::LogResult;

BuildManager::BuildManager(IBuildNotify& notify, IPrompt& prompt, std::unique_ptr<IBuildRunner> pRunner)
    : m_notify(notify), m_prompt(prompt), m_pCmdLine(std::move(pRunner)) {
    if (!m_pCmdLine) {
        m_pCmdLine = std::make_unique<CCommandLineOV>(this);
    }
}

BuildManager::~BuildManager() {
    if (GetBuildFSM() != BUIL_NONE) {
        StopBuild();
    }
    // A reader may still be returning from its last report (or blocked on the UI thread in it).
    m_pCmdLine->StopAndWaitIdle([this] { m_notify.ProcessPendingCalls(); });
    m_pCmdLine.reset();
}

bool BuildManager::IsBuilding() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bBuildActive;
}

// The actor token serialises the engine's work between the UI thread and the reader threads. Only
// reader threads ever wait for it; the UI thread takes it when it is free or not at all.
void BuildManager::AcquireActor() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvActor.wait(lock, [this] { return !m_bActor; });
    m_bActor = true;
    m_actorThread = std::this_thread::get_id();
}

bool BuildManager::IsActorHere() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bActor && m_actorThread == std::this_thread::get_id();
}

// A stop asked on this thread while it held the token goes on now, in the order of every stop.
void BuildManager::ReleaseActor() {
    bool bFinishStop = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bActor || m_actorThread != std::this_thread::get_id()) {
            return;
        }
        bFinishStop = m_bStopOnRelease && m_bBuildActive;
        m_bStopOnRelease = false;
        m_bActor = false;
        m_actorThread = std::thread::id();
    }
    m_cvActor.notify_all();
    if (bFinishStop) {
        FinishStop();
    }
}

// A stop that began meanwhile keeps its state: the stop decides how the build ends.
void BuildManager::SetState(BUILD_FSM_E eState) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_BuildFSM != BUIL_STOPPING) {
        m_BuildFSM = eState;
    }
}

// A stop asked while this thread was inside a step ends the build at the current item: no new
// module, type or step is begun.
bool BuildManager::IsStopRequested() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_BuildFSM == BUIL_STOPPING || !m_bBuildActive;
}

void BuildManager::SetSubState(BUILD_SUB_STATE_E eSub) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nSubState = eSub;
}

void BuildManager::SetCurrent(int nModule, int nType) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nCurModule = nModule;
    m_nCurType = nType;
}

// A build is accepted only when nothing of the last one is left: no state, no token, no end pending.
bool BuildManager::BeginBuild() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_BuildFSM != BUIL_NONE || m_bBuildActive || m_bActor) {
        return false;
    }
    m_bActor = true;
    m_actorThread = std::this_thread::get_id();
    m_bBuildActive = true;
    m_bFailed = false;
    m_bStepLogOpenErrorTold = false;
    m_bCommandRunning = false;
    m_bStopOnRelease = false;
    m_strCurDir.clear();
    return true;
}

void BuildManager::StartBuild(bool bCleanAll) {
    if (!BeginBuild()) {
        LogArrow(L"m_BuildFSM != BUIL_NONE, return");
        return;
    }
    // Tools left by whatever ran before, also ones that exec'd a tool of the SDK since.
    m_killer.KillAll();
    if (g_BuildState.vecProductTypes.empty()) {
        LogArrow(L"Compile Prodcut type size is 0, return");
        AbortBuild();
    } else if (!WriteProjectName() || !WriteSelectedProductTypes()) {
        // The make tools read the project and the type list: a build that could not set them has failed.
        NotifyBuildStarted();
        m_bFailed = true;
        FinishBuild(false);
    } else {
        NotifyBuildStarted();
        LogArrow(L"Prepare for Compile:");
        PrepareCompile(bCleanAll);
    }
    ReleaseActor();
}

void BuildManager::NotifyBuildStarted() {
    LogArrow(L"Start Success!");
    m_notify.OnBuildStarted();
}

void BuildManager::StopBuild() {
    CLog::s_bEchoOutput = true;
    BUILD_FSM_E eOld;
    bool bRunning = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        eOld = m_BuildFSM;
        if (eOld != BUIL_NONE && eOld != BUIL_STOPPING) {
            m_eStoppedFrom = eOld;
            m_BuildFSM = BUIL_STOPPING;
            bRunning = m_bCommandRunning || m_pCmdLine->IsCommandRunning();
        }
    }
    if (eOld == BUIL_STOPPING) {
        return;  // re-entered from the pump of a stop in progress
    }
    if (eOld == BUIL_NONE) {
        // Stop also clears tools left over from an earlier build.
        m_killer.KillAll();
        LogArrow(L"m_BuildFSM == BUIL_NONE, return");
        return;
    }
    if (bRunning) {
        LogArrow(L"Stop Build:");
    }
    if (IsActorHere()) {
        // Called from inside the engine's own call into the UI on this thread: waiting for the
        // runner here could wait for a reader that waits for us. The stop goes on when this thread
        // gives up the token.
        m_pCmdLine->RequestStop();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopOnRelease = true;
        return;
    }
    FinishStop();
}

// Waits, pumping the UI's pending calls, until the runner's readers have ended: the stopped
// command's group has had its SIGTERM, grace and SIGKILL by then. Then the end of the build, whose
// leftover passes come before its end notice.
void BuildManager::FinishStop() {
    const auto pump = [this] { m_notify.ProcessPendingCalls(); };
    for (;;) {
        m_pCmdLine->StopAndWaitIdle(pump);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_bBuildActive) {
            return;  // the build reached its end before the stop took hold
        }
        if (!m_bActor && !m_pCmdLine->IsCommandRunning()) {
            m_bActor = true;
            m_actorThread = std::this_thread::get_id();
            break;
        }
        // A reader thread is still between a command's end and the next start.
        m_cvActor.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
        pump();
    }
    CompleteStop();
    ReleaseActor();
}

void BuildManager::CompleteStop() {
    BUILD_FSM_E eOld;
    int nModule;
    int nType;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        eOld = m_eStoppedFrom;
        nModule = m_nCurModule;
        nType = m_nCurType;
        m_bCommandRunning = false;
    }
    if (nModule >= 0 && nType >= 0) {
        MarkStoppedRecord(eOld, nModule, nType);
    }
    AbortBuild();
}

void BuildManager::MarkStoppedRecord(BUILD_FSM_E eOld, int nModule, int nType) {
    CompileModule module = ReadModule(nModule);
    const std::wstring strStep = module.strName + L":" + TypeName(nType);
    switch (eOld) {
        case BUIL_COMPILE:
            module.strResult += L"Compile " + strStep + L" Stop;";
            module.eStatus = BUILD_RESULT_COMPILE_STOPPED;
            break;
        case BUIL_LINK:
            module.strResult += L"Link " + strStep + L" Stop;";
            module.eStatus = BUILD_RESULT_LINK_STOPPED;
            break;
        case BUIL_MAKE_ZUPG:
            module.strResult += L"Make Zupg Stop;";
            module.eStatus = BUILD_RESULT_MAKE_ZUPG_STOPPED;
            break;
        case BUIL_MAKE_SDK:
            module.strResult += L"Make SDK Stop;";
            module.eStatus = BUILD_RESULT_MAKE_SDK_STOPPED;
            break;
        case BUIL_COMPILE_SDK:
            module.strResult += L"Compile SDK Stop;";
            module.eStatus = BUILD_RESULT_COMPILE_SDK_STOPPED;
            break;
        case BUIL_COMPRESS_SDK:
            module.strResult += L"Compress SDK Stop;";
            module.eStatus = BUILD_RESULT_COMPRESS_SDK_STOPPED;
            break;
        default:
            break;  // clean phases: the record goes back as it was
    }
    WriteModule(nModule, module, true);
}

void BuildManager::AbortBuild() {
    EndBuild(true, false);
}

// A stop in progress owns the end of the build; the step that ran into it just returns.
void BuildManager::FinishBuild(bool bSucceeded) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_BuildFSM == BUIL_STOPPING || !m_bBuildActive) {
            return;
        }
    }
    EndBuild(false, bSucceeded && !m_bFailed);
}

// Everything of the build happens before its end notice: its leftover tools are ended, the step log
// is closed, the last line written and the state reset, so a new build may start from the notice on.
void BuildManager::EndBuild(bool bStopped, bool bSucceeded) {
    CLog::s_bEchoOutput = true;
    m_killer.KillAll();
    if (Options().bSaveLog) {
        CLog::Close();
    }
    if (bStopped) {
        LogResult(L"Build Already Stoped!", 3);
    } else {
        LogArrow(L"Build Finish!");
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nCurModule = -1;
        m_nCurType = -1;
        m_BuildFSM = BUIL_NONE;
        m_nSubState = BUIL_SUB_NONE;
        m_bBuildActive = false;
        m_bCommandRunning = false;
        m_eStoppedFrom = BUIL_NONE;
        if (m_bActor && m_actorThread == std::this_thread::get_id()) {
            m_bActor = false;
            m_actorThread = std::thread::id();
        }
    }
    m_cvActor.notify_all();
    if (bStopped) {
        m_notify.OnBuildStopped();
    } else {
        m_notify.OnBuildFinished(bSucceeded);
    }
}

void BuildManager::OnCommandFinished(const std::wstring& strOutput) {
    AcquireActor();
    BUILD_FSM_E eState;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCommandRunning = false;
        m_strCmdOutput = strOutput;
        eState = m_bBuildActive ? m_BuildFSM.load() : BUIL_NONE;
    }
    m_killer.KillAfterCommand();
    Dispatch(eState);
    ReleaseActor();
}

void BuildManager::Dispatch(BUILD_FSM_E eState) {
    switch (eState) {
        case BUIL_CLEAN_ALL:
            OnCleanAllFinished();
            break;
        case BUIL_CLEAN_MODULE:
            OnCleanModuleFinished();
            break;
        case BUIL_COMPILE:
            OnCompileFinished();
            break;
        case BUIL_LINK:
            OnLinkFinished();
            break;
        case BUIL_MAKE_ZUPG:
        case BUIL_MAKE_SDK:
        case BUIL_COMPILE_SDK:
        case BUIL_COMPRESS_SDK:
            OnSdkStepFinished(eState);
            break;
        default:
            break;  // no build, or a stop in progress: the stop ends the build
    }
}

// The failed record first, then the command's process group and the leftover tools, and only then
// the end notice: a build started from that notice must not have its first command stopped or its
// tools killed by what is left of this one.
void BuildManager::OnFailFlagFound() {
    AcquireActor();
    bool bActive;
    int nModule;
    int nType;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCommandRunning = false;
        bActive = m_bBuildActive && m_BuildFSM != BUIL_NONE && m_BuildFSM != BUIL_STOPPING;
        nModule = m_nCurModule;
        nType = m_nCurType;
    }
    if (bActive && nModule != -1) {
        const CompileModule module = ReadModule(nModule);
        const std::wstring strText = CompileResultHead(module, nType) + L"Fail!!";
        LogResult(strText, 2);
        AppendResult(nModule, strText);
        SetItemStatus(nModule, BUILD_RESULT_COMPILE_FAILED);
    }
    m_pCmdLine->RequestStop();
    if (bActive) {
        m_bFailed = true;
        FinishBuild(false);
    } else {
        m_killer.KillAll();  // no build to end here, whose end would run the passes
    }
    ReleaseActor();
}

BuildManager::RunResult BuildManager::RunCommand(const std::wstring& strCmd) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_BuildFSM == BUIL_STOPPING || !m_bBuildActive) {
            return RunResult::Stopping;
        }
        m_bCommandRunning = true;
        m_strCmdOutput.clear();
    }
    const int nResult = m_pCmdLine->StartCommand(strCmd, m_strCurDir);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (nResult != 0) {
            m_bCommandRunning = false;
            return m_BuildFSM == BUIL_STOPPING ? RunResult::Stopping : RunResult::NotStarted;
        }
        if (m_BuildFSM != BUIL_STOPPING) {
            return RunResult::Started;
        }
    }
    // The stop began while this command was being started: it must not outlive the build.
    m_pCmdLine->RequestStop();
    return RunResult::Stopping;
}

BuildManager::RunResult BuildManager::StartCheck() {
    LogArrow(L"Start Check Build Result:");
    SetSubState(BUIL_SUB_CHECK);
    const CEnvConfig& env = g_EnvConfig;
    std::wstring strCmd;
    switch (GetBuildFSM()) {
        case BUIL_COMPILE:
            strCmd = env.m_strMakeCheckCmd;
            break;
        case BUIL_LINK:
            strCmd = env.m_strMakeCheckLinkCmd;
            break;
        case BUIL_MAKE_ZUPG:
            strCmd = env.m_strMakeCheckUpgCmd;
            break;
        case BUIL_MAKE_SDK:
            CLog::Write(std::wstring(40, L'-') + L">SDK Not Checked!", 0);
            strCmd = L"echo 'OV BUILD [SUCCESS]'";
            break;
        case BUIL_COMPILE_SDK:
            strCmd = env.m_strMakeCheckSdkCmd;
            break;
        case BUIL_COMPRESS_SDK:
            strCmd = env.m_strMakeCheckSdkZipCmd;
            break;
        default:
            return RunResult::Stopping;
    }
    CLog::s_bEchoOutput = false;
    const RunResult eResult = RunCommand(strCmd);
    if (eResult != RunResult::NotStarted) {
        return eResult;
    }
    CLog::s_bEchoOutput = true;
    LogArrow(L"make check Excute Fail");
    m_bFailed = true;
    FinishBuild(false);
    return eResult;
}

bool BuildManager::IsCheckSuccess(const std::wstring& strOutput) {
    const CEnvConfig& env = g_EnvConfig;
    return strOutput.find(env.m_strCheckResultPrefix) != std::wstring::npos &&
           strOutput.find(env.m_strCheckResultFlagSuccess) != std::wstring::npos;
}

void BuildManager::SetCurrentDirectory(const std::wstring& strDir) {
    std::wstring strPath = strDir;
    for (wchar_t& ch : strPath) {
        if (ch == L'\\') {
            ch = L'/';
        }
    }
    m_strCurDir = strPath;
}

CompileModule BuildManager::ReadModule(int nIndex) const {
    return GetCompileModule(nIndex);
}

// No record is written once the build has ended: its end notice may already be on its way.
void BuildManager::WriteModule(int nIndex, CompileModule& module, bool bNotify) {
    module.bChanged = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bBuildActive) {
            return;
        }
        SetCompileModule(nIndex, module);
    }
    if (bNotify) {
        m_notify.OnModuleChanged();
    }
}

void BuildManager::AppendResult(int nModule, const std::wstring& strText) {
    CompileModule module = ReadModule(nModule);
    module.strResult += strText;
    WriteModule(nModule, module, false);
}

int BuildManager::ModuleCount() const {
    return GetCompileModuleCount();
}

int BuildManager::TypeCount() const {
    return static_cast<int>(g_BuildState.vecProductTypes.size());
}

std::wstring BuildManager::TypeName(int nType) const {
    if (nType < 0 || nType >= TypeCount()) {
        return std::wstring();
    }
    return g_BuildState.vecProductTypes[static_cast<std::size_t>(nType)];
}
