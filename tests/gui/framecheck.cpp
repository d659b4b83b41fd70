/*
 * Finds widgets that lie on the drawn lines or caption of a group box next to them. Each box's
 * frame is cut into four thin bands plus the caption, and the rectangles of the box's siblings are
 * intersected with these. A widget wholly inside or outside the frame touches no band and passes.
 */
#include "tests/gui/framecheck.h"

#include <QGroupBox>

#include "gui/dialoggroupbox.h"

namespace guitest {

namespace {

std::string Name(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    const QRect r = w->geometry();
    return name.toStdString() + " (" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
}

}  // namespace

std::vector<std::string> FrameLineCrossings(const QWidget& window) {
    std::vector<std::string> faults;
    const int line = DialogGroupBox::kLineWidth;
    // The search is recursive, so nested boxes are checked too, each against the widgets that
    // share its parent.
    for (const QGroupBox* plain : window.findChildren<QGroupBox*>()) {
        const auto* box = qobject_cast<const DialogGroupBox*>(plain);
        const std::string boxName = "\"" + plain->title().toStdString() + "\"";
        if (!box) {
            faults.push_back(boxName + " is drawn by the style, caption above the frame");
            continue;
        }
        // FrameRect() is relative to the box, sibling geometry to the parent; the shift by pos()
        // makes them comparable.
        const QRect frame = box->FrameRect().translated(box->pos());
        const struct {
            const char* what;
            QRect band;
        } parts[] = {
            {"top line", QRect(frame.left(), frame.top(), frame.width(), line)},
            {"bottom line", QRect(frame.left(), frame.bottom() - line + 1, frame.width(), line)},
            {"left line", QRect(frame.left(), frame.top(), line, frame.height())},
            {"right line", QRect(frame.right() - line + 1, frame.top(), line, frame.height())},
            {"caption", box->CaptionRect().translated(box->pos())},
        };
        for (const QObject* object : box->parentWidget()->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(object);
            // isHidden() and not !isVisible(), so that a window that was never shown can be
            // checked as well.
            if (!sibling || sibling == box || sibling->isWindow() || sibling->isHidden()) continue;
            for (const auto& part : parts) {
                if (!part.band.isEmpty() && sibling->geometry().intersects(part.band))
                    faults.push_back(Name(sibling) + " crosses the " + part.what + " of " + boxName);
            }
        }
    }
    return faults;
}

}  // namespace guitest
