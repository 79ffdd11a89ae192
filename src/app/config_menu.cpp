/*
 * Builds the Config menu once and connects two of its four items. Version and Pwd loads the stored
 * version, runs the dialog or a test runner, and warns when saving fails. Open product_config
 * finds the project's config header and gives it to the desktop opener. It warns when the header
 * is missing or the opener later reports failure.
 */
#include "app/config_menu.h"

#include <QAction>
#include <QMenu>

#include "app/desktop_opener.h"
#include "app/dialog_ver_psw.h"
#include "app/menu_command.h"
#include "app/version.h"
#include "core/cfg_file.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/prompt.h"
#include "core/string_utils.h"

const wchar_t* const kOpenProductConfigFailedMessage = L"打开配置文件失败,请检查文件是否存在";
const wchar_t* const kSaveVersionFailedMessage = L"保存版本配置失败,请检查文件是否存在且可写: ";

bool GetOpenableProjectConfigHeader(std::wstring& strPath) {
    std::wstring strProject;
    GetCfgProjectName(strProject);
    // An empty or unsafe project name ends the check before the header path is built; the caller
    // then shows the open-failed warning.
    if (strProject.empty() || !IsSafePathName(strProject)) {
        return false;
    }
    std::wstring strHeader;
    GetProjectConfigHeaderPath(strHeader);
    if (!IsFileExist(strHeader)) {
        return false;
    }
    strPath = strHeader;
    return true;
}

CConfigMenu::CConfigMenu(IPrompt& prompt, CDesktopOpener& opener, QWidget* pDialogParent, QObject* pParent)
    : QObject(pParent), m_Prompt(prompt), m_Opener(opener), m_pDialogParent(pDialogParent) {}

CConfigMenu::~CConfigMenu() = default;

QMenu* CConfigMenu::CreateConfigMenu(QWidget* pParent) {
    // Later calls return the same menu, and their pParent is ignored.
    if (m_pMenu != nullptr) {
        return m_pMenu;
    }
    m_pMenu = new QMenu("Config", pParent);
    m_pMenu->setObjectName("ConfigMenu");
    QAction* pVersion =
        AddMenuCommand(*m_pMenu, "Version and Pwd", ID_CONFIG_VERSION_PWD, "ID_CONFIG_VERSION_PWD");
    // No handler serves these two; they are shown disabled.
    AddMenuCommand(*m_pMenu, "Enviroment", ID_CONFIG_ENVIRONMENT, "ID_CONFIG_ENVIRONMENT")->setEnabled(false);
    AddMenuCommand(*m_pMenu, "IO Config", ID_CONFIG_IO, "ID_CONFIG_IO")->setEnabled(false);
    QAction* pOpen = AddMenuCommand(*m_pMenu, "Open product_config", ID_CONFIG_OPEN_PRODUCT_CONFIG,
                                    "ID_CONFIG_OPEN_PRODUCT_CONFIG");
    connect(pVersion, &QAction::triggered, this, &CConfigMenu::OnVersionAndPwd);
    connect(pOpen, &QAction::triggered, this, &CConfigMenu::OnOpenProductConfig);
    return m_pMenu;
}

QAction* CConfigMenu::FindAction(int nID) const {
    if (m_pMenu == nullptr) {
        return nullptr;
    }
    for (QAction* pAction : m_pMenu->actions()) {
        // Actions are matched by the id stored in their data. The first match wins, and before
        // CreateConfigMenu the result is null.
        if (!pAction->isSeparator() && pAction->data().toInt() == nID) {
            return pAction;
        }
    }
    return nullptr;
}

void CConfigMenu::SetVersionDialogRunner(std::function<bool(CVersion&)> fnRun) {
    m_fnRunVersionDialog = std::move(fnRun);
}

void CConfigMenu::OnVersionAndPwd() {
    CVersion ver;
    // The dialog starts from the stored values. Saving and its warning happen inside
    // RunVersionDialog, so the result is not needed here.
    LoadVersionConfig(ver);
    RunVersionDialog(ver);
}

bool CConfigMenu::SaveVersion(const CVersion& ver) {
    VersionSaveFailure failure;
    // On failure, failure holds the file's path and the reason, and both go into the warning.
    if (SaveVersionConfig(ver, &failure)) {
        return true;
    }
    // The user confirmed values that were not stored; say so rather than close silently.
    const std::wstring strText = WithReason(kSaveVersionFailedMessage + failure.strPath, failure.strReason);
    CLog::Write(strText, 2);
    // There is only an OK button, so the answer is not read.
    m_Prompt.Ask(strText, PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
    return false;
}

void CConfigMenu::OnOpenProductConfig() {
    std::wstring strPath;
    if (!GetOpenableProjectConfigHeader(strPath)) {
        ShowOpenFailed();
        return;
    }
    // The opener tells its end later; the menu may be gone by then.
    m_Opener.Open(strPath, [pMenu = QPointer<CConfigMenu>(this)] {
        if (pMenu != nullptr) {
            pMenu->ShowOpenFailed();
        }
    });
}

void CConfigMenu::ShowOpenFailed() {
    m_Prompt.Ask(kOpenProductConfigFailedMessage, PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
}

bool CConfigMenu::RunVersionDialog(CVersion& ver) {
    // With a runner set, no dialog is built. Saving happens only when the runner returns true, and
    // true comes back only when the save succeeds.
    if (m_fnRunVersionDialog) {
        // The stand-in's OK is the dialog's, which saves before it closes.
        return m_fnRunVersionDialog(ver) && SaveVersion(ver);
    }
    CDialogVerPsw dlg(m_Prompt, m_pDialogParent);
    dlg.m_version = ver;
    // The dialog saves through SaveVersion, so a failed save is logged and warned about just as on
    // the runner path.
    dlg.SetSaver([this](const CVersion& verToSave) { return SaveVersion(verToSave); });
    if (dlg.DoModal() != QDialog::Accepted) {
        return false;
    }
    // The caller's ver takes the dialog's values only on Accepted; otherwise it keeps the loaded
    // ones.
    ver = dlg.m_version;
    return true;
}
