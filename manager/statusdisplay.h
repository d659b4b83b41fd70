#pragma once
// The status area of the terminal dialogs: the status icon (error, success, warning: icon
// resources 154, 152 and 163 as entries 0, 1 and 2 of a six-entry table) in one label and the
// busy animation (GIF resource 166) in another, shown in turn.
#include <QPixmap>
#include <array>
#include <vector>

class QLabel;
class QMovie;

class StatusDisplay {
public:
    static constexpr int kIconCount = 6;

    // Loads the icons and the animation into icon and busy; shows the success icon, hides busy.
    StatusDisplay(QLabel* icon, QLabel* busy);
    ~StatusDisplay();
    StatusDisplay(const StatusDisplay&) = delete;
    StatusDisplay& operator=(const StatusDisplay&) = delete;

    // Shows table entry index (0..5); an empty entry or any other index changes nothing.
    void SetIcon(int index);
    // True starts the animation and shows it instead of the icon; false stops it and shows the icon.
    void SetAnimation(bool on);

    // The entry shown last (-1 before any), and whether the animation runs.
    int ShownIcon() const { return m_shown; }
    bool Animating() const;
    QMovie* Movie() const { return m_movie; }
    const QPixmap& Icon(int index) const { return m_icons[static_cast<size_t>(index)]; }

private:
    QLabel* m_icon;
    QLabel* m_busy;
    QMovie* m_movie;  // owned by the busy label
    std::array<QPixmap, kIconCount> m_icons;
    int m_shown = -1;
};

// The function-unit pictures: bitmap resource 164 cut into 32x32 tiles, magenta transparent.
std::vector<QPixmap> FunctionUnitImages();
