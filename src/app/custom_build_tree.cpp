/*
 * Builds the nesting of the custom-build drop-down from the items' keys. The items are taken in
 * order, and each becomes a child of the nearest open node whose key strictly begins its own key;
 * failing that, it goes to the root. Nodes hold their children by value in a growable array, so
 * after each insertion and each copy the parent pointers of the moved children are set again.
 * MenuTree owns the root and frees it.
 */
#include "app/custom_build_tree.h"

#include <vector>

#include "core/product_config_parser.h"
#include "core/string_utils.h"

namespace {

// Children are held by value, so growing an array moves them; their own children must follow.
void RelinkChildren(_TREE_NODE_STRU_& node) {
    for (auto& child : node.arrChildren) {
        child.pParent = &node;
        RelinkChildren(child);
    }
}

bool BeginsWithStrictly(const std::wstring& strKey, const _TREE_NODE_STRU_& node) {
    return IsStrictPrefix(node.strKey, strKey);
}

// Moves pCurrent one level up, staying at the root.
void StepUp(MenuTree& tree) {
    if (tree.pCurrent != nullptr && tree.pCurrent->pParent != nullptr) {
        tree.pCurrent = tree.pCurrent->pParent;
    }
}

}  // namespace

_TREE_NODE_STRU_::_TREE_NODE_STRU_(const _TREE_NODE_STRU_& other)
    : pParent(other.pParent),
      nItemIndex(other.nItemIndex),
      strKey(other.strKey),
      arrChildren(other.arrChildren) {
    // The copy's own pParent still names other's parent until the enclosing node's relink sets it.
    RelinkChildren(*this);
}

_TREE_NODE_STRU_& _TREE_NODE_STRU_::operator=(const _TREE_NODE_STRU_& other) {
    if (this != &other) {
        pParent = other.pParent;
        nItemIndex = other.nItemIndex;
        strKey = other.strKey;
        arrChildren = other.arrChildren;
        RelinkChildren(*this);
    }
    return *this;
}

MenuTree::~MenuTree() {
    FreeMenuTree(*this);
}

_TREE_NODE_STRU_* AddTreeChild(MenuTree& tree, const std::wstring& key, int nItemIndex) {
    _TREE_NODE_STRU_* pParent = tree.pCurrent;
    if (pParent == nullptr) {
        return nullptr;
    }
    // Adding can move the existing children, so all of pParent's descendants are relinked.
    // pCurrent then points at the new child, the node the next key is tested against.
    const int nAt = pParent->arrChildren.Add(_TREE_NODE_STRU_(key, nItemIndex));
    RelinkChildren(*pParent);
    tree.pCurrent = &pParent->arrChildren[nAt];
    return tree.pCurrent;
}

bool BuildMenuTree(MenuTree& tree, const _CUSTOM_BUILD_INFO_STRU_& info) {
    if (tree.pRoot == nullptr) {
        // A tree that already has a root keeps it, and new items go below its current node.
        tree.pRoot = new _TREE_NODE_STRU_();
        tree.pCurrent = tree.pRoot;
    }
    // The open ancestors of the node added last, innermost on top; each stays valid because
    // only its own children array grows while it is on the stack.
    std::vector<_TREE_NODE_STRU_*> vecStack;
    const int nCount = static_cast<int>(info.vecItems.size());
    // Example keys "A", "AB", "ABC", "AD", "E": A under the root, AB under A, ABC under AB. For
    // AD, AB is popped and A matches, so AD goes under A. For E, A is popped and the stack is
    // empty, so the walk steps up to the root and E goes there.
    for (int i = 0; i < nCount; ++i) {
        const std::wstring& strKey = info.vecItems[static_cast<std::size_t>(i)].strKey;
        if (i == 0) {
            if (AddTreeChild(tree, strKey, i) == nullptr) {
                return false;
            }
            continue;
        }
        _TREE_NODE_STRU_* pPrev = tree.pCurrent;
        if (pPrev != nullptr && BeginsWithStrictly(strKey, *pPrev)) {
            vecStack.push_back(pPrev);
            if (AddTreeChild(tree, strKey, i) == nullptr) {
                return false;
            }
            continue;
        }
        for (;;) {
            if (vecStack.empty()) {
                StepUp(tree);
                break;
            }
            _TREE_NODE_STRU_* pTop = vecStack.back();
            if (BeginsWithStrictly(strKey, *pTop)) {
                tree.pCurrent = pTop;
                break;
            }
            vecStack.pop_back();
            StepUp(tree);
        }
        if (AddTreeChild(tree, strKey, i) == nullptr) {
            return false;
        }
    }
    return true;
}

void FreeMenuTree(MenuTree& tree) {
    // Children live inside their parents, so deleting the root frees the whole tree; the reset
    // pointers make a second free do nothing.
    delete tree.pRoot;
    tree.pRoot = nullptr;
    tree.pCurrent = nullptr;
}
