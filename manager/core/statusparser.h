#pragma once
// Parser of the answers to SICCT GET STATUS (and of the RESET ICC that reads an ATR) into plain
// records. Input is always the answer as received: response data followed by SW1 SW2. Nothing is
// reported and nothing read beyond the answer; what cannot be found stays zero.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

// Kind 0: GET STATUS P2 0xA1.
struct FunctionUnitName {
    char Name[34] = {};          // up to 33 characters, always zero-terminated
    uint8_t TypeBytes[2] = {};   // the 0x84 element as received; [0] is the unit's type
};

// Kind 1: GET STATUS P2 0x67.
struct DisplayInfo {
    uint16_t VisibleCharsPerLine = 0;
    uint16_t VisibleLines = 0;
    uint16_t VirtualCharsPerLine = 0;
    uint16_t VirtualLines = 0;
    // Bit 0 beeper present, bits 1-3 beeper reserved value, bit 4 LED present, bits 5-7 LED count.
    uint8_t Features = 0;
    uint16_t CharacterSets[32] = {};  // an index each, 0xFFFF for "no entry"

    static constexpr uint16_t kNoEntry = 0xFFFF;
    bool BeeperPresent() const { return Features & 0x01; }
    int BeeperReserved() const { return (Features >> 1) & 0x07; }
    bool LedPresent() const { return Features & 0x10; }
    int LedCount() const { return (Features >> 5) & 0x07; }
};

// Kind 2: GET STATUS P2 0x6A.
struct KeypadInfo {
    uint8_t NumericKeyCount = 0;
    uint8_t AlphaNumericKeyCount = 0;
    uint8_t EntryKeyCount = 0;
    uint8_t CancelKeyCount = 0;
    uint8_t MenuKeyCount = 0;
    uint8_t CorrectionKeyCount = 0;
    uint8_t FunctionKeyCount = 0;
};

// Kind 3: GET STATUS P2 0x80, one entry per card slot.
struct SlotStatus {
    // Bit 0 card inserted, 1 electrically not connected, 2 connected or powered, 3 negotiable mode,
    // 4 specific mode, 5-6 reserved, 7 unknown state or contact-unit error.
    uint8_t Raw = 0;
    uint8_t NoModeInfo = 0;       // 1 when bits 3 and 4 are both clear
    uint8_t NoInterfaceInfo = 0;  // 1 when bits 1 and 2 are both clear
};
struct StatusDataObject {
    uint16_t SlotCount = 0;  // 0..255
    SlotStatus Slots[255] = {};
};

// Kind 4: GET STATUS P2 0x66.
struct InterfaceDataObject {
    uint8_t CardSize = 0;
    uint8_t MechanicalAttributes = 0;
    uint8_t CardContacts = 0;
    uint8_t CardTypes = 0;
    uint8_t AsynchronousProtocols = 0;
    uint8_t SynchronousProtocols = 0;  // ISO 7816-10
    uint8_t WirelessProtocols = 0;     // ISO 14443
    uint16_t ExtendedLengthIndication = 0;
};

// Kind 5: GET STATUS P1 0x00 P2 0x46.
struct FirmwareVersionInfo {
    int32_t Version = -1;        // -1 when unknown; 1.0.14 is 10014
    char VersionText[12] = {};   // at most 11 characters
    char Manufacturer[6] = {};
    char TerminalType[6] = {};
    uint8_t Discretionary[112] = {};
};

// Kind 7: the raw value bytes of the function-unit list (two bytes per unit).
using FunctionUnitList = std::array<uint8_t, 510>;

enum StatusParseKind : int {
    kParseFuName = 0,
    kParseDisplay = 1,
    kParseKeypad = 2,
    kParseIccStatus = 3,
    kParseInterface = 4,
    kParseFirmware = 5,
    kParseAtr = 6,
    kParseFuList = 7,
};

// The caller's record for one kind; kind 6 fills a text.
using StatusRecord = std::variant<FunctionUnitName*, DisplayInfo*, KeypadInfo*, StatusDataObject*,
                                  InterfaceDataObject*, FirmwareVersionInfo*, std::string*, FunctionUnitList*>;

// Parses answer into record. False, with nothing written, for a kind outside 0..7 or a record of
// another kind's type. valueLength (kind 7 only) receives the number of bytes copied.
bool ParseStatusResponse(std::span<const uint8_t> answer, int kind, StatusRecord record,
                         int16_t* valueLength = nullptr);
