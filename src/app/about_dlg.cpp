/*
 * Lays out the About dialog: icon and stamp label on top, and below them a right-aligned default
 * ok button that accepts. The stamp text is set only by OnInitDialog, which DoModal runs right
 * before exec, so showing the dialog another way leaves the label empty.
 */
#include "app/about_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(QStringLiteral("About Orvanta"));
    setObjectName(QStringLiteral("100"));
    auto* pIcon = new QLabel(this);
    pIcon->setObjectName(QStringLiteral("-1"));
    // Without an application window icon, the style's computer icon is shown instead, at 32 by 32.
    const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                           : QApplication::windowIcon();
    pIcon->setPixmap(icon.pixmap(32, 32));
    m_pStamp = new QLabel(this);
    m_pStamp->setObjectName(QStringLiteral("1018"));
    m_btnOk = new QPushButton(QStringLiteral("ok"), this);
    m_btnOk->setObjectName(QStringLiteral("1"));
    m_btnOk->setDefault(true);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(pIcon, 0, Qt::AlignTop);
    pTop->addWidget(m_pStamp, 1, Qt::AlignVCenter);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_btnOk);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addLayout(pButtons);
    setMinimumSize(390, 130);
}

QString CAboutDlg::BuildStamp() {
    // __DATE__ and __TIME__ are fixed when this file compiles, so the stamp changes only when
    // about_dlg.cpp is rebuilt.
    return QStringLiteral(__DATE__ "   " __TIME__);
}

bool CAboutDlg::OnInitDialog() {
    m_pStamp->setText(BuildStamp());
    return true;
}

int CAboutDlg::DoModal() {
    OnInitDialog();
    return exec();
}
