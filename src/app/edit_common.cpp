/*
 * Subclasses QLineEdit to gate input with three flags. m_bEnableMouse filters button events in the
 * mouse handlers and the mouse-opened menu. m_bEnableContextMenu decides whether CreateContextMenu
 * builds anything. m_bReadOnly is kept in step with QLineEdit's own read-only state and blocks
 * OnPaste and drops. The paste shortcut and the menu's Paste both go through OnPaste, which
 * replaces the whole text. The background colour is set in the palette's Base role and mirrored in
 * m_crBackColor for GetBackColor.
 */
#include "app/edit_common.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "app/color_ref.h"

CEditCommon::CEditCommon(QWidget* pParent) : QLineEdit(pParent) {
    // Pushes the member's initial white into the palette, so the field starts with the colour
    // GetBackColor reports.
    SetBackColor(m_crBackColor);
}

CEditCommon::~CEditCommon() = default;

// The editor's own read-only state is set with the lock: it also covers Delete, cut, undo, the
// selection paste of the middle button and drops, which the lock alone would let through.
void CEditCommon::SetReadOnlyMode(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    setReadOnly(bReadOnly);
}

void CEditCommon::SetBackColor(COLORREF crBackColor) {
    m_crBackColor = crBackColor;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColorFromColorRef(crBackColor));
    setPalette(pal);
}

std::wstring GetClipboardText() {
    const QClipboard* pClipboard = QGuiApplication::clipboard();
    // A missing application clipboard gives an empty string, the same as a clipboard holding no
    // text.
    return pClipboard == nullptr ? std::wstring() : pClipboard->text().toStdWString();
}

void CEditCommon::OnPaste() {
    if (m_bReadOnly) {
        return;
    }
    // The text is replaced, not inserted: pasting "abc" into "12|34" leaves "abc". setText also
    // clears the edit's undo history.
    setText(QString::fromStdWString(GetClipboardText()));
}

void CEditCommon::mousePressEvent(QMouseEvent* pEvent) {
    if (!m_bEnableMouse) {
        // Accepting without calling the base class means no cursor move or selection starts from
        // this press.
        pEvent->accept();
        return;
    }
    QLineEdit::mousePressEvent(pEvent);
}

void CEditCommon::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (!m_bEnableMouse) {
        pEvent->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(pEvent);
}

void CEditCommon::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    if (!m_bEnableMouse) {
        pEvent->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(pEvent);
}

// A move with a button held would drag a selection the swallowed press never started.
void CEditCommon::mouseMoveEvent(QMouseEvent* pEvent) {
    // A move with no button held still reaches the base class.
    if (!m_bEnableMouse && pEvent->buttons() != Qt::NoButton) {
        pEvent->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(pEvent);
}

std::unique_ptr<QMenu> CEditCommon::CreateContextMenu() {
    if (!m_bEnableContextMenu) {
        return nullptr;
    }
    // Built here rather than taken from the editor, so that its paste replaces the whole text.
    auto pMenu = std::make_unique<QMenu>(this);
    const bool bEditable = !m_bReadOnly;
    // Copy and Cut are withheld in any echo mode but Normal, so masked text cannot leave through
    // the menu.
    const bool bSelection = hasSelectedText() && echoMode() == QLineEdit::Normal;
    const QClipboard* pClipboard = QGuiApplication::clipboard();
    const bool bClipboardText = pClipboard != nullptr && !pClipboard->text().isEmpty();
    // The lambda is generic so it can connect both QLineEdit slots and OnPaste. Each enabled state
    // is computed once, when the menu is built, and not updated while it is open.
    auto add = [&](const QString& strText, const char* pszName, bool bEnabled, auto slot) {
        QAction* pAction = pMenu->addAction(strText);
        pAction->setObjectName(QString::fromLatin1(pszName));
        pAction->setEnabled(bEnabled);
        connect(pAction, &QAction::triggered, this, slot);
    };
    add(tr("&Undo"), "edit-undo", bEditable && isUndoAvailable(), &QLineEdit::undo);
    add(tr("&Redo"), "edit-redo", bEditable && isRedoAvailable(), &QLineEdit::redo);
    pMenu->addSeparator();
    add(tr("Cu&t"), "edit-cut", bEditable && bSelection, &QLineEdit::cut);
    add(tr("&Copy"), "edit-copy", bSelection, &QLineEdit::copy);
    add(tr("&Paste"), "edit-paste", bEditable && bClipboardText, &CEditCommon::OnPaste);
    // Delete needs only a selection, not Normal echo, because removing text does not reveal it.
    add(tr("Delete"), "edit-delete", bEditable && hasSelectedText(), &QLineEdit::del);
    pMenu->addSeparator();
    // Select All is offered even while read-only, since selecting does not change the text.
    add(tr("Select All"), "select-all", !text().isEmpty(), &QLineEdit::selectAll);
    return pMenu;
}

void CEditCommon::contextMenuEvent(QContextMenuEvent* pEvent) {
    // The event is accepted in every case, so it never reaches the parent, even when no menu
    // shows.
    pEvent->accept();
    // The right button is one of the swallowed ones: its click opens no menu either.
    if (!m_bEnableMouse && pEvent->reason() == QContextMenuEvent::Mouse) {
        return;
    }
    std::unique_ptr<QMenu> pMenu = CreateContextMenu();
    if (pMenu) {
        pMenu->exec(pEvent->globalPos());
    }
}

void CEditCommon::keyPressEvent(QKeyEvent* pEvent) {
    // Handled before the base class, so while read-only the shortcut does nothing; otherwise it
    // replaces the whole text.
    if (pEvent->matches(QKeySequence::Paste)) {
        OnPaste();
        pEvent->accept();
        return;
    }
    QLineEdit::keyPressEvent(pEvent);
}

void CEditCommon::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (m_bReadOnly) {
        // Ignoring the enter event refuses the drag, so no drop is offered over the field.
        pEvent->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(pEvent);
}

void CEditCommon::dropEvent(QDropEvent* pEvent) {
    if (m_bReadOnly) {
        pEvent->ignore();
        return;
    }
    QLineEdit::dropEvent(pEvent);
}
