#pragma once
#include <QColor>

#include "core/compile_module.h"

// COLORREF keeps red in the low byte; QColor takes the components one by one.
inline QColor QColorFromColorRef(COLORREF crColor) {
    return QColor(GetRedValue(crColor), GetGreenValue(crColor), GetBlueValue(crColor));
}
