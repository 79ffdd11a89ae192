/*
 * Shows five fields of a CVersion in line edits and writes them back only through OK. OnInitDialog
 * fills the edits from m_version, and DoModal runs it before exec. OnOK passes each edit's text to
 * StoreVersionField in display order, stopping at the first refusal with a warning and focus on
 * that edit. When all five fields store, the optional saver set by SetSaver decides whether the
 * dialog accepts. Cancel rejects without calling StoreVersionField.
 */
#include "app/dialog_ver_psw.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "core/prompt.h"

namespace {

// Puts the label in column 0 and the edit in column 1 of row nRow. Both widgets are parented to
// pParent; the grid only places them.
QLineEdit* AddEditRow(QGridLayout& grid, QWidget* pParent, int nRow, const char* pszLabel,
                      const char* pszName) {
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(pszName);
    pEdit->setMinimumWidth(190);
    grid.addWidget(new QLabel(pszLabel, pParent), nRow, 0);
    grid.addWidget(pEdit, nRow, 1);
    return pEdit;
}

}  // namespace

CDialogVerPsw::CDialogVerPsw(IPrompt& prompt, QWidget* pParent) : QDialog(pParent), m_Prompt(prompt) {
    setObjectName("IDD_VERSION_PASSWORD");
    setWindowTitle("Version and password");
    setModal(true);

    auto* pGrid = new QGridLayout;
    pGrid->setHorizontalSpacing(20);
    pGrid->setVerticalSpacing(12);
    m_editChipSolutionName = AddEditRow(*pGrid, this, 0, "Chip Solution Name", "IDC_CHIP_SOLUTION_NAME");
    m_editProductVersion = AddEditRow(*pGrid, this, 1, "Product Version", "IDC_PRODUCT_VERSION");
    m_editFileVersion = AddEditRow(*pGrid, this, 2, "File Version", "IDC_FILE_VERSION");
    m_editPassword = AddEditRow(*pGrid, this, 3, "DIAG Auth. Password", "IDC_DIAG_AUTH_PASSWORD");
    // Masking affects only the display; OnOK still reads the full text.
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editBootloaderVersion = AddEditRow(*pGrid, this, 4, "Bootloader Version", "IDC_BOOTLOADER_VERSION");

    m_btnOk = new QPushButton("OK", this);
    m_btnOk->setObjectName("IDOK");
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setObjectName("IDCANCEL");
    connect(m_btnOk, &QPushButton::clicked, this, &CDialogVerPsw::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnOk);
    pButtons->addSpacing(80);
    pButtons->addWidget(m_btnCancel);
    pButtons->addStretch();

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(45, 30, 45, 15);
    pLayout->setSpacing(20);
    pLayout->addLayout(pGrid);
    pLayout->addLayout(pButtons);
}

bool CDialogVerPsw::OnInitDialog() {
    m_editChipSolutionName->setText(QString::fromStdWString(m_version.m_strChipSolutionName));
    m_editProductVersion->setText(QString::fromStdWString(m_version.m_strProductVersion));
    m_editFileVersion->setText(QString::fromStdWString(m_version.m_strFileVersion));
    m_editPassword->setText(QString::fromStdWString(m_version.m_strPassword));
    m_editBootloaderVersion->setText(QString::fromStdWString(m_version.m_strBootloaderVersion));
    return true;
}

int CDialogVerPsw::DoModal() {
    OnInitDialog();
    return exec();
}

void CDialogVerPsw::OnOK() {
    // The array order is the check order and matches grid rows 0 to 4, so the field reported is
    // the topmost refused one.
    const std::array<std::pair<VersionField, QLineEdit*>, 5> arrFields = {{
        {VersionField::ChipSolutionName, m_editChipSolutionName},
        {VersionField::ProductVersion, m_editProductVersion},
        {VersionField::FileVersion, m_editFileVersion},
        {VersionField::Password, m_editPassword},
        {VersionField::BootloaderVersion, m_editBootloaderVersion},
    }};
    for (const auto& [eField, pEdit] : arrFields) {
        std::wstring strMessage;
        // Taken exactly as typed: a blank at either end fails a version test.
        if (!StoreVersionField(m_version, eField, pEdit->text().toStdWString(), strMessage)) {
            // The warning has a single OK button, and its answer is not used.
            m_Prompt.Ask(strMessage, PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
            pEdit->setFocus();
            return;
        }
    }
    // Without a saver, a fully stored version is accepted at once. A saver returning false keeps
    // the dialog open with m_version already updated.
    if (m_fnSave && !m_fnSave(m_version)) {
        return;
    }
    accept();
}

void CDialogVerPsw::SetSaver(std::function<bool(const CVersion&)> fnSave) {
    // An empty function removes the saver, since OnOK tests m_fnSave before calling it.
    m_fnSave = std::move(fnSave);
}
