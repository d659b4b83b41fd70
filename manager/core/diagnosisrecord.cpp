#include "manager/core/diagnosisrecord.h"

#include <string>
#include <vector>

#include "duror/common/cdeviceinfo.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The number the text's leading digits form (0 without any), as a C library read would give it.
unsigned long Leading(const std::string& text, int base) {
    unsigned long value = 0;
    for (const char ch : text) {
        int digit;
        if (ch >= '0' && ch <= '9') {
            digit = ch - '0';
        } else if (base == 16 && ch >= 'a' && ch <= 'f') {
            digit = ch - 'a' + 10;
        } else if (base == 16 && ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        } else {
            break;
        }
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        if (value > 0xFFFFFFFFul) value &= 0xFFFFFFFFul;
    }
    return value;
}

}  // namespace

ServiceInfoRecord BuildServiceInfoRecord(const CDeviceInfo* device) {
    namespace si = service_info;
    ServiceInfoRecord r{};
    if (!device) return r;
    r[si::kVersionTag] = 0x80;
    r[si::kVersionTag + 1] = 0x02;
    const uint16_t version = CDeviceInfo::GetSicctVersion(device);
    r[si::kVersion] = static_cast<uint8_t>(version & 0xFF);
    r[si::kVersion + 1] = static_cast<uint8_t>(version >> 8);

    r[si::kAddressTag] = 0x81;
    r[si::kAddressTag + 1] = 0x04;
    const std::vector<std::string> ip = Split(CDeviceInfo::GetIPAddress(device), '.');
    if (Leading(ip[0], 10) != 0) {
        for (size_t i = 0; i < 4 && i < ip.size(); ++i) r[si::kAddress + i] = static_cast<uint8_t>(Leading(ip[i], 10));
    }

    r[si::kMacTag] = 0x83;
    r[si::kMacTag + 1] = 0x06;
    const std::string macText = CDeviceInfo::GetMACAddress(device);
    if (!macText.empty()) {
        const std::vector<std::string> mac = Split(macText, ':');
        for (size_t i = 0; i < 6 && i < mac.size(); ++i)
            r[si::kMac + i] = static_cast<uint8_t>(Leading(mac[i].substr(0, 2), 16));
    }

    r[si::kNameTag] = 0x84;
    const std::string name = CDeviceInfo::GetName(device);
    const size_t nameLength = std::min(name.size(), si::kNameSize);
    r[si::kNameTag + 1] = static_cast<uint8_t>(nameLength);
    for (size_t i = 0; i < nameLength; ++i) r[si::kName + i] = static_cast<uint8_t>(name[i]);

    r[si::kPortTag] = 0x82;
    r[si::kPortTag + 1] = 0x02;
    // "address:port:protocol"; with one ':' only the port follows it.
    const std::string logical = CDeviceInfo::GetLogicalName(device);
    const size_t first = logical.find(':');
    if (first != std::string::npos) {
        const size_t second = logical.find(':', first + 1);
        const std::string portText =
            logical.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        const auto port = static_cast<uint16_t>(Leading(portText.substr(0, 5), 10));
        r[si::kPort] = static_cast<uint8_t>(port & 0xFF);
        r[si::kPort + 1] = static_cast<uint8_t>(port >> 8);
        if (second != std::string::npos)
            r[si::kProtocols] = static_cast<uint8_t>(Leading(logical.substr(second + 1, 2), 10));
    }
    return r;
}

uint16_t DiagnosisPort(const CDeviceInfo* device) {
    return CDeviceInfo::GetConnectionType(device) == 0 ? CDeviceInfo::GetPort(device)
                                                        : CDeviceInfo::GetSicctPort(device);
}
