#include "platform/netadapters.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <new>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Wireless-extensions name query; a wireless driver answers it, any other link fails with EOPNOTSUPP.
constexpr unsigned long kSiocGetWirelessName = 0x8B01;

bool IsWireless(int fd, const std::string& name) {
    // A name of IFNAMSIZ characters or more would leave no terminating zero in ifr_name, which the
    // zeroed struct otherwise provides.
    if (fd < 0 || name.size() >= IFNAMSIZ) return false;
    ifreq req{};
    std::memcpy(req.ifr_name, name.c_str(), name.size());
    return ioctl(fd, kSiocGetWirelessName, &req) == 0;
}

std::string LinkName(const char* ifaName) {
    std::string name = ifaName ? ifaName : "";
    const auto colon = name.find(':');
    if (colon != std::string::npos) name.resize(colon);
    return name;
}

// The reference points into the vector and is good only until the next call, which may add an
// entry and move the others.
NetAdapter& FindOrAdd(std::vector<NetAdapter>& list, const std::string& name) {
    for (auto& a : list) {
        if (a.name == name) return a;
    }
    NetAdapter a;
    a.name = name;
    a.index = if_nametoindex(name.c_str());
    list.push_back(std::move(a));
    return list.back();
}

void Collect(ifaddrs* head, std::vector<NetAdapter>& list) {
    for (ifaddrs* ifa = head; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name) continue;
        NetAdapter& a = FindOrAdd(list, LinkName(ifa->ifa_name));
        if (ifa->ifa_flags & IFF_UP) a.up = true;
        if (ifa->ifa_flags & IFF_RUNNING) a.running = true;
        if (ifa->ifa_flags & IFF_LOOPBACK) a.loopback = true;
        if (!ifa->ifa_addr) continue;
        if (ifa->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            a.hardwareType = ll->sll_hatype;
            const size_t len = ll->sll_halen <= sizeof ll->sll_addr ? ll->sll_halen : sizeof ll->sll_addr;
            a.mac.assign(ll->sll_addr, ll->sll_addr + len);
            if (a.index == 0) a.index = static_cast<unsigned>(ll->sll_ifindex);
        } else if (ifa->ifa_addr->sa_family == AF_INET) {
            NetIpv4Address ip;
            ip.address = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
            if (ifa->ifa_netmask) ip.mask = reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr;
            // Never ifa_broadaddr: an address set up without a broadcast has none there.
            ip.broadcast = DirectedBroadcast(ip.address, ip.mask);
            a.ipv4.push_back(ip);
        }
    }
}

}  // namespace

// Sets every host bit: with mask byte 0 an address byte 10 becomes 255, with mask byte 255 it
// stays 10. The operation is bitwise, so network byte order needs no conversion.
uint32_t DirectedBroadcast(uint32_t addressNet, uint32_t maskNet) { return addressNet | ~maskNet; }

std::string FormatMac(const std::vector<uint8_t>& mac) {
    std::string text;
    // Holds the longest piece, a colon, two digits and the terminating zero.
    char part[4];
    for (size_t i = 0; i < mac.size(); ++i) {
        std::snprintf(part, sizeof part, i ? ":%02X" : "%02X", mac[i]);
        text += part;
    }
    return text;
}

int ReadNetAdapters(std::vector<NetAdapter>& out) {
    out.clear();
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) return errno ? errno : EIO;

    std::vector<NetAdapter> list;
    // The getifaddrs list is a plain C allocation and must be freed even when growing the vector
    // throws.
    try {
        Collect(head, list);
    } catch (const std::bad_alloc&) {
        freeifaddrs(head);
        return ENOMEM;
    }
    freeifaddrs(head);

    // Serves only as a handle for the wireless ioctl. If it cannot be made, fd is -1 and each link
    // counts as not wireless.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (auto& a : list) {
        // Has to come before the ethernet flag, which depends on loopback and wireless.
        if (a.hardwareType == ARPHRD_LOOPBACK) a.loopback = true;
        a.wireless = IsWireless(fd, a.name);
        a.ethernet = a.hardwareType == ARPHRD_ETHER && !a.wireless && !a.loopback;
    }
    if (fd >= 0) close(fd);
    out = std::move(list);
    return 0;
}

}  // namespace platform
