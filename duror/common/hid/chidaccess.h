#pragma once
// The HID functions the HID device needs, over a backend (hidraw, or a fake in tests). Before
// LoadHidLibrary succeeded every wrapper gives its failure result and calls nothing.
#include <cstdint>
#include <vector>

#include "platform/hidraw.h"
#include "platform/hidrawdescriptor.h"

// Success status of GetCaps and GetOutputValueCaps; 0 means failure.
constexpr int32_t HIDP_STATUS_SUCCESS = 0x00110000;

// What the HID device reads of a device's capabilities.
struct HidCaps {
    uint16_t Usage = 0;
    uint16_t UsagePage = 0;
    uint16_t InputReportByteLength = 0;   // counts the report-id byte
    uint16_t OutputReportByteLength = 0;  // counts the report-id byte
    uint16_t FeatureReportByteLength = 0;
};

// The first output value capability; its report id decides whether reports carry a report-id byte.
struct HidValueCaps {
    uint16_t UsagePage = 0;
    uint8_t ReportID = 0;
};

// A device's report descriptor with what was read from it.
struct HidPreparsedData {
    std::vector<uint8_t> descriptor;
    platform::HidDescriptorCaps caps;
    bool valid = false;
};

class CHidAccess {
public:
    // nullptr: the machine's hidraw backend.
    explicit CHidAccess(platform::IHidBackend* backend = nullptr);
    virtual ~CHidAccess();
    CHidAccess(const CHidAccess&) = delete;
    CHidAccess& operator=(const CHidAccess&) = delete;

    // True when the backend can be used (kept once it was).
    bool LoadHidLibrary();

    bool GetAttributes(platform::HidPort* device, platform::HidAttributes* attributes);
    // Reads and parses the report descriptor; false when it cannot be read or does not parse.
    bool GetPreparsedData(platform::HidPort* device, HidPreparsedData* preparsed);
    bool FreePreparsedData(HidPreparsedData* preparsed);
    int32_t GetCaps(const HidPreparsedData* preparsed, HidCaps* caps);
    // Room for *count elements; fills at most the first one. No Output item leaves it zeroed.
    int32_t GetOutputValueCaps(HidValueCaps* valueCaps, uint16_t* count, const HidPreparsedData* preparsed);
    // hidraw keeps its own report queue per open file: true when the backend can be used.
    bool SetNumInputBuffers(platform::HidPort* device);

    platform::IHidBackend& Backend() const { return *m_pBackend; }

protected:
    platform::IHidBackend* m_pBackend;
    bool m_bLoaded = false;
};
