/*
 * Builds the Product popup's model: product names cut from configuration file names, menu items
 * with rising command ids, the checked row as the selection, and the main window title.
 * PrintableName masks control characters in names shown in messages.
 */
#include "app/product_menu.h"

#include <QString>
#include <QWidget>

#include "app/orvanta_app.h"
#include "core/paths.h"
#include "platform/ascii_case.h"

// AddProduct pre-increments it, so the first product gets 31002 and the next 31003; ids are never
// reused here.
int g_nNextProductMenuId = 31001;

void AddProduct(const std::wstring& strName) {
    _MENU_ITEM_INFO_STRU_ item;
    item.strName = strName;
    item.nId = ++g_nNextProductMenuId;
    g_ProductMenuItems.Add(item);
}

// Two cuts at the last dot: a.b.product.config loses .config to give a.b.product, then .product to
// give a.b. The second suffix is not compared with anything, so x.y.z gives x.
bool CutProductNameFromFileName(const std::wstring& strFileName, std::wstring& strProduct) {
    size_t nDot = strFileName.rfind(L'.');
    if (nDot == std::wstring::npos) {
        return false;
    }
    const std::wstring strStem = strFileName.substr(0, nDot);
    nDot = strStem.rfind(L'.');
    if (nDot == std::wstring::npos) {
        return false;
    }
    strProduct = strStem.substr(0, nDot);
    return true;
}

bool GetProductNameFromFileName(const std::wstring& strFileName, std::wstring& strProduct) {
    std::wstring strName;
    if (!CutProductNameFromFileName(strFileName, strName) || !IsSafePathName(strName)) {
        return false;
    }
    strProduct = strName;
    return true;
}

// C0 controls (below 0x20), DEL and C1 controls (0x80 to 0x9f) become one "?" each, so the length
// stays the same.
std::wstring PrintableName(const std::wstring& strName) {
    std::wstring strOut(strName);
    for (auto& ch : strOut) {
        if (ch < 0x20 || ch == 0x7f || (ch >= 0x80 && ch < 0xa0)) {
            ch = L'?';
        }
    }
    return strOut;
}

// Unmatched rows keep their state, so a caller wanting a single selection calls UncheckAll first.
// Names that differ only in ASCII case all get checked.
void ProductMenu::MarkByName(const std::wstring& strName) {
    for (int i = 0; i < arrItems.GetSize(); ++i) {
        if (EqualsIgnoringAsciiCase(arrItems[i].strName, strName)) {
            arrItems[i].bChecked = true;
        }
    }
}

void ProductMenu::UncheckAll() {
    for (int i = 0; i < arrItems.GetSize(); ++i) {
        arrItems[i].bChecked = false;
    }
}

// When several rows are checked, the first in array order wins; GetSelectedId follows the same
// rule.
std::wstring ProductMenu::GetSelectedName() const {
    for (const auto& item : arrItems.GetItems()) {
        if (item.bChecked) {
            return item.strName;
        }
    }
    return std::wstring();
}

int ProductMenu::GetSelectedId() const {
    for (const auto& item : arrItems.GetItems()) {
        if (item.bChecked) {
            return item.nId;
        }
    }
    return -1;
}

std::wstring MakeMainTitle(const std::wstring& strProduct, bool bBackground) {
    return (bBackground ? L"Orvanta(Command line) - " : L"Orvanta - ") + strProduct;
}

// A null window does nothing; the mode comes from g_App.m_bBackground.
void SetMainTitle(const std::wstring& strProduct, QWidget* pWindow) {
    if (pWindow != nullptr) {
        pWindow->setWindowTitle(QString::fromStdWString(MakeMainTitle(strProduct, g_App.m_bBackground)));
    }
}
