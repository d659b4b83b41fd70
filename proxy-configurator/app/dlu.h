#pragma once
// Dialog units to pixels, by the Windows rule: the horizontal base is the dialog font's average
// width of the 52 Latin letters (rounded), the vertical base its height; x * base / 4, y * base / 8.
#include <QFont>
#include <QRect>

namespace brenvik {

class Dlu {
public:
    explicit Dlu(const QFont& font);
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

private:
    int baseX_;
    int baseY_;
};

}  // namespace brenvik
