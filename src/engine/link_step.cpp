// The link step: the link command and its check per product type, in the link module's directory.
#include <string>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"
#include "engine/build_manager.h"
#include "engine/build_texts.h"

using build_texts::LogArrow;
using build_texts::LogResult;

// Moves the build to the link on the last module and clears that module's strLog, so the record
// lists only the link step logs that LinkItem opens. The directory is set once here for every link
// type.
void BuildManager::StartLink() {
    if (IsStopRequested()) {
        return;
    }
    SetState(BUIL_LINK);
    const int nLink = ModuleCount() - 1;
    // LinkItem(0) sets the type to 0 right after.
    SetCurrent(nLink, m_nCurType);
    CompileModule module = ReadModule(nLink);
    SetCurrentDirectory(module.strBuildPath);
    module.strLog.clear();
    module.eStatus = BUILD_RESULT_LINKING;
    WriteModule(nLink, module, true);
    LinkItem(0);
}

// Links one product type and returns once the command runs; an index past TypeCount() is logged
// and dropped.
void BuildManager::LinkItem(int nType) {
    if (IsStopRequested()) {
        return;
    }
    if (nType >= TypeCount()) {
        LogArrow(L"Link item params is Illegal, return");
        return;
    }
    SetSubState(BUIL_SUB_STEP);
    SetCurrent(m_nCurModule, nType);
    CompileModule module = ReadModule(m_nCurModule);
    const std::wstring strType = TypeName(nType);
    const bool bTypeSet = SetProductNameList(strType);
    // For type CCO the log is StepLogDir()/CCO/LINK_CCO_<stamp>.log, without the module folder
    // that the compile logs have.
    if (Options().bSaveLog) {
        const std::wstring strFile = L"LINK_" + strType + L"_" + StepStamp() + L".log";
        module.strLog += OpenStepLog(StepLogDir() + L"/" + strType, strFile) + L"; ";
    }
    WriteModule(m_nCurModule, module, true);

    // When the product list cannot be set or the link cannot start, the item gets LINK_FAILED,
    // which ends the build.
    switch (bTypeSet ? RunCommand(g_EnvConfig.m_strMakeLinkCmd) : RunResult::NotStarted) {
        case RunResult::Started:
            LogArrow(L"Link Excute success,Linking");
            return;
        case RunResult::Stopping:
            return;
        case RunResult::NotStarted:
            break;
    }
    LogArrow(L"Link Excute fail");
    AppendResult(m_nCurModule, L"Link Excute Fail!");
    LinkItemDone(nType, BUILD_RESULT_LINK_FAILED);
}

// The link's own output decides nothing: sub-state STEP only starts the check, and the check's
// output gives the result.
void BuildManager::OnLinkFinished() {
    if (m_nSubState == BUIL_SUB_STEP) {
        StartCheck();
        return;
    }
    if (m_nSubState != BUIL_SUB_CHECK) {
        return;
    }
    CLog::s_bEchoOutput = true;
    const std::wstring strType = TypeName(m_nCurType);
    const std::wstring strHead = L"LINK: " + strType + L" ";
    BUILD_RESULT_E eStatus;
    if (IsCheckSuccess(m_strCmdOutput)) {
        LogResult(strHead + L"Success!", 1);
        AppendResult(m_nCurModule, L"Link " + strType + L" Success; ");
        // With three types, types 0 and 1 give PART_LINK_SUCCESS; type 2 gives LINK_SUCCESS, or
        // LINK_SUCCESS_BEFORE_UPG when an upgrade image follows.
        if (m_nCurType != TypeCount() - 1) {
            eStatus = BUILD_RESULT_PART_LINK_SUCCESS;
        } else {
            eStatus = Options().bMakeUpg ? BUILD_RESULT_LINK_SUCCESS_BEFORE_UPG : BUILD_RESULT_LINK_SUCCESS;
        }
    } else {
        LogResult(strHead + L"Fail!!", 2);
        LogArrow(L"check target obj result: Fail!");
        AppendResult(m_nCurModule, L"Link " + strType + L" Fail; ");
        eStatus = BUILD_RESULT_LINK_FAILED;
    }
    LinkItemDone(m_nCurType, eStatus);
}

void BuildManager::LinkItemDone(int nType, BUILD_RESULT_E eStatus) {
    CompileModule module = ReadModule(m_nCurModule);
    module.eStatus = eStatus;
    WriteModule(m_nCurModule, module, true);
    if (Options().bSaveLog) {
        CLog::Close();
    }
    if (eStatus == BUILD_RESULT_LINK_FAILED) {
        m_bFailed = true;
        FinishBuild(false);
        return;
    }
    SetSubState(BUIL_SUB_NONE);
    if (nType == TypeCount() - 1) {
        LinkDone();
    } else {
        LinkItem(nType + 1);
    }
}

// With both options set, the upgrade image runs first and MakeZupgDone then goes on to the SDK.
void BuildManager::LinkDone() {
    const _BUILD_OPTION_STRU_ option = Options();
    if (option.bMakeUpg) {
        MakeZupg();
    } else if (option.bMakeSdk) {
        MakeSdk();
    } else {
        FinishBuild(true);
    }
}
