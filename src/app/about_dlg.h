#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// "About Orvanta": the icon, the program's build stamp and "ok".
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    bool OnInitDialog();
    int DoModal();

    // "Aug 21 2018   14:57:37": month, blank-padded day and year, three blanks, the time.
    static QString BuildStamp();

    QLabel* m_pStamp = nullptr;
    QPushButton* m_btnOk = nullptr;
};
