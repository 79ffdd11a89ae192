#pragma once
// A product configuration file (<product>.product.config, CP936): its module lines, product types,
// Custom Build menu switch and custom-build items. Malformed lines are dropped one by one.
#include <set>
#include <string>
#include <vector>

#include "core/containers.h"

struct _CUSTOM_BUILD_ITEM_STRU_ {
    std::wstring strKey;
    std::wstring strText;   // menu text, "_SEPERATOR_" for a separator; looked up ignoring case
    std::wstring strMacro;  // switch set to YES/NO in ov.cfg and the product configuration
    bool bChecked = false;
    bool bEnabled = true;
    int nModuleId = -1;  // -1: no module
    std::wstring strAppName;
    bool bExclusive = false;  // at most one item of this group is ticked
};

struct _CUSTOM_BUILD_INFO_STRU_ {
    // Only an accepted CUSTOM_BUILD_MENU_SUPPORT line turns the menu on.
    bool bMenuSupport = false;
    std::vector<_CUSTOM_BUILD_ITEM_STRU_> vecItems;
};

using CModuleRows = UltraCArray_T<UltraCArray_T<std::wstring>>;

class CProductConfigParser {
  public:
    CProductConfigParser();
    virtual ~CProductConfigParser();

    // Empties productTypes and moduleRows; appends to custom. False only when the file cannot be read.
    // Each module row holds five trimmed texts: the module name, then fields 1 to 4.
    bool Parse(const std::wstring& strPath, std::vector<std::wstring>& vecProductTypes,
               CModuleRows& arrModuleRows, _CUSTOM_BUILD_INFO_STRU_& custom) const;
    // The same on lines already read.
    void ParseLines(const UltraCArray_T<std::wstring>& arrLines, std::vector<std::wstring>& vecProductTypes,
                    CModuleRows& arrModuleRows, _CUSTOM_BUILD_INFO_STRU_& custom) const;

    bool ParseModuleLine(const std::wstring& strLine, UltraCArray_T<std::wstring>& arrFields) const;
    bool ParseProductTypeLine(const std::wstring& strLine, std::vector<std::wstring>& vecProductTypes) const;
    bool ParseMenuSupportLine(const std::wstring& strLine, _CUSTOM_BUILD_INFO_STRU_& custom) const;
    bool ParseCustomBuildLine(const std::wstring& strLine, _CUSTOM_BUILD_ITEM_STRU_& item) const;

    // The product-type line whose types Parse keeps: the last one; -1 when there is none.
    int FindProductTypeLine(const UltraCArray_T<std::wstring>& arrLines) const;

    bool IsCustomBuildKey(const std::wstring& strKey) const;

  private:
    std::set<std::wstring> m_setModuleKeys;
    std::set<std::wstring> m_setProductTypeKeys;
    std::wstring m_strMenuSupportKey;
    std::set<std::wstring> m_setCustomBuildPrefixes;
};

// Whether Parse takes the line as a custom-build item whose switch is strMacro (not empty).
bool IsCustomBuildLineOf(const std::wstring& strLine, const std::wstring& strMacro);

// Index of the first item whose text equals strText ignoring case; -1 when none.
int FindCustomBuildItem(const _CUSTOM_BUILD_INFO_STRU_& info, const std::wstring& strText);
