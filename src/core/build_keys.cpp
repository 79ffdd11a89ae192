/*
 * Builds the list of ov.cfg keys that the build writes at its start, and checks a key list against
 * the file's current lines. KeysWrittenAtBuildStart reads the global product name, product types
 * and build options. FindBuildKeyFault reads ov.cfg once and reports the first key that has no
 * line. For keys that carry a shown value, it also reports the first one whose line holds a
 * different value.
 */
#include "core/build_keys.h"

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/cfg_file.h"
#include "core/key_lines.h"
#include "core/text_lines.h"
#include "core/paths.h"

namespace {

const std::wstring kSeparator = L":=";

const wchar_t* YesNo(bool bFlag) {
    return bFlag ? L"YES" : L"NO";
}

// GetKeyValue has no value for "KEY :=;..."; such a line is still the key's line.
bool HasKeyLine(const CLineArray& arrLines, const std::wstring& strKey) {
    // The edit is made on a copy, so it never reaches the caller's lines.
    CLineArray arrCopy = arrLines;
    return SetKeyValue(arrCopy, strKey, L"", kSeparator, false);
}

}  // namespace

std::wstring SelectedProductTypesValue(const std::vector<std::wstring>& vecTypes) {
    // Types A and B give ",A,B,"; an empty list gives ",".
    std::wstring strValue = L",";
    for (const std::wstring& strType : vecTypes) {
        strValue += strType + L",";
    }
    return strValue;
}

std::vector<BuildKey> KeysWrittenAtBuildStart() {
    std::vector<BuildKey> vecKeys;
    // An empty product name adds no project key, so that line is not checked.
    if (!g_EnvConfig.m_strProductName.empty()) {
        vecKeys.push_back({kProjectNameKey, g_EnvConfig.m_strProductName, L""});
    }
    const std::vector<std::wstring>& vecTypes = g_BuildState.vecProductTypes;
    vecKeys.push_back({L"OV_SELECT_PRODUCT_TYPE_LIST", SelectedProductTypesValue(vecTypes), L""});
    // Set before each command to the type it builds; the first is the one named here.
    vecKeys.push_back({L"OV_PRODUCT_NAME_LIST", vecTypes.empty() ? L"" : vecTypes.front(), L""});
    const _BUILD_OPTION_STRU_& option = g_BuildState.stOption;
    vecKeys.push_back({L"OV_SAVE_COMPILE_LOG_ENABLE", YesNo(option.bSaveLog), L""});
    vecKeys.push_back({L"OV_DEBUG_COMPILE_ENABLE", YesNo(option.bDebug), L""});
    return vecKeys;
}

bool FindBuildKeyFault(const std::vector<BuildKey>& vecKeys, std::wstring& strWhat) {
    std::wstring strPath;
    GetCfgPath(strPath);
    CLineArray arrLines;
    // An unreadable ov.cfg fails the build's own writes, told there with the reason.
    if (!ReadFileLines(strPath, arrLines)) {
        return false;
    }
    for (const BuildKey& key : vecKeys) {
        if (!HasKeyLine(arrLines, key.strKey)) {
            strWhat = L"Fail to write " + key.strKey + L" := " + key.strValue + L" into " + strPath +
                      L"! (no " + key.strKey + L" line)";
            // Stops at the first fault, so strWhat names one key only.
            return true;
        }
        std::wstring strValue;
        GetKeyValue(arrLines, key.strKey, strValue, kSeparator);
        // A key with an empty strShown only needs its line, and its value is not compared.
        if (!key.strShown.empty() && strValue != key.strValue) {
            strWhat =
                key.strShown + L", but " + strPath + L" holds " + key.strKey + L" := " + strValue + L"!";
            return true;
        }
    }
    return false;
}
