/*
 * Works out the port, web address and enabled buttons from plain values and one device record. An
 * empty port field falls back to the stored setting through LumarkSettings. WebInterfaceUrl relies
 * on ParseDottedQuad both to check the IP text and to get the number for its range tests. A port
 * of 0 rules out the web interface here and in ComputeActionButtons.
 */
#include "manager/core/lumarkrules.h"

#include <cstdio>

#include "duror/common/cdeviceinfo.h"
#include "manager/core/lumarksettings.h"

uint32_t WebPortFromField(const std::string& fieldText) {
    if (fieldText.empty()) return LumarkSettings::WebInterfacePort();
    uint32_t value = 0;
    for (char c : fieldText) {
        // One sign, blank or other non-digit makes the whole text count as 0, so "+443" gives 0.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + uint32_t(c - '0');
        if (value > 65535) return 0;  // also stops overflow of long digit runs
    }
    return value;
}

std::string StartPortText() { return std::to_string(static_cast<int32_t>(LumarkSettings::WebInterfacePort())); }

bool ParseDottedQuad(const std::string& text, uint32_t* address) {
    uint32_t result = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        size_t digits = 0;
        uint32_t value = 0;
        // A fourth digit is read only so that the check below can refuse it: "1234" ends with
        // digits at 4.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + uint32_t(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        result = result << 8 | value;
    }
    if (i != text.size()) return false;
    if (address) *address = result;
    return true;
}

std::string WebInterfaceUrl(const std::string& ip, uint16_t port) {
    uint32_t address = 0;
    if (port == 0 || !ParseDottedQuad(ip, &address)) return {};
    if (address == 0 || address == 0xFFFFFFFFu || (address >> 28) == 0xE) return {};
    if (port == 443) return "https://" + ip + "/";
    if (port == 8080) return "http://" + ip + "/";
    return "https://" + ip + ":" + std::to_string(port) + "/";
}

ActionButtonStates ComputeActionButtons(const CDeviceInfo* record, uint16_t webPort) {
    ActionButtonStates s;
    if (!record) return s;
    s.group = s.diagnose = s.firmware = true;
    const int32_t type = CDeviceInfo::GetConnectionType(record);
    // HID terminals keep just the three buttons set above, whatever webPort is.
    if (type == ConnType::HID_UNSECURE || type == ConnType::HID_SECURE) return s;
    s.certDownload = true;
    s.webInterface = s.certValidity = !CDeviceInfo::GetIPAddress(record).empty() && webPort != 0;
    return s;
}
