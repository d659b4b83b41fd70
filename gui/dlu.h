#pragma once
// Dialog units to pixels by the dialog font, as dialog templates are laid out: one horizontal unit
// is a quarter of the font's average character width, one vertical unit an eighth of its height.
#include <QFont>
#include <QRect>

class Dlu {
public:
    // Base units measured from font: width of "A".."Z""a".."z" / 26, rounded; height ascent + descent.
    explicit Dlu(const QFont& font);
    Dlu(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

    // The width of the 52 letters and the font height give the base units.
    static Dlu FromMetrics(int letterWidth, int height);
    // The dialogs' font: the system's sans-serif family at 8 points.
    static QFont DialogFont();

    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const { return QSize(X(width), Y(height)); }

private:
    int baseX_;
    int baseY_;
};
