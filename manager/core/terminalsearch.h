#pragma once
// The terminal search of the main dialog without widgets: discovery over the LAN and HID
// transports, the configured terminals, the merge of configured ports, the query of one address
// and the six texts of a list row. Transports and the configuration come from one factory, so
// that tests script what the search finds.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duror/common/serviceinforecord.h"
#include "platform/netadapters.h"

class CDeviceInfo;
class CSicctDevice;

using DeviceList = std::vector<std::unique_ptr<CDeviceInfo>>;

// What the search needs of the LAN transport.
class ILanDiscovery {
public:
    virtual ~ILanDiscovery() = default;
    virtual void SetOwner(CSicctDevice* owner) = 0;
    // Appends one new record per terminal that answered (the caller owns them).
    virtual void GetDevices(std::vector<CDeviceInfo*>& list) = 0;
    // address in host order; a new record or null.
    virtual CDeviceInfo* GetDevice(uint32_t address) = 0;
};

// What the search needs of the HID transport.
class IHidDiscovery {
public:
    virtual ~IHidDiscovery() = default;
    virtual void SetOwner(CSicctDevice* owner) = 0;
    // Appends one new record per USB terminal that answered (the caller owns them).
    virtual void GetDevices(std::vector<CDeviceInfo*>& list) = 0;
};

// What the search needs of the configuration file.
class IConfiguredTerminals {
public:
    virtual ~IConfiguredTerminals() = default;
    virtual void GetTerminalPorts(uint16_t* ports, uint16_t capacity, uint16_t* count) = 0;
    virtual bool GetTerminalByPort(uint16_t port, CDeviceInfo* record) = 0;
};

// Makes the transports and the configuration of one operation; a null result means the object
// could not be created and its part is skipped.
class CTerminalFactory {
public:
    virtual ~CTerminalFactory() = default;
    virtual std::unique_ptr<ILanDiscovery> CreateLanDevice() = 0;
    virtual std::unique_ptr<IHidDiscovery> CreateHidDevice() = 0;
    virtual std::unique_ptr<IConfiguredTerminals> CreateConfiguration() = 0;
    // The machine's adapters (0 or an errno value): their networks' broadcast addresses are never queried.
    virtual int ReadAdapters(std::vector<platform::NetAdapter>& out) { return platform::ReadNetAdapters(out); }
};

// The program's own: CLanDevice, CHidDevice (usage page 0xFF10) and CConfiguration.
std::unique_ptr<CTerminalFactory> CreateDefaultTerminalFactory();

// Appends the discovered records: the network terminals in the order the LAN discovery reports
// them, then the USB terminals. Blocks until both discoveries are over.
void DiscoverTerminals(CTerminalFactory& factory, DeviceList& found);

// Appends one new record per configured port (duplicates included), filled from the entry with
// that port, or left at its initial values when none matches.
void ReadConfiguredTerminals(CTerminalFactory& factory, DeviceList& configured);

// Removes null found entries; each found record takes the Port of every configured record with a
// byte-equal LogicalName (the last of them wins), and those configured records are deleted and
// removed. A later found record with the same name keeps its own Port.
void MergeConfiguredPorts(DeviceList& found, DeviceList& configured);

// True when a datagram to address (host order) would reach a group, not one host: 0.0.0.0,
// 255.255.255.255, 224.0.0.0/4, or the directed broadcast of a network of one of the adapters
// (networks of /31 and /32 have none).
bool IsGroupOrBroadcastAddress(uint32_t address, const std::vector<platform::NetAdapter>& adapters);

// One terminal at address (host order, first dotted number in the top byte), or null.
// A group or broadcast address (above), or one that cannot be told apart from them because the
// adapters cannot be read, gives null without creating a transport.
std::unique_ptr<CDeviceInfo> QueryTerminalByIp(CTerminalFactory& factory, uint32_t address);

// The maker's own MAC prefix as "XX:XX:XX" (upper-case hex).
const std::string& MakerMacPrefixText();

// True when mac is exactly 17 characters and begins with the maker's prefix, ignoring case.
bool IsMakerMacAddress(const std::string& mac);
// True when the record's MAC bytes (offsets 12..14) are the maker's prefix.
bool IsMakerServiceInfo(const ServiceInfoRecord& record);

// Columns of the terminal list.
enum TerminalColumn : int {
    kColumnPort = 0,
    kColumnName,
    kColumnIp,
    kColumnMac,
    kColumnType,
    kColumnVersion,
    kTerminalColumnCount
};
using TerminalRow = std::array<std::string, kTerminalColumnCount>;

// "USB", "Seriell", "LAN", "LAN-Proxy", "PC/SC" or "Unbekannt".
std::string TerminalTypeText(const CDeviceInfo* record);
// "%d.%d" of the high and the low byte.
std::string SicctVersionText(uint16_t version);
// The six texts of a row; the name is the record's bytes (Latin-1 when shown).
TerminalRow TerminalRowTexts(const CDeviceInfo* record);
