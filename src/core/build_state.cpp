/*
 * Gives guarded access to the module records in g_BuildState. Each function that touches
 * vecModules takes csModules for its own call only, and ForListed and ForAll apply one change to
 * many records under a single lock. Reads by index return a default CompileModule when the index
 * is out of range, and writes by index then do nothing. Reads return copies, so callers keep no
 * reference into the vector once the lock is released.
 */
#include "core/build_state.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

bool InRange(int nIndex) {
    // A negative index is rejected before the cast, since -1 cast to size_t would wrap to the
    // largest value and pass the size test.
    return nIndex >= 0 && static_cast<std::size_t>(nIndex) < g_BuildState.vecModules.size();
}

// Applies fn to each listed record in range, once per occurrence, under one lock.
template <class Fn>
void ForListed(const UltraCArray_T<int>& arrIndices, Fn fn) {
    Lock lock(g_BuildState.csModules);
    for (int nIndex : arrIndices) {
        if (InRange(nIndex)) {
            fn(g_BuildState.vecModules[static_cast<std::size_t>(nIndex)]);
        }
    }
}

template <class Fn>
void ForAll(Fn fn) {
    Lock lock(g_BuildState.csModules);
    for (CompileModule& module : g_BuildState.vecModules) {
        fn(module);
    }
}

}  // namespace

CompileModule GetCompileModuleAndClearChanged(int nIndex) {
    Lock lock(g_BuildState.csModules);
    if (!InRange(nIndex)) {
        return CompileModule();
    }
    CompileModule& stored = g_BuildState.vecModules[static_cast<std::size_t>(nIndex)];
    // The copy is taken before bChanged is cleared, so the caller still sees whether the record
    // had changed since the last such read.
    CompileModule copy = stored;
    stored.bChanged = false;
    return copy;
}

CompileModule GetCompileModule(int nIndex) {
    Lock lock(g_BuildState.csModules);
    if (!InRange(nIndex)) {
        return CompileModule();
    }
    return g_BuildState.vecModules[static_cast<std::size_t>(nIndex)];
}

int GetCompileModuleCount() {
    Lock lock(g_BuildState.csModules);
    return static_cast<int>(g_BuildState.vecModules.size());
}

void SetCompileModule(int nIndex, const CompileModule& module) {
    Lock lock(g_BuildState.csModules);
    if (InRange(nIndex)) {
        g_BuildState.vecModules[static_cast<std::size_t>(nIndex)] = module;
    }
}

void ClearCompileModules() {
    Lock lock(g_BuildState.csModules);
    g_BuildState.vecModules.clear();
}

int AddCompileModule(const CompileModule& module) {
    Lock lock(g_BuildState.csModules);
    g_BuildState.vecModules.push_back(module);
    // The index is read under the same lock as the append, so a concurrent add cannot shift it.
    return static_cast<int>(g_BuildState.vecModules.size()) - 1;
}

std::vector<CompileModule> GetAllCompileModules() {
    Lock lock(g_BuildState.csModules);
    return g_BuildState.vecModules;
}

std::wstring JoinBuildProductTypes() {
    // Reads vecProductTypes without taking csModules, which guards only the module records. Types
    // A and B give "A;B"; an empty list gives an empty string.
    const std::vector<std::wstring>& vecTypes = g_BuildState.vecProductTypes;
    std::wstring strJoined;
    for (std::size_t i = 0; i < vecTypes.size(); ++i) {
        if (i > 0) {
            strJoined += L";";
        }
        strJoined += vecTypes[i];
    }
    return strJoined;
}

void SetCompileModulesSelected(bool bSelected, const UltraCArray_T<int>& arrIndices) {
    ForListed(arrIndices, [bSelected](CompileModule& module) { module.bSelected = bSelected; });
}

int FindCompileModuleById(int nId) {
    Lock lock(g_BuildState.csModules);
    for (std::size_t i = 0; i < g_BuildState.vecModules.size(); ++i) {
        // The first record with the id wins; -1 when none has it.
        if (g_BuildState.vecModules[i].nId == nId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void SetCompileModulesStatus(BUILD_RESULT_E eStatus, const UltraCArray_T<int>& arrIndices) {
    ForListed(arrIndices, [eStatus](CompileModule& module) { module.eStatus = eStatus; });
}

void SetCompileModuleStatus(int nIndex, BUILD_RESULT_E eStatus) {
    Lock lock(g_BuildState.csModules);
    if (!InRange(nIndex)) {
        return;
    }
    CompileModule& module = g_BuildState.vecModules[static_cast<std::size_t>(nIndex)];
    // Unlike SetCompileModulesStatus, which sets every listed record, this leaves a record at
    // BUILD_RESULT_NONE as it is.
    if (module.eStatus != BUILD_RESULT_NONE) {
        module.eStatus = eStatus;
    }
}

void SetCompileModuleEnabled(int nIndex, bool bEnabled) {
    Lock lock(g_BuildState.csModules);
    if (InRange(nIndex)) {
        g_BuildState.vecModules[static_cast<std::size_t>(nIndex)].bEnabled = bEnabled;
    }
}

void ClearAllModuleResults() {
    // All results are cleared under one lock, so GetAllCompileModules never sees some cleared and
    // others not.
    ForAll([](CompileModule& module) { module.strResult.clear(); });
}

void ClearModuleResults(const UltraCArray_T<int>& arrIndices) {
    ForListed(arrIndices, [](CompileModule& module) { module.strResult.clear(); });
}

void ClearAllModuleLogs() {
    ForAll([](CompileModule& module) { module.strLog.clear(); });
}

void ClearModuleLogs(const UltraCArray_T<int>& arrIndices) {
    ForListed(arrIndices, [](CompileModule& module) { module.strLog.clear(); });
}
