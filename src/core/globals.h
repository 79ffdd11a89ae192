#pragma once
// Process-wide objects of the core and the engine that have no header of their own. They are all
// defined in globals.cpp, in one translation unit, so they are built in a fixed order and destroyed
// in the reverse one.
#include <string>

#include "core/containers.h"
#include "core/menu_item_info.h"

// The product types the view's check boxes stand for.
extern const std::wstring g_strCCO;
extern const std::wstring g_strSTA;
extern const std::wstring g_strNDM;

extern std::wstring g_strProductMenuTitle;
// The products found at start-up, keyed by command id.
extern CMapArray<_MENU_ITEM_INFO_STRU_> g_ProductMenuItems;
