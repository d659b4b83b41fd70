/*
 * Measures a font once in the constructor, through FromMetrics, and scales dialog units by the two
 * base values kept.
 */
#include "gui/dlu.h"

#include <QFontMetrics>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    // The product is 64-bit so that it cannot overflow; 7 * 6 / 4 becomes (42 + 2) / 4 = 11.
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

}  // namespace

Dlu::Dlu(const QFont& font) {
    const QFontMetrics metrics(font);
    const Dlu d = FromMetrics(metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                              metrics.ascent() + metrics.descent());
    baseX_ = d.baseX_;
    baseY_ = d.baseY_;
}

// Dividing by 26 gives twice the average width, which is then halved with rounding: 390 gives 15,
// then 16 / 2 = 8.
Dlu Dlu::FromMetrics(int letterWidth, int height) { return Dlu((letterWidth / 26 + 1) / 2, height); }

QFont Dlu::DialogFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

int Dlu::X(int units) const { return MulDiv(units, baseX_, 4); }
int Dlu::Y(int units) const { return MulDiv(units, baseY_, 8); }

QRect Dlu::Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }
