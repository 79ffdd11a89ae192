// The start of a build: ov.cfg values, the project header, the choice of the first phase.
#include <string>

#include "core/build_keys.h"
#include "core/build_state.h"
#include "core/cfg_file.h"
#include "core/env_config.h"
#include "core/file_edit.h"
#include "core/key_lines.h"
#include "core/log.h"
#include "core/packed_time.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/string_utils.h"
#include "core/text_lines.h"
#include "engine/build_manager.h"
#include "engine/build_texts.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

using build_texts::LogArrow;
using build_texts::LogResult;

namespace {

const std::wstring kCfgSeparator = L":=";

// The make tools read these keys, so a build whose value could not be set has failed: a file that
// cannot be read or written, or has no line of the key, is told with the reason. False for that.
bool ReportCfgWrite(LineEditResult eResult, const std::wstring& strKey, const std::wstring& strValue,
                    const std::wstring& strReason) {
    std::wstring strPath;
    GetCfgPath(strPath);
    switch (eResult) {
        case LineEditResult::Unchanged:
        case LineEditResult::Written:
            return true;
        case LineEditResult::ReadFailed:
            LogResult(
                WithReason(L"Fail to read " + strPath + L", " + strKey + L" not set to " + strValue + L"!",
                           strReason),
                2);
            return false;
        case LineEditResult::NoSuchLine:
        case LineEditResult::WriteFailed:
            break;
    }
    const std::wstring strWhy =
        eResult == LineEditResult::NoSuchLine ? L"no " + strKey + L" line" : strReason;
    LogResult(
        WithReason(L"Fail to write " + strKey + L" := " + strValue + L" into " + strPath + L"!", strWhy), 2);
    return false;
}

// The same value again (every command of a one-type build) needs no rewrite and no fsync.
bool WriteCfgKeyLogged(const std::wstring& strKey, const std::wstring& strValue) {
    std::wstring strPath;
    GetCfgPath(strPath);
    std::wstring strReason;
    const LineEditResult eResult = EditFileLines(
        strPath,
        [&](CLineArray& arrLines) { return SetKeyValue(arrLines, strKey, strValue, kCfgSeparator, true); },
        &strReason);
    return ReportCfgWrite(eResult, strKey, strValue, strReason);
}

bool CopyWholeFile(const std::wstring& strSource, const std::wstring& strTarget) {
    std::string bytes;
    return platform::ReadWholeFile(platform::ToFsPath(strSource), bytes) &&
           platform::ReplaceFileAtomically(platform::ToFsPath(strTarget), bytes);
}

}  // namespace

// The SDK's makefiles build the project that ov.cfg names, so a build whose name there could not be
// set to its product has failed. Set again here, as loading the product may have failed to; the
// comment is kept, as loading keeps it.
bool BuildManager::WriteProjectName() {
    const std::wstring& strProduct = g_EnvConfig.m_strProductName;
    if (strProduct.empty()) {
        return true;
    }
    std::wstring strReason;
    const LineEditResult eResult = SetCfgProjectName(strProduct, &strReason);
    return ReportCfgWrite(eResult, kProjectNameKey, strProduct, strReason);
}

bool BuildManager::WriteSelectedProductTypes() {
    return WriteCfgKeyLogged(L"OV_SELECT_PRODUCT_TYPE_LIST",
                             SelectedProductTypesValue(g_BuildState.vecProductTypes));
}

bool BuildManager::SetProductNameList(const std::wstring& strType) {
    return WriteCfgKeyLogged(L"OV_PRODUCT_NAME_LIST", strType);
}

// The make tools read the product type from ov.cfg: a command whose type could not be set there is
// not run, and its step fails as one that could not be started.
BuildManager::RunResult BuildManager::RunCommandForType(const std::wstring& strType, const std::wstring& strCmd) {
    if (!SetProductNameList(strType)) {
        return IsStopRequested() ? RunResult::Stopping : RunResult::NotStarted;
    }
    return RunCommand(strCmd);
}

bool BuildManager::PrepareCompile(bool bCleanAll) {
    if (ModuleCount() < 2) {
        LogArrow(
            L"Compile Module Cnt < 2, because the last1 is the default Link Module, can't Start Compile");
        AbortBuild();
        return false;
    }
    std::wstring strSource;
    std::wstring strTarget;
    GetProjectConfigHeaderPath(strSource);
    GetProductConfigHeaderPath(strTarget);
    if (!IsFileExist(strSource)) {
        m_prompt.Ask(strSource + L" not exsit!", PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
        AbortBuild();
        return false;
    }
    if (!CopyWholeFile(strSource, strTarget)) {
        m_prompt.Ask(L"更新" + strTarget + L"失败", PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
        AbortBuild();
        return false;
    }
    const _BUILD_OPTION_STRU_ option = Options();
    // The makefiles choose the firmware's variant from these: a build with a stale one has failed.
    if (!WriteCfgKeyLogged(L"OV_SAVE_COMPILE_LOG_ENABLE", option.bSaveLog ? L"YES" : L"NO") ||
        !WriteCfgKeyLogged(L"OV_DEBUG_COMPILE_ENABLE", option.bDebug ? L"YES" : L"NO")) {
        m_bFailed = true;
        FinishBuild(false);
        return false;
    }

    if (option.bIncrementCompile) {
        LogArrow(L"[Increment Compile],do not clear any data");
        StartCompile();
    } else if (bCleanAll) {
        CleanAll();
    } else {
        CleanModules();
    }
    return true;
}

void BuildManager::StartCompile() {
    if (IsStopRequested()) {
        return;
    }
    LogArrow(L"Start Compile:");
    SetState(BUIL_COMPILE);
    CompileItem(0, 0);
}

std::wstring BuildManager::StepLogDir() const {
    return g_EnvConfig.GetProductOutputDir() + L"/" + g_EnvConfig.m_strLogFileName;
}

// Opens the step log strDir/strFileName and returns its path; a log that cannot be created still
// keeps its path in the record, as the user may look for it there. The first one of a build that
// cannot be opened is told; the build goes on without it.
std::wstring BuildManager::OpenStepLog(const std::wstring& strDir, const std::wstring& strFileName) {
    const std::wstring strPath = strDir + L"/" + strFileName;
    const int nError = CLog::Open(strPath);
    if (nError != 0 && !m_bStepLogOpenErrorTold) {
        m_bStepLogOpenErrorTold = true;
        CLog::TellOpenError(strPath, nError);
    }
    return strPath;
}

std::wstring BuildManager::StepStamp() {
    CPackedTime now;
    now.SetNow();
    return now.FormatCompact();
}
