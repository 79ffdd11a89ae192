/*
 * Loads and saves the three dialog switches as YES/NO values in the ini's shared section. Load
 * reads each key into its flag. Save writes each one through WriteIniSwitch, which logs a failed
 * write with the ini path and the reason. The fast-compile key is defined here but is not read or
 * written by Load or Save.
 */
#include "core/menu_advance_compile_setting.h"

#include "core/ini_switches.h"
#include "core/log.h"
#include "core/paths.h"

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

bool CMenuAdvanceCompileSetting::Save() const {
    // All three writes are made before the results are combined, so one failing switch does not
    // stop the others, and each failure is logged on its own.
    const bool bDebug = WriteIniSwitch(kMenuAdvanceDebugKey, m_bDebug);
    const bool bIncrement = WriteIniSwitch(kMenuAdvanceIncrementCompileKey, m_bIncrementCompile);
    const bool bSaveLog = WriteIniSwitch(kMenuAdvanceSaveLogKey, m_bSaveLog);
    return bDebug && bIncrement && bSaveLog;
}

bool WriteIniSwitch(const wchar_t* pszKey, bool bFlag) {
    std::wstring strReason;
    if (WriteIniYesNo(kSharedPreferencesSection, pszKey, bFlag, &strReason)) {
        return true;
    }
    std::wstring strIni;
    // The path is fetched only for the message, for example "Fail to write MENU_ADVANCE_DEBUG=YES
    // into <ini>! (reason)". The parenthesis is left out when no reason came back. Type 2 marks it
    // as a failure.
    GetIniPath(strIni);
    CLog::Write(std::wstring(L"Fail to write ") + pszKey + (bFlag ? L"=YES" : L"=NO") + L" into " + strIni +
                    L"!" + (strReason.empty() ? L"" : L" (" + strReason + L")"),
                2);
    return false;
}
