#include "proxy-configurator/core/ifacelist.h"

#include <net/if_arp.h>

namespace brenvik {

iface_list iface_list_filter(const std::vector<link_row>& links) {
    iface_list list;
    list.push_back({"", kAutomaticLabel});
    for (const auto& link : links) {
        // Wired and wireless links are both ARPHRD_ETHER here (so are bridges, veth and tap).
        if (link.hardwareType == ARPHRD_ETHER || link.hardwareType == ARPHRD_LOOPBACK) {
            list.push_back({link.name, link.name});
        }
    }
    return list;
}

int iface_list_create(const platform::NetAdapterSource& source, iface_list* out) {
    out->clear();
    std::vector<platform::NetAdapter> adapters;
    const int r = source ? source(adapters) : platform::ReadNetAdapters(adapters);
    if (r != 0) return r;
    std::vector<link_row> links;
    links.reserve(adapters.size());
    for (const auto& a : adapters) links.push_back({a.name, a.hardwareType});
    *out = iface_list_filter(links);
    return 0;
}

int iface_list_find(const iface_list& list, const std::string& adapterName) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].adapter_name == adapterName) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace brenvik
