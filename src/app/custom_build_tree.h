#pragma once
// The Custom Build menu tree: items nest under earlier items whose key is a strict prefix of theirs.
#include <string>

#include "core/containers.h"

struct _CUSTOM_BUILD_INFO_STRU_;

struct _TREE_NODE_STRU_ {
    _TREE_NODE_STRU_() = default;
    _TREE_NODE_STRU_(const std::wstring& key, int nIndex) : nItemIndex(nIndex), strKey(key) {}
    _TREE_NODE_STRU_(const _TREE_NODE_STRU_& other);
    _TREE_NODE_STRU_& operator=(const _TREE_NODE_STRU_& other);
    ~_TREE_NODE_STRU_() = default;

    // Valid only on the path from the root to the node added last; the menu walks arrChildren alone.
    _TREE_NODE_STRU_* pParent = nullptr;
    int nItemIndex = -1;
    std::wstring strKey;
    UltraCArray_T<_TREE_NODE_STRU_> arrChildren;
};

// Working holder while one menu is built.
struct MenuTree {
    MenuTree() = default;
    MenuTree(const MenuTree&) = delete;
    MenuTree& operator=(const MenuTree&) = delete;
    ~MenuTree();

    _TREE_NODE_STRU_* pRoot = nullptr;
    _TREE_NODE_STRU_* pCurrent = nullptr;
};

// Appends (key, index) under pCurrent and makes it current; null when there is no pCurrent.
_TREE_NODE_STRU_* AddTreeChild(MenuTree& tree, const std::wstring& key, int nItemIndex);

bool BuildMenuTree(MenuTree& tree, const _CUSTOM_BUILD_INFO_STRU_& info);

void FreeMenuTree(MenuTree& tree);
