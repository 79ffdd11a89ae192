// The compile step: make and its check per selected module and product type.
#include <string>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"
#include "engine/build_manager.h"
#include "engine/build_texts.h"

using build_texts::LogArrow;
using build_texts::LogResult;

namespace {
// Only these four statuses make CompileItemDone end the build; NOT_BUILD and both compile
// successes let the chain go on.
bool IsFailureStatus(BUILD_RESULT_E eStatus) {
    return eStatus == BUILD_RESULT_COMPILE_FAILED || eStatus == BUILD_RESULT_LINK_FAILED ||
           eStatus == BUILD_RESULT_MAKE_ZUPG_FAILED || eStatus == BUILD_RESULT_MAKE_SDK_FAILED;
}
}  // namespace

// "Compile app:CCO " or, for a build-once module, "Compile app ".
std::wstring BuildManager::CompileResultHead(const CompileModule& module, int nType) const {
    if (module.bBuildOnce) {
        return L"Compile " + module.strName + L" ";
    }
    return L"Compile " + module.strName + L":" + TypeName(nType) + L" ";
}

// Starts make for one module and type and returns as soon as the command runs, leaving the
// command's end to OnCompileFinished. A stop request or an index past the counts drops the call
// with no result written.
void BuildManager::CompileItem(int nModule, int nType) {
    if (IsStopRequested()) {
        return;
    }
    if (nModule >= ModuleCount() || nType >= TypeCount()) {
        LogArrow(L"CompileItem's param is Illegal,return");
        return;
    }
    SetCurrent(nModule, nType);
    CompileModule module = ReadModule(nModule);
    // An unselected module goes to CompileItemDone as NOT_BUILD, and that status skips its other
    // types, so the chain moves on to the next module or to the link.
    if (!module.bSelected) {
        CompileItemDone(nModule, nType, BUILD_RESULT_NOT_BUILD);
        return;
    }
    SetSubState(BUIL_SUB_STEP);
    SetCurrentDirectory(module.strBuildPath);
    const std::wstring strType = TypeName(nType);
    const bool bTypeSet = SetProductNameList(strType);
    // Only the first type marks the module COMPILING; later types keep the PART_COMPILE_SUCCESS
    // that the previous type's check wrote.
    if (nType == 0) {
        module.eStatus = BUILD_RESULT_COMPILING;
    }
    if (Options().bSaveLog) {
        // For module app and type CCO this gives the folder StepLogDir()/CCO/app and the file
        // COMPILE_app_CCO_<stamp>.log; strLog gains one entry per type.
        const std::wstring strDir = StepLogDir() + L"/" + strType + L"/" + module.strName;
        const std::wstring strFile =
            L"COMPILE_" + module.strName + L"_" + strType + L"_" + StepStamp() + L".log";
        module.strLog += OpenStepLog(strDir, strFile) + L"; ";
    }
    WriteModule(nModule, module, true);
    LogArrow(L"Start Compile: " + module.strName + L" :" + strType);

    // Started leaves the item in sub-state STEP for OnCompileFinished, and Stopping returns with
    // no result. Only NotStarted, which includes a product list that could not be set, falls
    // through to the failure below, which ends the build.
    switch (bTypeSet ? RunCommand(g_EnvConfig.m_strMakeCmd) : RunResult::NotStarted) {
        case RunResult::Started:
            LogArrow(L"make Excute Success,Wait Cmd back");
            return;
        case RunResult::Stopping:
            return;
        case RunResult::NotStarted:
            break;
    }
    SetSubState(BUIL_SUB_NONE);
    const std::wstring strText = L"Build " + module.strName + L":" + strType + L" fail;";
    AppendResult(nModule, strText);
    LogArrow(L"make Excute Fail:" + strText);
    CompileItemDone(nModule, nType, BUILD_RESULT_COMPILE_FAILED);
}

// The item's status into its record, then its step log is closed.
void BuildManager::SetItemStatus(int nModule, BUILD_RESULT_E eStatus) {
    CompileModule module = ReadModule(nModule);
    module.eStatus = eStatus;
    WriteModule(nModule, module, true);
    if (Options().bSaveLog) {
        CLog::Close();
    }
}

// With three types and four modules, the last being the link module: (0,1) success goes on to
// (0,2), then (0,2) to (1,0). At (2,2), module 2 is ModuleCount() - 2, so the link starts, or the
// build finishes when linking is off.
void BuildManager::CompileItemDone(int nModule, int nType, BUILD_RESULT_E eStatus) {
    SetItemStatus(nModule, eStatus);
    const CompileModule module = ReadModule(nModule);
    if (IsFailureStatus(eStatus)) {
        m_bFailed = true;
        FinishBuild(false);
        return;
    }
    SetSubState(BUIL_SUB_NONE);
    if (eStatus != BUILD_RESULT_NOT_BUILD && nType != TypeCount() - 1 && !module.bBuildOnce) {
        CompileItem(nModule, nType + 1);
    } else if (nModule == ModuleCount() - 2) {
        if (Options().bLink) {
            StartLink();
        } else {
            FinishBuild(true);
        }
    } else {
        CompileItem(nModule + 1, 0);
    }
}

// Handles the end of whichever command the sub-state says ran: make, the check, or the target
// library clean. Any other sub-state is ignored.
void BuildManager::OnCompileFinished() {
    const CompileModule module = ReadModule(m_nCurModule);
    const std::wstring strHead = CompileResultHead(module, m_nCurType);
    switch (m_nSubState) {
        case BUIL_SUB_STEP:
            // In increment mode, make output holding both words (case-sensitive), such as make:
            // *** [all] Error 2, sends the module to the clean and to failure; otherwise the check
            // command decides.
            if (Options().bIncrementCompile && m_strCmdOutput.find(L"make") != std::wstring::npos &&
                m_strCmdOutput.find(L"Error") != std::wstring::npos) {
                CleanTargetLib(strHead);
            } else {
                StartCheck();
            }
            break;
        case BUIL_SUB_CHECK: {
            CLog::s_bEchoOutput = true;
            BUILD_RESULT_E eStatus;
            if (IsCheckSuccess(m_strCmdOutput)) {
                LogResult(strHead + L"Success;", 1);
                AppendResult(m_nCurModule, strHead + L"Success;");
                // With three types, a passing check on type 1 gives PART_COMPILE_SUCCESS and on
                // type 2 gives COMPILE_SUCCESS; a build-once module reaches COMPILE_SUCCESS at its
                // only type.
                const bool bLast = m_nCurType == TypeCount() - 1 || module.bBuildOnce;
                eStatus = bLast ? BUILD_RESULT_COMPILE_SUCCESS : BUILD_RESULT_PART_COMPILE_SUCCESS;
            } else {
                LogResult(strHead + L"Fail!!", 2);
                AppendResult(m_nCurModule, strHead + L"Fail!!");
                LogArrow(L"check target obj result: Fail!");
                eStatus = BUILD_RESULT_COMPILE_FAILED;
            }
            CompileItemDone(m_nCurModule, m_nCurType, eStatus);
            break;
        }
        case BUIL_SUB_CLEAN_TARGET_LIB:
            LogArrow(L"make clean_target_lib finish");
            LogResult(strHead + L"Fail!!", 2);
            AppendResult(m_nCurModule, strHead + L"Fail!!");
            CompileItemDone(m_nCurModule, m_nCurType, BUILD_RESULT_COMPILE_FAILED);
            break;
        default:
            break;
    }
}

// Increment mode: make reported an error, so the module's target library is cleaned and the module
// fails whatever that command prints.
void BuildManager::CleanTargetLib(const std::wstring& strHead) {
    LogArrow(L"detect make Error: Compile Fail!");
    SetSubState(BUIL_SUB_CLEAN_TARGET_LIB);
    // Started brings the end back to OnCompileFinished in sub-state CLEAN_TARGET_LIB, which
    // records the failure there; when the clean cannot start, the failure is recorded below
    // instead.
    switch (RunCommand(g_EnvConfig.m_strMakeCleanTargetLibCmd)) {
        case RunResult::Started:
            LogArrow(L"make clean_target_lib Excute Success,Wait Cmd back");
            return;
        case RunResult::Stopping:
            return;
        case RunResult::NotStarted:
            break;
    }
    LogArrow(L"make clean_target_lib Excute Fail, Fail To clean Target Lib Name");
    LogResult(strHead + L"Fail!!", 2);
    AppendResult(m_nCurModule, strHead + L"Fail!!");
    LogArrow(L"detect make Error: Compile Fail!");
    CompileItemDone(m_nCurModule, m_nCurType, BUILD_RESULT_COMPILE_FAILED);
}
