#include "duror/common/cconfiguration.h"

#include <stdlib.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/commonappdata.h"
#include "duror/common/configxml.h"

std::atomic<bool> CConfiguration::HandleLANKeepalive{false};
std::atomic<bool> CConfiguration::SearchLANDevices{false};

namespace {

constexpr const char* kComponent = "Config";
constexpr const char* kConfigFileName = "duror.xml";
// Longest chain of configuration files one reader call opens (the first file counts as one).
constexpr int kMaxRedirectDepth = 8;
// Cuts of the formatted log texts.
constexpr std::size_t kPathLineMax = 511;
constexpr std::size_t kShortLineMax = 255;

void LogInfo(const std::string& message, int32_t code, const char* file, int line) {
    CLogging::Log(LogLevel::Info, kComponent, message.c_str(), code, file, line);
}
// A macro, so that __FILE__ and __LINE__ name the place of the call and not this helper.
#define CONFIG_LOG(message) LogInfo((message), 0, __FILE__, __LINE__)

// What one top-level reader call has opened so far: a redirection to a file already opened, or
// one level too deep, is not followed (counts as a file that could not be opened).
struct RedirectGuard {
    // Holds resolved paths, so that two spellings of one file, or a symbolic link to it, count as
    // the same file.
    std::set<std::string> visited;

    void Note(const std::string& path) {
        // With a null second argument realpath allocates the result, which must be freed here. A
        // path that does not resolve is not noted.
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return;
        visited.insert(real);
        ::free(real);
    }
    bool MayOpen(const std::string& path, int depth) const {
        // The first file has depth 1, so a target at depth 8 is still opened and one at depth 9 is
        // refused. An empty path must be refused too: OpenThreeSources would take it as "no file
        // given" and read the XML text or the configured file again.
        if (path.empty() || depth > kMaxRedirectDepth) return false;
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return true;  // missing: fails to open the usual way
        const bool seen = visited.count(real) != 0;
        ::free(real);
        return !seen;
    }
};

// Source of the readers with three sources: the given file, else the XML text, else the configured file.
bool OpenThreeSources(TiXmlDocument& doc, const std::string& filePath, const std::string& xmlText,
                      const std::string& configPath, RedirectGuard& guard) {
    if (filePath.empty() && !xmlText.empty()) {
        return ConfigXml::ParseText(doc, xmlText);
    }
    const std::string& path = filePath.empty() ? configPath : filePath;
    CONFIG_LOG(ConfigXml::FormatCut(kPathLineMax, "load config from %s", path.c_str()));
    guard.Note(path);
    return ConfigXml::LoadFile(doc, path);
}

// Source of the readers with two sources: the XML text, else the configured file; nothing logged.
bool OpenTwoSources(TiXmlDocument& doc, const std::string& xmlText, const std::string& configPath) {
    if (!xmlText.empty()) {
        return ConfigXml::ParseText(doc, xmlText);
    }
    return ConfigXml::LoadFile(doc, configPath);
}

const TiXmlNode* Root(const TiXmlDocument& doc) { return doc.FirstChild("root"); }

const TiXmlNode* Terminals(const TiXmlDocument& doc) {
    const TiXmlNode* root = Root(doc);
    return root != nullptr ? root->FirstChild("Terminals") : nullptr;
}

// The first entry of "Terminals" whose "Port" text is exactly portText.
const TiXmlNode* EntryByPortText(const TiXmlNode* terminals, const std::string& portText) {
    if (terminals == nullptr) return nullptr;
    // Texts are compared, not numbers: for port 4700 an entry with "04700" is not found.
    for (const TiXmlNode* entry = terminals->FirstChild(); entry != nullptr; entry = entry->NextSibling()) {
        const TiXmlNode* port = ConfigXml::ContentNode(entry, "Port");
        if (port != nullptr && ConfigXml::NodeText(port) == portText) return entry;
    }
    return nullptr;
}

// The children of "root" that name another configuration file: "Redirect" elements with content.
// visit(target, follow) is called for each; follow is false for a target the guard refuses
// (repeated or too deep), which gets no redirection line since it is not followed.
template <typename Visit>
bool ForEachRedirect(const TiXmlNode* root, const RedirectGuard& guard, int depth, Visit visit) {
    if (root == nullptr) return false;
    for (const TiXmlElement* node = root->FirstChildElement("Redirect"); node != nullptr;
         node = node->NextSiblingElement("Redirect")) {
        if (node->FirstChild() == nullptr) continue;
        const std::string target = ConfigXml::NodeText(node);
        const bool follow = guard.MayOpen(target, depth + 1);
        if (follow) CONFIG_LOG(ConfigXml::FormatCut(kShortLineMax, "--> config redirection to %s", target.c_str()));
        if (visit(target, follow)) return true;
    }
    return false;
}

// Name, additional info, logical name, DLL name and handshake keep the record's earlier value when
// their element has no content. Connection type and port are set in any case.
void FillRecord(const TiXmlNode* entry, CDeviceInfo* record) {
    if (const TiXmlNode* n = ConfigXml::ContentNode(entry, "Name")) record->SetName(ConfigXml::NodeText(n));
    record->SetConnectionType(
        CConfiguration::ConnectionTypeFromText(ConfigXml::Text(entry, "ConnectionType").c_str()));
    if (const TiXmlNode* n = ConfigXml::ContentNode(entry, "AdditionalInfo"))
        record->SetAdditionalInfo(ConfigXml::NodeText(n));
    if (const TiXmlNode* n = ConfigXml::ContentNode(entry, "LogicalName"))
        record->SetLogicalName(ConfigXml::NodeText(n));
    if (const TiXmlNode* n = ConfigXml::ContentNode(entry, "CtApiDllName"))
        record->SetCtApiDllName(ConfigXml::NodeText(n));
    if (const TiXmlNode* n = ConfigXml::ContentNode(entry, "UseHIDHandshake"))
        record->SetUseHIDHandshake(ConfigXml::ParseInt(ConfigXml::NodeText(n).c_str()) != 0 ? 1 : 0);
    record->SetPort(ConfigXml::ParseLow16(ConfigXml::Text(entry, "Port").c_str()));
}

bool TerminalByPort(uint16_t port, CDeviceInfo* record, int32_t* errorId, const std::string& filePath,
                    const std::string& xmlText, const std::string& configPath, RedirectGuard& guard, int depth) {
    if (record == nullptr) return false;
    const std::string portText = std::to_string(port);

    TiXmlDocument doc;
    if (!OpenThreeSources(doc, filePath, xmlText, configPath, guard)) {
        LogInfo(ConfigXml::FormatCut(kShortLineMax, "--> parseing config file failed: %s, load first found device",
                                     doc.ErrorDesc()),
                doc.ErrorId(), __FILE__, __LINE__);
        if (errorId != nullptr) *errorId = doc.ErrorId();
        return true;
    }
    CONFIG_LOG(std::string("--> XML File successfully parsed"));

    bool result = false;
    const bool decided = ForEachRedirect(Root(doc), guard, depth, [&](const std::string& target, bool follow) {
        if (!follow) return false;
        int32_t localError = 0;
        const bool r = TerminalByPort(port, record, &localError, target, xmlText, configPath, guard, depth + 1);
        if (localError == TiXmlBase::TIXML_ERROR_OPENING_FILE) return false;
        result = r;
        return true;
    });
    if (decided) return result;

    const TiXmlNode* terminals = Terminals(doc);
    if (terminals == nullptr || terminals->FirstChild() == nullptr) {
        CONFIG_LOG(std::string("--> no entry -> use first found device"));
        return true;
    }
    const TiXmlNode* entry = EntryByPortText(terminals, portText);
    if (entry == nullptr) return false;
    FillRecord(entry, record);
    CONFIG_LOG(std::string("-> configured found device"));
    return true;
}

std::string MappingPath(const std::string& filePath, const std::string& xmlText, const std::string& configPath,
                        RedirectGuard& guard, int depth) {
    TiXmlDocument doc;
    if (!OpenThreeSources(doc, filePath, xmlText, configPath, guard)) return std::string();
    CONFIG_LOG(std::string("--> XML File successfully parsed"));

    const TiXmlNode* root = Root(doc);
    std::string result;
    ForEachRedirect(root, guard, depth, [&](const std::string& target, bool follow) {
        if (follow) result = MappingPath(target, xmlText, configPath, guard, depth + 1);
        if (!result.empty()) return true;
        CONFIG_LOG(std::string("--> redirection failed"));
        return false;
    });
    if (!result.empty()) return result;
    return ConfigXml::Text(root, "MacMappingFilePath");
}

}  // namespace

CConfiguration::CConfiguration() {
    // Must come first: no XML text is set yet, so both flag reads below load the file at
    // m_ConfigPath.
    GetConfigFilePath();
    EnableDebugOutput = ReadOutputFlag(0);
    EnableEventLogOutput = ReadOutputFlag(1);
}

CConfiguration::~CConfiguration() = default;

std::string CConfiguration::GetConfigFilePath() {
    // The path is built and logged once and then kept, so later calls return the same text.
    if (m_ConfigPath.empty()) {
        m_ConfigPath = CtApiDataFilePath(kConfigFileName, true);
        CONFIG_LOG(ConfigXml::FormatCut(kPathLineMax, "get config file from %s", m_ConfigPath.c_str()));
    }
    return m_ConfigPath;
}

bool CConfiguration::SetXmlText(const char* text) {
    if (text == nullptr) {
        m_XmlText.clear();
        return false;
    }
    // The text is copied, so the caller may free its own. An empty text also returns true, but the
    // readers test for emptiness and go on using the file.
    m_XmlText = text;
    return true;
}

void CConfiguration::GetTerminalPorts(uint16_t* ports, uint16_t capacity, uint16_t* count) {
    // Zeroed first, so that each early return below leaves a valid count.
    if (count != nullptr) *count = 0;
    if (ports == nullptr || count == nullptr) return;
    TiXmlDocument doc;
    // Reads the configured file alone: a set XML text and redirections have no effect here.
    if (!ConfigXml::LoadFile(doc, m_ConfigPath)) return;
    const TiXmlNode* terminals = Terminals(doc);
    if (terminals == nullptr) return;
    uint16_t stored = 0;
    for (const TiXmlNode* entry = terminals->FirstChild(); entry != nullptr && stored < capacity;
         entry = entry->NextSibling()) {
        const TiXmlNode* port = ConfigXml::ContentNode(entry, "Port");
        if (port == nullptr) continue;
        const uint16_t value = ConfigXml::ParseLow16(ConfigXml::NodeText(port).c_str());
        // A port of 0 takes no slot: entries 4700, 0 and 4701 with capacity 2 store 4700 and 4701.
        if (value != 0) ports[stored++] = value;
    }
    *count = stored;
}

bool CConfiguration::GetTerminalByPort(uint16_t port, CDeviceInfo* record, int32_t* errorId,
                                       const std::string& filePath) {
    if (record == nullptr) return false;
    // Each call gets a fresh guard, so files opened by an earlier call do not block this one;
    // depth counting starts at 1.
    RedirectGuard guard;
    return TerminalByPort(port, record, errorId, filePath, m_XmlText, m_ConfigPath, guard, 1);
}

std::string CConfiguration::GetMacMappingFilePath(const std::string& filePath) {
    RedirectGuard guard;
    return MappingPath(filePath, m_XmlText, m_ConfigPath, guard, 1);
}

bool CConfiguration::ReadOutputFlag(int which) {
    // Both switches go off before loading, so a source that cannot be read leaves them off and not
    // at old values. Relaxed order is enough, since each is a lone flag that announces no other
    // data.
    HandleLANKeepalive.store(false, std::memory_order_relaxed);
    SearchLANDevices.store(false, std::memory_order_relaxed);
    TiXmlDocument doc;
    if (!OpenTwoSources(doc, m_XmlText, m_ConfigPath)) return false;
    const TiXmlNode* root = Root(doc);
    bool result = false;
    // Only the exact text "true" switches on; "True" or "1" counts as off.
    if (which == 0) result = ConfigXml::Text(root, "EnableDebugOutput") == "true";
    if (which == 1) result = ConfigXml::Text(root, "EnableEventLogOutput") == "true";
    HandleLANKeepalive.store(ConfigXml::Text(root, "HandleLANKeepalive") == "true", std::memory_order_relaxed);
    SearchLANDevices.store(ConfigXml::Text(root, "SearchLANDevices") == "true", std::memory_order_relaxed);
    return result;
}

// Parses the source again and leaves the EnableDebugOutput member as the constructor set it, so
// the two can differ after a change of the file.
bool CConfiguration::IsDebugOutputEnabled() { return ReadOutputFlag(0); }

bool CConfiguration::IsEventLogOutputEnabled() { return ReadOutputFlag(1); }

std::string CConfiguration::GetDebugToFileOutput() {
    TiXmlDocument doc;
    // A source that fails to load gives an empty path, with no error reported.
    if (!OpenTwoSources(doc, m_XmlText, m_ConfigPath)) return std::string();
    return ConfigXml::Text(Root(doc), "DebugToFileOutput");
}

int32_t CConfiguration::GetConnectionTypeByPort(uint16_t port) {
    TiXmlDocument doc;
    if (OpenTwoSources(doc, m_XmlText, m_ConfigPath)) {
        // The first entry with the port decides, even if its type text is not recognised and gives
        // UNKNOWN. A port listed only in a redirection target is not found here.
        if (const TiXmlNode* entry = EntryByPortText(Terminals(doc), std::to_string(port)))
            return ConnectionTypeFromText(ConfigXml::Text(entry, "ConnectionType").c_str());
    }
    std::printf("could not open Configuration file %s\n", m_ConfigPath.c_str());
    std::fflush(stdout);
    return ConnType::UNKNOWN;
}

namespace {

// The written text is the one matched when reading a configuration; the display text is for output
// only. Three rows display "USB", so a display text cannot be turned back into a value.
struct TypeTexts {
    int32_t value;
    const char* written;
    const char* display;
};

constexpr TypeTexts kTypeTexts[] = {
    {ConnType::HID_UNSECURE, "HID_UNSECURE", "USB"},
    {ConnType::HID_SECURE, "HID_SECURE", "USB"},
    {ConnType::SERIAL, "SERIAL", "Seriell"},
    {ConnType::LAN, "LAN", "LAN"},
    {ConnType::PCSC, "PCSC", "PC/SC"},
    {ConnType::USB, "USB", "USB"},
};
// These stand for each value without a row in the table.
constexpr const char* kUnknownWritten = "UNKNOWN";
constexpr const char* kUnknownDisplay = "Unbekannt";
// Read, but written back as "UNKNOWN".
constexpr const char* kLan2DurorText = "LAN2DUROR";

}  // namespace

int32_t CConfiguration::ConnectionTypeFromText(const char* text) {
    if (text == nullptr) return ConnType::UNKNOWN;
    for (const TypeTexts& t : kTypeTexts) {
        // The match is exact and case-sensitive: "LAN" is found, "lan" ends as UNKNOWN.
        if (std::strcmp(text, t.written) == 0) return t.value;
    }
    if (std::strcmp(text, kLan2DurorText) == 0) return ConnType::LAN2DUROR;
    return ConnType::UNKNOWN;
}

char* CConfiguration::ConnectionTypeToText(int32_t value, char* buffer, std::size_t size, bool display) {
    if (buffer == nullptr || size == 0) return buffer;
    const char* text = display ? kUnknownDisplay : kUnknownWritten;
    for (const TypeTexts& t : kTypeTexts) {
        if (t.value == value) text = display ? t.display : t.written;
    }
    // Zeroing all size bytes and copying at most size - 1 keeps the last byte 0. With size 4,
    // "SERIAL" becomes "SER". The size passed must not exceed the real buffer, since all of it is
    // written.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text, std::min(std::strlen(text), size - 1));
    return buffer;
}
