/*
 * Turns a product's config file into the shared build state and the result the view shows.
 * LoadProduct checks the name, the file's text and the parsed module names and types; once past
 * the name checks it clears the compile modules and type list, and only a product with no refusal
 * refills them and writes its name into ov.cfg. The Check functions build the refusal text for
 * each test, and WriteProductTypes rewrites just the type line of a config file.
 */
#include "app/product_loader.h"

#include "app/product_menu.h"
#include "core/build_state.h"
#include "core/cfg_file.h"
#include "core/env_config.h"
#include "core/file_edit.h"
#include "core/globals.h"
#include "core/key_lines.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/settings_text.h"
#include "core/string_utils.h"
#include "core/text_lines.h"
#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace {

// Missing trailing columns read as empty, so short rows do not index past their end.
std::wstring RowField(const UltraCArray_T<std::wstring>& arrRow, int nIndex) {
    return nIndex < arrRow.GetSize() ? arrRow[nIndex] : std::wstring();
}

std::wstring ProjectNameFailure(const std::wstring& strProduct, const std::wstring& strCfgPath) {
    return L"Fail to write " + std::wstring(kProjectNameKey) + L" := " + strProduct + L" into " + strCfgPath +
           L"!";
}

// A missing "ov.cfg" or line is no failure (nothing to write); a rewrite that fails is.
void WriteProjectName(const std::wstring& strProduct) {
    std::wstring strReason;
    // Only a rewrite that failed is logged, at level 2; other results pass silently.
    if (SetCfgProjectName(strProduct, &strReason) == LineEditResult::WriteFailed) {
        std::wstring strCfgPath;
        GetCfgPath(strCfgPath);
        CLog::Write(WithReason(ProjectNameFailure(strProduct, strCfgPath), strReason), 2);
    }
}

}  // namespace

// Column 0 is the name, 1 the directory, 3 the id and 4 the build-once flag; column 2 is not read.
// A row {"app", "src\\app", "", "7", "yes"} with top "/w" gives path "/w/src/app" and build once
// true, the flag's case ignored.
CompileModule MakeModuleRecord(const UltraCArray_T<std::wstring>& arrRow, const std::wstring& strTopDir) {
    CompileModule module;
    module.nId = ParseNumber(RowField(arrRow, 3));
    module.strName = RowField(arrRow, 0);
    std::wstring strDir = RowField(arrRow, 1);
    for (auto& ch : strDir) {
        if (ch == L'\\') {
            ch = L'/';
        }
    }
    module.strBuildPath = strTopDir + L"/" + strDir;
    module.eStatus = BUILD_RESULT_NONE;
    module.bBuildOnce = EqualsIgnoringAsciiCase(RowField(arrRow, 4), L"YES");
    return module;
}

std::wstring GetProductConfigFilePath(const std::wstring& strProduct) {
    std::wstring strDir;
    GetProductConfigDir(strDir);
    return strDir + L"/" + strProduct + L".product.config";
}

std::vector<std::wstring> FindProductNames() {
    std::wstring strDir;
    GetProductConfigDir(strDir);
    CStringArray arrFiles;
    FindFilesByExt(arrFiles, strDir, L"config", false);
    std::vector<std::wstring> vecNames;
    for (const auto& strFile : arrFiles) {
        std::wstring strProduct;
        // Files whose names GetProductNameFromFileName rejects are left out.
        if (GetProductNameFromFileName(GetFileNameFromPath(strFile), strProduct)) {
            vecNames.push_back(strProduct);
        }
    }
    return vecNames;
}

namespace {

// Returns the message for the first offending name, module names before product types; an empty
// result means all pass.
std::wstring FindUnsafeProductName(const std::wstring& strPath, const std::vector<std::wstring>& vecTypes,
                                   const CModuleRows& arrRows) {
    // Module names and product types become folders and file names of the step logs.
    const std::wstring strWhy = L" refused (path separator, \"..\" or control character): ";
    for (const auto& arrRow : arrRows) {
        const std::wstring strName = RowField(arrRow, 0);
        if (!IsSafePathName(strName)) {
            return L"Module name" + strWhy + PrintableName(strName) + L" in " + strPath;
        }
    }
    for (const auto& strType : vecTypes) {
        if (!IsSafePathName(strType)) {
            return L"Product type" + strWhy + PrintableName(strType) + L" in " + strPath;
        }
    }
    return std::wstring();
}

}  // namespace

std::wstring CheckProjectNameEncodable(const std::wstring& strProduct) {
    std::wstring strCfgPath;
    GetCfgPath(strCfgPath);
    std::string bytes;
    // An unreadable ov.cfg, or one where SetProjectNameLine returns false, gives no message, since
    // nothing would be written.
    if (!platform::ReadWholeFile(platform::ToFsPath(strCfgPath), bytes)) {
        return std::wstring();
    }
    CLineArray arrLines;
    DecodeFileLines(bytes, arrLines);
    if (!SetProjectNameLine(arrLines, strProduct)) {
        return std::wstring();
    }
    // A file with a UTF-8 byte-order mark holds any name; the others are code page 936.
    std::string encoded;
    if (EncodeFileLines(arrLines, bytes, encoded)) {
        return std::wstring();
    }
    return ProjectNameFailure(strProduct, strCfgPath) +
           L" The name holds a character that code page 936 cannot encode.";
}

// A name that cannot stand on a cfg line gets its own message; any other name is checked for
// encoding.
std::wstring CheckProjectNameHoldable(const std::wstring& strProduct) {
    if (IsCfgLineName(strProduct)) {
        return CheckProjectNameEncodable(strProduct);
    }
    std::wstring strCfgPath;
    GetCfgPath(strCfgPath);
    return L"Product name refused (" + std::wstring(kProjectNameKey) + L" of " + strCfgPath +
           L" cannot hold \";\", \"#\", \"$\", a blank or a control character): " + PrintableName(strProduct);
}

// Parses the file without touching ov.cfg or the build state.
std::wstring CheckProductConfigNames(const std::wstring& strProduct) {
    const std::wstring strPath = GetProductConfigFilePath(strProduct);
    std::vector<std::wstring> vecTypes;
    CModuleRows arrRows;
    _CUSTOM_BUILD_INFO_STRU_ custom;
    CProductConfigParser().Parse(strPath, vecTypes, arrRows, custom);
    return FindUnsafeProductName(strPath, vecTypes, arrRows);
}

// False with an empty strRefusal means the name itself was empty or unsafe; false with text is a
// refusal for the caller to show; true fills result.
bool LoadProduct(const std::wstring& strProduct, ProductLoadResult& result) {
    // Listed products are safe already; this guards the path joins below whatever the caller.
    if (strProduct.empty() || !IsSafePathName(strProduct)) {
        return false;
    }
    // Reset only after the first guard, so that early exit leaves result as the caller passed it.
    result = ProductLoadResult();
    // Written into ov.cfg it would end the line early or change what make reads.
    if (!IsCfgLineName(strProduct)) {
        result.strRefusal = CheckProjectNameHoldable(strProduct);
        return false;
    }
    const std::wstring strPath = GetProductConfigFilePath(strProduct);
    std::vector<std::wstring> vecTypes;
    CModuleRows arrRows;
    _CUSTOM_BUILD_INFO_STRU_ custom;
    // Checked before anything is written: a refused product leaves "ov.cfg" as it was.
    result.strRefusal = CheckSettingsFileText(strPath);
    if (result.strRefusal.empty()) {
        CProductConfigParser().Parse(strPath, vecTypes, arrRows, custom);
        result.strRefusal = FindUnsafeProductName(strPath, vecTypes, arrRows);
    }
    // Cleared even on refusal, so a refused product leaves no modules or types from the previous
    // one.
    ClearCompileModules();
    g_BuildState.vecProductTypes.clear();
    if (!result.strRefusal.empty()) {
        return false;
    }
    result.strProduct = strProduct;
    result.customBuild = custom;
    g_EnvConfig.m_strProductName = strProduct;
    WriteProjectName(strProduct);
    g_BuildState.vecProductTypes = vecTypes;

    // Types match the three box names ignoring ASCII case; a type matching none ticks nothing but
    // stays in the shared type list.
    const std::wstring* arrNames[] = {&g_strCCO, &g_strSTA, &g_strNDM};
    for (const auto& strType : vecTypes) {
        for (size_t i = 0; i < result.arrTypeTicked.size(); ++i) {
            if (EqualsIgnoringAsciiCase(strType, *arrNames[i])) {
                result.arrTypeTicked[i] = true;
            }
        }
    }

    std::wstring strTop;
    GetTopDir(strTop);
    for (const auto& arrRow : arrRows) {
        const CompileModule module = MakeModuleRecord(arrRow, strTop);
        AddCompileModule(module);
        // Each grid row is an empty first cell, the module name and its full build path.
        result.arrGridRows.Add(UltraCArray_T<std::wstring>{L"", module.strName, module.strBuildPath});
    }
    return true;
}

// False when the file cannot be read; a file with no type line is written back unchanged.
bool WriteProductTypes(const std::wstring& strPath, const std::wstring& strValue, std::wstring* pstrError) {
    CLineArray arrLines;
    if (!ReadFileLines(strPath, arrLines)) {
        return false;
    }
    // The types go to the line the parser takes them from; the other lines stay as they are.
    const int nLine = CProductConfigParser().FindProductTypeLine(arrLines);
    if (nLine >= 0) {
        // SetKeyValue works on a one-line copy, so only the type line can change.
        CLineArray arrTypeLine{arrLines[nLine]};
        SetKeyValue(arrTypeLine, L"OV_BUILD_TARGET_PRODUCT_TYPE", strValue, L"=", true);
        arrLines[nLine] = arrTypeLine[0];
    }
    return WriteFileLines(strPath, arrLines, pstrError);
}
