/*
 * Reads and changes terminal records through static functions that accept a null pointer, so
 * callers need not test for a missing record first. Setting the additional text also searches it
 * for the IP and MAC address, whereas setting the address block takes all three texts ready-made.
 * Both ways store the MAC in upper case, so MACs set through them can be compared without regard
 * to the case they came in.
 */
#include "duror/common/cdeviceinfo.h"

namespace {

// ASCII only: no locale, bytes of 0x80 and above stay.
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The non-empty value between marker and the next ';', or false.
bool FindValue(const std::string& text, const char* marker, std::string* value) {
    // For "MAC-Address=ab;" the marker is found at 0, start moves to 12, the ';' is at 14 and the
    // value is "ab".
    size_t start = text.find(marker);
    if (start == std::string::npos) return false;
    start += std::char_traits<char>::length(marker);
    size_t end = text.find(';', start);
    // A value without a closing ';' is not taken, nor is an empty one, and *value then stays
    // untouched.
    if (end == std::string::npos || end == start) return false;
    *value = text.substr(start, end - start);
    return true;
}

}  // namespace

CDeviceInfo::~CDeviceInfo() = default;

int32_t CDeviceInfo::GetConnectionType(const CDeviceInfo* d) { return d ? d->ConnectionType : ConnType::UNKNOWN; }
std::string CDeviceInfo::GetAdditionalInfo(const CDeviceInfo* d) { return d ? d->m_AddressInfo.AdditionalInfo : ""; }
std::string CDeviceInfo::GetIPAddress(const CDeviceInfo* d) { return d ? d->m_AddressInfo.IPAddress : ""; }
std::string CDeviceInfo::GetMACAddress(const CDeviceInfo* d) { return d ? d->m_AddressInfo.MACAddress : ""; }
std::string CDeviceInfo::GetLogicalName(const CDeviceInfo* d) { return d ? d->m_LogicalName : ""; }
std::string CDeviceInfo::GetName(const CDeviceInfo* d) { return d ? d->m_Name : ""; }
uint16_t CDeviceInfo::GetSicctVersion(const CDeviceInfo* d) { return d ? d->SicctVersion : 0; }
uint16_t CDeviceInfo::GetPort(const CDeviceInfo* d) { return d ? d->Port : 0; }
uint16_t CDeviceInfo::GetSicctPort(const CDeviceInfo* d) { return d ? d->SicctPort : 0; }
std::string CDeviceInfo::GetCtApiDllName(const CDeviceInfo* d) { return d ? d->m_CtApiDllName : ""; }

void CDeviceInfo::SetConnectionType(CDeviceInfo* d, int32_t value) {
    if (d) d->ConnectionType = value;
}

// An address that the new text does not contain keeps its earlier value, so setting an empty text
// clears AdditionalInfo but neither address.
void CDeviceInfo::SetAdditionalInfo(CDeviceInfo* d, const std::string& text) {
    if (!d) return;
    d->m_AddressInfo.AdditionalInfo = text;
    std::string value;
    if (FindValue(text, "IP-Address=", &value)) d->m_AddressInfo.IPAddress = value;
    if (FindValue(text, "MAC-Address=", &value)) d->m_AddressInfo.MACAddress = UpperAscii(value);
}

void CDeviceInfo::SetAddressInfo(CDeviceInfo* d, const CAdditionalInfo& info) {
    if (!d) return;
    // The whole block is replaced, so empty addresses in info do clear the old ones, unlike in
    // SetAdditionalInfo.
    d->m_AddressInfo = info;
    d->m_AddressInfo.MACAddress = UpperAscii(info.MACAddress);
}

void CDeviceInfo::SetLogicalName(CDeviceInfo* d, const std::string& text) {
    if (d) d->m_LogicalName = text;
}
void CDeviceInfo::SetName(CDeviceInfo* d, const std::string& text) {
    if (d) d->m_Name = text;
}
void CDeviceInfo::SetSicctVersion(CDeviceInfo* d, uint16_t value) {
    if (d) d->SicctVersion = value;
}
void CDeviceInfo::SetPort(CDeviceInfo* d, uint16_t value) {
    if (d) d->Port = value;
}
void CDeviceInfo::SetSicctPort(CDeviceInfo* d, uint16_t value) {
    if (d) d->SicctPort = value;
}
void CDeviceInfo::SetCtApiDllName(CDeviceInfo* d, const std::string& text) {
    if (d) d->m_CtApiDllName = text;
}
void CDeviceInfo::SetUseHIDHandshake(CDeviceInfo* d, int32_t value) {
    if (d) d->UseHIDHandshake = value;
}
