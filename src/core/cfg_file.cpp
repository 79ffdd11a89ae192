/*
 * Reads and writes single keys of ov.cfg, whose path comes from GetCfgPath and whose keys are
 * separated from their values by ":=". The project-name functions share kProjectNameKey, and
 * GetProjectConfigHeaderPath builds the product config header path from that name.
 */
#include "core/cfg_file.h"

#include "core/key_lines.h"
#include "core/paths.h"

void SetCfgYesNo(const std::wstring& strKey, bool bFlag) {
    std::wstring strCfg;
    GetCfgPath(strCfg);
    SetKeyValueInFile(strCfg, strKey, bFlag ? L"YES" : L"NO", L":=", true);
}

bool SetProjectNameLine(CLineArray& arrLines, const std::wstring& strProduct) {
    return SetKeyValue(arrLines, kProjectNameKey, strProduct, L":=", false);
}

LineEditResult SetCfgProjectName(const std::wstring& strProduct, std::wstring* pstrError) {
    std::wstring strCfg;
    GetCfgPath(strCfg);
    return EditFileLines(
        strCfg, [&](CLineArray& arrLines) { return SetProjectNameLine(arrLines, strProduct); }, pstrError);
}

bool GetCfgProjectName(std::wstring& strProject) {
    std::wstring strCfg;
    GetCfgPath(strCfg);
    return GetKeyValueFromFile(strCfg, kProjectNameKey, strProject, L":=");
}

bool GetProjectConfigHeaderPath(std::wstring& strOut) {
    std::wstring strProject;
    GetCfgProjectName(strProject);
    // A name that fails IsSafePathName is dropped, so the path ends in
    // "/product/_product_config.h" instead of carrying it.
    if (!IsSafePathName(strProject)) {
        strProject.clear();
    }
    std::wstring strTop;
    GetTopDir(strTop);
    strOut = strTop + L"/target/config/product/" + strProject + L"_product_config.h";
    // Returns true even when ov.cfg holds no project name.
    return true;
}
