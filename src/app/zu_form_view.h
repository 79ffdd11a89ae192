#pragma once
#include <QRect>
#include <QScrollArea>

// A form that scrolls when the window is smaller than the form's minimum size: the layout box, or a
// lower height that the owner allows. The work area is the layout box stretched to the visible area,
// its height following the visible area down to the form's minimum, less a margin on every side.
class CZuFormView : public QScrollArea {
    Q_OBJECT
  public:
    explicit CZuFormView(QWidget* pParent = nullptr);

    // The form's base update: stores the layout rectangle.
    virtual void OnInitialUpdate();
    // Empty here; the view gives the rectangle of its border box.
    virtual QRect GetLayoutRect() const { return QRect(); }

    // The layout rectangle moved by the scroll position.
    QRect GetScrolledLayoutRect() const;
    QRect GetWorkArea() const;
    // The view size that fits the layout box, shrinking sizeView only: a dimension shorter than the
    // form's minimum keeps its size, and the other one makes room for the scroll bar that this brings.
    QSize SizeToFit(const QSize& sizeView) const;
    // The least view height, at this width, that shows the form's minimum without scrolling it.
    int MinimumViewHeight(int nViewWidth) const;

    QWidget* Form() const { return m_pForm; }

    QRect m_rcLayout;
    int m_nMargin = 15;

  protected:
    QWidget* m_pForm;
};
