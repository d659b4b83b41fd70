#pragma once
// The machine's network adapters with their IPv4 addresses, read from getifaddrs.
// One entry per link; alias labels ("eth0:1") are grouped under their link.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// All addresses in network byte order.
struct NetIpv4Address {
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t broadcast = 0;  // directed broadcast: address OR NOT mask
};

struct NetAdapter {
    std::string name;            // link name, without an alias label
    unsigned index = 0;          // interface index, 0 when unknown
    uint16_t hardwareType = 0;   // ARPHRD_* of the link, 0 when unknown
    std::vector<uint8_t> mac;    // hardware address bytes (empty when the link has none)
    bool loopback = false;
    bool wireless = false;       // answers the wireless-extensions name query
    bool up = false;             // IFF_UP: switched on
    bool running = false;        // IFF_RUNNING: carrier; drivers that cannot tell keep it set while up
    bool ethernet = false;       // ARPHRD_ETHER, not wireless, not loopback
    std::vector<NetIpv4Address> ipv4;
};

// True for a link that can carry traffic now (up and running). A link that is down keeps its
// addresses, and a datagram sent from one would leave through another link.
inline bool IsUsable(const NetAdapter& adapter) { return adapter.up && adapter.running; }

// Reads the adapter list into `out` (replaced). 0 on success, else an errno value
// (ENOMEM when memory ran out).
int ReadNetAdapters(std::vector<NetAdapter>& out);

// A source of the adapter list; tests inject their own.
using NetAdapterSource = std::function<int(std::vector<NetAdapter>&)>;

uint32_t DirectedBroadcast(uint32_t addressNet, uint32_t maskNet);

// "a:b:c:d:e:f" in upper-case hexadecimal; "" for an empty address.
std::string FormatMac(const std::vector<uint8_t>& mac);

}  // namespace platform
