#pragma once
// Contrast of two colours as the web's accessibility guidelines define it: 1 (same) to 21 (black on white).
#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

inline double RelativeLuminance(const QColor& clr) {
    const auto linear = [](int nComponent) {
        const double d = nComponent / 255.0;
        return d <= 0.03928 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(clr.red()) + 0.7152 * linear(clr.green()) + 0.0722 * linear(clr.blue());
}

inline double ContrastRatio(const QColor& clrA, const QColor& clrB) {
    const double dA = RelativeLuminance(clrA);
    const double dB = RelativeLuminance(clrB);
    return (std::max(dA, dB) + 0.05) / (std::min(dA, dB) + 0.05);
}

// The pixel of the area farthest in luminance from clrBack: the body of the text painted on it.
inline QColor InkColor(const QImage& image, const QRect& rcArea, const QColor& clrBack) {
    QColor clrInk = clrBack;
    for (int y = rcArea.top(); y <= rcArea.bottom(); ++y) {
        for (int x = rcArea.left(); x <= rcArea.right(); ++x) {
            const QColor clr = image.pixelColor(x, y);
            if (ContrastRatio(clr, clrBack) > ContrastRatio(clrInk, clrBack)) {
                clrInk = clr;
            }
        }
    }
    return clrInk;
}
