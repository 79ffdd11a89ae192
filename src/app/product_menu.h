#pragma once
#include <string>

#include "core/containers.h"
#include "core/globals.h"
#include "core/menu_item_info.h"

class QWidget;

// Product commands: ids from 31002 up, handled from 31000 to 31080.
constexpr int ID_PRODUCT_FIRST = 31000;
constexpr int ID_PRODUCT_LAST = 31080;

extern int g_nNextProductMenuId;

// Appends {name, the next command id, unchecked} to g_ProductMenuItems.
void AddProduct(const std::wstring& strName);

// The product listed for a file of the product configuration directory: the name cut before its
// last "." twice (abc.product.config -> abc, a.b.product.config -> a.b). False for a file with
// fewer than two dots (abc.config) or whose product name is unsafe in a path.
bool GetProductNameFromFileName(const std::wstring& strFileName, std::wstring& strProduct);
// The same cut without the safety test: false only for a file that is no product file at all.
bool CutProductNameFromFileName(const std::wstring& strFileName, std::wstring& strProduct);

// A name for a message: control characters shown as "?", so a log line cannot carry them.
std::wstring PrintableName(const std::wstring& strName);

// The model of the Product popup; the checked row is the selected product.
class ProductMenu {
  public:
    std::wstring strTitle;
    CMapArray<_MENU_ITEM_INFO_STRU_> arrItems;

    // Checks every row whose name equals the given one ignoring ASCII case; other rows stay as they are.
    void MarkByName(const std::wstring& strName);
    void UncheckAll();
    // Name of the first checked row; "" when none is.
    std::wstring GetSelectedName() const;
    // Id of the first checked row; -1 when none is.
    int GetSelectedId() const;
};

// "Orvanta(Command line) - NAME" in background mode, else "Orvanta - NAME".
std::wstring MakeMainTitle(const std::wstring& strProduct, bool bBackground);
void SetMainTitle(const std::wstring& strProduct, QWidget* pWindow);
