#pragma once
// The Advance menu's rows and the saved compile settings, and what each Advance command does to
// them, to the build options and to the ini. No widgets: the dialog is reached through a callback.
#include <functional>
#include <memory>

#include "core/menu_advance_compile_setting.h"

// What the compile-setting dialog shows and, after OK, what the user chose.
struct CompileSettingChoice {
    bool bDebug = false;
    bool bIncrementCompile = false;
    bool bSaveLog = true;
    bool bEnableControls = true;
};

class CAdvanceMenuModel {
  public:
    // Rows of m_pAdvanceMenu.
    static constexpr int kRowUpgradeImages = 0;
    static constexpr int kRowFastCompile = 1;
    static constexpr int kRowTotallyCompile = 2;

    CAdvanceMenuModel();
    ~CAdvanceMenuModel();

    // Builds the rows from the ini switch and loads the saved settings; in fast mode the build
    // options take them.
    bool CreateAdvanceMenuModel();

    void OnEnableUpgradeImages();
    // Row 0: build the upgrade image after linking (read by Build and the grid's build item).
    bool IsUpgradeImagesEnabled() const;
    void OnFastCompile();
    void OnTotallyCompile();
    bool IsFastCompile() const;
    // fnRunDialog shows the choice and returns true on OK with the user's choice in it.
    void OnCompileSetting(const std::function<bool(CompileSettingChoice&)>& fnRunDialog);

    CMenuInfoCommon* GetAdvanceMenu() const { return m_pAdvanceMenu.get(); }
    CMenuAdvanceCompileSetting* GetAdvanceSetting() const { return m_pAdvanceSetting.get(); }

  private:
    void ChooseMode(bool bFast);
    void ApplyMode(bool bFast);
    bool RowChecked(int nRow) const;
    void SetRowChecked(int nRow, bool bChecked);

    std::unique_ptr<CMenuInfoCommon> m_pAdvanceMenu;
    std::unique_ptr<CMenuAdvanceCompileSetting> m_pAdvanceSetting;
};
