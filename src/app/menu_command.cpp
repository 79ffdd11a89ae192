/*
 * Builds menu entries: names are escaped so each "&" shows literally, and commands carry their id
 * and object name.
 */
#include "app/menu_command.h"

std::wstring MenuTextOf(const std::wstring& strName) {
    std::wstring strText;
    for (const wchar_t ch : strName) {
        strText += ch;
        // "R&D" becomes "R&&D".
        if (ch == L'&') {
            strText += ch;
        }
    }
    return strText;
}

QAction* AddMenuCommand(QMenu& menu, const char* pszText, int nID, const char* pszName) {
    QAction* pAction = menu.addAction(pszText);
    pAction->setData(nID);
    pAction->setObjectName(pszName);
    return pAction;
}
