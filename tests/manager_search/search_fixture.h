#pragma once
// Pieces shared by the search tests: a device record that counts the live instances, and a
// factory whose transports hand back scripted records and log what they were asked.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duror/common/cdeviceinfo.h"
#include "manager/core/terminalsearch.h"

namespace searchtest {

// Every record the fakes hand out is one of these, so a test can see that none is left behind.
class CountedRecord : public CDeviceInfo {
public:
    CountedRecord() { ++live; }
    explicit CountedRecord(const CDeviceInfo& from) : CDeviceInfo(from) { ++live; }
    CountedRecord(const CountedRecord& from) : CDeviceInfo(from) { ++live; }
    ~CountedRecord() override { --live; }
    static inline int live = 0;
};

// A record template: type, name, LogicalName, IP, MAC, version, port.
CDeviceInfo Terminal(int32_t type, const std::string& name, const std::string& logical, const std::string& ip,
                     const std::string& mac, uint16_t version = 0x0114, uint16_t port = 0);
inline std::unique_ptr<CDeviceInfo> Counted(const CDeviceInfo& from) { return std::make_unique<CountedRecord>(from); }

// What the fake transports and configuration answer, and what they saw.
struct FakeWorld {
    std::vector<CDeviceInfo> lan;   // GetDevices of the LAN transport
    std::vector<CDeviceInfo> hid;   // GetDevices of the HID transport
    std::vector<std::pair<uint16_t, std::optional<CDeviceInfo>>> configured;  // ports, entry or none
    std::optional<CDeviceInfo> queryAnswer;  // GetDevice
    std::vector<platform::NetAdapter> adapters;  // the machine's adapters
    int adapterError = 0;                        // ReadAdapters fails with this when not 0
    bool failLan = false, failHid = false, failConfiguration = false;
    std::function<void()> onLanSearch;  // runs when the LAN discovery starts
    std::function<void()> onQuery;      // runs when one address is asked

    std::vector<std::string> calls;  // "lan", "hid", "config", "query", in order
    std::vector<uint32_t> queried;
    int lanCreated = 0;
    bool ownerSet = true;  // every transport got an owner before it was used
};

class FakeFactory : public CTerminalFactory {
public:
    explicit FakeFactory(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    std::unique_ptr<ILanDiscovery> CreateLanDevice() override;
    std::unique_ptr<IHidDiscovery> CreateHidDevice() override;
    std::unique_ptr<IConfiguredTerminals> CreateConfiguration() override;
    int ReadAdapters(std::vector<platform::NetAdapter>& out) override;

private:
    std::shared_ptr<FakeWorld> world_;
};

}  // namespace searchtest
