/*
 * Answers which card terminal is paired with a thin client by scanning the mapping XML, and lists
 * the terminals' IP addresses. The lookups check their buffers, lower-case the key in place, clear
 * the outputs and hand a visitor to ForEachEntry. That helper loads the document through
 * LoadMappingFile, which takes its path from GetMappingFilePath, and feeds entries to the visitor
 * until one returns true. No state is kept between calls, and a lookup's caller cannot tell a
 * failed load from a search without a match: both leave cleared buffers and length 0.
 */
#include "duror/common/cmacmapping.h"

#include <tinyxml.h>

#include <cstring>

#include "duror/common/cconfiguration.h"
#include "duror/common/clogging.h"
#include "duror/common/commonappdata.h"
#include "duror/common/configxml.h"
#include "duror/common/vendorprefixes.h"

namespace {

constexpr const char* kComponent = "MAC-Mapping";
constexpr const char* kMappingFileName = "ClientTerminalMapping.xml";
// Smallest buffers that hold a MAC text (17 characters) and an IPv4 text (15), each terminated.
constexpr int32_t kMinMacCapacity = 18;
constexpr int32_t kMinIpCapacity = 16;

void LogInfo(const std::string& message, const char* file, int line) {
    CLogging::Log(LogLevel::Info, kComponent, message.c_str(), 0, file, line);
}
#define MAPPING_LOG(message) LogInfo((message), __FILE__, __LINE__)

// A key attribute matches when it is present, not empty, and equal to the lower-cased key.
bool KeyMatches(const TiXmlElement* entry, const char* attribute, const char* lowerKey) {
    // Only the attribute is lowered here, so the caller must have lowered the key before; "AA-01"
    // in the file then matches the key "aa-01".
    const char* value = entry->Attribute(attribute);
    if (value == nullptr || value[0] == '\0') return false;
    return ConfigXml::AsciiLower(std::string(value)) == lowerKey;
}

// Copies value into buffer when it is shorter than capacity; sets length. False when it does not fit.
bool CopyIfFits(const char* value, char* buffer, int32_t capacity, int32_t* length) {
    if (value == nullptr) return false;
    const std::size_t size = std::strlen(value);
    // A 17-character MAC fits a capacity of 18, an 18-character one does not. On failure buffer
    // and length stay untouched, so a visitor can go on to a later entry.
    if (capacity <= 0 || size >= static_cast<std::size_t>(capacity)) return false;
    std::memcpy(buffer, value, size + 1);
    *length = static_cast<int32_t>(size);
    return true;
}

// Walks the entries of the mapping file; visit returns true to stop.
template <typename Visit>
void ForEachEntry(Visit visit) {
    // The document is local, so entries and their attribute strings die with this call and
    // visitors must copy what they keep.
    TiXmlDocument doc;
    if (!CMACMapping::LoadMappingFile(&doc)) return;
    const TiXmlElement* map = doc.FirstChildElement("TerminalMap");
    if (map == nullptr) return;
    for (const TiXmlElement* entry = map->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
        if (visit(entry)) return;
    }
}

// The shared algorithm of the lookups by thin-client MAC address and by name.
void LookupByThinClient(const char* keyAttribute, char* key, char* terminalMac, int32_t* terminalMacLen,
                        char* terminalIp, int32_t* terminalIpLen) {
    // Runs before the argument checks, so an old address is wiped even when the call then gives
    // up.
    if (terminalIp != nullptr && terminalIpLen != nullptr && *terminalIpLen > 0)
        std::memset(terminalIp, 0, static_cast<std::size_t>(*terminalIpLen));
    if (key == nullptr || key[0] == '\0' || terminalMac == nullptr || terminalMacLen == nullptr ||
        *terminalMacLen < kMinMacCapacity)
        return;

    ConfigXml::AsciiLowerInPlace(key);
    // The length parameters carry the capacity in and the answer length out, so the capacities
    // must be saved before both are zeroed below.
    const int32_t macCapacity = *terminalMacLen;
    const int32_t ipCapacity = terminalIpLen != nullptr ? *terminalIpLen : 0;
    std::memset(terminalMac, 0, static_cast<std::size_t>(macCapacity));
    *terminalMacLen = 0;
    if (terminalIpLen != nullptr) *terminalIpLen = 0;

    ForEachEntry([&](const TiXmlElement* entry) {
        if (!KeyMatches(entry, keyAttribute, key)) return false;
        const char* mac = entry->Attribute("TerminalMAC");
        if (mac != nullptr && std::strlen(mac) < static_cast<std::size_t>(macCapacity)) {
            // An excluded vendor drops the entry as a whole: its IP address is not tried, and the
            // search moves on to the next entry with the same key.
            if (!CMACMapping::IsAllowedVendor(mac)) return false;
            CopyIfFits(mac, terminalMac, macCapacity, terminalMacLen);
            if (terminalIpLen != nullptr) *terminalIpLen = 0;
            return true;
        }
        // Reached when the entry has no TerminalMAC or one too long for the buffer. The address
        // then stands in for it while the MAC length stays 0, so a caller gets a MAC or an IP
        // address, not both.
        if (terminalIp == nullptr || terminalIpLen == nullptr || ipCapacity < kMinIpCapacity) return false;
        return CopyIfFits(entry->Attribute("TerminalIP"), terminalIp, ipCapacity, terminalIpLen);
    });
}

}  // namespace

CMACMapping::~CMACMapping() = default;

std::string CMACMapping::GetMappingFilePath() {
    std::string path;
    {
        CConfiguration configuration;
        path = configuration.GetMacMappingFilePath(std::string());
    }
    if (path.empty()) path = CtApiDataFilePath(kMappingFileName, false);
    MAPPING_LOG(ConfigXml::FormatCut(399, "Read xml from %s", path.c_str()));
    return path;
}

bool CMACMapping::LoadMappingFile(TiXmlDocument* doc) {
    if (doc == nullptr) return false;
    const std::string path = GetMappingFilePath();
    MAPPING_LOG(ConfigXml::FormatCut(511, "Open: %s", path.c_str()));
    if (ConfigXml::LoadFile(*doc, path)) return true;
    // ConfigXml::LoadFile records an error in doc even when it could not open the file, so
    // ErrorDesc has a text here.
    MAPPING_LOG(std::string("Error: ") + doc->ErrorDesc());
    return false;
}

void CMACMapping::AppendTerminalIPs(std::string* targets) {
    if (targets == nullptr) return;
    ForEachEntry([&](const TiXmlElement* entry) {
        const char* ip = entry->Attribute("TerminalIP");
        if (ip != nullptr && ip[0] != '\0') {
            *targets += ConfigXml::AsciiLower(std::string(ip));
            *targets += ';';
        }
        // Does not stop the walk, so addresses come in file order and a repeated one is appended
        // again.
        return false;
    });
}

void CMACMapping::GetTerminalByThinClientMAC(char* thinClientMac, char* terminalMac, int32_t* terminalMacLen,
                                             char* terminalIp, int32_t* terminalIpLen) {
    LookupByThinClient("ThinClientMAC", thinClientMac, terminalMac, terminalMacLen, terminalIp, terminalIpLen);
}

void CMACMapping::GetTerminalByThinClientName(char* thinClientName, char* terminalMac, int32_t* terminalMacLen,
                                              char* terminalIp, int32_t* terminalIpLen) {
    LookupByThinClient("ThinClientName", thinClientName, terminalMac, terminalMacLen, terminalIp, terminalIpLen);
}

void CMACMapping::GetTerminalByThinClientIP(char* thinClientIp, char* terminalMac, int32_t* terminalMacLen) {
    if (thinClientIp == nullptr || thinClientIp[0] == '\0' || terminalMac == nullptr || terminalMacLen == nullptr ||
        *terminalMacLen < kMinMacCapacity)
        return;
    ConfigXml::AsciiLowerInPlace(thinClientIp);
    const int32_t macCapacity = *terminalMacLen;
    std::memset(terminalMac, 0, static_cast<std::size_t>(macCapacity));
    *terminalMacLen = 0;
    ForEachEntry([&](const TiXmlElement* entry) {
        if (!KeyMatches(entry, "ThinClientIP", thinClientIp)) return false;
        const char* mac = entry->Attribute("TerminalMAC");
        // There is no IP fallback as in LookupByThinClient: an entry without a TerminalMAC, with
        // an excluded vendor or with a MAC too long for the buffer is passed over for the next
        // match.
        if (mac == nullptr || !IsAllowedVendor(mac)) return false;
        return CopyIfFits(mac, terminalMac, macCapacity, terminalMacLen);
    });
}

void CMACMapping::GetTerminalIPByTerminalMAC(char* terminalMac, char* terminalIp, int32_t* terminalIpLen) {
    if (terminalMac == nullptr || terminalMac[0] == '\0' || terminalIp == nullptr || terminalIpLen == nullptr ||
        *terminalIpLen < kMinIpCapacity)
        return;
    ConfigXml::AsciiLowerInPlace(terminalMac);
    const int32_t ipCapacity = *terminalIpLen;
    std::memset(terminalIp, 0, static_cast<std::size_t>(ipCapacity));
    *terminalIpLen = 0;
    ForEachEntry([&](const TiXmlElement* entry) {
        if (!KeyMatches(entry, "TerminalMAC", terminalMac)) return false;
        // A missing or too long TerminalIP returns false, so a later entry with the same MAC can
        // still answer. The vendor filter is not applied here.
        return CopyIfFits(entry->Attribute("TerminalIP"), terminalIp, ipCapacity, terminalIpLen);
    });
}

bool CMACMapping::IsAllowedVendor(std::string mac) { return VendorPrefixes::IsAllowedVendorMac(mac); }
