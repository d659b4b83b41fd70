#include "manager/core/downloadarguments.h"

#include "duror/common/cdeviceinfo.h"
#include "manager/core/lumarksettings.h"

uint8_t DownloadProtocolId(const std::string& logicalName) {
    const size_t colon = logicalName.rfind(':');
    if (colon == std::string::npos) return 0;
    unsigned id = 0;
    for (size_t i = colon + 1; i < logicalName.size() && i < colon + 3; ++i) {
        const char c = logicalName[i];
        if (c < '0' || c > '9') break;
        id = id * 10 + static_cast<unsigned>(c - '0');
    }
    return static_cast<uint8_t>(id);
}

uint32_t DownloadPort(const CDeviceInfo* device) {
    const uint32_t port = LumarkSettings::Port(LumarkSettings::kDefaultDownloadPort);
    if (port != 0) return port;
    return CDeviceInfo::GetConnectionType(device) == 0 ? CDeviceInfo::GetPort(device) : CDeviceInfo::GetSicctPort(device);
}
