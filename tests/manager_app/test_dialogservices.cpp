// Pieces the terminal dialogs share: the Qt note sink, the status icons and busy animation, the
// function-unit pictures and the question about a changed terminal certificate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMovie>
#include <QThread>
#include <QWidget>
#include <memory>
#include <thread>
#include <vector>

#include "manager/qtnotesink.h"
#include "manager/statusdisplay.h"
#include "manager/trustquestion.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_app/apptest_dialogs.h"

namespace {

TEST(QtNoteSink, OnTheGuiThreadTheHandlerRunsBeforeNotifyReturns) {
    QObject dialog;
    std::vector<int> seen;
    QtNoteSink sink(&dialog, [&](const WorkerNote& n) { seen.push_back(n.code); });
    sink.notify(WorkerNote::Log(2007));
    sink.Post([&] { seen.push_back(-7); });
    EXPECT_EQ(seen, (std::vector<int>{2007, -7}));
}

TEST(QtNoteSink, NotesFromAWorkerArriveInOrderWithPostedCalls) {
    QObject dialog;
    std::vector<int> seen;
    QtNoteSink sink(&dialog, [&](const WorkerNote& n) {
        EXPECT_EQ(QThread::currentThread(), dialog.thread());
        seen.push_back(static_cast<int>(n.param));
    });
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            if (i % 100 == 50) sink.Post([&seen, i] { seen.push_back(-i); });
            sink.notify(WorkerNote::Log(2011, i));
        }
    });
    worker.join();
    EXPECT_TRUE(seen.empty()) << "a note from another thread is queued";
    QCoreApplication::processEvents();
    std::vector<int> expected;
    for (int i = 0; i < 1000; ++i) {
        if (i % 100 == 50) expected.push_back(-i);
        expected.push_back(i);
    }
    EXPECT_EQ(seen, expected);
}

TEST(QtNoteSink, NotesQueuedForADialogThatIsGoneAreDropped) {
    int calls = 0;
    auto dialog = std::make_unique<QObject>();
    QtNoteSink sink(dialog.get(), [&](const WorkerNote&) { ++calls; });
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) sink.notify(WorkerNote::Log(2007));
        sink.Post([&] { ++calls; });
    });
    worker.join();
    dialog.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(StatusDisplay, IconsOfTheTableAndTheBusyAnimation) {
    QWidget owner;
    auto* icon = new QLabel(&owner);
    auto* busy = new QLabel(&owner);
    StatusDisplay status(icon, busy);
    EXPECT_EQ(status.ShownIcon(), 1) << "the success icon is shown at first";
    EXPECT_TRUE(busy->isHidden());
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(status.Icon(i).isNull()) << i;
        EXPECT_EQ(status.Icon(i).size(), QSize(32, 32)) << i;
    }
    for (int index : {0, 2, 1}) {
        status.SetIcon(index);
        EXPECT_EQ(status.ShownIcon(), index);
        EXPECT_EQ(icon->pixmap().cacheKey(), status.Icon(index).cacheKey()) << index;
    }
    status.SetIcon(0);
    for (int ignored : {3, 5, 6, -1, -2}) {
        status.SetIcon(ignored);
        EXPECT_EQ(status.ShownIcon(), 0) << ignored;
    }
    ASSERT_TRUE(status.Movie()->isValid());
    EXPECT_GT(status.Movie()->frameCount(), 1);
    status.SetAnimation(true);
    EXPECT_TRUE(status.Animating());
    EXPECT_TRUE(icon->isHidden());
    EXPECT_FALSE(busy->isHidden());
    status.SetAnimation(false);
    EXPECT_FALSE(status.Animating());
    EXPECT_FALSE(icon->isHidden());
    EXPECT_TRUE(busy->isHidden());
}

TEST(StatusDisplay, FunctionUnitPicturesAreTilesWithMagentaTransparent) {
    const std::vector<QPixmap> tiles = FunctionUnitImages();
    ASSERT_GE(tiles.size(), 6u) << "card slot to keypad at least";
    for (const QPixmap& tile : tiles) {
        EXPECT_EQ(tile.size(), QSize(32, 32));
        const QImage image = tile.toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the magenta corner is transparent";
        bool opaque = false;
        for (int y = 0; y < 32 && !opaque; ++y)
            for (int x = 0; x < 32 && !opaque; ++x) opaque = qAlpha(image.pixel(x, y)) == 255;
        EXPECT_TRUE(opaque) << "each tile draws something";
    }
}

TEST(TrustQuestion, AsksWithBothFingerprintsAndStoresOnlyOnYes) {
    apptest::ScopedTerminalServices services;
    const WorkerNote mismatch = WorkerNote::PeerMismatch("127.0.0.1", 4742, "AA:BB", "11:22");
    for (int answer : {IMessageBoxes::IdNo, IMessageBoxes::IdYes}) {
        apptest::RecordingBoxes boxes;
        boxes.answer = answer;
        EXPECT_EQ(AskTrustChangedCertificate(nullptr, mismatch), answer == IMessageBoxes::IdYes);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const auto& box = boxes.boxes[0];
        EXPECT_EQ(box.buttons, IMessageBoxes::Buttons::YesNoDefaultNo);
        EXPECT_EQ(box.icon, IMessageBoxes::Icon::Exclamation);
        EXPECT_TRUE(box.text.contains("127.0.0.1:4742")) << box.text.toStdString();
        EXPECT_LT(box.text.indexOf("11:22"), box.text.indexOf("AA:BB")) << "trusted first, then presented";
        std::string pin;
        const duror::PinLookup found = services.pins.Find("127.0.0.1", 4742, &pin);
        if (answer == IMessageBoxes::IdNo) {
            EXPECT_EQ(found, duror::PinLookup::Missing);
        } else {
            EXPECT_EQ(found, duror::PinLookup::Found);
            EXPECT_EQ(pin, "AA:BB");
        }
    }
}

}  // namespace
