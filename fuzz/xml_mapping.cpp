// ClientTerminalMapping.xml: a file of any bytes read by every lookup, with a key from the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "duror/common/cmacmapping.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "fuzz/xml_files.h"
#include "tests/duror_config/guardpages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    // Every array block of the reading ends right before an inaccessible page.
    const guardpages::Scope guard;
    static const std::string path = fuzz::DataFile("ClientTerminalMapping.xml");
    fuzz::Input in(data, size);
    const std::vector<uint8_t> keyBytes = in.Part();
    const std::vector<uint8_t> file = in.Rest();
    if (!fuzz::WriteFile(path, file.data(), file.size())) return 0;

    std::string targets;
    CMACMapping::AppendTerminalIPs(&targets);
    // Each lookup lower-cases its key in place: a fresh copy each time.
    auto key = [&] {
        std::string k(keyBytes.begin(), keyBytes.end());
        return std::string(k.c_str());
    };
    char mac[18];
    char ip[16];
    int32_t macLen = sizeof mac;
    int32_t ipLen = sizeof ip;
    std::string k = key();
    CMACMapping::GetTerminalByThinClientMAC(k.data(), mac, &macLen, ip, &ipLen);
    k = key();
    macLen = sizeof mac;
    ipLen = sizeof ip;
    CMACMapping::GetTerminalByThinClientName(k.data(), mac, &macLen, ip, &ipLen);
    k = key();
    macLen = sizeof mac;
    CMACMapping::GetTerminalByThinClientIP(k.data(), mac, &macLen);
    k = key();
    ipLen = sizeof ip;
    CMACMapping::GetTerminalIPByTerminalMAC(k.data(), ip, &ipLen);
    return 0;
}
