#pragma once
#include <QAction>
#include <QMenu>
#include <string>

// A name shown in a menu as it is written: a lone "&" would mark a shortcut and vanish, so each "&"
// is doubled.
std::wstring MenuTextOf(const std::wstring& strName);

// Appends a command to menu: the command id is the action's data, the object name lets tests and
// the frame find it.
QAction* AddMenuCommand(QMenu& menu, const char* pszText, int nID, const char* pszName);
