/*
 * Reads a product configuration file line by line and hands each trimmed, non-empty line to four
 * separate recognisers, so one line can feed more than one output. Module lines become rows of
 * five trimmed fields, a product-type line replaces the type list, the menu-support line sets the
 * Custom Build flag, and each custom-build line appends an item. The key names are fixed by the
 * constructor. A rejected line is skipped without stopping the lines after it.
 */
#include "core/product_config_parser.h"

#include "core/string_utils.h"
#include "core/text_lines.h"
#include "platform/ascii_case.h"

namespace {

// "key = value" with exactly one "=", both sides trimmed.
bool SplitKeyValue(const std::wstring& strText, std::wstring& strKey, std::wstring& strValue) {
    // "a = b = c" splits into three pieces and is refused.
    CStringArray arrPieces;
    SplitString(strText, arrPieces, L"=");
    if (arrPieces.GetSize() != 2) {
        return false;
    }
    strKey = Trimmed(arrPieces[0]);
    strValue = Trimmed(arrPieces[1]);
    return true;
}

// True when the split gives at least one field; callers then check the field count they need.
bool SplitTrimmedFields(const std::wstring& strLine, CStringArray& arrFields) {
    SplitString(strLine, arrFields, L";");
    TrimStrings(arrFields, std::wstring());
    return arrFields.GetSize() > 0;
}

}  // namespace

CProductConfigParser::CProductConfigParser()
    : m_setModuleKeys{L"OV_SW_COMPILE_TAGET", L"OV_SW_LINK_TAGET"},
      m_setProductTypeKeys{L"OV_BUILD_TARGET_PRODUCT_TYPE"},
      m_strMenuSupportKey(L"CUSTOM_BUILD_MENU_SUPPORT"),
      m_setCustomBuildPrefixes{L"OV_CUSTOM_BUILD"} {}

CProductConfigParser::~CProductConfigParser() = default;

bool CProductConfigParser::Parse(const std::wstring& strPath, std::vector<std::wstring>& vecProductTypes,
                                 CModuleRows& arrModuleRows, _CUSTOM_BUILD_INFO_STRU_& custom) const {
    // Both outputs are emptied before the read, so an unreadable file leaves them empty. custom is
    // not reset and keeps what earlier calls added.
    vecProductTypes.clear();
    arrModuleRows.RemoveAll();
    UltraCArray_T<std::wstring> arrLines;
    if (!ReadFileLines(strPath, arrLines)) {
        return false;
    }
    ParseLines(arrLines, vecProductTypes, arrModuleRows, custom);
    return true;
}

void CProductConfigParser::ParseLines(const UltraCArray_T<std::wstring>& arrLines,
                                      std::vector<std::wstring>& vecProductTypes, CModuleRows& arrModuleRows,
                                      _CUSTOM_BUILD_INFO_STRU_& custom) const {
    vecProductTypes.clear();
    arrModuleRows.RemoveAll();
    // Lines are trimmed once here, before any recogniser sees them.
    for (const std::wstring& strRaw : arrLines) {
        const std::wstring strLine = Trimmed(strRaw);
        if (strLine.empty()) {
            continue;
        }
        UltraCArray_T<std::wstring> arrFields;
        if (ParseModuleLine(strLine, arrFields)) {
            arrModuleRows.Add(arrFields);
        }
        // Each matching line clears and refills the types, so the last one wins, which is the line
        // FindProductTypeLine reports.
        ParseProductTypeLine(strLine, vecProductTypes);
        ParseMenuSupportLine(strLine, custom);
        // A fresh item is made for each line, so no field carries over from an earlier line.
        _CUSTOM_BUILD_ITEM_STRU_ item;
        if (ParseCustomBuildLine(strLine, item)) {
            custom.vecItems.push_back(item);
        }
    }
}

bool CProductConfigParser::ParseModuleLine(const std::wstring& strLine,
                                           UltraCArray_T<std::wstring>& arrFields) const {
    // Only module lines skip comment lines; the other recognisers do not call IsCommentLine.
    if (IsCommentLine(strLine)) {
        return false;
    }
    CStringArray arrParts;
    // "OV_SW_LINK_TAGET = app ; a ; b ; 12 ; yes" gives the row {app, a, b, 12, yes}; fields keep
    // the case they were written in.
    if (!SplitTrimmedFields(strLine, arrParts) || arrParts.GetSize() != 5) {
        return false;
    }
    std::wstring strKey;
    std::wstring strName;
    if (!SplitKeyValue(arrParts[0], strKey, strName) || m_setModuleKeys.count(strKey) == 0) {
        return false;
    }
    // The key is dropped, and only the module name stays in the first field.
    arrParts[0] = strName;
    if (!IsAllDigits(arrParts[3])) {
        return false;
    }
    if (!EqualsIgnoringAsciiCase(arrParts[4], L"YES") && !EqualsIgnoringAsciiCase(arrParts[4], L"NO")) {
        return false;
    }
    arrFields = arrParts;
    return true;
}

bool CProductConfigParser::ParseProductTypeLine(const std::wstring& strLine,
                                                std::vector<std::wstring>& vecProductTypes) const {
    std::wstring strKey;
    std::wstring strValue;
    if (!SplitKeyValue(strLine, strKey, strValue) || m_setProductTypeKeys.count(strKey) == 0) {
        return false;
    }
    // The list is cleared as soon as the key matches, so a later matching line with no types
    // leaves the list empty.
    vecProductTypes.clear();
    CStringArray arrTypes;
    SplitString(strValue, arrTypes, L";");
    if (arrTypes.IsEmpty()) {
        return false;
    }
    TrimStrings(arrTypes, std::wstring());
    // "OV_BUILD_TARGET_PRODUCT_TYPE = A ; B" gives {A, B}.
    vecProductTypes.assign(arrTypes.begin(), arrTypes.end());
    return true;
}

bool CProductConfigParser::ParseMenuSupportLine(const std::wstring& strLine,
                                                _CUSTOM_BUILD_INFO_STRU_& custom) const {
    std::wstring strKey;
    std::wstring strValue;
    if (!SplitKeyValue(strLine, strKey, strValue) || strKey != m_strMenuSupportKey) {
        return false;
    }
    // Only exactly "1" or "0" is accepted; any other value leaves the flag as it was.
    if (strValue != L"1" && strValue != L"0") {
        return false;
    }
    custom.bMenuSupport = strValue == L"1";
    return true;
}

bool CProductConfigParser::ParseCustomBuildLine(const std::wstring& strLine,
                                                _CUSTOM_BUILD_ITEM_STRU_& item) const {
    CStringArray arrFields;
    // Fields past the sixth are ignored.
    if (!SplitTrimmedFields(strLine, arrFields) || arrFields.GetSize() < 5) {
        return false;
    }
    std::wstring strKey;
    std::wstring strText;
    if (!SplitKeyValue(arrFields[0], strKey, strText) || !IsCustomBuildKey(strKey)) {
        return false;
    }
    // Works on a copy and writes item only when every field passes, so a rejected line leaves item
    // untouched.
    _CUSTOM_BUILD_ITEM_STRU_ parsed = item;
    parsed.strKey = strKey;
    parsed.strText = strText;
    parsed.strMacro = arrFields[1];
    if (EqualsIgnoringAsciiCase(arrFields[2], L"YES")) {
        parsed.bChecked = true;
    } else if (arrFields[2].empty() || EqualsIgnoringAsciiCase(arrFields[2], L"NO")) {
        parsed.bChecked = false;
    } else {
        return false;
    }
    if (IsAllDigits(arrFields[3])) {
        parsed.nModuleId = ParseNumber(arrFields[3]);
    } else if (EqualsIgnoringAsciiCase(arrFields[3], L"NONE")) {
        parsed.nModuleId = -1;
    } else {
        return false;
    }
    parsed.strAppName = arrFields[4];
    if (arrFields.GetSize() >= 6) {
        // Any sixth field other than YES means not exclusive.
        parsed.bExclusive = EqualsIgnoringAsciiCase(arrFields[5], L"YES");
    }
    item = parsed;
    return true;
}

int CProductConfigParser::FindProductTypeLine(const UltraCArray_T<std::wstring>& arrLines) const {
    // A line with the key and an empty value counts: it empties the types.
    int nFound = -1;
    // Scans to the end so the last match is kept; the lines need not be trimmed, because
    // SplitKeyValue trims both sides.
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        std::wstring strKey;
        std::wstring strValue;
        if (SplitKeyValue(arrLines[i], strKey, strValue) && m_setProductTypeKeys.count(strKey) != 0) {
            nFound = i;
        }
    }
    return nFound;
}

bool CProductConfigParser::IsCustomBuildKey(const std::wstring& strKey) const {
    for (const std::wstring& strPrefix : m_setCustomBuildPrefixes) {
        // A prefix match, so "OV_CUSTOM_BUILD" and "OV_CUSTOM_BUILD_X" both qualify.
        if (strKey.starts_with(strPrefix)) {
            return true;
        }
    }
    return false;
}

bool IsCustomBuildLineOf(const std::wstring& strLine, const std::wstring& strMacro) {
    // Built on first use and shared by every later call.
    static const CProductConfigParser parser;
    _CUSTOM_BUILD_ITEM_STRU_ item;
    // The line is trimmed first, as ParseLines does, so both accept the same lines.
    return !strMacro.empty() && parser.ParseCustomBuildLine(Trimmed(strLine), item) &&
           item.strMacro == strMacro;
}

int FindCustomBuildItem(const _CUSTOM_BUILD_INFO_STRU_& info, const std::wstring& strText) {
    // When texts repeat, the earliest item wins.
    for (std::size_t i = 0; i < info.vecItems.size(); ++i) {
        if (EqualsIgnoringAsciiCase(info.vecItems[i].strText, strText)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
