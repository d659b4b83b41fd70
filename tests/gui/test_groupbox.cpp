// Group boxes as the dialogs draw them: the caption on the frame's top line, the frame from the
// box's top, and the check that finds controls on a frame line.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include "gui/dialoggroupbox.h"
#include "tests/gui/framecheck.h"
#include "tests/gui/guiapp.h"

namespace {

TEST(DialogGroupBox, DrawsItsFrameWhereItSaysWithTheCaptionOnTheTopLine) {
    guitest::App();
    QWidget window;
    auto* box = new DialogGroupBox(QStringLiteral("&Dienst"), &window);
    box->setGeometry(10, 10, 200, 80);
    // grab() renders the box without showing the window, and image coordinates are the box's own.
    // The fixed format lets pixels be compared directly with the palette colour.
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect frame = box->FrameRect();
    const QRect caption = box->CaptionRect();
    // The box has no children, so its centre shows plain background.
    const QRgb background = image.pixel(box->width() / 2, box->height() / 2);
    const QRgb shadow = box->palette().color(QPalette::Mid).rgb();

    // The top line runs through the caption's middle; the caption starts at the box's top.
    EXPECT_EQ(caption.top(), 0);
    EXPECT_GT(frame.top(), caption.top());
    EXPECT_LT(frame.top(), caption.bottom());
    // Ten pixels past the caption, beyond the gap and on the unbroken part of the top line.
    const int right = caption.right() + 10;
    EXPECT_EQ(image.pixel(right, frame.top()), shadow);
    EXPECT_EQ(image.pixel(right, frame.top() - 1), background) << "nothing above the line";
    EXPECT_EQ(image.pixel(0, frame.top() - 1), background);
    EXPECT_EQ(image.pixel(0, box->height() / 2), shadow) << "left line";
    // Row frame.bottom() is the frame's last; the sample is taken one row further in, and one
    // column further in for the right line.
    EXPECT_EQ(image.pixel(box->width() / 2, frame.bottom() - 1), shadow) << "bottom line";
    EXPECT_EQ(image.pixel(frame.right() - 1, box->height() / 2), shadow) << "right line";
    // The line leaves a gap for the caption, whose text is drawn there.
    bool gap = true;
    bool text = false;
    // The gap must hold in every column of the caption, while one pixel that differs from the
    // background is enough to prove text.
    for (int x = caption.left(); x <= caption.right(); ++x) {
        gap = gap && image.pixel(x, frame.top()) != shadow;
        for (int y = caption.top(); y <= caption.bottom(); ++y) text = text || image.pixel(x, y) != background;
    }
    EXPECT_TRUE(gap);
    EXPECT_TRUE(text);
}

TEST(DialogGroupBox, TheCheckFindsControlsOnAFrameLine) {
    guitest::App();
    QWidget window;
    auto* box = new DialogGroupBox(QStringLiteral("Dienst"), &window);
    box->setGeometry(10, 10, 200, 80);
    const QRect frame = box->FrameRect().translated(box->pos());
    auto* inside = new QPushButton(QStringLiteral("innen"), &window);
    // Four pixels clear of the left, right and bottom lines. At the top the distance is the
    // caption's full height, because the caption reaches below the line.
    inside->setGeometry(frame.adjusted(4, box->CaptionRect().height(), -4, -4));
    auto* outside = new QPushButton(QStringLiteral("aussen"), &window);
    outside->setGeometry(10, frame.bottom() + 2, 50, 20);
    // The starting layout must give no findings, or the count of one for each button below would
    // prove nothing.
    EXPECT_TRUE(guitest::FrameLineCrossings(window).empty());

    // Each rectangle touches exactly one band. The top line's covers frame.top() - 5 to
    // frame.top() + 2 and, from x 150 to 189, stays clear of the right line. The caption's loses
    // its lower half and two more rows to end above the top line: of 16 rows, 6 would remain.
    const struct {
        const char* what;
        QRect place;
    } faults[] = {
        {"top line", QRect(150, frame.top() - 5, 40, 8)},
        {"bottom line", QRect(150, frame.bottom() - 3, 40, 10)},
        {"left line", QRect(frame.left() - 3, 40, 10, 10)},
        {"right line", QRect(frame.right(), 40, 10, 10)},
        {"caption", box->CaptionRect().translated(box->pos()).adjusted(2, 0, -2, -box->CaptionRect().height() / 2 - 2)},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        auto* on = new QPushButton(QStringLiteral("darauf"), &window);
        on->setGeometry(f.place);
        const auto found = guitest::FrameLineCrossings(window);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NE(found[0].find(std::string("crosses the ") + f.what), std::string::npos) << found[0];
        // Deleting the button also takes it out of the window's children; left there, it would be
        // counted again in the next round.
        delete on;
    }
    // Placed at y 200, well below the first box, which ends at 89, so the single finding can only
    // be about how this box is drawn.
    auto* plain = new QGroupBox(QStringLiteral("Qt"), &window);
    plain->setGeometry(10, 200, 100, 40);
    ASSERT_EQ(guitest::FrameLineCrossings(window).size(), 1u) << "a box drawn by the style is reported";
}

}  // namespace
