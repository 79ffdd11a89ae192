#include "app/product_loader.h"

#include "platform/ascii_case.h"
#include "core/build_state.h"
#include "core/env_config.h"
#include "core/globals.h"
#include "core/line_file.h"
#include "core/paths.h"
#include "core/string_utils.h"

namespace {

std::wstring RowField(const UltraCArray_T<std::wstring>& arrRow, int nIndex) {
    return nIndex < arrRow.GetSize() ? arrRow[nIndex] : std::wstring();
}

}  // namespace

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

bool LoadProduct(const std::wstring& strProduct, ProductLoadResult& result) {
    // Listed products are safe already; this guards the path joins below whatever the caller.
    if (strProduct.empty() || !IsSafePathName(strProduct)) {
        return false;
    }
    result = ProductLoadResult();
    result.strProduct = strProduct;
    g_EnvConfig.m_strProductName = strProduct;

    std::wstring strCfgPath;
    GetCfgPath(strCfgPath);
    SetKeyValueInFile(strCfgPath, L"OV_PROJECT_NAME_LIST", strProduct, L":=", false);

    std::wstring strDir;
    GetProductConfigDir(strDir);
    const std::wstring strPath = strDir + L"/" + strProduct + L".product.config";

    ClearCompileModules();
    g_BuildState.vecProductTypes.clear();
    std::vector<std::wstring> vecTypes;
    CModuleRows arrRows;
    CProductConfigParser parser;
    parser.Parse(strPath, vecTypes, arrRows, result.customBuild);
    g_BuildState.vecProductTypes = vecTypes;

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
        result.arrGridRows.Add(UltraCArray_T<std::wstring>{L"", module.strName, module.strBuildPath});
    }
    return true;
}

bool WriteProductTypes(const std::wstring& strPath, const std::wstring& strValue) {
    CLineArray arrLines;
    if (!ReadFileLines(strPath, arrLines)) {
        return false;
    }
    SetKeyValue(arrLines, L"OV_BUILD_TARGET_PRODUCT_TYPE", strValue, L"=", true);
    return WriteFileLines(strPath, arrLines);
}
