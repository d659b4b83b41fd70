// The deferring sink: the run thread's notes pass at once, another thread's wait for the flush.
#include <gtest/gtest.h>

#include <thread>

#include "manager/core/deferringsink.h"
#include "manager/core/recordingsink.h"

TEST(DeferringSink, AnotherThreadsNotesFollowTheRunThreadsInTheirOwnOrder) {
    RecordingSink target;
    DeferringSink sink(&target);
    sink.notify(WorkerNote::Log(2009));
    std::thread other([&] {
        sink.notify(WorkerNote::Log(146));
        sink.notify(WorkerNote::Log(4012));
    });
    other.join();
    sink.notify(WorkerNote::Log(2010));
    EXPECT_EQ(target.Compact(), "L2009 L2010");
    EXPECT_EQ(sink.Held(), 2u);
    sink.Flush();
    EXPECT_EQ(target.Compact(), "L2009 L2010 L146 L4012");
    EXPECT_EQ(sink.Held(), 0u);
    sink.Flush();
    EXPECT_EQ(target.Compact(), "L2009 L2010 L146 L4012");
}
