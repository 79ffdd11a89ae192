/*
 * Keeps the selected product's custom-build items and carries each switch to three places: the
 * item's ";"-separated field in the product configuration, the macro's ":=" line in ov.cfg, and
 * the compile module whose id the item holds. A toggle or "-cbs:" runs through ChangeAsOne. It
 * snapshots both files, the items, the two SDK options and the module records. It then runs
 * SetCustomBuildItem, the exclusive-group and SDK rules and the application list, and puts
 * everything back if any write failure was reported. LoadCustomBuildFlags applies the same rules
 * from the product file's contents. The path, grid and change callbacks are optional and are
 * skipped while unset.
 */
#include "app/custom_build_controller.h"

#include <utility>

#include "core/build_state.h"
#include "core/file_edit.h"
#include "core/key_lines.h"
#include "core/list_fields.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/settings_snapshot.h"
#include "core/string_utils.h"
#include "core/text_lines.h"
#include "platform/ascii_case.h"

namespace {

const wchar_t* YesNo(bool bFlag) {
    return bFlag ? L"YES" : L"NO";
}

std::wstring CfgPath() {
    std::wstring strPath;
    GetCfgPath(strPath);
    return strPath;
}

}  // namespace

// A missing line and any value other than YES in some case, such as "NO" or an empty field, both
// give off, so the result alone cannot tell them apart.
bool ReadCustomBuildFlag(const CStringArray& lines, const std::wstring& strMacro, bool* pbChecked) {
    std::wstring strField;
    const bool bFound = GetListField(
        lines, [&](const std::wstring& strLine) { return IsCustomBuildLineOf(strLine, strMacro); }, strField,
        2, L";");
    *pbChecked = bFound && EqualsIgnoringAsciiCase(strField, L"YES");
    return true;
}

void CCustomBuildController::SetProductConfigPathProvider(std::function<std::wstring()> fnProvider) {
    m_fnProductConfigPath = std::move(fnProvider);
}

void CCustomBuildController::SetGridRefresh(std::function<void()> fnRefresh) {
    m_fnRefreshGrid = std::move(fnRefresh);
}

void CCustomBuildController::SetChangeListener(std::function<void()> fnChanged) {
    m_fnChanged = std::move(fnChanged);
}

void CCustomBuildController::SetCustomBuildInfo(const _CUSTOM_BUILD_INFO_STRU_& info) {
    m_CustomBuildInfo = info;
    // Clearing the refused mark here is what lets LoadCustomBuildFlags read and write again for
    // the new product.
    m_bProductRefused = false;
    NotifyChanged();
}

void CCustomBuildController::ClearForRefusedProduct() {
    // The empty list makes every index invalid, so toggles, "-cbs:" and the menu state queries do
    // nothing until SetCustomBuildInfo brings items.
    m_CustomBuildInfo = _CUSTOM_BUILD_INFO_STRU_();
    m_bProductRefused = true;
    NotifyChanged();
}

bool CCustomBuildController::FindItemChecked(const std::wstring& strText, bool& bChecked) const {
    const int nIndex = FindCustomBuildItem(m_CustomBuildInfo, strText);
    if (nIndex < 0) {
        return false;
    }
    bChecked = m_CustomBuildInfo.vecItems[static_cast<std::size_t>(nIndex)].bChecked != 0;
    return true;
}

void CCustomBuildController::SetCustomBuildItem(int nIndex, bool bCheck) {
    if (!IsValidIndex(nIndex)) {
        return;
    }
    // The steps run in this order: the mark, the ov.cfg line, the product field, then the module
    // record. A failed write is only reported and never stops the later steps; ChangeAsOne decides
    // afterwards whether to undo them all.
    _CUSTOM_BUILD_ITEM_STRU_& item = Item(nIndex);
    item.bChecked = bCheck;
    WriteCfgFlag(item.strMacro, bCheck);
    WriteCustomBuildFlag(item.strMacro, bCheck);
    // The module is found by the item's module id, not by its index; on gives it
    // BUILD_RESULT_WAIT, off gives BUILD_RESULT_NOT_BUILD.
    const int nModule = FindCompileModuleById(item.nModuleId);
    SetCompileModuleEnabled(nModule, bCheck);
    SetCompileModuleStatus(nModule, bCheck ? BUILD_RESULT_WAIT : BUILD_RESULT_NOT_BUILD);
    NotifyChanged();
}

void CCustomBuildController::WriteCustomBuildFlag(const std::wstring& strMacro, bool bCheck) {
    const std::wstring strPath = ProductConfigPath();
    // Without a product path (no provider, or one that returns empty) the product file is left
    // alone and nothing is reported.
    if (strPath.empty() || strMacro.empty()) {
        return;
    }
    // The text "OV_X YES" for macro OV_X appears only in a failure message; the write sets the
    // ";"-separated field of the matching line to YES or NO.
    WriteFlag(strPath, strMacro, bCheck, strMacro + L" " + YesNo(bCheck), [&](std::wstring* pstrReason) {
        return SetListFieldInFile(
            strPath, [&](const std::wstring& strLine) { return IsCustomBuildLineOf(strLine, strMacro); },
            YesNo(bCheck), L";", pstrReason);
    });
}

void CCustomBuildController::WriteCfgFlag(const std::wstring& strMacro, bool bCheck) {
    if (strMacro.empty()) {
        return;
    }
    // A line that already says so needs no rewrite. A macro without a line is not added: the makefiles
    // would not see the switch, so a choice of the user's (a toggle, "-cbs:") cannot be kept.
    const std::wstring strSetting = strMacro + L" := " + YesNo(bCheck);
    const LineEditResult eResult = WriteFlag(CfgPath(), strMacro, bCheck, strSetting, [&](std::wstring* pstrReason) {
        return EditFileLines(
            CfgPath(),
            [&](CLineArray& arrLines) { return SetKeyValue(arrLines, strMacro, YesNo(bCheck), L":=", true); },
            pstrReason);
    });
    // A missing ov.cfg line counts as a failure only inside ChangeAsOne, where it causes the
    // rollback; while LoadCustomBuildFlags runs, m_bInChange is false and such a macro is skipped
    // silently.
    if (eResult == LineEditResult::NoSuchLine && m_bInChange) {
        ReportWriteFailure(WithReason(L"Fail to write " + strSetting + L" into " + CfgPath() + L"!",
                                      L"no " + strMacro + L" line"));
    }
}

LineEditResult CCustomBuildController::WriteFlag(const std::wstring& strPath, const std::wstring& strMacro, bool bCheck,
                                       const std::wstring& strSetting,
                                       const std::function<LineEditResult(std::wstring*)>& fnWrite) {
    std::wstring strReason;
    const LineEditResult eResult = fnWrite(&strReason);
    // Only ReadFailed and WriteFailed are recorded; every result is still returned, which is how
    // WriteCfgFlag tells NoSuchLine apart.
    switch (eResult) {
        case LineEditResult::ReadFailed:
            ReportWriteFailure(WithReason(
                L"Fail to read " + strPath + L", " + strMacro + L" not set to " + YesNo(bCheck) + L"!",
                strReason));
            break;
        case LineEditResult::WriteFailed:
            ReportWriteFailure(
                WithReason(L"Fail to write " + strSetting + L" into " + strPath + L"!", strReason));
            break;
        case LineEditResult::Unchanged:
        case LineEditResult::Written:
        case LineEditResult::NoSuchLine:
            break;
    }
    return eResult;
}

void CCustomBuildController::ReportWriteFailure(const std::wstring& strText) {
    // Every report lands in m_vecWriteFailures, which ChangeAsOne checks after its change, so a
    // report from any step inside the change undoes the whole change.
    CLog::Write(strText, 2);
    m_vecWriteFailures.push_back(strText);
}

void CCustomBuildController::ApplyExclusiveAppGroup(int nIndex) {
    if (!IsValidIndex(nIndex) || !Item(nIndex).bExclusive) {
        return;
    }
    // Every other exclusive item is written off, also one already off. Example: exclusive items 1,
    // 4 and 6 with 4 just checked call SetCustomBuildItem(1, false) and (6, false); non-exclusive
    // items are untouched.
    for (int j = 0; j < GetItemCount(); ++j) {
        if (j != nIndex && Item(j).bExclusive) {
            SetCustomBuildItem(j, false);
        }
    }
}

void CCustomBuildController::CoupleSdkItems(int nIndex) {
    if (!IsValidIndex(nIndex)) {
        return;
    }
    const bool bOn = Item(nIndex).bChecked != 0;
    // The item's current state is written out first, so its files and module match it even when
    // the caller only changed bChecked, as LoadCustomBuildFlags does.
    SetCustomBuildItem(nIndex, bOn);
    // The rule is chosen by the exact text; the partner is found ignoring case.
    const std::wstring strText = Item(nIndex).strText;
    // Each rule works one way only. COMPILE_SDK on forces MAKE_SDK on, and MAKE_SDK off forces
    // COMPILE_SDK off; COMPILE_SDK off or MAKE_SDK on leaves the partner alone. An item reading
    // "compile_sdk" gets no rule and no option update.
    if (strText == L"COMPILE_SDK") {
        g_BuildState.stOption.bCompileSdk = bOn;
        const int nMakeSdk = FindCustomBuildItem(m_CustomBuildInfo, L"MAKE_SDK");
        if (bOn && nMakeSdk >= 0) {
            Item(nMakeSdk).bChecked = true;
            g_BuildState.stOption.bMakeSdk = true;
            SetCustomBuildItem(nMakeSdk, true);
        }
    } else if (strText == L"MAKE_SDK") {
        g_BuildState.stOption.bMakeSdk = bOn;
        const int nCompileSdk = FindCustomBuildItem(m_CustomBuildInfo, L"COMPILE_SDK");
        if (!bOn && nCompileSdk >= 0) {
            Item(nCompileSdk).bChecked = false;
            g_BuildState.stOption.bCompileSdk = false;
            SetCustomBuildItem(nCompileSdk, false);
        }
    }
}

std::wstring CCustomBuildController::AppCompileListValue() const {
    std::wstring strNames;
    for (const auto& item : m_CustomBuildInfo.vecItems) {
        if (item.bExclusive && item.bChecked) {
            strNames += item.strAppName + L",";
        }
    }
    // Names of checked exclusive items in list order, each followed by a comma after a leading
    // comma: apps A and B give ",A,B,", and none gives ",,".
    return strNames.empty() ? std::wstring(L",,") : L"," + strNames;
}

void CCustomBuildController::WriteAppCompileList() {
    const std::wstring strValue = AppCompileListValue();
    const std::wstring strPath = CfgPath();
    std::wstring strReason;
    const LineEditResult eResult = EditFileLines(
        strPath,
        [&](CLineArray& arrLines) {
            return SetKeyValue(arrLines, L"OV_APP_COMPILE_LIST", strValue, L":=", true);
        },
        &strReason);
    // An unreadable ov.cfg is reported by the flag writes beside this one.
    if (eResult == LineEditResult::WriteFailed) {
        ReportWriteFailure(WithReason(
            L"Fail to write OV_APP_COMPILE_LIST := " + strValue + L" into " + strPath + L"!", strReason));
    }
}

void CCustomBuildController::ToggleCustomBuildItem(int nIndex) {
    if (!IsValidIndex(nIndex)) {
        return;
    }
    // Flips the item and, only when it ended up on, switches off the rest of its exclusive group;
    // the SDK rule, the grid and the application list follow inside the same undoable change.
    ChangeAsOne([&] {
        SetCustomBuildItem(nIndex, !Item(nIndex).bChecked);
        if (Item(nIndex).bChecked) {
            ApplyExclusiveAppGroup(nIndex);
        }
        CoupleSdkItems(nIndex);
        RefreshGrid();
        WriteAppCompileList();
    });
}

bool CCustomBuildController::CheckCustomBuildItemByName(const std::wstring& strName) {
    // Cleared here as well, so a name that matches no item leaves an empty list rather than the
    // previous change's failures.
    m_vecWriteFailures.clear();
    const int nIndex = FindCustomBuildItem(m_CustomBuildInfo, strName);
    if (nIndex < 0) {
        return false;
    }
    ChangeAsOne([&] {
        Item(nIndex).bChecked = true;
        SetCustomBuildItem(nIndex, true);
        // The exclusive rule runs unconditionally because "-cbs:" only ever switches an item on.
        ApplyExclusiveAppGroup(nIndex);
        CoupleSdkItems(nIndex);
        RefreshGrid();
        WriteAppCompileList();
    });
    return true;
}

// A switch reaches both files or neither: the next build must not find it in one only. Where a write
// failed on the way, the files get their old bytes back and the items, the build options and the
// module records their old states.
void CCustomBuildController::ChangeAsOne(const std::function<void()>& fnChange) {
    m_vecWriteFailures.clear();
    const SettingsFileSnapshot cfg = TakeSettingsSnapshot(CfgPath());
    const SettingsFileSnapshot product = TakeSettingsSnapshot(ProductConfigPath());
    // Item marks are saved by position; neither caller's change adds or removes items, so index i
    // still names the same item on restore.
    std::vector<bool> vecChecked;
    for (const auto& item : m_CustomBuildInfo.vecItems) {
        vecChecked.push_back(item.bChecked != 0);
    }
    // Only bMakeSdk and bCompileSdk are put back, the two fields CoupleSdkItems changes.
    const _BUILD_OPTION_STRU_ options = g_BuildState.stOption;
    std::vector<CompileModule> vecModules;
    for (int m = 0; m < GetCompileModuleCount(); ++m) {
        vecModules.push_back(GetCompileModule(m));
    }
    // m_bInChange makes WriteCfgFlag report a macro without an ov.cfg line, so that alone also
    // rolls the change back.
    m_bInChange = true;
    fnChange();
    m_bInChange = false;
    if (m_vecWriteFailures.empty()) {
        return;
    }
    // A file that cannot be restored adds its own failure, and the in-memory states below are put
    // back whether or not each file restore succeeded.
    for (const SettingsFileSnapshot* pFile : {&cfg, &product}) {
        std::wstring strReason;
        if (!RestoreSettingsSnapshot(*pFile, &strReason)) {
            ReportWriteFailure(L"Fail to put back the old content of " + pFile->strPath + L": " + strReason +
                               L"!");
        }
    }
    for (std::size_t i = 0; i < vecChecked.size(); ++i) {
        m_CustomBuildInfo.vecItems[i].bChecked = vecChecked[i];
    }
    g_BuildState.stOption.bMakeSdk = options.bMakeSdk;
    g_BuildState.stOption.bCompileSdk = options.bCompileSdk;
    // Every module that existed at the snapshot gets its enabled flag and status back, also those
    // the change never touched.
    for (std::size_t m = 0; m < vecModules.size(); ++m) {
        SetCompileModuleEnabled(static_cast<int>(m), vecModules[m].bEnabled);
        SetCompileModuleStatus(static_cast<int>(m), vecModules[m].eStatus);
    }
    // Refresh and notify run here only on rollback; a successful change already did both through
    // its own steps.
    RefreshGrid();
    NotifyChanged();
}

bool CCustomBuildController::LoadCustomBuildFlags() {
    // Nothing of a refused product is read or written.
    if (m_bProductRefused) {
        return false;
    }
    const std::wstring strProductPath = ProductConfigPath();
    CStringArray arrProduct;
    // An empty path or an unreadable file returns before any item or file is touched.
    if (strProductPath.empty() || !ReadFileLines(strProductPath, arrProduct)) {
        return false;
    }
    const std::wstring strCfgPath = CfgPath();
    CStringArray arrCfg;
    if (!ReadFileLines(strCfgPath, arrCfg)) {
        return false;
    }
    // The product file as it stood at the start decides each item in file order; the rules of an
    // item apply at once, and a later item's own value overrides them.
    const int nCount = GetItemCount();
    // Example: exclusive items A then B both read YES. A goes on and B off by A's rule; then B
    // reads YES, goes on and switches A off, so B wins. Items without a macro keep their mark and
    // trigger no rule. The loop's own writes to the product file do not affect arrProduct, which
    // was read before.
    for (int i = 0; i < nCount; ++i) {
        if (Item(i).strMacro.empty()) {
            continue;
        }
        bool bChecked = false;
        ReadCustomBuildFlag(arrProduct, Item(i).strMacro, &bChecked);
        Item(i).bChecked = bChecked;
        if (bChecked) {
            ApplyExclusiveAppGroup(i);
        }
        CoupleSdkItems(i);
    }
    // The ov.cfg lines read before the loop get every macro's final state and are written back
    // whole, replacing what the per-item writes in the loop left there.
    for (const auto& item : m_CustomBuildInfo.vecItems) {
        if (!item.strMacro.empty()) {
            SetKeyYesNo(arrCfg, item.strMacro, item.bChecked != 0, L":=");
        }
    }
    std::wstring strReason;
    if (!WriteFileLines(strCfgPath, arrCfg, &strReason)) {
        // Failures are not cleared first and nothing is rolled back, so they stay in
        // GetWriteFailures beside the loop's until the next toggle or "-cbs:".
        ReportWriteFailure(
            WithReason(L"Fail to write the custom build switches into " + strCfgPath + L"!", strReason));
        return false;
    }
    // The application list is written after the whole-file write; written before it, the old value
    // held in arrCfg would have overwritten it.
    WriteAppCompileList();
    NotifyChanged();
    return true;
}

void CCustomBuildController::ApplyCustomBuildToModules() {
    const int nCount = GetCompileModuleCount();
    for (int m = 0; m < nCount; ++m) {
        const CompileModule module = GetCompileModule(m);
        // For each module the first item naming its id decides; modules that no item names keep
        // their enabled flag and status.
        for (const auto& item : m_CustomBuildInfo.vecItems) {
            if (item.nModuleId != module.nId) {
                continue;
            }
            const bool bOn = item.bChecked != 0;
            SetCompileModuleEnabled(m, bOn);
            SetCompileModuleStatus(m, bOn ? BUILD_RESULT_WAIT : BUILD_RESULT_NOT_BUILD);
            break;
        }
    }
    RefreshGrid();
}

void CCustomBuildController::OnCustomBuildItem(int nID) {
    if (nID < ID_CUSTOM_BUILD_FIRST || nID > ID_CUSTOM_BUILD_LAST) {
        return;
    }
    // Example: id 31103 toggles item 3; ids from 31181 up are ignored, so only items 0 to 80 can
    // be toggled from the menu.
    ToggleCustomBuildItem(nID - ID_CUSTOM_BUILD_FIRST);
}

bool CCustomBuildController::GetCustomBuildItemState(int nID, bool& bChecked, bool& bEnabled) const {
    const int nIndex = nID - ID_CUSTOM_BUILD_FIRST;
    if (!IsValidIndex(nIndex)) {
        return false;
    }
    const auto& item = m_CustomBuildInfo.vecItems[static_cast<std::size_t>(nIndex)];
    bChecked = item.bChecked != 0;
    // Ids beyond the handled range have no handler, so their entries stay disabled.
    bEnabled = item.bEnabled != 0 && nID <= ID_CUSTOM_BUILD_LAST;
    return true;
}

std::wstring CCustomBuildController::ProductConfigPath() const {
    // Without a provider the path is empty, which makes the product writes skip and
    // LoadCustomBuildFlags return false.
    return m_fnProductConfigPath ? m_fnProductConfigPath() : std::wstring();
}

void CCustomBuildController::RefreshGrid() {
    if (m_fnRefreshGrid) {
        m_fnRefreshGrid();
    }
}

void CCustomBuildController::NotifyChanged() {
    if (m_fnChanged) {
        m_fnChanged();
    }
}

std::vector<BuildKey> CCustomBuildController::GetBuildKeys() const {
    std::vector<BuildKey> vecKeys;
    for (const auto& item : m_CustomBuildInfo.vecItems) {
        // Items without a macro give no key; the description uses the item's text, as in "Custom
        // build item X is on". The application list always comes last.
        if (!item.strMacro.empty()) {
            vecKeys.push_back(
                {item.strMacro, YesNo(item.bChecked != 0),
                 L"Custom build item " + item.strText + L" is " + (item.bChecked ? L"on" : L"off")});
        }
    }
    const std::wstring strAppList = AppCompileListValue();
    vecKeys.push_back(
        {L"OV_APP_COMPILE_LIST", strAppList, L"The custom build items give the applications " + strAppList});
    return vecKeys;
}
