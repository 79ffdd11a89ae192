/*
 * Keeps the Advance menu's state and the global build options in step. CreateAdvanceMenuModel
 * builds three rows, takes the Fast mark from the ini and loads the saved compile settings; before
 * it runs, the handlers do nothing and every mark reads false. Fast mode copies the settings into
 * g_BuildState.stOption, while Totally mode forces debug and incremental off and save-log on. A
 * mode or settings change that cannot be written back is replaced by what the ini then holds.
 */
#include "app/advance_menu_model.h"

#include "core/build_state.h"
#include "core/ini_switches.h"

namespace {

// Rows carry id -1; only their text and check state are used here.
CMenuItemInfo MakeRow(const wchar_t* pszText, bool bChecked) {
    CMenuItemInfo row;
    row.nId = -1;
    row.strText = pszText;
    row.bChecked = bChecked;
    return row;
}

// The only place in this file that writes g_BuildState.stOption.
void CopyToBuildOptions(bool bDebug, bool bIncrementCompile, bool bSaveLog) {
    g_BuildState.stOption.bDebug = bDebug;
    g_BuildState.stOption.bIncrementCompile = bIncrementCompile;
    g_BuildState.stOption.bSaveLog = bSaveLog;
}

}  // namespace

CAdvanceMenuModel::CAdvanceMenuModel() = default;
CAdvanceMenuModel::~CAdvanceMenuModel() = default;

bool CAdvanceMenuModel::CreateAdvanceMenuModel() {
    m_pAdvanceMenu = std::make_unique<CMenuInfoCommon>();
    // RowChecked indexes rows by position through the kRow constants, so this Add order fixes
    // which row each constant reads; the upgrade row starts checked.
    m_pAdvanceMenu->m_arrItems.Add(MakeRow(L"Enable Build burn/upgrade Images", true));
    bool bFast = false;
    // bFast stays false if ReadIniYesNo leaves it unchanged.
    ReadIniYesNo(kSharedPreferencesSection, kMenuAdvanceFastCompileKey, bFast);
    m_pAdvanceMenu->m_arrItems.Add(MakeRow(L"Fast compile", bFast));
    // Only the Fast row is updated later; the menu shows the Totally mark as the inverse of Fast.
    m_pAdvanceMenu->m_arrItems.Add(MakeRow(L"Totally compile", !bFast));

    m_pAdvanceSetting = std::make_unique<CMenuAdvanceCompileSetting>();
    m_pAdvanceSetting->Load();
    // Otherwise the build options keep their initial values, which are Totally compile's.
    if (bFast) {
        CopyToBuildOptions(m_pAdvanceSetting->m_bDebug, m_pAdvanceSetting->m_bIncrementCompile,
                           m_pAdvanceSetting->m_bSaveLog);
    }
    return true;
}

// False without rows or for an index past the end.
bool CAdvanceMenuModel::RowChecked(int nRow) const {
    return m_pAdvanceMenu != nullptr && nRow < m_pAdvanceMenu->m_arrItems.GetSize() &&
           m_pAdvanceMenu->m_arrItems[nRow].bChecked;
}

void CAdvanceMenuModel::SetRowChecked(int nRow, bool bChecked) {
    if (m_pAdvanceMenu != nullptr && nRow < m_pAdvanceMenu->m_arrItems.GetSize()) {
        m_pAdvanceMenu->m_arrItems[nRow].bChecked = bChecked;
    }
}

void CAdvanceMenuModel::OnEnableUpgradeImages() {
    SetRowChecked(kRowUpgradeImages, !RowChecked(kRowUpgradeImages));
}

bool CAdvanceMenuModel::IsUpgradeImagesEnabled() const {
    return RowChecked(kRowUpgradeImages);
}

bool CAdvanceMenuModel::IsFastCompile() const {
    return RowChecked(kRowFastCompile);
}

void CAdvanceMenuModel::OnFastCompile() {
    // Both pointers are needed because ApplyMode reads m_pAdvanceSetting.
    if (m_pAdvanceMenu == nullptr || m_pAdvanceSetting == nullptr) {
        return;
    }
    ChooseMode(true);
}

void CAdvanceMenuModel::OnTotallyCompile() {
    if (m_pAdvanceMenu == nullptr || m_pAdvanceSetting == nullptr) {
        return;
    }
    ChooseMode(false);
}

// A choice the ini cannot keep would be gone at the next start: the menu and the build then follow
// what the file holds.
void CAdvanceMenuModel::ChooseMode(bool bFast) {
    // Applied before the write; if WriteIniSwitch fails, the mode is applied again from the value
    // ReadIniYesNo reads back, which starts as false.
    ApplyMode(bFast);
    if (!WriteIniSwitch(kMenuAdvanceFastCompileKey, bFast)) {
        bool bHeld = false;
        ReadIniYesNo(kSharedPreferencesSection, kMenuAdvanceFastCompileKey, bHeld);
        ApplyMode(bHeld);
    }
}

void CAdvanceMenuModel::ApplyMode(bool bFast) {
    SetRowChecked(kRowFastCompile, bFast);
    if (bFast) {
        // The settings as they are in memory; the ini is not read again here.
        CopyToBuildOptions(m_pAdvanceSetting->m_bDebug, m_pAdvanceSetting->m_bIncrementCompile,
                           m_pAdvanceSetting->m_bSaveLog);
    } else {
        // The saved settings stay, so a later Fast compile brings them back.
        CopyToBuildOptions(false, false, true);
    }
}

void CAdvanceMenuModel::OnCompileSetting(const std::function<bool(CompileSettingChoice&)>& fnRunDialog) {
    if (m_pAdvanceSetting == nullptr || !fnRunDialog) {
        return;
    }
    // The mode at the moment the dialog opens decides whether its result is used.
    const bool bFast = IsFastCompile();
    CompileSettingChoice choice;
    if (bFast) {
        // Shows what the ini holds now, also after a hand edit.
        m_pAdvanceSetting->Load();
        choice.bDebug = m_pAdvanceSetting->m_bDebug;
        choice.bIncrementCompile = m_pAdvanceSetting->m_bIncrementCompile;
        choice.bSaveLog = m_pAdvanceSetting->m_bSaveLog;
    } else {
        // In Totally mode the dialog shows with its controls off, and its result is dropped below.
        choice.bEnableControls = false;
    }
    if (!fnRunDialog(choice) || !bFast) {
        return;
    }
    // Build options change at once; then the saved settings are updated and written.
    CopyToBuildOptions(choice.bDebug, choice.bIncrementCompile, choice.bSaveLog);
    m_pAdvanceSetting->m_bDebug = choice.bDebug;
    m_pAdvanceSetting->m_bIncrementCompile = choice.bIncrementCompile;
    m_pAdvanceSetting->m_bSaveLog = choice.bSaveLog;
    // If Save fails, the ini is read back and its values replace both the settings and the build
    // options.
    if (!m_pAdvanceSetting->Save()) {
        m_pAdvanceSetting->Load();
        CopyToBuildOptions(m_pAdvanceSetting->m_bDebug, m_pAdvanceSetting->m_bIncrementCompile,
                           m_pAdvanceSetting->m_bSaveLog);
    }
}
