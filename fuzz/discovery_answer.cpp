// The service-discovery answer: what any host on the LAN (or a USB terminal) sends back, read as
// the UDP listener reads it (a cleared 4096-byte buffer, short answers read on as zeroes) and as
// the HID discovery hands it over (exactly the collected bytes), then the record's address texts.
#include <cstdint>
#include <cstring>
#include <memory>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/clandevice.h"
#include "duror/common/cserviceinfo.h"
#include "duror/common/csicctdevice.h"
#include "fuzz/fuzz_log.h"

namespace {

void Use(const CDeviceInfo& record) {
    const std::string mac = record.GetMACAddress();
    if (!mac.empty()) CLanDevice::IsAllowedVendor(mac);
    (void)record.GetIPAddress();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    static const CSicctDevice owner;

    if (size <= CLanDevice::kReceiveBufferSize) {
        uint8_t buffer[CLanDevice::kReceiveBufferSize] = {};
        std::memcpy(buffer, data, size);
        CDeviceInfo record;
        record.ConnectionType = ConnType::LAN;
        owner.InterpreteServiceDiscovery(&record, buffer, size < 72 ? 72 : static_cast<int32_t>(size));
        Use(record);
    }
    if (size <= 0xFFFF) {
        CDeviceInfo record;
        record.ConnectionType = ConnType::USB;
        owner.InterpreteServiceDiscovery(&record, data, static_cast<int32_t>(size));
        Use(record);
    }
    CServiceInfo info;
    if (CServiceInfo::Validate(data, size)) info.Parse(data, size);
    return 0;
}
