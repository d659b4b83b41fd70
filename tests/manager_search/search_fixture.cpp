/*
 * Stands in for the transports, the configuration and the adapter list of the terminal search.
 * FakeFactory and the objects it makes share one FakeWorld: a test writes the answers into it, and
 * the fakes write back which calls came and in what order. The world is read at call time, so a
 * test can change answers between two searches. Discovered terminals are handed out as new
 * CountedRecords, which the receiver has to delete.
 */
#include "tests/manager_search/search_fixture.h"

namespace searchtest {

namespace {

class FakeLan : public ILanDiscovery {
public:
    explicit FakeLan(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    void SetOwner(CSicctDevice* owner) override { owner_ = owner; }
    void GetDevices(std::vector<CDeviceInfo*>& list) override {
        world_->calls.push_back("lan");
        // The flag is cleared but not set again, so one call without an owner shows for the rest
        // of the test.
        if (!owner_) world_->ownerSet = false;
        // The hook runs before the first record is made, so a live count taken in it covers older
        // records alone.
        if (world_->onLanSearch) world_->onLanSearch();
        for (const CDeviceInfo& t : world_->lan) list.push_back(new CountedRecord(t));
    }
    CDeviceInfo* GetDevice(uint32_t address) override {
        world_->calls.push_back("query");
        if (!owner_) world_->ownerSet = false;
        world_->queried.push_back(address);
        if (world_->onQuery) world_->onQuery();
        // A null answer means that no terminal replied.
        return world_->queryAnswer ? new CountedRecord(*world_->queryAnswer) : nullptr;
    }

private:
    std::shared_ptr<FakeWorld> world_;
    CSicctDevice* owner_ = nullptr;
};

class FakeHid : public IHidDiscovery {
public:
    explicit FakeHid(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    void SetOwner(CSicctDevice* owner) override { owner_ = owner; }
    void GetDevices(std::vector<CDeviceInfo*>& list) override {
        world_->calls.push_back("hid");
        if (!owner_) world_->ownerSet = false;
        for (const CDeviceInfo& t : world_->hid) list.push_back(new CountedRecord(t));
    }

private:
    std::shared_ptr<FakeWorld> world_;
    CSicctDevice* owner_ = nullptr;
};

class FakeConfiguration : public IConfiguredTerminals {
public:
    explicit FakeConfiguration(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    // Writes at most capacity ports and reports how many were written: ports 5 and 9 with capacity
    // 1 give {5} and a count of 1.
    void GetTerminalPorts(uint16_t* ports, uint16_t capacity, uint16_t* count) override {
        world_->calls.push_back("config");
        uint16_t n = 0;
        for (const auto& entry : world_->configured)
            if (n < capacity) ports[n++] = entry.first;
        *count = n;
    }
    // A port listed without an entry gives false, just like an unknown port, and the record is
    // left as it was.
    bool GetTerminalByPort(uint16_t port, CDeviceInfo* record) override {
        for (const auto& [p, entry] : world_->configured) {
            if (p == port && entry) {
                // Fill the record in place, as the configuration reader does.
                *record = *entry;
                return true;
            }
        }
        return false;
    }

private:
    std::shared_ptr<FakeWorld> world_;
};

}  // namespace

CDeviceInfo Terminal(int32_t type, const std::string& name, const std::string& logical, const std::string& ip,
                     const std::string& mac, uint16_t version, uint16_t port) {
    CDeviceInfo d;
    d.ConnectionType = type;
    d.SetName(name);
    d.SetLogicalName(logical);
    d.SetAddressInfo({"", ip, mac});
    d.SicctVersion = version;
    d.Port = port;
    return d;
}

std::unique_ptr<ILanDiscovery> FakeFactory::CreateLanDevice() {
    // Counted before the failure check, so refused attempts count too.
    ++world_->lanCreated;
    if (world_->failLan) return nullptr;
    return std::make_unique<FakeLan>(world_);
}

std::unique_ptr<IHidDiscovery> FakeFactory::CreateHidDevice() {
    if (world_->failHid) return nullptr;
    return std::make_unique<FakeHid>(world_);
}

std::unique_ptr<IConfiguredTerminals> FakeFactory::CreateConfiguration() {
    if (world_->failConfiguration) return nullptr;
    return std::make_unique<FakeConfiguration>(world_);
}

// The adapters are filled in even when an error is returned.
int FakeFactory::ReadAdapters(std::vector<platform::NetAdapter>& out) {
    out = world_->adapters;
    return world_->adapterError;
}

}  // namespace searchtest
