// The clean phase before the compile: everything in the link module's directory, or each selected
// module. Clean commands have no check, no step log and write no record.
#include <string>

#include "core/build_state.h"
#include "core/env_config.h"
#include "engine/build_manager.h"
#include "engine/build_texts.h"

using build_texts::LogArrow;

namespace {
// The character after "]" is a full-width comma, the one after "make clean Fail" a full-width colon.
const std::wstring kCleanAllStarted = L"[Not Increment Compile]\uFF0CcleanAll: Excute Success";
const std::wstring kCleanModuleStarted = L"[Not Increment Compile]\uFF0Cclean: ";
const std::wstring kCleanModuleFailed = L"make clean Fail\uFF1A";
}  // namespace

void BuildManager::CleanAll() {
    SetState(BUIL_CLEAN_ALL);
    SetCurrent(-1, 0);
    SetCurrentDirectory(ReadModule(ModuleCount() - 1).strBuildPath);
    const std::wstring strType = TypeName(0);
    switch (RunCommandForType(strType, g_EnvConfig.m_strMakeCleanAllCmd)) {
        case RunResult::Started:
            LogArrow(kCleanAllStarted + L" " + strType);
            break;
        case RunResult::NotStarted:
            LogArrow(L"make clean All Failed");
            m_bFailed = true;
            FinishBuild(false);
            break;
        case RunResult::Stopping:
            break;
    }
}

void BuildManager::OnCleanAllFinished() {
    if (m_nCurType >= TypeCount() - 1) {
        LogArrow(L"clean all Success");
        StartCompile();
        return;
    }
    SetCurrent(m_nCurModule, m_nCurType + 1);
    const std::wstring strType = TypeName(m_nCurType);
    switch (RunCommandForType(strType, g_EnvConfig.m_strMakeCleanAllCmd)) {
        case RunResult::Started:
            LogArrow(kCleanAllStarted + L": " + strType);
            break;
        case RunResult::NotStarted:
            LogArrow(L"make clean All Fail:" + strType);
            m_bFailed = true;
            FinishBuild(false);
            break;
        case RunResult::Stopping:
            break;
    }
}

// The first selected compile module at or after nFrom; the link module is never cleaned here.
int BuildManager::FindSelectedModule(int nFrom) const {
    const int nLast = ModuleCount() - 2;
    for (int i = nFrom; i <= nLast; ++i) {
        if (ReadModule(i).bSelected) {
            return i;
        }
    }
    return -1;
}

void BuildManager::CleanModules() {
    SetState(BUIL_CLEAN_MODULE);
    SetCurrent(0, 0);
    const int nFirst = FindSelectedModule(0);
    if (nFirst < 0) {
        LogArrow(L"No Selected Compile Module, Not Need Clean Data");
        StartCompile();
        return;
    }
    SetCurrent(nFirst, 0);
    SetCurrentDirectory(ReadModule(nFirst).strBuildPath);
    RunModuleClean();
}

// The clean command of the current module and type, in the directory already made current, after
// the type is set in ov.cfg.
void BuildManager::RunModuleClean() {
    const std::wstring strWhat = ReadModule(m_nCurModule).strName + L" " + TypeName(m_nCurType);
    switch (RunCommandForType(TypeName(m_nCurType), g_EnvConfig.m_strMakeCleanCmd)) {
        case RunResult::Started:
            LogArrow(kCleanModuleStarted + strWhat);
            break;
        case RunResult::NotStarted:
            LogArrow(kCleanModuleFailed + strWhat);
            m_bFailed = true;
            FinishBuild(false);
            break;
        case RunResult::Stopping:
            break;
    }
}

void BuildManager::OnCleanModuleFinished() {
    const CompileModule module = ReadModule(m_nCurModule);
    if (m_nCurType < TypeCount() - 1 && !module.bBuildOnce) {
        SetCurrent(m_nCurModule, m_nCurType + 1);
        RunModuleClean();
        return;
    }
    const int nNext = FindSelectedModule(m_nCurModule + 1);
    if (nNext < 0) {
        LogArrow(L"All Module Clean Finish");
        StartCompile();
        return;
    }
    SetCurrent(nNext, 0);
    SetCurrentDirectory(ReadModule(nNext).strBuildPath);
    RunModuleClean();
}
