#pragma once
// Reader of HID report descriptors: what the HID device needs of a device's capabilities.
// Report lengths are given in the form that counts the report-id byte in front of every
// report (0x00 when reports are not numbered), which is also the form hidraw writes take.
#include <cstddef>
#include <cstdint>

namespace platform {

struct HidDescriptorCaps {
    uint16_t usagePage = 0;            // of the first top-level collection
    uint16_t usage = 0;                // of the first top-level collection
    uint16_t inputReportLength = 0;    // 1 + longest input report in bytes; 0 without Input items
    uint16_t outputReportLength = 0;   // the same for Output items
    uint16_t featureReportLength = 0;  // the same for Feature items
    bool numbered = false;             // a Report ID item is present
    bool hasOutput = false;            // an Output item is present
    uint8_t firstOutputReportId = 0;   // report id in force at the first Output item (0 without one)
};

// Parses n descriptor bytes. False for a truncated item, a Pop without Push or a Push stack
// deeper than the parser keeps; the parser never reads past the n bytes.
bool ParseReportDescriptor(const uint8_t* data, size_t n, HidDescriptorCaps* caps);

}  // namespace platform
