#pragma once
#include <QAction>
#include <QMenu>

// Appends a command to menu: the command id is the action's data, the object name lets tests and
// the frame find it.
QAction* AddMenuCommand(QMenu& menu, const char* pszText, int nID, const char* pszName);
