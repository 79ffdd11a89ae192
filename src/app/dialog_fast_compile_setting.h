#pragma once
#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

// "Compile setting": the saved Debug / increment / save-log choices of fast compile.
// The caller fills the three flags (and m_bEnableControls), runs DoModal and reads them back on OK.
class CDialogFastCompileSetting : public QDialog {
    Q_OBJECT
  public:
    explicit CDialogFastCompileSetting(QWidget* pParent = nullptr);

    // Shows the flags in the controls; DoModal calls it, tests call it before grabbing.
    bool OnInitDialog();
    // QDialog::Accepted on OK, QDialog::Rejected on Cancel or the close box.
    int DoModal();

    bool m_bDebug = false;
    bool m_bIncrementCompile = false;
    bool m_bSaveLog = true;
    int m_bEnableControls = 1;

    QRadioButton* m_btnRelease = nullptr;
    QRadioButton* m_btnDebug = nullptr;
    QCheckBox* m_btnIncrementCompile = nullptr;
    QCheckBox* m_btnSaveLog = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;

  public slots:
    void OnOK();
};
