#include "duror/common/creaderfeatures.h"

#include <tinyxml.h>

#include "duror/common/commonappdata.h"
#include "duror/common/configxml.h"

namespace {
constexpr const char* kFeaturesFileName = "ctqlmreaders.xml";
}

CReaderFeatures::CReaderFeatures() { BuildFeaturesFilePath(); }

CReaderFeatures::CReaderFeatures(const char* readerName) : CReaderFeatures() { LoadFeatures(readerName); }

CReaderFeatures::~CReaderFeatures() = default;

void CReaderFeatures::BuildFeaturesFilePath() { FilePath = CtApiDataFilePath(kFeaturesFileName, true); }

std::string CReaderFeatures::GetFeaturesFilePath() {
    if (FilePath.empty()) BuildFeaturesFilePath();
    return FilePath;
}

bool CReaderFeatures::HasElementText(const TiXmlNode* node) {
    return node != nullptr && node->FirstChild() != nullptr && node->FirstChild()->Value() != nullptr;
}

bool CReaderFeatures::IsTrueElement(const TiXmlNode* node) {
    if (!HasElementText(node)) return false;
    return ConfigXml::EqualsIgnoreCaseAscii(node->FirstChild()->Value(), "true");
}

void CReaderFeatures::ReadBlock(const TiXmlNode* block, bool onlyPresent) {
    // Texts keep their old value when the element is missing, in both modes.
    auto text = [&](const char* name, std::string& field) {
        const TiXmlNode* node = block->FirstChild(name);
        if (HasElementText(node)) field = node->FirstChild()->Value();
    };
    auto flag = [&](const char* name, bool& field) {
        const TiXmlNode* node = block->FirstChild(name);
        // With onlyPresent false, a missing flag element is written as false; with it true, the
        // value from an earlier block stays. A reader entry can thus switch off a default only by
        // carrying the element with a text other than "true".
        if (!onlyPresent || HasElementText(node)) field = IsTrueElement(node);
    };
    text("CtApiDllName", CtApiDllName);
    flag("Format2PINWorkAround", Format2PINWorkAround);
    flag("HBCI", HBCI);
    text("SecurePinEntryModule", SecurePinEntryModule);
    if (const TiXmlNode* node = block->FirstChild("AbsolutePort"); HasElementText(node))
        AbsolutePort = ConfigXml::ParseLow16(node->FirstChild()->Value());
    flag("Contactless", Contactless);
    flag("SynchronousChipCards", SynchronousChipCards);
    flag("ProcessorChipCards", ProcessorChipCards);
    flag("UseSecurePinEntryModule", UseSecurePinEntryModule);
    flag("UseIODialog", UseIODialog);
    flag("SupportsSecurePinEntry", SupportsSecurePinEntry);
}

void CReaderFeatures::LoadFeatures(const char* readerName) {
    ReaderFound = false;
    TiXmlDocument doc;
    if (!ConfigXml::LoadFile(doc, FilePath)) return;
    const TiXmlNode* root = doc.FirstChild("ctqlmreaders");
    if (root == nullptr) return;

    if (const TiXmlNode* defaults = root->FirstChild("DefaultValues")) ReadBlock(defaults, false);

    const std::string name = readerName != nullptr ? readerName : "";
    const TiXmlNode* readers = root->FirstChild("Readers");
    if (readers == nullptr) return;
    for (const TiXmlNode* entry = readers->FirstChild(); entry != nullptr; entry = entry->NextSibling()) {
        const TiXmlNode* piece = entry->FirstChild("Name");
        if (!HasElementText(piece)) continue;
        // An empty piece (e.g. only an empty comment) would be found in every reader name.
        const char* text = piece->FirstChild()->Value();
        if (text == nullptr || *text == '\0' || name.find(text) == std::string::npos) continue;
        ReadBlock(entry, true);
        ReaderFound = true;
    }
}
