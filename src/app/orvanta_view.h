#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zu_form_view.h"
#include "engine/build_notify.h"
#include "engine/build_runner.h"

class BuildManager;
class CEditTimer;
class CGridCompileItem;
class CMainFrame;
class QCheckBox;
class QGroupBox;
class QPushButton;

// Control ids of the form (object names of the widgets).
constexpr int IDC_GRID = 1;
constexpr int IDC_BUILD = 1001;
constexpr int IDC_STOP = 1002;
constexpr int IDC_TYPE_CCO = 1003;
constexpr int IDC_TYPE_STA = 1004;
constexpr int IDC_TYPE_NDM = 1005;
constexpr int IDC_ELAPSED_TIME = 1016;
constexpr int IDC_BORDER = 1017;

// The one view of the main frame: Build, Stop, the product-type boxes, the elapsed time and the
// compile grid. It owns the grid and the build engine and receives the engine's notices.
class COrvantaView : public CZuFormView, public IBuildNotify {
    Q_OBJECT
  public:
    // Grid top below the work area's top edge, in pixels.
    static constexpr int kGridTopOffset = 67;
    // Rows the grid keeps in sight however little height the window leaves it.
    static constexpr int kGridMinimumRows = 3;

    explicit COrvantaView(CMainFrame* pFrame, QWidget* pParent = nullptr);
    ~COrvantaView() override;

    // The first call sets everything up and loads the products; later calls only do the base update.
    void OnInitialUpdate() override;
    QRect GetLayoutRect() const override;

    void InitProductAndConfig();
    // Makes the product selected in the Product menu the current one.
    void LoadProductConfig();
    // The selected product holds a module name or product type unfit for a path: it was not loaded.
    bool IsProductRefused() const { return m_bProductRefused; }

    void GetCheckedProductTypes(std::vector<std::wstring>& vecTypes) const;
    void SaveProductTypes();
    bool CanStartBuild();
    void LayoutGrid();
    void SetBuildingUI();
    void SetIdleUI();

    // Button 1001 (and the Build that background mode posts at start-up).
    void OnBuild();
    // Button 1002.
    void OnStop();
    void OnProductTypeClicked();
    // The view goes away: the product types are written back, the engine is stopped and deleted.
    void OnDestroy();
    // Queues the start of a build (clean all, or clean the selected modules only). False when a start
    // is already queued, so a second click before the first start ran does nothing.
    bool PostStartBuild(bool bCleanAll);
    void OnStartBuild(bool bCleanAll);

    // Engine notices: any thread; handled on the UI thread.
    void OnBuildStarted() override;
    void OnModuleChanged() override;
    void OnBuildStopped() override;
    void OnBuildFinished(bool bSucceeded) override;
    void ProcessPendingCalls() override;

    bool IsBuildRunning() const;
    // Closing: leftover tools killed, a running build stopped. True when a build was stopped.
    bool StopForClose();
    void RefreshGrid();

    CGridCompileItem* GetGrid() const { return m_pGrid; }
    BuildManager* GetBuildManager() const { return m_pBuildManager.get(); }
    QPushButton* GetBuildButton() const { return m_btnBuild; }
    QPushButton* GetStopButton() const { return m_btnStop; }
    QCheckBox* GetTypeBox(int nIndex) const;
    CEditTimer* GetElapsedField() const { return m_editElapsed; }
    bool IsStartPending() const { return m_bStartPending; }

    // Tests give the engine a scripted runner; null restores the real one.
    using RunnerFactory = std::function<std::unique_ptr<IBuildRunner>()>;
    static void SetRunnerFactoryForTest(RunnerFactory fnFactory);

  protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void scrollContentsBy(int nDx, int nDy) override;

  private:
    void CreateControls();
    int GridMinimumHeight() const;
    void SetStartUI();
    void RestoreBuildFocus();
    void HandleBuildStarted();
    void HandleModuleChanged();
    void HandleBuildStopped();
    void HandleBuildFinished(bool bSucceeded);
    void StopElapsed();
    void EndUnattendedRun(int nExitCode);
    void RefuseProduct(const std::wstring& strWhy);
    void RunOnUiThread(const std::function<void()>& fn);

    CMainFrame* m_pFrame;
    CGridCompileItem* m_pGrid = nullptr;
    std::unique_ptr<BuildManager> m_pBuildManager;
    QCheckBox* m_btnCCO = nullptr;
    QCheckBox* m_btnSTA = nullptr;
    QCheckBox* m_btnNDM = nullptr;
    QPushButton* m_btnBuild = nullptr;
    QPushButton* m_btnStop = nullptr;
    CEditTimer* m_editElapsed = nullptr;
    QGroupBox* m_pBorder = nullptr;
    bool m_bInitialized = false;
    bool m_bStartPending = false;
    bool m_bDestroyed = false;
    bool m_bClosing = false;
    bool m_bProductRefused = false;
};
