#pragma once
// The diagnosis export: what the diagnosis dialog holds about a terminal as an XML file of
// ISO-8859-1 bytes, tab-indented, every line ending with CR LF.
#include <array>
#include <cstdint>
#include <string>

#include "duror/common/serviceinforecord.h"
#include "manager/core/diagnosisslot.h"

struct DiagnosisSnapshot {
    std::string name;  // the record's name bytes
    std::string ip;    // "%i.%i.%i.%i"
    ServiceInfoRecord record{};
    uint8_t major = 0;  // after the rule 1.00 -> 1.03
    uint8_t minor = 0;
    std::array<std::optional<DiagnosisSlot>, kDiagnosisSlotCount> units;
};

// The five DWORDs of the program's settings the export writes when one is not 0.
struct ExportSettings {
    uint32_t port = 0;
    uint32_t protocolId = 0;
    uint32_t maxDataPacketSize = 0;
    uint32_t showBroadcastAdressField = 0;
    uint32_t allManufacturer = 0;

    // The current user's values; missing or not a DWORD gives 0.
    static ExportSettings FromRegistry();
};

// The file's bytes.
std::string WriteDiagnosisXml(const DiagnosisSnapshot& snapshot, const ExportSettings& settings);

// Terminal bytes as XML text: & < > " ' as entities, TAB LF CR as character references, other
// bytes below 0x20 as '?', every other byte (0x7F to 0xFF too) as it is.
std::string XmlEscapeBytes(const std::string& bytes);
