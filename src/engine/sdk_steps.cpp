// The steps after the last link, on the link module: upgrade image, make SDK, compile SDK, compress
// SDK. Each runs one command and its check; any failure ends the build.
#include <string>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"
#include "engine/build_manager.h"
#include "engine/build_texts.h"

using build_texts::LogArrow;
using build_texts::LogResult;

namespace {

// One row per step after the link. pCommand points to a member of CEnvConfig, so a row names which
// command of g_EnvConfig runs. eRunning is written at the start, eStartFailedStatus when the
// command cannot start, and eSuccess or eFailed after the check.
struct SdkStepInfo {
    BUILD_FSM_E eState;
    BUILD_RESULT_E eRunning;
    std::wstring CEnvConfig::*pCommand;
    const wchar_t* pszLogFolder;
    const wchar_t* pszLogPrefix;  // the stamp follows directly
    const wchar_t* pszStarted;
    const wchar_t* pszStartFailed;
    BUILD_RESULT_E eStartFailedStatus;
    const wchar_t* pszStartFailedResult;
    const wchar_t* pszResultHead;
    BUILD_RESULT_E eSuccess;
    const wchar_t* pszSuccessResult;
    BUILD_RESULT_E eFailed;
    const wchar_t* pszFailedResult;
};

// FindSdkStep returns the first row whose eState matches.
const SdkStepInfo kSdkSteps[] = {
    {BUIL_MAKE_ZUPG, BUILD_RESULT_MAKING_ZUPG, &CEnvConfig::m_strMakeUpgCmd, L"MakeZupg", L"makeUpg_",
     L"Make Upg Excute Success,Making Zupg", L"Make Upg Excute Fail", BUILD_RESULT_MAKE_ZUPG_FAILED,
     L"Make Upg Excute Fail!", L"MAKE UPGRADE IMAGE ", BUILD_RESULT_MAKE_ZUPG_SUCCESS, L"Make Upg Success!",
     BUILD_RESULT_MAKE_ZUPG_FAILED, L"Make Upg Fail!"},
    {BUIL_MAKE_SDK, BUILD_RESULT_MAKING_SDK, &CEnvConfig::m_strMakeSdkCmd, L"SDK", L"makeSDK_",
     L"Make SDK Excute Success,Making SDK", L"Make SDK Excute Fail", BUILD_RESULT_MAKE_SDK_FAILED,
     L"Make SDK Excute Fail!", L"MAKE SDK ", BUILD_RESULT_MAKE_SDK_SUCCESS, L"Make SDK Success!",
     BUILD_RESULT_MAKE_SDK_FAILED, L"Make SDK Fail!"},
    {BUIL_COMPILE_SDK, BUILD_RESULT_COMPILE_SDK, &CEnvConfig::m_strMakeCompileSdkCmd, L"SDK", L"compileSDK_",
     L"Compile SDK Excute Success,Compiling SDK", L"Compile SDK Excute Fail", BUILD_RESULT_COMPILE_SDK_FAILED,
     L"Compile SDK Excute Fail!", L"COMPILE SDK ", BUILD_RESULT_COMPILE_SDK_SUCCESS, L"Compile SDK Success!",
     BUILD_RESULT_COMPILE_SDK_FAILED, L"Compile SDK Fail!"},
    // The compress step ends with the status of the SDK step before it (set in OnSdkStepFinished),
    // and its log name has no "_" before the stamp.
    {BUIL_COMPRESS_SDK, BUILD_RESULT_COMPRESS_SDK, &CEnvConfig::m_strMakeCompressSdkCmd, L"SDK",
     L"compressSDK", L"Compress SDK Excute Success,Compressing SDK", L"Compress SDK Excute Fail",
     BUILD_RESULT_COMPRESS_SDK_FAILED, L"Compress SDK Excute Fail!", L"COMPRESS SDK ",
     BUILD_RESULT_MAKE_SDK_SUCCESS, L"Compress SDK Success!", BUILD_RESULT_MAKE_SDK_FAILED,
     L"Compress SDK Fail!"},
};

// A linear search over the four rows. Both callers dereference the result, so they must pass one
// of the four states in the table.
const SdkStepInfo* FindSdkStep(BUILD_FSM_E eState) {
    for (const SdkStepInfo& info : kSdkSteps) {
        if (info.eState == eState) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace

// These four only name their row; the order between the steps is chosen by LinkDone and the Done
// methods below.
void BuildManager::MakeZupg() {
    StartSdkStep(BUIL_MAKE_ZUPG);
}
void BuildManager::MakeSdk() {
    StartSdkStep(BUIL_MAKE_SDK);
}
void BuildManager::CompileSdk() {
    StartSdkStep(BUIL_COMPILE_SDK);
}
void BuildManager::CompressSdk() {
    StartSdkStep(BUIL_COMPRESS_SDK);
}

// Runs one step's command in the link module's directory and keeps the type of the last link item.
// The upgrade image logs to StepLogDir()/MakeZupg/makeUpg_<stamp>.log, and compress logs to
// StepLogDir()/SDK/compressSDK<stamp>.log.
void BuildManager::StartSdkStep(BUILD_FSM_E eState) {
    if (IsStopRequested()) {
        return;
    }
    const SdkStepInfo& info = *FindSdkStep(eState);
    SetState(eState);
    SetSubState(BUIL_SUB_STEP);
    const int nLink = ModuleCount() - 1;
    SetCurrent(nLink, m_nCurType);
    CompileModule module = ReadModule(nLink);
    module.eStatus = info.eRunning;
    if (Options().bSaveLog) {
        const std::wstring strFile = std::wstring(info.pszLogPrefix) + StepStamp() + L".log";
        module.strLog += OpenStepLog(StepLogDir() + L"/" + info.pszLogFolder, strFile) + L"; ";
    }
    WriteModule(nLink, module, true);
    SetCurrentDirectory(module.strBuildPath);

    // Started leaves sub-state STEP for OnSdkStepFinished; only NotStarted reaches the failure
    // below.
    switch (RunCommand(g_EnvConfig.*info.pCommand)) {
        case RunResult::Started:
            LogArrow(info.pszStarted);
            return;
        case RunResult::Stopping:
            return;
        case RunResult::NotStarted:
            break;
    }
    // The step log stays open until the build's end closes it.
    LogArrow(info.pszStartFailed);
    // A step that cannot start keeps its own failure status. For compress this is
    // COMPRESS_SDK_FAILED, whereas a failing compress check gives the status of the step before
    // it.
    module = ReadModule(nLink);
    module.eStatus = info.eStartFailedStatus;
    module.strResult += info.pszStartFailedResult;
    WriteModule(nLink, module, true);
    m_bFailed = true;
    FinishBuild(false);
}

// Sub-state STEP means the step's command ended, so the check starts; CHECK means the check ended,
// so its output decides. Any other sub-state is ignored.
void BuildManager::OnSdkStepFinished(BUILD_FSM_E eState) {
    if (m_nSubState == BUIL_SUB_STEP) {
        StartCheck();
        return;
    }
    if (m_nSubState != BUIL_SUB_CHECK) {
        return;
    }
    const SdkStepInfo& info = *FindSdkStep(eState);
    CLog::s_bEchoOutput = true;
    CompileModule module = ReadModule(m_nCurModule);
    const bool bSuccess = IsCheckSuccess(m_strCmdOutput);
    // Compress follows CompileSdk only when bCompileSdk is set, and follows MakeSdk otherwise. For
    // example, with bCompileSdk set, a failing compress check writes COMPILE_SDK_FAILED; without
    // it, the row's MAKE_SDK_FAILED is written.
    const bool bAfterCompileSdk = eState == BUIL_COMPRESS_SDK && Options().bCompileSdk;
    BUILD_RESULT_E eStatus;
    if (bSuccess) {
        LogResult(std::wstring(info.pszResultHead) + L"Success!", 1);
        eStatus = bAfterCompileSdk ? BUILD_RESULT_COMPILE_SDK_SUCCESS : info.eSuccess;
        module.strResult += info.pszSuccessResult;
    } else {
        LogResult(std::wstring(info.pszResultHead) + L"Fail!!", 2);
        eStatus = bAfterCompileSdk ? BUILD_RESULT_COMPILE_SDK_FAILED : info.eFailed;
        module.strResult += info.pszFailedResult;
        // Only the compress step leaves out this extra line on failure.
        if (eState != BUIL_COMPRESS_SDK) {
            LogArrow(L"check target obj result: Fail!");
        }
    }
    module.eStatus = eStatus;
    WriteModule(m_nCurModule, module, true);

    // The three earlier steps hand over to their Done method, which closes the step log and picks
    // the next step. Compress closes its log here and ends the build with the check's verdict.
    switch (eState) {
        case BUIL_MAKE_ZUPG:
            MakeZupgDone(eStatus);
            break;
        case BUIL_MAKE_SDK:
            MakeSdkDone(eStatus);
            break;
        case BUIL_COMPILE_SDK:
            CompileSdkDone(eStatus);
            break;
        default:
            if (Options().bSaveLog) {
                CLog::Close();
            }
            if (!bSuccess) {
                m_bFailed = true;
            }
            FinishBuild(bSuccess);
            break;
    }
}

// A failure ends the build; otherwise the SDK is made when bMakeSdk is set, and the build finishes
// with success when it is not.
void BuildManager::MakeZupgDone(BUILD_RESULT_E eStatus) {
    if (Options().bSaveLog) {
        CLog::Close();
    }
    if (eStatus == BUILD_RESULT_MAKE_ZUPG_FAILED) {
        m_bFailed = true;
        FinishBuild(false);
    } else if (!Options().bMakeSdk) {
        FinishBuild(true);
    } else {
        MakeSdk();
    }
}

// eStatus here is MAKE_SDK_SUCCESS or MAKE_SDK_FAILED, since bAfterCompileSdk only holds for
// compress. On success, compile SDK runs first when bCompileSdk is set; otherwise compress follows
// at once.
void BuildManager::MakeSdkDone(BUILD_RESULT_E eStatus) {
    if (Options().bSaveLog) {
        CLog::Close();
    }
    if (eStatus != BUILD_RESULT_MAKE_SDK_SUCCESS) {
        m_bFailed = true;
        FinishBuild(false);
    } else if (Options().bCompileSdk) {
        CompileSdk();
    } else {
        CompressSdk();
    }
}

// The chain after the link: upgrade image when bMakeUpg is set, make SDK when bMakeSdk is set,
// compile SDK when bCompileSdk is set, then compress. Any failure sets m_bFailed and ends the
// build.
void BuildManager::CompileSdkDone(BUILD_RESULT_E eStatus) {
    if (Options().bSaveLog) {
        CLog::Close();
    }
    if (eStatus == BUILD_RESULT_COMPILE_SDK_SUCCESS) {
        CompressSdk();
    } else {
        m_bFailed = true;
        FinishBuild(false);
    }
}
