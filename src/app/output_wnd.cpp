/*
 * Builds the Log pane's content: one console in a vertical layout with no margins, so the console
 * fills the whole pane.
 */
#include "app/output_wnd.h"

#include <QVBoxLayout>

#include "app/cmd_ctl_rp.h"

COutputWnd::COutputWnd(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("OutputWnd"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    m_pConsole = new CCmdCtl_Rp(this);
    pLayout->addWidget(m_pConsole);
}

COutputWnd::~COutputWnd() = default;
