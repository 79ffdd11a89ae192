#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/compile_module.h"
#include "core/product_config_parser.h"

// What loading a product leaves for the window: the boxes to tick, the grid rows and the
// custom-build items. The build state and the files are already updated when it is returned.
struct ProductLoadResult {
    std::wstring strProduct;
    // CCO, STA, NDM.
    std::array<bool, 3> arrTypeTicked{};
    CModuleRows arrGridRows;
    _CUSTOM_BUILD_INFO_STRU_ customBuild;
    // Why the product was refused (a module name or product type unfit for a path); empty otherwise.
    std::wstring strRefusal;
};

// Makes the product current: its name in g_EnvConfig and in OV_PROJECT_NAME_LIST of "ov.cfg", its
// module records and product types in g_BuildState. False, with nothing changed, for no product or a
// name unfit for a path; false with strRefusal set for a name ov.cfg's line cannot carry. A product
// configuration that cannot be read loads as an empty product. A configuration holding a module name or
// product type unfit for a path is refused: false with strRefusal set, no module record or product type left,
// nothing written.
bool LoadProduct(const std::wstring& strProduct, ProductLoadResult& result);

// <product config dir>/<product>.product.config
std::wstring GetProductConfigFilePath(const std::wstring& strProduct);

// The products of the product configuration folder, by file name in sorted order; names unfit for a
// path left out.
std::vector<std::wstring> FindProductNames();

// The failure line, with its reason, when "ov.cfg" holds the OV_PROJECT_NAME_LIST line but the file's
// encoding has no form for the product's name; empty otherwise. Only reads.
std::wstring CheckProjectNameEncodable(const std::wstring& strProduct);

// The failure line when ov.cfg's OV_PROJECT_NAME_LIST line cannot hold the product's name as written:
// a character the line cannot carry (IsCfgLineName), or one its encoding lacks. Empty otherwise. Only reads.
std::wstring CheckProjectNameHoldable(const std::wstring& strProduct);

// The refusal LoadProduct would give the product's configuration, without loading it; empty when
// its names are fit for paths (or the file cannot be read).
std::wstring CheckProductConfigNames(const std::wstring& strProduct);

// The record of one module row (name, build directory, -, id, build once) under the SDK root.
CompileModule MakeModuleRecord(const UltraCArray_T<std::wstring>& arrRow, const std::wstring& strTopDir);

// Rewrites the product-type line of a product configuration file (the file is written back even when
// it holds no such line). False when the file cannot be read or written.
bool WriteProductTypes(const std::wstring& strPath, const std::wstring& strValue,
                       std::wstring* pstrError = nullptr);
