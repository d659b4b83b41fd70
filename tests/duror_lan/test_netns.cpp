// The harness's guard: it must refuse the machine's namespace and a namespace with foreign links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "testing/netns/netns_harness.h"

namespace {

TEST(NetnsGuard, AcceptsOwnNamespaceAndRefusesOthers) {
    NETNS_REQUIRE();
    std::string why;
    EXPECT_TRUE(netns::InHarnessNamespace(&why)) << why;

    // A link the harness did not make.
    ASSERT_TRUE(netns::RunIp({"link", "add", "foreign0", "type", "veth", "peer", "name", "foreign1"}));
    EXPECT_FALSE(netns::InHarnessNamespace(&why));
    EXPECT_NE(why.find("foreign"), std::string::npos) << why;
    ASSERT_TRUE(netns::RunIp({"link", "del", "foreign0"}));
    EXPECT_TRUE(netns::InHarnessNamespace(&why)) << why;

    // The machine's namespace, seen from a thread that joins it (readable only without a user namespace).
    const int machine = open("/proc/1/ns/net", O_RDONLY | O_CLOEXEC);
    if (machine < 0) return;
    bool refused = false;
    std::thread t([&] {
        netns::ScopedNetns in(machine);
        if (in.ok()) refused = !netns::InHarnessNamespace(&why);
    });
    t.join();
    close(machine);
    EXPECT_TRUE(refused);
}

TEST(NetnsGuard, PeerNamespaceIsItsOwn) {
    NETNS_REQUIRE();
    std::string error;
    auto peer = netns::Peer::Create("198.18.4.1/24", "198.18.4.2/24", &error);
    ASSERT_TRUE(peer) << error;
    const uint64_t here = netns::CurrentNetnsInode();
    uint64_t there = 0;
    bool guard = false;
    peer->Run([&] {
        there = netns::CurrentNetnsInode();
        guard = netns::InHarnessNamespace();
    });
    EXPECT_NE(there, 0u);
    EXPECT_NE(there, here);
    EXPECT_TRUE(guard);
}

}  // namespace
