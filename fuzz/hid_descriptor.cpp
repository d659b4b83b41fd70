// The HID report-descriptor parser on the descriptor bytes a device hands over.
#include <cstdint>

#include "platform/hidrawdescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::HidDescriptorCaps caps;
    platform::ParseReportDescriptor(data, size, &caps);
    return 0;
}
