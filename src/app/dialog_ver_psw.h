#pragma once
#include <QDialog>
#include <functional>

#include "app/version.h"

class IPrompt;
class QLineEdit;
class QPushButton;

// "Version and password": shows m_version and, on OK, stores the fields back and checks them in
// the order the user sees them; the first refused field's message is shown and the dialog stays. With
// all fields right, the saver stores them: where it fails (it tells the user why), the dialog stays too.
class CDialogVerPsw : public QDialog {
    Q_OBJECT
  public:
    explicit CDialogVerPsw(IPrompt& prompt, QWidget* pParent = nullptr);

    // Puts m_version into the edits; DoModal calls it, tests call it before grabbing.
    bool OnInitDialog();
    int DoModal();
    void SetSaver(std::function<bool(const CVersion&)> fnSave);

    CVersion m_version;
    QLineEdit* m_editChipSolutionName = nullptr;
    QLineEdit* m_editProductVersion = nullptr;
    QLineEdit* m_editFileVersion = nullptr;
    // Masked: the diagnostic password is never shown in the clear.
    QLineEdit* m_editPassword = nullptr;
    QLineEdit* m_editBootloaderVersion = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;

  public slots:
    void OnOK();

  private:
    IPrompt& m_Prompt;
    std::function<bool(const CVersion&)> m_fnSave;
};
