// The interface list: the filter over the system's links, and the real list in a namespace of
// the test's own.
#include <gtest/gtest.h>

#include <net/if_arp.h>

#include <algorithm>

#include "proxy-configurator/core/ifacelist.h"
#include "testing/netns/netns_harness.h"

using namespace brenvik;

// Tests the interface list in two ways: a pure filter over hand-made link rows, and the real
// enumeration inside a network namespace that this program's own main enters before gtest starts.
// Creation takes an optional source function, which lets a test inject a failure, while null
// selects the system's links.
int main(int argc, char** argv) {
    netns::EnterTestNamespace();  // before any thread exists
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(InterfaceList, KeepsWiredWirelessAndLoopbackInOrder) {
    const std::vector<link_row> links = {
        {"lo", ARPHRD_LOOPBACK}, {"eth0", ARPHRD_ETHER}, {"tun0", ARPHRD_NONE}, {"wlan0", ARPHRD_ETHER},
        {"sit0", ARPHRD_SIT},    {"br0", ARPHRD_ETHER},  {"gre0", ARPHRD_IPGRE}, {"veth0", ARPHRD_ETHER},
    };
    const iface_list list = iface_list_filter(links);
    std::vector<std::string> names, labels;
    for (const auto& e : list) {
        names.push_back(e.adapter_name);
        labels.push_back(e.label);
    }
    // The hardware type decides, not the name: Ethernet and loopback links stay, while tun0, sit0
    // and gre0 drop out. The entry with the empty name is put in front.
    EXPECT_EQ(names, (std::vector<std::string>{"", "lo", "eth0", "wlan0", "br0", "veth0"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Automatisch", "lo", "eth0", "wlan0", "br0", "veth0"}));
    EXPECT_EQ(iface_list_find(list, ""), 0);
    // Indexes count the automatic entry, so br0, the fourth link kept, is at 4.
    EXPECT_EQ(iface_list_find(list, "br0"), 4);
    EXPECT_EQ(iface_list_find(list, "tun0"), -1);
}

TEST(InterfaceList, SourceFailureIsReported) {
    // The list starts filled to show that a failure empties it instead of leaving stale entries.
    iface_list list = {{"x", "x"}};
    EXPECT_EQ(iface_list_create([](std::vector<platform::NetAdapter>&) { return EIO; }, &list), EIO);
    EXPECT_TRUE(list.empty());
}

TEST(InterfaceList, RealLinksOfTheTestNamespace) {
    NETNS_REQUIRE();
    const std::string a = std::string(netns::kLinkPrefix) + "bv0";
    const std::string b = std::string(netns::kLinkPrefix) + "bv1";
    std::string error;
    ASSERT_TRUE(netns::RunIp({"link", "add", a, "type", "veth", "peer", "name", b}, -1, &error)) << error;
    iface_list list;
    ASSERT_EQ(iface_list_create(nullptr, &list), 0);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.adapter_name);
    // Both ends are down; the list takes every link, up or down, in the system's order.
    ASSERT_EQ(names.size(), 4u);
    std::sort(names.begin() + 2, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "lo", a, b}));
    netns::RunIp({"link", "del", a});
}
