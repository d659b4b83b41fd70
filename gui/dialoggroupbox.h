#pragma once
// A group box drawn as in the dialog templates: the caption sits on the frame's top line, which
// runs through the middle of the caption, and the caption's top is the box's top. (Qt's styles put
// the caption above the frame and the frame lower down, so the frame line would cross controls
// placed by the templates' rectangles.) The box only frames its siblings; it has no children.
#include <QGroupBox>

class DialogGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DialogGroupBox(const QString& title, QWidget* parent = nullptr);

    // The frame's outer rectangle in the box's own coordinates; its lines are two pixels wide
    // (a shadow and a light line), the top one through the middle of the caption.
    QRect FrameRect() const;
    // Where the caption is drawn, the gap in the top line included.
    QRect CaptionRect() const;

    static constexpr int kLineWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
};
