/*
 * gtest prints a value through a PrintTo overload found by lookup; these show a QString as quoted
 * UTF-8 and a QColor as RGB components.
 */
#pragma once
#include <QColor>
#include <QString>
#include <ostream>

// Readable gtest messages for Qt values.
inline void PrintTo(const QString& str, std::ostream* pOut) {
    *pOut << '"' << str.toStdString() << '"';
}
inline void PrintTo(const QColor& clr, std::ostream* pOut) {
    *pOut << "RGB(" << clr.red() << ',' << clr.green() << ',' << clr.blue() << ')';
}
