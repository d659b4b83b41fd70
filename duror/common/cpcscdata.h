#pragma once
// The connection record of one open PC/SC reader, shared by pointer with every executor.
#include <cstdint>
#include <string>

#include "platform/dynamiclibrary.h"

namespace platform {
class PcscApi;
}

class CPCSCData {
public:
    // Context, handle and protocol 0; pcsc is the layer every user of the record calls (not owned).
    explicit CPCSCData(platform::PcscApi* pcsc = nullptr);
    virtual ~CPCSCData();
    CPCSCData(const CPCSCData&) = default;
    CPCSCData& operator=(const CPCSCData&) = default;

    int64_t Context = 0;     // 0 when none
    int64_t CardHandle = 0;  // 0 when no card is connected
    std::string ReaderName;
    int32_t ActiveProtocol = 0;  // 1 T=0, 2 T=1, other raw; -1 after a connection was dropped
    platform::PcscApi* Pcsc = nullptr;
    // Where the vendor libraries of the card paths are looked up (tests use their own folder).
    std::string VendorFolder = platform::kVendorFolder;
};
