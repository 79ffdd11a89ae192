#pragma once
// The "Custom Build" drop-down of the menu bar, nested by the items' keys, with its check marks
// kept in step with the controller's items. The controller must outlive every call made here.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <map>

#include "app/custom_build_controller.h"
#include "app/custom_build_tree.h"

// Fills menu with the entries of node's children (recursively); false, nothing added, when the
// node has no children. Each command entry is recorded in mapActions by its command id.
bool BuildCustomBuildPopup(const _TREE_NODE_STRU_& node, QMenu& menu, const _CUSTOM_BUILD_INFO_STRU_& info,
                           std::map<int, QAction*>& mapActions);
// Builds the tree and the drop-down; false when the tree has no entry to show.
bool BuildCustomBuildMenu(const _CUSTOM_BUILD_INFO_STRU_& info, MenuTree& tree, QMenu& menu,
                          std::map<int, QAction*>& mapActions);

class CCustomBuildMenu : public QObject {
    Q_OBJECT
  public:
    // pMenuBar may be null (no window: the items still work for "-cbs:" and the build).
    CCustomBuildMenu(CCustomBuildController& controller, QMenuBar* pMenuBar, QObject* pParent = nullptr);
    ~CCustomBuildMenu() override;

    // Takes a product's parse result: replaces the item list, then removes any old "Custom Build"
    // entry and, with menu support, inserts a fresh one before the bar's last entry.
    void RebuildCustomBuildMenu(const _CUSTOM_BUILD_INFO_STRU_& info);
    // Check marks and enabling from the items. Done after a click and before the drop-down opens;
    // the owner calls it from the controller's change listener for changes made elsewhere.
    void RefreshCustomBuildMenu();

    // The drop-down, or null while no "Custom Build" entry is shown.
    QMenu* GetMenu() const { return m_pMenu; }
    // The menu-bar entry, or null.
    QAction* GetMenuBarAction() const { return m_pBarAction; }
    QAction* FindItemAction(int nID) const;

    static const char* const kCaption;

  private:
    void RemoveMenuBarEntry();
    void OnItemTriggered(int nID);

    CCustomBuildController& m_Controller;
    QPointer<QMenuBar> m_pMenuBar;
    QPointer<QMenu> m_pMenu;
    QPointer<QAction> m_pBarAction;
    std::map<int, QAction*> m_mapActions;
};
