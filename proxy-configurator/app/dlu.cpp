/*
 * Scales dialog units to pixels with two base sizes measured once from a font.
 */
#include "proxy-configurator/app/dlu.h"

#include <QFontMetrics>

namespace brenvik {

namespace {

// Rounds halves away from zero: 243 units at base 6 give (1458 + 2) / 4 = 365.
int MulDiv(int value, int mul, int div) { return (value * mul + (value >= 0 ? div / 2 : -div / 2)) / div; }

}  // namespace

Dlu::Dlu(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds the average: 338 pixels give 338 / 26 = 13, then 14 / 2 = 7.
    baseX_ = (letters / 26 + 1) / 2;
    baseY_ = metrics.height();
    if (baseX_ < 1) baseX_ = 1;
    if (baseY_ < 1) baseY_ = 1;
}

int Dlu::X(int units) const { return MulDiv(units, baseX_, 4); }
int Dlu::Y(int units) const { return MulDiv(units, baseY_, 8); }

QRect Dlu::Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

}  // namespace brenvik
