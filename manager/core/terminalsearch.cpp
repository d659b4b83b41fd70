#include "manager/core/terminalsearch.h"

#include <arpa/inet.h>

#include <cstdio>
#include <new>

#include "duror/common/cconfiguration.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/clandevice.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/hid/chiddevice.h"
#include "duror/common/vendorprefixes.h"

namespace {

// Room for every port number the configuration can list.
constexpr uint16_t kMaxConfiguredPorts = 65535;

class CLanDiscovery : public ILanDiscovery {
public:
    explicit CLanDiscovery(CLanDevice* device) : m_device(device) {}
    void SetOwner(CSicctDevice* owner) override { m_device->SetOwner(owner); }
    void GetDevices(std::vector<CDeviceInfo*>& list) override { m_device->GetDevices(list); }
    CDeviceInfo* GetDevice(uint32_t address) override { return m_device->GetDevice(address); }

private:
    std::unique_ptr<CLanDevice> m_device;
};

class CHidDiscovery : public IHidDiscovery {
public:
    explicit CHidDiscovery(CHidDevice* device) : m_device(device) {}
    void SetOwner(CSicctDevice* owner) override { m_device->SetOwner(owner); }
    void GetDevices(std::vector<CDeviceInfo*>& list) override { m_device->GetDevices(list); }

private:
    std::unique_ptr<CBaseDevice> m_device;  // deleted through its transport side
};

class CConfiguredTerminals : public IConfiguredTerminals {
public:
    void GetTerminalPorts(uint16_t* ports, uint16_t capacity, uint16_t* count) override {
        m_configuration.GetTerminalPorts(ports, capacity, count);
    }
    bool GetTerminalByPort(uint16_t port, CDeviceInfo* record) override {
        return m_configuration.GetTerminalByPort(port, record);
    }

private:
    CConfiguration m_configuration;
};

class CDefaultTerminalFactory : public CTerminalFactory {
public:
    std::unique_ptr<ILanDiscovery> CreateLanDevice() override {
        auto* device = new (std::nothrow) CLanDevice;
        if (!device) return nullptr;
        auto* wrapper = new (std::nothrow) CLanDiscovery(device);
        // The wrapper would have taken over the device; without one it has to be deleted here.
        if (!wrapper) delete device;
        return std::unique_ptr<ILanDiscovery>(wrapper);
    }
    std::unique_ptr<IHidDiscovery> CreateHidDevice() override {
        auto* device = new (std::nothrow) CHidDevice;
        if (!device) return nullptr;
        auto* wrapper = new (std::nothrow) CHidDiscovery(device);
        // Deletes through CBaseDevice, the same way as the unique_ptr in CHidDiscovery does; both
        // need a virtual destructor in that class.
        if (!wrapper) delete static_cast<CBaseDevice*>(device);
        return std::unique_ptr<IHidDiscovery>(wrapper);
    }
    std::unique_ptr<IConfiguredTerminals> CreateConfiguration() override {
        return std::unique_ptr<IConfiguredTerminals>(new (std::nothrow) CConfiguredTerminals);
    }
};

// Takes over the records a transport handed back.
void Adopt(std::vector<CDeviceInfo*>& raw, DeviceList& list) {
    // A null pointer is taken along as an empty entry; MergeConfiguredPorts removes it from the
    // found list.
    for (CDeviceInfo* record : raw) list.emplace_back(record);
    raw.clear();
}

}  // namespace

std::unique_ptr<CTerminalFactory> CreateDefaultTerminalFactory() { return std::make_unique<CDefaultTerminalFactory>(); }

void DiscoverTerminals(CTerminalFactory& factory, DeviceList& found) {
    // Declared before the transports, so it outlives both and the pointer they get through
    // SetOwner stays valid.
    CSicctDevice owner;
    if (std::unique_ptr<ILanDiscovery> lan = factory.CreateLanDevice()) {
        lan->SetOwner(&owner);
        std::vector<CDeviceInfo*> raw;
        lan->GetDevices(raw);
        Adopt(raw, found);
    }
    if (std::unique_ptr<IHidDiscovery> hid = factory.CreateHidDevice()) {
        hid->SetOwner(&owner);
        std::vector<CDeviceInfo*> raw;
        hid->GetDevices(raw);
        Adopt(raw, found);
    }
}

void ReadConfiguredTerminals(CTerminalFactory& factory, DeviceList& configured) {
    std::unique_ptr<IConfiguredTerminals> configuration = factory.CreateConfiguration();
    if (!configuration) return;
    // 65535 entries take 131070 bytes, which is a lot for a stack frame, so they are held on the
    // heap.
    std::vector<uint16_t> ports(kMaxConfiguredPorts, 0);
    uint16_t count = 0;
    configuration->GetTerminalPorts(ports.data(), kMaxConfiguredPorts, &count);
    // The uint16_t index cannot wrap: the highest value it reaches is 65535, which fails both
    // tests.
    for (uint16_t i = 0; i < count && i < kMaxConfiguredPorts; ++i) {
        auto record = std::make_unique<CDeviceInfo>();
        configuration->GetTerminalByPort(ports[i], record.get());  // an unknown port leaves it initial
        configured.push_back(std::move(record));
    }
}

// With A and A found and A:5001, B:5002, A:5003 configured, the first A takes 5001 and then 5003,
// and both entries go. The second A finds no entry left, and B stays in configured. The inner loop
// therefore has to run to the end and not stop at the first match.
void MergeConfiguredPorts(DeviceList& found, DeviceList& configured) {
    for (auto it = found.begin(); it != found.end();) {
        if (!*it) {
            it = found.erase(it);
            continue;
        }
        CDeviceInfo& record = **it;
        const std::string name = record.GetLogicalName();
        for (auto entry = configured.begin(); entry != configured.end();) {
            if (*entry && (*entry)->GetLogicalName() == name) {
                record.Port = (*entry)->Port;
                // Erasing destroys the configured record, so its port has to be read before. The
                // returned iterator is already the next entry, which is why ++entry is skipped.
                entry = configured.erase(entry);
                continue;
            }
            ++entry;
        }
        ++it;
    }
}

bool IsGroupOrBroadcastAddress(uint32_t address, const std::vector<platform::NetAdapter>& adapters) {
    if (address == 0 || address == 0xFFFFFFFFu) return true;
    if ((address & 0xF0000000u) == 0xE0000000u) return true;  // 224.0.0.0/4
    for (const platform::NetAdapter& adapter : adapters) {
        for (const platform::NetIpv4Address& ip : adapter.ipv4) {
            const uint32_t mask = ntohl(ip.mask);
            if (mask == 0xFFFFFFFFu || mask == 0xFFFFFFFEu) continue;
            if (ntohl(platform::DirectedBroadcast(ip.address, ip.mask)) == address) return true;
        }
    }
    return false;
}

std::unique_ptr<CDeviceInfo> QueryTerminalByIp(CTerminalFactory& factory, uint32_t address) {
    std::vector<platform::NetAdapter> adapters;
    if (factory.ReadAdapters(adapters) != 0 || IsGroupOrBroadcastAddress(address, adapters)) return nullptr;
    CSicctDevice owner;
    std::unique_ptr<ILanDiscovery> lan = factory.CreateLanDevice();
    if (!lan) return nullptr;
    lan->SetOwner(&owner);
    return std::unique_ptr<CDeviceInfo>(lan->GetDevice(address));
}

const std::string& MakerMacPrefixText() {
    // Built once, at the first call, even if several threads arrive together. Three byte values
    // give eight characters, which fit the buffer with the closing zero.
    static const std::string text = [] {
        const auto& b = VendorPrefixes::kMakerMacPrefixBytes;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02X:%02X:%02X", b[0], b[1], b[2]);
        return std::string(buffer);
    }();
    return text;
}

bool IsMakerMacAddress(const std::string& mac) {
    // Six pairs of hex digits and five separators: 6 * 2 + 5 = 17. What follows the prefix is not
    // examined.
    constexpr size_t kMacTextLength = 17;
    if (mac.size() != kMacTextLength) return false;
    const std::string& prefix = MakerMacPrefixText();
    // The prefix is upper case already, so folding mac is enough. The length test above keeps
    // mac[i] in range.
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (VendorPrefixes::AsciiUpper(mac[i]) != prefix[i]) return false;
    }
    return true;
}

bool IsMakerServiceInfo(const ServiceInfoRecord& record) {
    const auto& b = VendorPrefixes::kMakerMacPrefixBytes;
    return record[service_info::kMac] == b[0] && record[service_info::kMac + 1] == b[1] &&
           record[service_info::kMac + 2] == b[2];
}

std::string TerminalTypeText(const CDeviceInfo* record) {
    switch (CDeviceInfo::GetConnectionType(record)) {
        case ConnType::HID_UNSECURE:
        case ConnType::HID_SECURE:
        case ConnType::USB:
            return "USB";
        case ConnType::SERIAL:
            return "Seriell";
        // This comparison is case-sensitive, unlike IsMakerMacAddress. A MAC text shorter than the
        // prefix, even an empty one, is no error and gives LAN-Proxy.
        case ConnType::LAN:
            // Terminals of other makers on the LAN are the USB-to-LAN proxies.
            return CDeviceInfo::GetMACAddress(record).compare(0, MakerMacPrefixText().size(), MakerMacPrefixText()) == 0
                       ? "LAN"
                       : "LAN-Proxy";
        case ConnType::PCSC:
            return "PC/SC";
        default:
            return "Unbekannt";
    }
}

// Both bytes are printed as decimal numbers: 0x010A gives 1.10.
std::string SicctVersionText(uint16_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", version >> 8, version & 0xFF);
    return text;
}

TerminalRow TerminalRowTexts(const CDeviceInfo* record) {
    TerminalRow row;
    const uint16_t port = CDeviceInfo::GetPort(record);
    // Port 0 counts as no port and leaves the cell empty.
    if (port != 0) row[kColumnPort] = std::to_string(port);
    row[kColumnName] = CDeviceInfo::GetName(record);
    row[kColumnIp] = CDeviceInfo::GetIPAddress(record);
    row[kColumnMac] = CDeviceInfo::GetMACAddress(record);
    row[kColumnType] = TerminalTypeText(record);
    row[kColumnVersion] = SicctVersionText(CDeviceInfo::GetSicctVersion(record));
    return row;
}
