// The shared status block: layout version, binding, lock, short and foreign objects, stale blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sharedmemory.h"
#include "platform/timing.h"
#include "proxy-configurator/core/service_control.h"
#include "proxy-configurator/core/status_block.h"
#include "testing/proxy_standin/proxy_standin.h"
#include "tests/brenvik/brenvik_testutil.h"
#include "tests/brenvik/fakes.h"

using namespace brenvik;
using proxy_standin::StatusBlockPublisher;

namespace {

const std::array<uint8_t, 4> kIp = {0xC0, 0xA8, 0x01, 0x0A};
const std::array<uint8_t, 6> kMac = {0x02, 0x00, 0x5E, 0x0A, 0xFF, 0x10};

class Block : public ::testing::Test {
protected:
    // A failed creation is reported with EXPECT and returned as null, because gtest's ASSERT
    // macros cannot be used in a function that returns a value. The version byte and the binding
    // are filled in before the caller gets the block, so a reader meets complete data.
    std::unique_ptr<StatusBlockPublisher> Publish(uint8_t byte0, bool bound, const std::string& name,
                                                  size_t size = 1024) {
        std::string error;
        auto p = StatusBlockPublisher::Create(proxy_standin::UniqueBlockName("brenvik-test"), size, &error);
        EXPECT_TRUE(p) << error;
        if (!p) return p;
        p->SetVersionByte(byte0);
        p->SetBinding(bound, kIp, kMac, name);
        return p;
    }

    // A controller over a running fake service, reading the given block.
    struct Rig {
        // Declaration order matters here: the store's path is built from dir, so dir must come
        // first. ctl is declared last and is therefore destroyed before the objects it was
        // constructed with.
        brenvik_test::TempDir dir;
        platform::RegStore store{dir.path() + "/r.reg", 0644};
        proxy_settings live;
        // The label "Kabel" differs from the adapter name "eth0", so a test can tell whether the
        // view got the translated label or the raw name.
        iface_list list = {{"", "Automatisch"}, {"eth0", "Kabel"}};
        brenvik_test::FakeServiceManager manager;
        brenvik_test::FakeUi ui;
        brenvik_test::FakeView view;
        std::unique_ptr<ServiceController> ctl;
        explicit Rig(std::vector<std::string> names, uint32_t state = platform::kServiceRunning) {
            manager.state = state;
            manager.OpenService(kServiceUnit);
            ServiceControlConfig config;
            config.blockNames = std::move(names);
            ctl = std::make_unique<ServiceController>(&manager, live, store, list, ui, view, config, nullptr);
        }
    };
};

}  // namespace

TEST_F(Block, PollAndTriggerTable) {
    // The high four bits of byte0 are the layout version: 0x1F is version 1 and accepted, 0x21 is
    // 2 and 0x01 is 0, both refused. A trigger needs a readable block and a running service but no
    // binding, so the "not bound" row still works. An adapter that is not in the list loses only
    // its label, while IP and MAC still show. The trigger byte sits at offset 512, so a 512-byte
    // object ends just before it.
    const struct {
        const char* name;
        uint8_t byte0;
        bool bound;
        std::string adapter;
        size_t size;
        uint32_t state;
        const char* iface;
        const char* ip;
        const char* mac;
        bool triggerWorks;
    } cases[] = {
        {"listed", 0x1F, true, "eth0", 1024, 4, "Kabel", "192.168.1.10", "02:00:5E:0A:FF:10", true},
        {"version 2", 0x21, true, "eth0", 1024, 4, "-", "-", "-", false},
        {"version 0", 0x01, true, "eth0", 1024, 4, "-", "-", "-", false},
        {"not bound", 0x10, false, "eth0", 1024, 4, "-", "-", "-", true},
        {"unlisted", 0x10, true, "wlan7", 1024, 4, "-", "192.168.1.10", "02:00:5E:0A:FF:10", true},
        {"empty name", 0x10, true, "", 1024, 4, "Automatisch", "192.168.1.10", "02:00:5E:0A:FF:10", true},
        {"short object", 0x10, true, "eth0", 512, 4, "-", "-", "-", false},
        {"leftover, stopped", 0x10, true, "eth0", 1024, 1, "-", "-", "-", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = Publish(c.byte0, c.bound, c.adapter, c.size);
        ASSERT_TRUE(block);
        Rig rig({block->name()}, c.state);
        // The poll comes first, so the controller has already seen the service state when the
        // trigger is requested.
        rig.ctl->service_poll_status();
        EXPECT_EQ(rig.view.iface, c.iface);
        EXPECT_EQ(rig.view.ip, c.ip);
        EXPECT_EQ(rig.view.mac, c.mac);
        rig.ctl->trigger_announcement();
        if (c.triggerWorks) {
            EXPECT_TRUE(rig.ui.messages.empty());
            EXPECT_TRUE(block->TakeTrigger());
        } else {
            ASSERT_EQ(rig.ui.messages.size(), 1u);
            EXPECT_EQ(rig.ui.messages[0].text, "Could not open shared memory!");
            EXPECT_EQ(rig.ui.messages[0].caption, "Error");
        }
    }
}

TEST_F(Block, LeftoverBlockStaysUnwrittenWhileQueriesFail) {
    auto block = Publish(0x10, true, "eth0");
    Rig rig({block->name()}, platform::kServiceStopped);
    rig.ctl->service_poll_status();
    // One failing query after a poll that saw the service stopped. The failure must not make the
    // leftover block count as live again.
    rig.manager.queryErrors = {5};
    rig.ctl->service_poll_status();
    rig.ctl->trigger_announcement();
    // The first box comes from the failed query, the second from the refused trigger.
    ASSERT_EQ(rig.ui.messages.size(), 2u);
    EXPECT_EQ(rig.ui.messages[1].text, "Could not open shared memory!");
    EXPECT_FALSE(block->TakeTrigger());
}

TEST_F(Block, SecondNameIsUsedWhenTheFirstIsMissing) {
    auto block = Publish(0x10, true, "eth0");
    // The process id keeps the first name from matching a block of a parallel run, so the lookup
    // has to move on to the second.
    Rig rig({"/brenvik-test-missing-" + std::to_string(getpid()), block->name()});
    rig.ctl->service_poll_status();
    EXPECT_EQ(rig.view.ip, "192.168.1.10");
    EXPECT_EQ(platform::StatusBlockNames("/ZoqLAN2USB", 1000)[1], "/ZoqLAN2USB-1000");
}

TEST_F(Block, ObjectOfAnotherUserIsNotBelieved) {
    if (geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
    auto block = Publish(0x10, true, "eth0");
    ASSERT_TRUE(block->Chown(65534));
    // The test runs as root, which file permissions would not stop, so EPERM has to come from a
    // check of the owner.
    int error = 0;
    EXPECT_EQ(platform::SharedBlock::Open(block->name(), &error), nullptr);
    EXPECT_EQ(error, EPERM);
}

TEST_F(Block, HeldLockGivesUpWithinTheBound) {
    platform::ScopedTiming timing;
    timing->brenvikShmLockWaitMs = 30;
    auto block = Publish(0x10, true, "eth0");
    // A lock word of 1 means held, and nobody releases it here. Poll and trigger must both give up
    // after the 30 ms set above instead of hanging.
    block->ForceLockWord(1);
    Rig rig({block->name()});
    rig.ctl->service_poll_status();
    EXPECT_EQ(rig.view.ip, "-");
    rig.ctl->trigger_announcement();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Could not open shared memory!");
    block->ForceLockWord(0);
    // The trigger byte is still 0, so the writer did not go ahead without the lock.
    EXPECT_TRUE(block->data()[512] == 0);
}

TEST_F(Block, LockIsReleasedAndWordLeftFree) {
    auto block = Publish(0x10, true, "eth0");
    EXPECT_TRUE(write_trigger({block->name()}));
    // Bytes 1 to 4 are the lock word. It must be zero again after the write and after the read, or
    // the next user of the block would wait in vain.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(block->data()[i], 0) << i;
    EXPECT_EQ(block->data()[512], 1);
    EXPECT_EQ(read_binding({block->name()}).ip, "192.168.1.10");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(block->data()[i], 0) << i;
}

TEST_F(Block, CopiesUnderTheLockAreNeverTorn) {
    platform::ScopedTiming timing;
    timing->brenvikShmLockWaitMs = 10000;  // a loaded machine must not turn a wait into "-"
    auto block = Publish(0x10, true, "eth0");
    const std::array<uint8_t, 4> ipB = {10, 20, 30, 40};
    const std::array<uint8_t, 6> macB = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    // 127 characters is the longest name that leaves room for a terminator in the 128-byte field.
    const std::string nameB(127, 'b');
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        bool flip = false;
        while (!stop) {
            // Written byte by byte under the lock, with a pause in the middle.
            block->Lock();
            uint8_t* d = block->data();
            const auto& ip = flip ? ipB : kIp;
            const auto& mac = flip ? macB : kMac;
            for (size_t i = 0; i < 4; ++i) d[6 + i] = ip[i];
            std::this_thread::yield();
            for (size_t i = 0; i < 6; ++i) d[10 + i] = mac[i];
            // Binding the reference to the conditional's result keeps the temporary string alive
            // until the end of this loop pass.
            const std::string& n = flip ? nameB : std::string("eth0");
            // The rest of the field is zeroed, otherwise "eth0" would be followed by the tail of
            // the 127 b's.
            for (size_t i = 0; i < 128; ++i) d[16 + i] = i < n.size() ? static_cast<uint8_t>(n[i]) : 0;
            block->Unlock();
            flip = !flip;
            std::this_thread::yield();
        }
    });
    int torn = 0;
    for (int i = 0; i < 3000 && torn == 0; ++i) {
        const binding_texts t = read_binding({block->name()});
        // Publish already wrote this first state, so a read that comes before the thread's first
        // pass is valid too. A mix of the two states counts as torn.
        const bool a = t.ip == "192.168.1.10" && t.mac == "02:00:5E:0A:FF:10" && t.adapter_name == "eth0";
        const bool b = t.ip == "10.20.30.40" && t.mac == "0A:0B:0C:0D:0E:0F" && t.adapter_name == nameB;
        if (!a && !b) {
            ++torn;
            // ADD_FAILURE does not leave the function. An early return would destroy a thread that
            // is still joinable, which terminates the program.
            ADD_FAILURE() << t.ip << " " << t.mac << " " << t.adapter_name;
        }
    }
    stop = true;
    publisher.join();
}

TEST_F(Block, DecodeReadsTheLayoutByteByByte) {
    uint8_t raw[1024] = {};
    raw[0] = 0x1F;
    raw[5] = 1;
    for (size_t i = 0; i < 4; ++i) raw[6 + i] = kIp[i];
    for (size_t i = 0; i < 6; ++i) raw[10 + i] = kMac[i];
    for (size_t i = 0; i < 128; ++i) raw[16 + i] = 'n';  // no terminator: at most 127 bytes
    const platform::StatusBlockView v = platform::DecodeStatusBlock(raw);
    // 0x1F shifted down by four bits gives 1, and the low bits are ignored.
    EXPECT_EQ(v.version, 1);
    EXPECT_TRUE(v.bound);
    EXPECT_EQ(v.ipv4, kIp);
    EXPECT_EQ(v.mac, kMac);
    EXPECT_EQ(v.adapterName, std::string(127, 'n'));
    EXPECT_EQ(format_binding(raw).ip, "192.168.1.10");
}
