#include "core/menu_advance_compile_setting.h"

#include "core/ini_switches.h"

const wchar_t* const kSharedPreferencesSection = L"sharedPrefencens";
const wchar_t* const kMenuAdvanceDebugKey = L"MENU_ADVANCE_DEBUG";
const wchar_t* const kMenuAdvanceIncrementCompileKey = L"MENU_ADVANCE_INCREMENT_COMPILE";
const wchar_t* const kMenuAdvanceSaveLogKey = L"MENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE";
const wchar_t* const kMenuAdvanceFastCompileKey = L"MENU_ADVANCE_FAST_COMPILE";

void CMenuAdvanceCompileSetting::Load() {
    ReadIniYesNo(kSharedPreferencesSection, kMenuAdvanceDebugKey, m_bDebug);
    ReadIniYesNo(kSharedPreferencesSection, kMenuAdvanceIncrementCompileKey, m_bIncrementCompile);
    ReadIniYesNo(kSharedPreferencesSection, kMenuAdvanceSaveLogKey, m_bSaveLog);
}

void CMenuAdvanceCompileSetting::Save() const {
    WriteIniYesNo(kSharedPreferencesSection, kMenuAdvanceDebugKey, m_bDebug);
    WriteIniYesNo(kSharedPreferencesSection, kMenuAdvanceIncrementCompileKey, m_bIncrementCompile);
    WriteIniYesNo(kSharedPreferencesSection, kMenuAdvanceSaveLogKey, m_bSaveLog);
}
