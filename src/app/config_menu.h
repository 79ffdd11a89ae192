#pragma once
// The "Config" drop-down: "Version and Pwd", the two commands without a handler, and opening the
// project's product configuration header.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class CDesktopOpener;
class CVersion;
class IPrompt;

constexpr int ID_CONFIG_ENVIRONMENT = 32784;
constexpr int ID_CONFIG_VERSION_PWD = 32787;
constexpr int ID_CONFIG_IO = 32788;
constexpr int ID_CONFIG_OPEN_PRODUCT_CONFIG = 32789;

extern const wchar_t* const kOpenProductConfigFailedMessage;
// Followed by the path of the file that could not be written and why.
extern const wchar_t* const kSaveVersionFailedMessage;

// The project's header "<top>/target/config/product/<project>_product_config.h", the project being
// OV_PROJECT_NAME_LIST of "ov.cfg". False when the name is empty or could leave that directory (a
// path separator, "..", a control character) or the header is not an existing regular file.
bool GetOpenableProjectConfigHeader(std::wstring& strPath);

class CConfigMenu : public QObject {
    Q_OBJECT
  public:
    // pDialogParent owns the modal dialogs (the main window); opener opens the header.
    CConfigMenu(IPrompt& prompt, CDesktopOpener& opener, QWidget* pDialogParent, QObject* pParent = nullptr);
    ~CConfigMenu() override;

    // The "Config" drop-down, owned by pParent (the menu bar); built once.
    QMenu* CreateConfigMenu(QWidget* pParent);
    QMenu* GetMenu() const { return m_pMenu; }
    QAction* FindAction(int nID) const;

    // Replaces the dialog (tests).
    void SetVersionDialogRunner(std::function<bool(CVersion&)> fnRun);

    void OnVersionAndPwd();
    // The message comes when the header is missing or unfit, or when the opener reports failure.
    void OnOpenProductConfig();

  private:
    bool RunVersionDialog(CVersion& ver);
    // Saves the dialog's values; where that fails, says which file and why and returns false.
    bool SaveVersion(const CVersion& ver);
    void ShowOpenFailed();

    IPrompt& m_Prompt;
    CDesktopOpener& m_Opener;
    QPointer<QWidget> m_pDialogParent;
    QPointer<QMenu> m_pMenu;
    std::function<bool(CVersion&)> m_fnRunVersionDialog;
};
