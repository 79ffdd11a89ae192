#include "app/menu_command.h"

QAction* AddMenuCommand(QMenu& menu, const char* pszText, int nID, const char* pszName) {
    QAction* pAction = menu.addAction(pszText);
    pAction->setData(nID);
    pAction->setObjectName(pszName);
    return pAction;
}
