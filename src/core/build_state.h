#pragma once
// The process-wide build state and the guarded access to its module records.
#include <mutex>
#include <string>
#include <vector>

#include "core/compile_module.h"
#include "core/containers.h"

// Read by the engine as one value; written on the UI thread only while no build runs.
struct _BUILD_OPTION_STRU_ {
    bool bCompile = true;
    bool bLink = true;
    bool bMakeUpg = true;
    bool bDebug = false;
    bool bMakeSdk = false;
    bool bCompileSdk = false;
    bool bIncrementCompile = false;
    bool bSaveLog = true;
};

struct _BUILD_STATE_STRU_ {
    _BUILD_OPTION_STRU_ stOption;
    std::vector<CompileModule> vecModules;  // guarded by csModules; the last record is the link module
    std::vector<std::wstring> vecProductTypes;
    std::mutex csModules;
};

extern _BUILD_STATE_STRU_ g_BuildState;

// Each accessor holds csModules for its own access only. Reading an index out of range gives a
// default record; writing one does nothing.
CompileModule GetCompileModuleAndClearChanged(int nIndex);
CompileModule GetCompileModule(int nIndex);
int GetCompileModuleCount();
void SetCompileModule(int nIndex, const CompileModule& module);
void ClearCompileModules();
// Appends a record (product loading); returns its index.
int AddCompileModule(const CompileModule& module);
// A copy of every record, taken under one lock.
std::vector<CompileModule> GetAllCompileModules();
std::wstring JoinBuildProductTypes();
void SetCompileModulesSelected(bool bSelected, const UltraCArray_T<int>& arrIndices);
int FindCompileModuleById(int nId);
void SetCompileModulesStatus(BUILD_RESULT_E eStatus, const UltraCArray_T<int>& arrIndices);
// Only a record that has been part of a build (status not 0) changes.
void SetCompileModuleStatus(int nIndex, BUILD_RESULT_E eStatus);
void SetCompileModuleEnabled(int nIndex, bool bEnabled);
void ClearAllModuleResults();
void ClearModuleResults(const UltraCArray_T<int>& arrIndices);
void ClearAllModuleLogs();
void ClearModuleLogs(const UltraCArray_T<int>& arrIndices);
