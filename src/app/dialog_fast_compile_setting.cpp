/*
 * Builds a modal dialog with two radio buttons and two check boxes, whose object names follow the
 * resource IDs. OnInitDialog copies the public flags into the controls, and DoModal runs it before
 * exec. OnOK alone copies the choices back, so Cancel or the close box leaves the flags as the
 * caller set them. With m_bEnableControls at zero, the four choices are shown but disabled, while
 * OK and Cancel stay usable.
 */
#include "app/dialog_fast_compile_setting.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDialogFastCompileSetting::CDialogFastCompileSetting(QWidget* pParent) : QDialog(pParent) {
    setObjectName("IDD_COMPILE_SETTING");
    setWindowTitle("Compile setting");
    setModal(true);

    m_btnRelease = new QRadioButton("Release", this);
    m_btnRelease->setObjectName("IDC_RELEASE");
    m_btnDebug = new QRadioButton("Debug", this);
    m_btnDebug->setObjectName("IDC_DEBUG");
    // Release and Debug form one automatic radio group, as they do in the dialog resource.
    auto* pGroup = new QButtonGroup(this);
    // A QButtonGroup is exclusive by default, so checking one button unchecks the other. The ids
    // 1013 and 1014 are never read back in this file.
    pGroup->addButton(m_btnRelease, 1013);
    pGroup->addButton(m_btnDebug, 1014);
    m_btnIncrementCompile = new QCheckBox("Increment compile", this);
    m_btnIncrementCompile->setObjectName("IDC_INCREMENT_COMPILE");
    m_btnSaveLog = new QCheckBox("Save log and intermediate file", this);
    m_btnSaveLog->setObjectName("IDC_SAVE_LOG");

    m_btnOk = new QPushButton("OK", this);
    m_btnOk->setObjectName("IDOK");
    // As the default button, OK takes Enter and so goes through OnOK.
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setObjectName("IDCANCEL");
    connect(m_btnOk, &QPushButton::clicked, this, &CDialogFastCompileSetting::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* pRadios = new QHBoxLayout;
    pRadios->addWidget(m_btnRelease);
    pRadios->addSpacing(60);
    pRadios->addWidget(m_btnDebug);
    pRadios->addStretch();
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnOk);
    pButtons->addSpacing(60);
    pButtons->addWidget(m_btnCancel);
    pButtons->addStretch();

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(60, 30, 60, 20);
    pLayout->setSpacing(18);
    pLayout->addLayout(pRadios);
    pLayout->addWidget(m_btnIncrementCompile);
    pLayout->addWidget(m_btnSaveLog);
    pLayout->addSpacing(10);
    pLayout->addLayout(pButtons);
}

bool CDialogFastCompileSetting::OnInitDialog() {
    // Both radios are set explicitly, so a state left from an earlier DoModal is replaced.
    // Example: m_bDebug false checks Release and unchecks Debug.
    m_btnDebug->setChecked(m_bDebug);
    m_btnRelease->setChecked(!m_bDebug);
    m_btnIncrementCompile->setChecked(m_bIncrementCompile);
    m_btnSaveLog->setChecked(m_bSaveLog);
    // Any nonzero value enables the controls; 2 counts the same as 1.
    const bool bEnable = m_bEnableControls != 0;
    m_btnRelease->setEnabled(bEnable);
    m_btnDebug->setEnabled(bEnable);
    m_btnIncrementCompile->setEnabled(bEnable);
    m_btnSaveLog->setEnabled(bEnable);
    return true;
}

int CDialogFastCompileSetting::DoModal() {
    // Every exec is preceded by a refresh, so one dialog object can be shown again after the
    // caller changes the flags.
    OnInitDialog();
    return exec();
}

void CDialogFastCompileSetting::OnOK() {
    // "Release" is not read: Debug unchecked means Release.
    m_bDebug = m_btnDebug->isChecked();
    m_bIncrementCompile = m_btnIncrementCompile->isChecked();
    m_bSaveLog = m_btnSaveLog->isChecked();
    accept();
}
