/*
 * Supplies a default terminal source that finds nothing, merges configured ports into found
 * records and gives the text of one cell of the terminal list. The merge works on raw pointers
 * that the lists own, so an entry taken out of configured is deleted here. Cell texts are worked
 * out from the record at each call and not kept.
 */
#include "manager/core/terminalsource.h"

#include <cstdio>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/vendorprefixes.h"

CTerminalSource::~CTerminalSource() = default;

namespace {

// Finds nothing: the program's discovery plugs in here.
class CNoTerminals : public CTerminalSource {
public:
    void DiscoverTerminals(std::vector<CDeviceInfo*>&) override {}
    void ReadConfiguredTerminals(std::vector<CDeviceInfo*>&) override {}
    CDeviceInfo* QueryTerminalByIp(uint32_t) override { return nullptr; }
};

}  // namespace

std::unique_ptr<CTerminalSource> CreateDefaultTerminalSource() { return std::make_unique<CNoTerminals>(); }

// A record must not be in both lists, since deleting it as a configured entry would leave a dead
// pointer in found. Of several configured entries with the same name, the last one's port stays.
void MergeConfiguredPorts(std::vector<CDeviceInfo*>& found, std::vector<CDeviceInfo*>& configured) {
    for (size_t i = 0; i < found.size();) {
        CDeviceInfo* record = found[i];
        if (!record) {
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const std::string name = record->GetLogicalName();
        for (size_t k = 0; k < configured.size();) {
            CDeviceInfo* entry = configured[k];
            if (entry && entry->GetLogicalName() == name) {
                record->Port = entry->Port;
                delete entry;
                // Erasing moves the next entry to position k, so k is not advanced.
                configured.erase(configured.begin() + static_cast<std::ptrdiff_t>(k));
                continue;
            }
            ++k;
        }
        ++i;
    }
}

// The numbers follow the order of TerminalColumn, 0 for the port up to 5 for the version; another
// number gives an empty text.
std::string TerminalRowText(const CDeviceInfo* record, int column) {
    switch (column) {
        case 0: {
            const uint16_t port = CDeviceInfo::GetPort(record);
            return port ? std::to_string(port) : std::string();
        }
        case 1: return CDeviceInfo::GetName(record);
        case 2: return CDeviceInfo::GetIPAddress(record);
        case 3: return CDeviceInfo::GetMACAddress(record);
        case 4:
            switch (CDeviceInfo::GetConnectionType(record)) {
                case ConnType::HID_UNSECURE:
                case ConnType::HID_SECURE:
                case ConnType::USB: return "USB";
                case ConnType::SERIAL: return "Seriell";
                case ConnType::LAN: {
                    const std::string mac = CDeviceInfo::GetMACAddress(record);
                    // compare also weighs the lengths, so kPrefixLength has to be the exact length
                    // of kMakerMacPrefix. A shorter or empty MAC text gives LAN-Proxy.
                    return mac.compare(0, VendorPrefixes::kPrefixLength, VendorPrefixes::kMakerMacPrefix) == 0
                               ? "LAN"
                               : "LAN-Proxy";
                }
                case ConnType::PCSC: return "PC/SC";
                default: return "Unbekannt";
            }
        case 5: {
            const uint16_t v = CDeviceInfo::GetSicctVersion(record);
            char text[16];
            std::snprintf(text, sizeof text, "%d.%d", v >> 8, v & 0xFF);
            return text;
        }
        default: return {};
    }
}
