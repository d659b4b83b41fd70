#pragma once
// The network interfaces offered in the window: "Automatisch" (empty adapter name) first, then
// every wired, wireless or loopback link in the order the system lists them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netadapters.h"

namespace brenvik {

struct net_iface {
    std::string adapter_name;  // the kernel's interface name; "" for the automatic choice
    std::string label;
};

using iface_list = std::vector<net_iface>;

inline constexpr const char* kAutomaticLabel = "Automatisch";

// One link as the system lists it.
struct link_row {
    std::string name;
    uint16_t hardwareType = 0;  // ARPHRD_*
};

// "Automatisch" first, then the links of type ARPHRD_ETHER or ARPHRD_LOOPBACK, order kept.
iface_list iface_list_filter(const std::vector<link_row>& links);

// Reads the links from source. 0 on success, else the source's errno (the list stays empty).
int iface_list_create(const platform::NetAdapterSource& source, iface_list* out);

// Position of the first entry with that adapter name, or -1.
int iface_list_find(const iface_list& list, const std::string& adapterName);

}  // namespace brenvik
