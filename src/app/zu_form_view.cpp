/*
 * Hosts the form widget in a scroll area that resizes it with the viewport, so scroll bars appear
 * only once the viewport is smaller than the form's minimum size. OnInitialUpdate must run first:
 * it stores the layout rectangle and makes its size the form's minimum, which GetWorkArea,
 * MinimumViewHeight and SizeToFit then read.
 */
#include "app/zu_form_view.h"

#include <QScrollBar>
#include <QStyle>
#include <algorithm>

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
    // Subtracting the scroll values moves the rectangle with the content: scrolled 30 pixels down,
    // a layout top of 0 becomes -30.
    return m_rcLayout.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

QRect CZuFormView::GetWorkArea() const {
    QRect rc = GetScrolledLayoutRect();
    const QSize client = viewport()->size();
    if (rc.width() < client.width()) {
        rc.setWidth(client.width());
    }
    // The form follows the visible height down to its minimum, which may be less than the layout
    // box: what stands at its bottom (the grid) then stays in sight and scrolls by itself.
    rc.setHeight(std::max(client.height(), m_pForm->minimumHeight()));
    // With the default margin of 15, a 400 by 300 area becomes 370 by 270, starting 15 pixels in.
    return rc.adjusted(m_nMargin, m_nMargin, -m_nMargin, -m_nMargin);
}

int CZuFormView::MinimumViewHeight(int nViewWidth) const {
    const QSize sizeMin = m_pForm->minimumSize();
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A width below the form's minimum brings a horizontal bar that takes height from the
    // viewport: with a minimum of 500 by 300, a width of 480 and a 16-pixel bar, the result is
    // 316.
    return sizeMin.height() + (nViewWidth < sizeMin.width() ? nBar : 0);
}

QSize CZuFormView::SizeToFit(const QSize& sizeView) const {
    QSize sizeFit = sizeView.boundedTo(m_rcLayout.size());
    const QSize sizeMin = m_pForm->minimumSize();
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Both bars are judged from the fitted size before either bar's room is added.
    const bool bHorizontalBar = sizeFit.width() < sizeMin.width();
    const bool bVerticalBar = sizeFit.height() < sizeMin.height();
    if (bHorizontalBar) {
        sizeFit.rheight() += nBar;
    }
    if (bVerticalBar) {
        sizeFit.rwidth() += nBar;
    }
    // Bounding again keeps the room added for bars from growing the view beyond sizeView.
    return sizeFit.boundedTo(sizeView);
}
