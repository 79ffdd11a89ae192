#pragma once
// The custom-build items of the selected product and their switching: every change is written to
// the product configuration, to "ov.cfg" and to the module record the item names.
#include <functional>
#include <string>
#include <vector>

#include "core/build_keys.h"
#include "core/file_edit.h"
#include "core/product_config_parser.h"
#include "core/string_utils.h"

// Item i has the command id ID_CUSTOM_BUILD_FIRST + i; only ids up to ID_CUSTOM_BUILD_LAST are served.
constexpr int ID_CUSTOM_BUILD_FIRST = 31100;
constexpr int ID_CUSTOM_BUILD_LAST = 31180;

// Field 2 of the first line holding the macro: on exactly when it reads "YES" in any case. Always true.
bool ReadCustomBuildFlag(const CStringArray& lines, const std::wstring& strMacro, bool* pbChecked);

class CCustomBuildController {
  public:
    CCustomBuildController() = default;
    CCustomBuildController(const CCustomBuildController&) = delete;
    CCustomBuildController& operator=(const CCustomBuildController&) = delete;

    // The selected product's configuration file, asked afresh at every write.
    void SetProductConfigPathProvider(std::function<std::wstring()> fnProvider);
    // Refreshes the compile grid of the active view, when there is one.
    void SetGridRefresh(std::function<void()> fnRefresh);
    // Called after every change of an item's state (the menu keeps its marks in step).
    void SetChangeListener(std::function<void()> fnChanged);

    // Replaces the list by a copy of a product's parse result.
    void SetCustomBuildInfo(const _CUSTOM_BUILD_INFO_STRU_& info);
    // The selected product was refused: no items, and loading the states reads and writes nothing
    // until the next product's items arrive.
    void ClearForRefusedProduct();
    const _CUSTOM_BUILD_INFO_STRU_& GetCustomBuildInfo() const { return m_CustomBuildInfo; }
    int GetItemCount() const { return static_cast<int>(m_CustomBuildInfo.vecItems.size()); }
    // The state of the first item whose text is strText ignoring case; false when there is none.
    bool FindItemChecked(const std::wstring& strText, bool& bChecked) const;

    // Reads the states from the product configuration and brings "ov.cfg" and the rules in step.
    bool LoadCustomBuildFlags();
    void ApplyCustomBuildToModules();
    void SetCustomBuildItem(int nIndex, bool bCheck);
    void ApplyExclusiveAppGroup(int nIndex);
    void CoupleSdkItems(int nIndex);
    void WriteAppCompileList();
    void ToggleCustomBuildItem(int nIndex);
    // The menu's toggle and "-cbs:" (which switches on, never off, the item with that text, ignoring
    // case) are each one change: where a write failed on the way, "ov.cfg", the product configuration
    // and the items hold their old states again, and the failures are in GetWriteFailures.
    bool CheckCustomBuildItemByName(const std::wstring& strName);
    // The settings writes that failed (each also logged), since the last toggle or
    // CheckCustomBuildItemByName.
    const std::vector<std::wstring>& GetWriteFailures() const { return m_vecWriteFailures; }
    // The ov.cfg keys the items decide, with the values they show: each item's switch, then the
    // application list. A write that failed while the product was loaded leaves ov.cfg disagreeing.
    std::vector<BuildKey> GetBuildKeys() const;
    void WriteCustomBuildFlag(const std::wstring& strMacro, bool bCheck);

    // Menu command ids; ids outside the handled range are ignored.
    void OnCustomBuildItem(int nID);
    // Whether the entry of an id shows a check mark and can be chosen; false for an id that no
    // item has.
    bool GetCustomBuildItemState(int nID, bool& bChecked, bool& bEnabled) const;

  private:
    bool IsValidIndex(int nIndex) const { return nIndex >= 0 && nIndex < GetItemCount(); }
    _CUSTOM_BUILD_ITEM_STRU_& Item(int nIndex) {
        return m_CustomBuildInfo.vecItems[static_cast<std::size_t>(nIndex)];
    }
    std::wstring ProductConfigPath() const;
    void RefreshGrid();
    void NotifyChanged();
    void WriteCfgFlag(const std::wstring& strMacro, bool bCheck);
    std::wstring AppCompileListValue() const;
    // Reports a setting that could not be read or written, and returns the write's result; a missing
    // line or an unchanged value is no failure here.
    LineEditResult WriteFlag(const std::wstring& strPath, const std::wstring& strMacro, bool bCheck,
                             const std::wstring& strSetting,
                             const std::function<LineEditResult(std::wstring*)>& fnWrite);
    void ReportWriteFailure(const std::wstring& strText);
    void ChangeAsOne(const std::function<void()>& fnChange);

    _CUSTOM_BUILD_INFO_STRU_ m_CustomBuildInfo;
    std::function<std::wstring()> m_fnProductConfigPath;
    std::function<void()> m_fnRefreshGrid;
    std::function<void()> m_fnChanged;
    std::vector<std::wstring> m_vecWriteFailures;
    bool m_bProductRefused = false;
    bool m_bInChange = false;  // a toggle or "-cbs:" is being written
};
