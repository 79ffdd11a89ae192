#include "app/zu_form_view.h"

#include <QScrollBar>
#include <QStyle>

CZuFormView::CZuFormView(QWidget* pParent) : QScrollArea(pParent), m_pForm(new QWidget) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setWidget(m_pForm);
}

void CZuFormView::OnInitialUpdate() {
    m_rcLayout = GetLayoutRect();
    m_pForm->setMinimumSize(m_rcLayout.size());
}

QRect CZuFormView::GetScrolledLayoutRect() const {
    return m_rcLayout.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

QRect CZuFormView::GetWorkArea() const {
    QRect rc = GetScrolledLayoutRect();
    const QSize client = viewport()->size();
    if (rc.width() < client.width()) {
        rc.setWidth(client.width());
    }
    if (rc.height() < client.height()) {
        rc.setHeight(client.height());
    }
    return rc.adjusted(m_nMargin, m_nMargin, -m_nMargin, -m_nMargin);
}

QSize CZuFormView::SizeToFit(const QSize& sizeView) const {
    const QSize sizeForm = m_rcLayout.size();
    QSize sizeFit = sizeView.boundedTo(sizeForm);
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool bHorizontalBar = sizeFit.width() < sizeForm.width();
    const bool bVerticalBar = sizeFit.height() < sizeForm.height();
    if (bHorizontalBar) {
        sizeFit.rheight() += nBar;
    }
    if (bVerticalBar) {
        sizeFit.rwidth() += nBar;
    }
    return sizeFit.boundedTo(sizeView);
}
