/*
 * Qt side of the Advance menu: CreateAdvanceMenu builds the four actions once, and each command
 * handler forwards to CAdvanceMenuModel, redraws the marks from it and emits
 * AdvanceOptionsChanged. The model holds the state and the actions only mirror it through
 * RefreshAdvanceMenu, which also runs whenever the menu is about to show. The compile-setting
 * dialog goes through a replaceable function, so the model's flow can be driven without a window.
 */
#include "app/advance_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "app/dialog_fast_compile_setting.h"
#include "app/menu_command.h"

CAdvanceMenu::CAdvanceMenu(QWidget* pDialogParent, QObject* pParent)
    : QObject(pParent), m_pDialogParent(pDialogParent) {}

CAdvanceMenu::~CAdvanceMenu() = default;

QMenu* CAdvanceMenu::CreateAdvanceMenu(QWidget* pParent) {
    // Built once: later calls return the same menu and ignore pParent; m_pMenu is a QPointer, so a
    // deleted menu reads null and is built again.
    if (m_pMenu != nullptr) {
        return m_pMenu;
    }
    m_pMenu = new QMenu("Advance", pParent);
    m_pMenu->setObjectName("AdvanceMenu");
    // FindAction matches on each action's data, which holds the command id.
    m_pUpgradeImages = AddMenuCommand(*m_pMenu, "Enable Build burn/upgrade images", ID_ADVANCE_UPGRADE_IMAGES,
                                      "ID_ADVANCE_UPGRADE_IMAGES");
    m_pUpgradeImages->setCheckable(true);
    m_pMenu->addSeparator();
    m_pFastCompile =
        AddMenuCommand(*m_pMenu, "Fast compile", ID_ADVANCE_FAST_COMPILE, "ID_ADVANCE_FAST_COMPILE");
    m_pTotallyCompile =
        AddMenuCommand(*m_pMenu, "Totally compile", ID_ADVANCE_TOTALLY_COMPILE, "ID_ADVANCE_TOTALLY_COMPILE");
    // The exclusive group lets only one mode action show checked; RefreshAdvanceMenu still sets
    // both marks from the model.
    auto* pGroup = new QActionGroup(m_pMenu);
    pGroup->setExclusive(true);
    for (QAction* pAction : {m_pFastCompile, m_pTotallyCompile}) {
        pAction->setCheckable(true);
        pGroup->addAction(pAction);
    }
    m_pCompileSetting =
        AddMenuCommand(*m_pMenu, "Compile setting", ID_ADVANCE_COMPILE_SETTING, "ID_ADVANCE_COMPILE_SETTING");

    connect(m_pUpgradeImages, &QAction::triggered, this, &CAdvanceMenu::OnEnableUpgradeImages);
    connect(m_pFastCompile, &QAction::triggered, this, &CAdvanceMenu::OnFastCompile);
    connect(m_pTotallyCompile, &QAction::triggered, this, &CAdvanceMenu::OnTotallyCompile);
    connect(m_pCompileSetting, &QAction::triggered, this, &CAdvanceMenu::OnCompileSetting);
    // Marks are recomputed each time the menu opens, so changes made through the model directly
    // also show up.
    connect(m_pMenu, &QMenu::aboutToShow, this, &CAdvanceMenu::RefreshAdvanceMenu);
    RefreshAdvanceMenu();
    return m_pMenu;
}

// Searches only the four Advance actions; returns null before CreateAdvanceMenu has run and for
// any other id.
QAction* CAdvanceMenu::FindAction(int nID) const {
    for (QAction* pAction : {m_pUpgradeImages, m_pFastCompile, m_pTotallyCompile, m_pCompileSetting}) {
        if (pAction != nullptr && pAction->data().toInt() == nID) {
            return pAction;
        }
    }
    return nullptr;
}

void CAdvanceMenu::SetCompileSettingDialogRunner(std::function<bool(CompileSettingChoice&)> fnRun) {
    m_fnRunDialog = std::move(fnRun);
}

void CAdvanceMenu::OnEnableUpgradeImages() {
    m_Model.OnEnableUpgradeImages();
    // Qt has already toggled the checkable action on the click; the refresh overwrites that with
    // the model's state, e.g. undoing the toggle when no model exists.
    RefreshAdvanceMenu();
    emit AdvanceOptionsChanged();
}

void CAdvanceMenu::OnFastCompile() {
    m_Model.OnFastCompile();
    RefreshAdvanceMenu();
    emit AdvanceOptionsChanged();
}

void CAdvanceMenu::OnTotallyCompile() {
    m_Model.OnTotallyCompile();
    RefreshAdvanceMenu();
    emit AdvanceOptionsChanged();
}

void CAdvanceMenu::OnCompileSetting() {
    m_Model.OnCompileSetting(
        [this](CompileSettingChoice& choice) { return RunCompileSettingDialog(choice); });
    // Emitted even when the dialog was cancelled; the marks are not refreshed, since this command
    // changes only build options.
    emit AdvanceOptionsChanged();
}

bool CAdvanceMenu::RunCompileSettingDialog(CompileSettingChoice& choice) {
    // A runner set through SetCompileSettingDialogRunner replaces the dialog entirely.
    if (m_fnRunDialog) {
        return m_fnRunDialog(choice);
    }
    CDialogFastCompileSetting dlg(m_pDialogParent);
    dlg.m_bDebug = choice.bDebug;
    dlg.m_bIncrementCompile = choice.bIncrementCompile;
    dlg.m_bSaveLog = choice.bSaveLog;
    dlg.m_bEnableControls = choice.bEnableControls ? 1 : 0;
    // On cancel, choice is left as it came in, and false tells the model to apply nothing.
    if (dlg.DoModal() != QDialog::Accepted) {
        return false;
    }
    // bEnableControls is only an input and is not copied back.
    choice.bDebug = dlg.m_bDebug;
    choice.bIncrementCompile = dlg.m_bIncrementCompile;
    choice.bSaveLog = dlg.m_bSaveLog;
    return true;
}

void CAdvanceMenu::RefreshAdvanceMenu() {
    if (m_pMenu == nullptr) {
        return;
    }
    // Without a model the commands cannot work; they are shown disabled.
    const bool bHasModel = m_Model.GetAdvanceMenu() != nullptr && m_Model.GetAdvanceSetting() != nullptr;
    for (QAction* pAction : {m_pUpgradeImages, m_pFastCompile, m_pTotallyCompile, m_pCompileSetting}) {
        pAction->setEnabled(bHasModel);
    }
    // Without a model every row reads false: upgrade images unchecked, Fast unchecked and so
    // Totally checked.
    m_pUpgradeImages->setChecked(m_Model.IsUpgradeImagesEnabled());
    const bool bFast = m_Model.IsFastCompile();
    m_pFastCompile->setChecked(bFast);
    m_pTotallyCompile->setChecked(!bFast);
}
