#pragma once
#include <QWidget>

class CCmdCtl_Rp;

// Content of the dockable "Log" pane: the console, filling the pane.
class COutputWnd : public QWidget {
    Q_OBJECT

  public:
    explicit COutputWnd(QWidget* pParent = nullptr);
    ~COutputWnd() override;

    // Owned by the pane; lives as long as the pane.
    CCmdCtl_Rp* GetConsole() const { return m_pConsole; }

  private:
    CCmdCtl_Rp* m_pConsole = nullptr;
};
