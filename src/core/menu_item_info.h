#pragma once
// One row of the product menu.
#include <string>

struct _MENU_ITEM_INFO_STRU_ {
    std::wstring strName;
    int nId = -1;           // menu command id
    bool bChecked = false;  // the selected product

    // Key used when a row is added to a map-array without one.
    std::wstring DefaultKey() const { return std::to_wstring(nId); }
};
