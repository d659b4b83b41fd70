#pragma once
// A card reader of the smart-card service as a CT-API terminal: lists and opens readers, emulates
// the CT-BCS commands addressed to the terminal and passes the card's APDUs to the card router.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duror/common/cdeviceaccess.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/cicccommand.h"
#include "platform/dynamiclibrary.h"
#include "platform/pcscapi.h"

class CPCSCDevice : public CDeviceAccess {
public:
    // pcsc and vendorFolder go into Data, shared with every executor, the router and the emulator.
    explicit CPCSCDevice(platform::PcscApi& pcsc = platform::SystemPcsc(),
                         std::string vendorFolder = platform::kVendorFolder);
    ~CPCSCDevice() override;  // Close
    CPCSCDevice(const CPCSCDevice&) = delete;
    CPCSCDevice& operator=(const CPCSCDevice&) = delete;

    // Appends one new record per reader (ConnectionType 4, LogicalName = Name = the reader name);
    // the caller owns them. Establishes the context when there is none; the list stays as it was
    // when there is no context, no reader or the list cannot be read.
    void GetDevices(std::vector<CDeviceInfo*>& list);
    // Chooses the first reader (wanted null) or the first whose LogicalName and MAC address equal
    // the wanted record's. 0; -1 without a context; -10 when none matches (the context is released).
    int32_t Open(const CDeviceInfo* wanted) override;
    // Releases the card connection and the context; reader name and features stay. 0.
    int32_t Close() override;
    // One exchange; the device itself never waits, so timeoutMs is not used.
    int8_t ExecuteCmd(CBCSCommand* command, CBCSResponse* response, uint32_t timeoutMs) override;
    int8_t ExecuteCmd(CBCSCommand* command, CBCSResponse* response);

    // The name the reader features are looked up by: the service appends " XX YY" (reader index
    // and slot in hex) or a blank and a digit; both are cut. Fewer than 2 characters give "".
    static std::string FeaturesLookupName(const std::string& readerName);

    CPCSCData Data;
    CReaderFeatures Features;
    std::unique_ptr<CICCCommand> SyncCard;  // the memory-card emulator, when the reader asks for one

private:
    // The emulator for the features just chosen; null while none exists.
    std::unique_ptr<CICCCommand> MakeSyncCard();
    // Disconnects a held card (LEAVE) and forgets it (handle 0, protocol -1); nothing when none is held.
    void DropCard();
};
