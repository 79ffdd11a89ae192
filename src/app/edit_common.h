#pragma once
#include <QLineEdit>
#include <memory>
#include <string>

#include "core/compile_module.h"

class QMenu;

// The program's edit control: switches for mouse input, the context menu and a read-only lock, its own
// background colour, and a paste that replaces the whole text.
class CEditCommon : public QLineEdit {
    Q_OBJECT

  public:
    explicit CEditCommon(QWidget* pParent = nullptr);
    ~CEditCommon() override;

    // Without the mouse, button presses, releases and double-clicks are swallowed, and with them the
    // right button's menu and drags; plain moves and the wheel still arrive.
    void EnableMouse(bool bEnable) { m_bEnableMouse = bEnable; }
    void EnableContextMenu(bool bEnable) { m_bEnableContextMenu = bEnable; }
    // While locked no key, paste, middle click or drop changes the text; it can still be selected
    // and copied, and the program still sets it.
    void SetReadOnlyMode(bool bReadOnly);
    void SetBackColor(COLORREF crBackColor);

    bool IsMouseEnabled() const { return m_bEnableMouse; }
    bool IsContextMenuEnabled() const { return m_bEnableContextMenu; }
    bool IsReadOnlyMode() const { return m_bReadOnly; }
    COLORREF GetBackColor() const { return m_crBackColor; }

    // The whole text := the clipboard's text (empty without one); nothing while read-only.
    void OnPaste();

    // The standard edit menu with its paste going through OnPaste; null while the menu is switched off.
    std::unique_ptr<QMenu> CreateContextMenu();

  protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

  private:
    bool m_bEnableMouse = true;
    bool m_bEnableContextMenu = true;
    bool m_bReadOnly = false;
    COLORREF m_crBackColor = MakeColorRef(255, 255, 255);
};

// The clipboard's text, or "" when it holds none.
std::wstring GetClipboardText();
