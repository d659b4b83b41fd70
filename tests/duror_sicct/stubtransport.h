#pragma once
// A transport without sockets for the SICCT device tests: discovery acts as the LAN transport
// (clears the list, appends what it found) or the HID one (appends after the entry); Write answers
// by APDU with an R_COMMAND carrying the command's address and number, or with raw bytes, or fails.
// Everything it saw lands in a shared record that outlives it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "duror/common/cbasedevice.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/siccttransportfactory.h"
#include "tests/duror_core/bytes.h"

// A record that counts its destructions, so a test sees which entries the device freed.
class CountedInfo : public CDeviceInfo {
public:
    explicit CountedInfo(int* deleted) : deleted_(deleted) {}
    CountedInfo(const CountedInfo&) = default;
    ~CountedInfo() override {
        if (deleted_) ++*deleted_;
    }

private:
    int* deleted_;
};

struct StubReply {
    int32_t writeResult = 0;
    Bytes body;  // answered as R_COMMAND body
    Bytes raw;   // when not empty: the whole received message
};

struct StubRecord {
    bool lan = true;                       // discovery as LAN (else HID)
    std::vector<CDeviceInfo> found;        // what discovery finds
    std::map<Bytes, StubReply> replies;    // by APDU; default 90 00
    int32_t connectResult = 0;
    // What happened.
    std::vector<std::string> makers;       // "lan", "hid 1 0" (type, handshake), "hid defaults"
    std::vector<Bytes> messages;           // whole messages written
    std::vector<uint32_t> capacities;      // Write's room for the answer
    std::vector<std::string> connects;
    int disconnects = 0;
    int transportsAlive = 0;
    int entriesMade = 0;                   // records GetDevices handed out
    int entriesDeleted = 0;                // of those, freed
    std::vector<std::string> events;       // "write", "disconnect" in order

    std::vector<Bytes> Apdus() const;
    std::vector<uint16_t> Sequences() const;
};

class StubTransport : public CBaseDevice {
public:
    explicit StubTransport(std::shared_ptr<StubRecord> record);
    ~StubTransport() override;

    int32_t Connect(std::string connectString) override;
    int32_t DisConnect() override;
    int32_t Write(const uint8_t* message, uint32_t length, uint8_t* response, uint32_t* responseLength,
                  uint32_t timeoutMs, bool wait) override;
    int32_t GetDevices(std::vector<CDeviceInfo*>& list) override;
    void ListenerThread() override {}

private:
    std::shared_ptr<StubRecord> record_;
};

// Makers that build stubs and note which maker ran with which settings.
SicctTransportFactory StubFactory(std::shared_ptr<StubRecord> record);
