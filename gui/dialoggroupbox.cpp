/*
 * Draws an etched group box without the style's own frame: paintEvent outlines FrameRect, then
 * clears CaptionRect and writes the title there. Both rectangles are worked out afresh from the
 * current font, title and size, so nothing needs updating when these change.
 */
#include "gui/dialoggroupbox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int kCaptionPadding = 2;  // background left clear on each side of the caption

}  // namespace

DialogGroupBox::DialogGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect DialogGroupBox::FrameRect() const {
    const int top = fontMetrics().height() / 2;
    return QRect(0, top, width(), height() - top);
}

QRect DialogGroupBox::CaptionRect() const {
    // Without a title the rectangle is empty, and paintEvent leaves the top line unbroken.
    if (title().isEmpty()) return QRect();
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.size(Qt::TextShowMnemonic, title()).width();
    return QRect(metrics.averageCharWidth(), 0, textWidth + 2 * kCaptionPadding, metrics.height());
}

void DialogGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = FrameRect();
    // Etched: the shadow line, and the light one a pixel to the right and below.
    const QSize inner = frame.size() - QSize(kLineWidth, kLineWidth);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(QRect(frame.topLeft(), inner));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(QRect(frame.topLeft() + QPoint(1, 1), inner));

    const QRect caption = CaptionRect();
    if (caption.isEmpty()) return;
    // Must follow the frame, as it wipes the top line behind the caption.
    painter.fillRect(caption, palette().brush(backgroundRole()));
    int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this)) flags |= Qt::TextHideMnemonic;
    style()->drawItemText(&painter, caption.adjusted(kCaptionPadding, 0, -kCaptionPadding, 0), flags, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}
