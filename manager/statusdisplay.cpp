#include "manager/statusdisplay.h"

#include <QBitmap>
#include <QImage>
#include <QLabel>
#include <QMovie>

#include "manager/lumarkresources.h"

namespace {

constexpr int kTile = 32;

}  // namespace

StatusDisplay::StatusDisplay(QLabel* icon, QLabel* busy) : m_icon(icon), m_busy(busy) {
    InitLumarkResources();
    m_icons[0] = QPixmap(QStringLiteral(":/lumark/icon154.png"));
    m_icons[1] = QPixmap(QStringLiteral(":/lumark/icon152.png"));
    m_icons[2] = QPixmap(QStringLiteral(":/lumark/icon163.png"));
    m_movie = new QMovie(QStringLiteral(":/lumark/anim166.gif"), QByteArray(), m_busy);
    m_busy->setMovie(m_movie);
    m_busy->hide();
    SetIcon(1);
}

StatusDisplay::~StatusDisplay() = default;

void StatusDisplay::SetIcon(int index) {
    if (index < 0 || index >= kIconCount || m_icons[static_cast<size_t>(index)].isNull()) return;
    m_icon->setPixmap(m_icons[static_cast<size_t>(index)]);
    m_icon->update();
    m_shown = index;
}

void StatusDisplay::SetAnimation(bool on) {
    if (on) {
        m_movie->start();
        m_icon->hide();
        m_busy->show();
        return;
    }
    if (m_movie->state() != QMovie::NotRunning) m_movie->stop();
    m_icon->show();
    m_busy->hide();
}

bool StatusDisplay::Animating() const { return m_movie->state() == QMovie::Running; }

std::vector<QPixmap> FunctionUnitImages() {
    InitLumarkResources();
    const QImage strip(QStringLiteral(":/lumark/bitmap164.png"));
    std::vector<QPixmap> tiles;
    for (int x = 0; x + kTile <= strip.width(); x += kTile) {
        QPixmap tile = QPixmap::fromImage(strip.copy(x, 0, kTile, kTile));
        tile.setMask(tile.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
        tiles.push_back(tile);
    }
    return tiles;
}
