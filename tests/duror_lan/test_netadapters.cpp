// The adapter list read from the namespace's real links.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if_arp.h>

#include "platform/netadapters.h"
#include "testing/netns/netns_harness.h"

namespace {

// The result points into the caller's vector, so it stays valid only while that vector lives and
// is not changed. The name must match exactly; no match gives nullptr.
const platform::NetAdapter* Find(const std::vector<platform::NetAdapter>& list, const std::string& name) {
    for (const auto& a : list) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

TEST(NetAdapters, VethLinkWithAliasAndLoopback) {
    NETNS_REQUIRE();
    std::string error;
    auto peer = netns::Peer::Create("198.18.1.20/24", "198.18.1.1/24", &error);
    ASSERT_TRUE(peer) << error;
    // An alias label and an address without broadcast (a /32 has none of its own).
    ASSERT_TRUE(netns::RunIp({"addr", "add", "198.18.3.1/16", "dev", peer->localLink(), "label",
                              peer->localLink() + ":1"}));
    ASSERT_TRUE(netns::RunIp({"addr", "add", "198.18.9.9/32", "dev", peer->localLink()}));

    std::vector<platform::NetAdapter> list;
    ASSERT_EQ(platform::ReadNetAdapters(list), 0);
    const auto* lo = Find(list, "lo");
    ASSERT_TRUE(lo);
    EXPECT_TRUE(lo->loopback);
    EXPECT_FALSE(lo->ethernet);

    const auto* veth = Find(list, peer->localLink());
    ASSERT_TRUE(veth);
    EXPECT_EQ(Find(list, peer->localLink() + ":1"), nullptr);
    EXPECT_TRUE(veth->ethernet);
    EXPECT_FALSE(veth->wireless);
    EXPECT_EQ(veth->hardwareType, ARPHRD_ETHER);
    EXPECT_EQ(veth->mac.size(), 6u);
    EXPECT_GT(veth->index, 0u);
    EXPECT_EQ(platform::FormatMac(veth->mac).size(), 17u);

    struct Row {
        const char* address;
        const char* mask;
        const char* broadcast;
    };
    const Row rows[] = {{"198.18.1.20", "255.255.255.0", "198.18.1.255"},
                        {"198.18.3.1", "255.255.0.0", "198.18.255.255"},
                        {"198.18.9.9", "255.255.255.255", "198.18.9.9"}};
    ASSERT_EQ(veth->ipv4.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].address);
        EXPECT_EQ(veth->ipv4[i].address, inet_addr(rows[i].address));
        EXPECT_EQ(veth->ipv4[i].mask, inet_addr(rows[i].mask));
        EXPECT_EQ(veth->ipv4[i].broadcast, inet_addr(rows[i].broadcast));
    }
}

}  // namespace
