/*
 * Builds the "Custom Build" drop-down from a MenuTree of the product's items and keeps it in the
 * menu bar. RebuildCustomBuildMenu hands the items to the controller and tears down the previous
 * entry. It then builds a fresh menu, or a bare entry when no item shows, and wires each command's
 * triggered signal to the controller with the item's id. Check marks are not taken from Qt: each
 * click and each opening of the drop-down reads them back through GetCustomBuildItemState.
 */
#include "app/custom_build_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/menu_command.h"

const char* const CCustomBuildMenu::kCaption = "Custom Build";

namespace {

const wchar_t* const kSeparatorText = L"_SEPERATOR_";

std::wstring ItemText(const _CUSTOM_BUILD_INFO_STRU_& info, int nIndex) {
    // An out-of-range index gives an empty text rather than the separator text, so such a child
    // still becomes an ordinary entry.
    if (nIndex < 0 || nIndex >= static_cast<int>(info.vecItems.size())) {
        return std::wstring();
    }
    return info.vecItems[static_cast<std::size_t>(nIndex)].strText;
}

}  // namespace

bool BuildCustomBuildPopup(const _TREE_NODE_STRU_& node, QMenu& menu, const _CUSTOM_BUILD_INFO_STRU_& info,
                           std::map<int, QAction*>& mapActions) {
    if (node.arrChildren.IsEmpty()) {
        return false;
    }
    // Every "_SEPERATOR_" item shows, also at either end or next to another one.
    menu.setSeparatorsCollapsible(false);
    for (const auto& child : node.arrChildren) {
        const std::wstring strText = ItemText(info, child.nItemIndex);
        if (strText == kSeparatorText) {
            // Whatever nests under a separator is not shown.
            menu.addSeparator();
            continue;
        }
        // Example: item 5 gets id 31105 and object name "ID_CUSTOM_BUILD_31105". The id is not
        // checked against ID_CUSTOM_BUILD_LAST here, so later items still show, but
        // GetCustomBuildItemState leaves them disabled.
        const int nID = ID_CUSTOM_BUILD_FIRST + child.nItemIndex;
        const QString strCaption = QString::fromStdWString(MenuTextOf(strText));
        // A child with children becomes a submenu whose id is only stored on its action and not
        // recorded in mapActions, so that item itself is never toggled from the menu.
        if (!child.arrChildren.IsEmpty()) {
            QMenu* pSub = menu.addMenu(strCaption);
            BuildCustomBuildPopup(child, *pSub, info, mapActions);
            pSub->menuAction()->setData(nID);
            continue;
        }
        QAction* pAction = menu.addAction(strCaption);
        pAction->setData(nID);
        pAction->setObjectName(QString("ID_CUSTOM_BUILD_%1").arg(nID));
        pAction->setCheckable(true);
        mapActions[nID] = pAction;
    }
    return true;
}

bool BuildCustomBuildMenu(const _CUSTOM_BUILD_INFO_STRU_& info, MenuTree& tree, QMenu& menu,
                          std::map<int, QAction*>& mapActions) {
    BuildMenuTree(tree, info);
    // BuildMenuTree creates a root whenever it has none, so an empty item list reaches
    // BuildCustomBuildPopup as a childless root and fails there.
    if (tree.pRoot == nullptr) {
        return false;
    }
    return BuildCustomBuildPopup(*tree.pRoot, menu, info, mapActions);
}

CCustomBuildMenu::CCustomBuildMenu(CCustomBuildController& controller, QMenuBar* pMenuBar, QObject* pParent)
    : QObject(pParent), m_Controller(controller), m_pMenuBar(pMenuBar) {}

// The controller may already be gone here (the frame owns both), so it is not touched.
CCustomBuildMenu::~CCustomBuildMenu() {
    RemoveMenuBarEntry();
}

void CCustomBuildMenu::RebuildCustomBuildMenu(const _CUSTOM_BUILD_INFO_STRU_& info) {
    // The controller gets the items first, also when no entry will be shown, so "-cbs:" and the
    // build see them without a menu bar.
    m_Controller.SetCustomBuildInfo(info);
    RemoveMenuBarEntry();
    if (m_pMenuBar == nullptr || !info.bMenuSupport) {
        return;
    }
    // The bar is read after the old entry is gone; the new entry goes before whatever is then
    // last, and with a null before, insertAction appends to an empty bar.
    const QList<QAction*> listBar = m_pMenuBar->actions();
    QAction* pBefore = listBar.isEmpty() ? nullptr : listBar.last();
    auto* pMenu = new QMenu(kCaption, m_pMenuBar);
    pMenu->setObjectName("CustomBuildMenu");
    MenuTree tree;
    const bool bBuilt = BuildCustomBuildMenu(m_Controller.GetCustomBuildInfo(), tree, *pMenu, m_mapActions);
    if (bBuilt) {
        m_pMenu = pMenu;
        m_pBarAction = pMenu->menuAction();
        m_pMenuBar->insertAction(pBefore, m_pBarAction);
        for (const auto& [nID, pAction] : m_mapActions) {
            // The id is captured by value for each action; the connections go when the actions are
            // deleted with the menu.
            connect(pAction, &QAction::triggered, this, [this, nID = nID] { OnItemTriggered(nID); });
        }
        connect(pMenu, &QMenu::aboutToShow, this, &CCustomBuildMenu::RefreshCustomBuildMenu);
    } else {
        // Menu support without items: an entry without a drop-down.
        delete pMenu;
        m_pBarAction = new QAction(kCaption, m_pMenuBar);
        m_pMenuBar->insertAction(pBefore, m_pBarAction);
    }
    m_pBarAction->setObjectName("CustomBuildMenuBarEntry");
    RefreshCustomBuildMenu();
}

void CCustomBuildMenu::RefreshCustomBuildMenu() {
    // The entries belong to the drop-down; without it they are gone.
    if (m_pMenu == nullptr) {
        // The actions were children of the deleted menu, so the map would hold only dangling
        // pointers.
        m_mapActions.clear();
        return;
    }
    for (const auto& [nID, pAction] : m_mapActions) {
        bool bChecked = false;
        bool bEnabled = false;
        if (!m_Controller.GetCustomBuildItemState(nID, bChecked, bEnabled)) {
            continue;
        }
        pAction->setChecked(bChecked);
        pAction->setEnabled(bEnabled);
    }
}

QAction* CCustomBuildMenu::FindItemAction(int nID) const {
    const auto it = m_mapActions.find(nID);
    return it == m_mapActions.end() ? nullptr : it->second;
}

void CCustomBuildMenu::RemoveMenuBarEntry() {
    // Cleared first because its actions are children of the menu deleted below.
    m_mapActions.clear();
    if (m_pMenuBar != nullptr) {
        // Any entry captioned exactly "Custom Build", also one left by someone else.
        for (QAction* pAction : m_pMenuBar->actions()) {
            // Removing only takes such an entry off the bar; an entry that is not this object's
            // own is not deleted.
            if (pAction->text() == kCaption) {
                m_pMenuBar->removeAction(pAction);
            }
        }
    }
    // Both members are QPointer: one whose object is already gone reads null, and deleting null
    // does nothing.
    delete m_pMenu;
    delete m_pBarAction;
}

void CCustomBuildMenu::OnItemTriggered(int nID) {
    m_Controller.OnCustomBuildItem(nID);
    // Qt toggled the mark itself; the model decides.
    RefreshCustomBuildMenu();
}
