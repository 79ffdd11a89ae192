#pragma once
// The three switches of the "Compile setting" dialog, kept in section "sharedPrefencens" of the ini,
// and the rows of the Advance menu.
#include <string>

#include "core/containers.h"

class CMenuAdvanceCompileSetting {
  public:
    CMenuAdvanceCompileSetting() = default;
    virtual ~CMenuAdvanceCompileSetting() = default;

    // A missing key reads as YES; a key present with an empty value leaves its flag as it was.
    void Load();
    // Writes all three; false where the ini could not take one (told, see WriteIniSwitch).
    bool Save() const;

    bool m_bDebug = false;
    bool m_bIncrementCompile = false;
    bool m_bSaveLog = true;
};

// The ini section and keys; "MENU_ADVANCE_FAST_COMPILE" belongs to the Advance menu itself.
extern const wchar_t* const kSharedPreferencesSection;
extern const wchar_t* const kMenuAdvanceDebugKey;
extern const wchar_t* const kMenuAdvanceIncrementCompileKey;
extern const wchar_t* const kMenuAdvanceSaveLogKey;
extern const wchar_t* const kMenuAdvanceFastCompileKey;

// Writes a YES/NO switch into section "sharedPrefencens" of the ini. A write that fails is told in the
// Log with the file and the cause, and gives false: the caller then shows what the file holds.
bool WriteIniSwitch(const wchar_t* pszKey, bool bFlag);

struct CMenuItemInfo {
    int nId = -1;
    std::wstring strText;
    bool bChecked = false;
};

class CMenuInfoCommon {
  public:
    CMenuInfoCommon() = default;
    virtual ~CMenuInfoCommon() = default;
    CMenuInfoCommon(const CMenuInfoCommon&) = default;
    CMenuInfoCommon& operator=(const CMenuInfoCommon&) = default;

    UltraCArray_T<CMenuItemInfo> m_arrItems;
};
