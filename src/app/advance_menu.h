#pragma once
// The "Advance" drop-down: upgrade-image switch, Fast / Totally compile and "Compile setting".
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <functional>

#include "app/advance_menu_model.h"

// Command ids of the Advance menu (also the actions' data).
constexpr int ID_ADVANCE_UPGRADE_IMAGES = 32817;
constexpr int ID_ADVANCE_FAST_COMPILE = 32818;
constexpr int ID_ADVANCE_COMPILE_SETTING = 32819;
constexpr int ID_ADVANCE_TOTALLY_COMPILE = 32831;

class CAdvanceMenu : public QObject {
    Q_OBJECT
  public:
    // pDialogParent owns the modal compile-setting dialog (the main window).
    explicit CAdvanceMenu(QWidget* pDialogParent, QObject* pParent = nullptr);
    ~CAdvanceMenu() override;

    // Builds the model from the ini; call once while the menu bar is created.
    bool CreateAdvanceMenuModel() { return m_Model.CreateAdvanceMenuModel(); }
    // The "Advance" drop-down, owned by pParent (the menu bar); built once.
    QMenu* CreateAdvanceMenu(QWidget* pParent);
    QMenu* GetMenu() const { return m_pMenu; }
    QAction* FindAction(int nID) const;

    CAdvanceMenuModel& GetModel() { return m_Model; }
    const CAdvanceMenuModel& GetModel() const { return m_Model; }

    // Replaces the compile-setting dialog (tests).
    void SetCompileSettingDialogRunner(std::function<bool(CompileSettingChoice&)> fnRun);

    void OnEnableUpgradeImages();
    void OnFastCompile();
    void OnTotallyCompile();
    void OnCompileSetting();
    // Marks from the model.
    void RefreshAdvanceMenu();

  signals:
    // After any Advance command changed the build options or the upgrade-image switch.
    void AdvanceOptionsChanged();

  private:
    bool RunCompileSettingDialog(CompileSettingChoice& choice);

    CAdvanceMenuModel m_Model;
    QPointer<QWidget> m_pDialogParent;
    QPointer<QMenu> m_pMenu;
    QAction* m_pUpgradeImages = nullptr;
    QAction* m_pFastCompile = nullptr;
    QAction* m_pTotallyCompile = nullptr;
    QAction* m_pCompileSetting = nullptr;
    std::function<bool(CompileSettingChoice&)> m_fnRunDialog;
};
