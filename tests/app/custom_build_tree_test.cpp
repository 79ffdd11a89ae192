/*
 * Checks the custom-build menu code in three layers. BuildMenuTree turns a flat item list into a
 * tree, and Render flattens that tree into a bracketed string that is compared against a table.
 * BuildCustomBuildMenu turns the tree into a QMenu whose actions carry command id 31100 plus the
 * item's index. CCustomBuildMenu, driven by a CCustomBuildController, places a "Custom Build"
 * entry in a main window's menu bar and keeps its check marks in step with the controller's model.
 * Items come from MakeInfo, so each item's text equals its key unless a test overrides it.
 */
#include "app/custom_build_tree.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <vector>

#include "app/custom_build_menu.h"
#include "app/menus_fixture.h"
#include "core/product_config_parser.h"

namespace {

// Sets only key, text and menu support; every other item field keeps its default, so checks,
// exclusivity and separators must be set by the test itself.
_CUSTOM_BUILD_INFO_STRU_ MakeInfo(const std::vector<std::wstring>& vecKeys, bool bMenuSupport = true) {
    _CUSTOM_BUILD_INFO_STRU_ info;
    info.bMenuSupport = bMenuSupport;
    for (const auto& strKey : vecKeys) {
        _CUSTOM_BUILD_ITEM_STRU_ item;
        item.strKey = strKey;
        item.strText = strKey;
        info.vecItems.push_back(item);
    }
    return info;
}

// "A(AB(ABC),AD),B": each node's key with its children in brackets.
std::wstring Render(const _TREE_NODE_STRU_& node) {
    std::wstring strOut;
    // Siblings are joined by commas and brackets appear only for nodes with children. The node
    // passed in is never written itself, so the root's own key never shows and a childless root
    // renders as an empty string.
    for (int i = 0; i < node.arrChildren.GetSize(); ++i) {
        const auto& child = node.arrChildren[i];
        if (i > 0) {
            strOut += L",";
        }
        strOut += child.strKey;
        if (!child.arrChildren.IsEmpty()) {
            strOut += L"(" + Render(child) + L")";
        }
    }
    return strOut;
}

// pszName becomes the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P.
struct TreeCase {
    const char* pszName;
    std::vector<std::wstring> vecKeys;
    const wchar_t* pszTree;
};

class MenuTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MenuTreeTest, NestsUnderStrictPrefixOnThePath) {
    const TreeCase& c = GetParam();
    MenuTree tree;
    ASSERT_TRUE(BuildMenuTree(tree, MakeInfo(c.vecKeys)));
    ASSERT_NE(tree.pRoot, nullptr);
    // The root is not one of the items, which its index of -1 marks.
    EXPECT_EQ(tree.pRoot->nItemIndex, -1);
    EXPECT_EQ(Render(*tree.pRoot), c.pszTree);
}

// Trace of "Nesting": A goes under the root, AB under A, and ABC under AB. AD is no extension of
// ABC or AB, so it backs up to A. B backs up to the root. Equal keys stay siblings because only a
// strict prefix nests. Case matters: "A" is not treated as a prefix of "aB", and once "A" has
// moved the path away from "a", the following "aB" lands at the root.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuTreeTest,
    ::testing::Values(TreeCase{"Nesting", {L"A", L"AB", L"ABC", L"AD", L"B"}, L"A(AB(ABC),AD),B"},
                      // A is no longer on the path when AB comes.
                      TreeCase{"PathOnly", {L"A", L"B", L"AB"}, L"A,B,AB"},
                      TreeCase{"EqualKeys", {L"A", L"A"}, L"A,A"},
                      TreeCase{"EqualKeysNested", {L"A", L"AB", L"AB", L"ABC"}, L"A(AB,AB(ABC))"},
                      TreeCase{"CaseCounts", {L"a", L"aB", L"A", L"aB"}, L"a(aB),A,aB"},
                      TreeCase{"BackUpSeveralLevels",
                               {L"OV_CUSTOM_BUILD", L"OV_CUSTOM_BUILD_A", L"OV_CUSTOM_BUILD_A1",
                                L"OV_CUSTOM_BUILD_A12", L"OV_CUSTOM_BUILD_B", L"OV_CUSTOM_BUILD_B1"},
                               L"OV_CUSTOM_BUILD(OV_CUSTOM_BUILD_A(OV_CUSTOM_BUILD_A1(OV_CUSTOM_BUILD_A12)),"
                               L"OV_CUSTOM_BUILD_B(OV_CUSTOM_BUILD_B1))"},
                      TreeCase{"Empty", {}, L""}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The copy must outlive FreeMenuTree and keep the original indexes: ABC is item 2. Its parent
// pointers must point into the copy rather than into the freed tree.
TEST(MenuTreeTest, CopyIsDeepAndIndexesStay) {
    MenuTree tree;
    ASSERT_TRUE(BuildMenuTree(tree, MakeInfo({L"A", L"AB", L"ABC", L"AD", L"B"})));
    _TREE_NODE_STRU_ copy;
    copy = *tree.pRoot;
    FreeMenuTree(tree);
    EXPECT_EQ(tree.pRoot, nullptr);
    EXPECT_EQ(Render(copy), L"A(AB(ABC),AD),B");
    EXPECT_EQ(copy.arrChildren[0].arrChildren[0].arrChildren[0].nItemIndex, 2);
    EXPECT_EQ(copy.arrChildren[0].arrChildren[0].pParent, &copy.arrChildren[0]);
}

TEST(MenuTreeTest, AddWithoutCurrentFails) {
    MenuTree tree;
    // A fresh tree has no current node, so there is nothing to add under and the call yields
    // nullptr.
    EXPECT_EQ(AddTreeChild(tree, L"A", 0), nullptr);
}

// --- the Qt menu ----------------------------------------------------------------------------------

std::vector<std::wstring> MenuTexts(const QMenu& menu) {
    // Separators are listed as "-" so they can be compared alongside ordinary texts.
    std::vector<std::wstring> vecTexts;
    for (QAction* pAction : menu.actions()) {
        vecTexts.push_back(pAction->isSeparator() ? L"-" : pAction->text().toStdWString());
    }
    return vecTexts;
}

// Only the upper-case word makes a separator. K21 nests under that separator and gets no action,
// so id 31102 is absent. "Group" has the child K41 and so becomes a submenu whose action, K41 at
// index 5, stores its own id 31105 as data.
TEST(CustomBuildMenuTest, SeparatorsCaseAndHiddenChildren) {
    _CUSTOM_BUILD_INFO_STRU_ info = MakeInfo({L"K1", L"K2", L"K21", L"K3", L"K4", L"K41"});
    info.vecItems[1].strText = L"_SEPERATOR_";
    info.vecItems[3].strText = L"_seperator_";
    info.vecItems[4].strText = L"Group";
    std::map<int, QAction*> mapActions;
    QMenu menu;
    MenuTree tree;
    ASSERT_TRUE(BuildCustomBuildMenu(info, tree, menu, mapActions));
    // K21 nests under the separator and is not shown; the lower-case word is an ordinary entry.
    EXPECT_EQ(MenuTexts(menu), (std::vector<std::wstring>{L"K1", L"-", L"_seperator_", L"Group"}));
    QMenu* pGroup = menu.actions()[3]->menu();
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(MenuTexts(*pGroup), (std::vector<std::wstring>{L"K41"}));
    EXPECT_EQ(mapActions.count(31100 + 2), 0u);
    ASSERT_EQ(mapActions.count(31100 + 5), 1u);
    EXPECT_EQ(mapActions[31105]->data().toInt(), 31105);
}

TEST(CustomBuildMenuTest, SeparatorsShowWhereverTheyStand) {
    _CUSTOM_BUILD_INFO_STRU_ info = MakeInfo({L"S1", L"K1", L"S2", L"S3", L"K2", L"S4"});
    for (int i : {0, 2, 3, 5}) {
        info.vecItems[static_cast<std::size_t>(i)].strText = L"_SEPERATOR_";
    }
    std::map<int, QAction*> mapActions;
    QMenu menu;
    MenuTree tree;
    ASSERT_TRUE(BuildCustomBuildMenu(info, tree, menu, mapActions));
    ASSERT_EQ(MenuTexts(menu), (std::vector<std::wstring>{L"-", L"K1", L"-", L"-", L"K2", L"-"}));
    // Leading, trailing and doubled separators take room in the drop-down, none is folded away.
    for (QAction* pAction : menu.actions()) {
        // Qt menus collapse leading, trailing and adjacent separators by default. A non-empty
        // geometry shows that each separator here still takes room.
        EXPECT_FALSE(menu.actionGeometry(pAction).isEmpty()) << pAction->text().toStdString();
    }
}

class CustomBuildMenuBarTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the temporary tree, the window and the controller
    // all exist before m_menu is given the controller and the menu bar.
    CustomBuildMenuBarTest() : m_menu(m_controller, m_window.menuBar()) {
        for (const char* pszCaption : {"Product", "Config", "Advance", "View"}) {
            m_window.menuBar()->addMenu(pszCaption);
        }
    }

    std::vector<std::wstring> BarTexts() {
        std::vector<std::wstring> vecTexts;
        for (QAction* pAction : m_window.menuBar()->actions()) {
            vecTexts.push_back(pAction->text().toStdWString());
        }
        return vecTexts;
    }

    MenusSdkTree m_tree;  // keeps every file the switching touches inside a temporary tree
    QMainWindow m_window;
    CCustomBuildController m_controller;
    CCustomBuildMenu m_menu;
};

// A second rebuild must replace the first drop-down rather than add a second entry, and the entry
// goes before the last caption.
TEST_F(CustomBuildMenuBarTest, InsertedBeforeLastEntryOnceAcrossReloads) {
    m_menu.RebuildCustomBuildMenu(MakeInfo({L"A", L"AB"}));
    m_menu.RebuildCustomBuildMenu(MakeInfo({L"A", L"B"}));
    EXPECT_EQ(BarTexts(),
              (std::vector<std::wstring>{L"Product", L"Config", L"Advance", L"Custom Build", L"View"}));
    ASSERT_NE(m_menu.GetMenu(), nullptr);
    EXPECT_EQ(MenuTexts(*m_menu.GetMenu()), (std::vector<std::wstring>{L"A", L"B"}));
}

// With menu support off, the bar entry is removed but the controller still holds the item. With
// support on and no items, the entry stays but has no drop-down.
TEST_F(CustomBuildMenuBarTest, MenuSupportDecidesTheEntryButItemsAlwaysLoad) {
    m_menu.RebuildCustomBuildMenu(MakeInfo({L"A"}));
    m_menu.RebuildCustomBuildMenu(MakeInfo({L"MAKE_SDK"}, false));
    EXPECT_EQ(BarTexts(), (std::vector<std::wstring>{L"Product", L"Config", L"Advance", L"View"}));
    EXPECT_EQ(m_controller.GetItemCount(), 1);

    // Menu support without items: an entry without a drop-down.
    m_menu.RebuildCustomBuildMenu(MakeInfo({}));
    EXPECT_EQ(BarTexts(),
              (std::vector<std::wstring>{L"Product", L"Config", L"Advance", L"Custom Build", L"View"}));
    EXPECT_EQ(m_menu.GetMenu(), nullptr);
    ASSERT_NE(m_menu.GetMenuBarAction(), nullptr);
    EXPECT_EQ(m_menu.GetMenuBarAction()->menu(), nullptr);
}

// 83 items give ids 31100 to 31182. The test expects index 80 to be the last enabled one. Items 81
// and 82 keep their actions but are disabled, and a command for 31181 leaves the model unchanged.
TEST_F(CustomBuildMenuBarTest, ItemsBeyondTheHandledRangeAreDisabled) {
    std::vector<std::wstring> vecKeys;
    for (int i = 0; i < 83; ++i) {
        vecKeys.push_back(L"K" + std::to_wstring(i));
    }
    _CUSTOM_BUILD_INFO_STRU_ info = MakeInfo(vecKeys);
    info.vecItems[80].bChecked = true;
    info.vecItems[81].bChecked = true;
    m_menu.RebuildCustomBuildMenu(info);
    ASSERT_NE(m_menu.FindItemAction(31180), nullptr);
    EXPECT_TRUE(m_menu.FindItemAction(31180)->isEnabled());
    EXPECT_TRUE(m_menu.FindItemAction(31180)->isChecked());
    ASSERT_NE(m_menu.FindItemAction(31181), nullptr);
    EXPECT_FALSE(m_menu.FindItemAction(31181)->isEnabled());
    EXPECT_FALSE(m_menu.FindItemAction(31182)->isEnabled());
    // A command id outside the range does nothing.
    m_controller.OnCustomBuildItem(31181);
    EXPECT_TRUE(m_controller.GetCustomBuildInfo().vecItems[81].bChecked);
}

// A and B are exclusive, so checking one must clear the other. The marks shown come from the model
// through the change listener, not from Qt's own toggle.
TEST_F(CustomBuildMenuBarTest, MarksFollowTheModel) {
    _CUSTOM_BUILD_INFO_STRU_ info = MakeInfo({L"A", L"B", L"C"});
    info.vecItems[0].strText = L"AppA";
    info.vecItems[1].strText = L"AppB";
    info.vecItems[0].bExclusive = info.vecItems[1].bExclusive = true;
    info.vecItems[0].bChecked = true;
    m_controller.SetChangeListener([this] { m_menu.RefreshCustomBuildMenu(); });
    m_menu.RebuildCustomBuildMenu(info);
    EXPECT_TRUE(m_menu.FindItemAction(31100)->isChecked());

    // A click: Qt would toggle the mark itself; the model decides it.
    m_menu.FindItemAction(31101)->trigger();
    EXPECT_FALSE(m_menu.FindItemAction(31100)->isChecked());
    EXPECT_TRUE(m_menu.FindItemAction(31101)->isChecked());

    // A change made elsewhere ("-cbs:") reaches the marks through the listener.
    ASSERT_TRUE(m_controller.CheckCustomBuildItemByName(L"appa"));
    EXPECT_TRUE(m_menu.FindItemAction(31100)->isChecked());
    EXPECT_FALSE(m_menu.FindItemAction(31101)->isChecked());
    // Cleared before teardown: m_menu is destroyed before m_controller, so a listener left in
    // place would reach into a destroyed menu.
    m_controller.SetChangeListener(nullptr);
}

}  // namespace
