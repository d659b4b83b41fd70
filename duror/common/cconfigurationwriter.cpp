// The writers of CConfiguration: they change the configured file only and save it whole.
#include <tinyxml.h>

#include <string>

#include "duror/common/cconfiguration.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/configxml.h"

namespace {

// SetOutputFlag uses its type as the index here, so the order is fixed: SetDebugOutput passes 0
// and SetEventLogOutput passes 1. A new name also needs the 0 to 2 range check there widened.
constexpr const char* kFlagNames[] = {"EnableDebugOutput", "EnableEventLogOutput", "SearchLANDevices"};
// Longest written connection-type text plus its terminator.
constexpr std::size_t kTypeTextSize = 13;

// Loads the configured file; when that fails, starts a new document with a declaration and an
// empty "root" (and an empty "Terminals" in it when asked).
void LoadOrCreate(TiXmlDocument& doc, const std::string& path, bool withTerminals) {
    if (ConfigXml::LoadFile(doc, path)) return;
    // A failed load can leave nodes and an error state in the document. Both are dropped so that
    // the new tree starts empty.
    doc.Clear();
    doc.ClearError();
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    // LinkEndChild hands each node to its parent, and the document frees the whole tree when it
    // goes out of scope, so nothing here is deleted by hand.
    auto* root = new TiXmlElement("root");
    if (withTerminals) root->LinkEndChild(new TiXmlElement("Terminals"));
    doc.LinkEndChild(root);
}

// Gives null when a file loads but has no "root" element. The callers then stop without saving, so
// such a file stays as it is.
TiXmlNode* Root(TiXmlDocument& doc) { return doc.FirstChild("root"); }

// Sets the text of an element: the value of its first child, or a new text child when it has none.
void SetNodeText(TiXmlNode* node, const std::string& text) {
    // An element such as <Port/> has no child at all, so there is no text node to change and one
    // must be linked first.
    if (node->FirstChild() != nullptr) {
        node->FirstChild()->SetValue(text.c_str());
    } else {
        node->LinkEndChild(new TiXmlText(text.c_str()));
    }
}

void AppendTextElement(TiXmlNode* parent, const char* name, const std::string& text) {
    auto* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(text.c_str()));
    parent->LinkEndChild(element);
}

// Finds the first entry, in file order, whose logical name equals the given text exactly, case
// included. Entries without a LogicalName text are skipped, and a null parent counts as no match,
// which TerminalExists relies on. The returned node belongs to the document and lives only as long
// as it does.
TiXmlNode* EntryByLogicalName(TiXmlNode* terminals, const std::string& logicalName) {
    if (terminals == nullptr) return nullptr;
    for (TiXmlNode* entry = terminals->FirstChild(); entry != nullptr; entry = entry->NextSibling()) {
        const TiXmlNode* name = ConfigXml::ContentNode(entry, "LogicalName");
        if (name != nullptr && ConfigXml::NodeText(name) == logicalName) return entry;
    }
    return nullptr;
}

// AddTerminal and UpdateTerminal share this test, so both leave AdditionalInfo alone for the same
// two types. UNKNOWN is not among them and does get the text written.
bool WritesAdditionalInfo(int32_t type) { return type != ConnType::SERIAL && type != ConnType::USB; }

std::string WrittenTypeText(int32_t type) {
    char text[kTypeTextSize];
    // The text is copied into the returned string before the local buffer ends.
    return CConfiguration::ConnectionTypeToText(type, text, sizeof text, false);
}

// Replaces the text of the element only when it already has content.
void ReplaceText(TiXmlNode* entry, const char* name, const std::string& text) {
    if (TiXmlNode* node = ConfigXml::ContentNode(entry, name)) node->FirstChild()->SetValue(text.c_str());
}

}  // namespace

// True means that the flag was set in the loaded document. Whether it reached the disk shows only
// in m_LastError, which takes the result of the save.
bool CConfiguration::SetOutputFlag(int type, bool value) {
    if (type < 0 || type > 2) return false;
    TiXmlDocument doc;
    LoadOrCreate(doc, m_ConfigPath, false);
    TiXmlNode* root = Root(doc);
    if (root == nullptr) return false;
    const char* text = value ? "true" : "false";
    if (TiXmlNode* node = root->FirstChild(kFlagNames[type])) {
        SetNodeText(node, text);
    } else {
        AppendTextElement(root, kFlagNames[type], text);
    }
    m_LastError = static_cast<uint32_t>(ConfigXml::SaveFileReplacing(doc, m_ConfigPath));
    return true;
}

void CConfiguration::SetDebugOutput(bool value) { SetOutputFlag(0, value); }

void CConfiguration::SetEventLogOutput(bool value) { SetOutputFlag(1, value); }

void CConfiguration::SetDebugToFileOutput(const std::string& path) {
    TiXmlDocument doc;
    LoadOrCreate(doc, m_ConfigPath, false);
    TiXmlNode* root = Root(doc);
    if (root == nullptr) return;
    TiXmlNode* node = root->FirstChild("DebugToFileOutput");
    // A path sets or adds the element, while an empty path deletes it, so "no file output" is
    // stored as a missing element. The save below runs in both cases, even when there was nothing
    // to delete.
    if (!path.empty()) {
        if (node != nullptr) {
            SetNodeText(node, path);
        } else {
            AppendTextElement(root, "DebugToFileOutput", path);
        }
    } else if (node != nullptr) {
        root->RemoveChild(node);
    }
    m_LastError = static_cast<uint32_t>(ConfigXml::SaveFileReplacing(doc, m_ConfigPath));
}

bool CConfiguration::AddTerminal(const CDeviceInfo* record) {
    // Port 0 means that no port is configured, and UpdateTerminal treats it as a request to
    // remove. TerminalExists loads a document of its own, so its answer comes from the file and
    // not from the one loaded below.
    if (record == nullptr || CDeviceInfo::GetPort(record) == 0 || TerminalExists(record)) return false;
    TiXmlDocument doc;
    LoadOrCreate(doc, m_ConfigPath, true);
    TiXmlNode* root = Root(doc);
    if (root == nullptr) return false;
    TiXmlNode* terminals = root->FirstChild("Terminals");
    // A file that loaded may lack "Terminals", as the withTerminals argument only affects a newly
    // created document. LinkEndChild returns the node it linked.
    if (terminals == nullptr) terminals = root->LinkEndChild(new TiXmlElement("Terminals"));

    const int32_t type = CDeviceInfo::GetConnectionType(record);
    auto* entry = new TiXmlElement("Terminal");
    AppendTextElement(entry, "Name", CDeviceInfo::GetName(record));
    AppendTextElement(entry, "LogicalName", CDeviceInfo::GetLogicalName(record));
    if (WritesAdditionalInfo(type)) AppendTextElement(entry, "AdditionalInfo", CDeviceInfo::GetAdditionalInfo(record));
    AppendTextElement(entry, "CtApiDllName", CDeviceInfo::GetCtApiDllName(record));
    AppendTextElement(entry, "Port", std::to_string(CDeviceInfo::GetPort(record)));
    AppendTextElement(entry, "ConnectionType", WrittenTypeText(type));
    terminals->LinkEndChild(entry);
    // The result does not depend on the save: only the last error records a failure.
    m_LastError = static_cast<uint32_t>(ConfigXml::SaveFileReplacing(doc, m_ConfigPath));
    return true;
}

// Takes one of three ways: port 0 removes the entry and gives true, an unknown logical name adds
// one and gives false, and a known name rewrites the entry and gives true.
bool CConfiguration::UpdateTerminal(const CDeviceInfo* record) {
    if (record == nullptr) return false;
    if (CDeviceInfo::GetPort(record) == 0) {
        // The result is dropped, so the caller gets true even when there was no entry to remove.
        RemoveTerminal(record);
        return true;
    }
    if (!TerminalExists(record)) {
        AddTerminal(record);
        // False tells the caller that no existing entry was updated. It does not say whether
        // adding worked.
        return false;
    }
    TiXmlDocument doc;
    if (!ConfigXml::LoadFile(doc, m_ConfigPath)) return false;
    TiXmlNode* root = Root(doc);
    TiXmlNode* terminals = root != nullptr ? root->FirstChild("Terminals") : nullptr;
    if (terminals == nullptr || terminals->FirstChild() == nullptr) return false;
    // The logical name is the key. A record whose logical name has changed finds no old entry and
    // is added as a new one above.
    TiXmlNode* entry = EntryByLogicalName(terminals, CDeviceInfo::GetLogicalName(record));
    if (entry == nullptr) return false;

    const int32_t type = CDeviceInfo::GetConnectionType(record);
    // ReplaceText passes over elements that are missing or empty, so an update keeps the shape of
    // the entry and never adds elements to it.
    if (WritesAdditionalInfo(type)) ReplaceText(entry, "AdditionalInfo", CDeviceInfo::GetAdditionalInfo(record));
    ReplaceText(entry, "ConnectionType", WrittenTypeText(type));
    ReplaceText(entry, "Name", CDeviceInfo::GetName(record));
    ReplaceText(entry, "Port", std::to_string(CDeviceInfo::GetPort(record)));
    ReplaceText(entry, "LogicalName", CDeviceInfo::GetLogicalName(record));
    ReplaceText(entry, "CtApiDllName", CDeviceInfo::GetCtApiDllName(record));
    m_LastError = static_cast<uint32_t>(ConfigXml::SaveFileReplacing(doc, m_ConfigPath));
    return true;
}

// Gives true whenever the file loads and has a "Terminals" element, even if no entry matched. The
// file is saved, and m_LastError changed, only after a real removal.
bool CConfiguration::RemoveTerminal(const CDeviceInfo* record) {
    if (record == nullptr) return false;
    TiXmlDocument doc;
    if (!ConfigXml::LoadFile(doc, m_ConfigPath)) return false;
    TiXmlNode* root = Root(doc);
    TiXmlNode* terminals = root != nullptr ? root->FirstChild("Terminals") : nullptr;
    if (terminals == nullptr) return false;
    if (TiXmlNode* entry = EntryByLogicalName(terminals, CDeviceInfo::GetLogicalName(record))) {
        // RemoveChild also deletes the node, so entry must not be used after this.
        terminals->RemoveChild(entry);
        m_LastError = static_cast<uint32_t>(ConfigXml::SaveFileReplacing(doc, m_ConfigPath));
    }
    return true;
}

// A file that cannot be loaded counts as "not there", which lets AddTerminal go on and create it.
bool CConfiguration::TerminalExists(const CDeviceInfo* record) {
    if (record == nullptr) return false;
    TiXmlDocument doc;
    if (!ConfigXml::LoadFile(doc, m_ConfigPath)) return false;
    TiXmlNode* root = Root(doc);
    TiXmlNode* terminals = root != nullptr ? root->FirstChild("Terminals") : nullptr;
    return EntryByLogicalName(terminals, CDeviceInfo::GetLogicalName(record)) != nullptr;
}

bool CConfiguration::PortExists(uint16_t port) {
    TiXmlDocument doc;
    if (!ConfigXml::LoadFile(doc, m_ConfigPath)) return false;
    TiXmlNode* root = Root(doc);
    const TiXmlNode* terminals = root != nullptr ? root->FirstChild("Terminals") : nullptr;
    if (terminals == nullptr) return false;
    // Ports are compared as text, so 5000 matches "5000" but not "05000".
    const std::string portText = std::to_string(port);
    for (const TiXmlNode* entry = terminals->FirstChild(); entry != nullptr; entry = entry->NextSibling()) {
        const TiXmlNode* node = ConfigXml::ContentNode(entry, "Port");
        if (node != nullptr && ConfigXml::NodeText(node) == portText) return true;
    }
    return false;
}
