#include "manager/core/diagnosisdetails.h"

#include <cstdio>

namespace {

const char* Flag(bool on) { return on ? "True" : "False"; }

std::string Number(unsigned value) { return std::to_string(value); }

struct BitLabel {
    int bit;
    const char* label;
};

void Group(std::vector<DetailRow>& rows, const char* heading, uint8_t value, std::initializer_list<BitLabel> bits) {
    rows.emplace_back(heading, "");
    for (const BitLabel& b : bits) rows.emplace_back(b.label, Flag((value >> b.bit) & 1));
}

}  // namespace

std::string CharacterSetName(unsigned n) {
    switch (n) {
        case 0: return "ISO 646";
        case 12: return "not supported";
        case 32: return "UTF-8";
        default: return "ISO / IEC 8859-" + std::to_string(n);
    }
}

std::vector<DetailRow> DiagnosisDetails(const DiagnosisSlot& slot) {
    std::vector<DetailRow> rows;
    if (slot.status) {
        for (unsigned k = 0; k < slot.status->SlotCount && k < 255; ++k) {
            const SlotStatus& s = slot.status->Slots[k];
            rows.emplace_back("CC inserted", Flag(s.Raw & 0x01));
            rows.emplace_back("CC electrically not connected", Flag(s.Raw & 0x02));
            rows.emplace_back("CC electrically connected / powered", Flag(s.Raw & 0x04));
            rows.emplace_back("CC is in negotiable mode.", Flag(s.Raw & 0x08));
            rows.emplace_back("CC is in specific mode.", Flag(s.Raw & 0x10));
            rows.emplace_back("other values RFU1", Number((s.Raw >> 5) & 1));
            rows.emplace_back("other values RFU2", Number((s.Raw >> 6) & 1));
            rows.emplace_back("unknown CC state or general contact unit error", Flag(s.Raw & 0x80));
            rows.emplace_back("No Information for CC Mode Given", Flag(s.NoModeInfo));
            rows.emplace_back("No Information for Electronical Interface Given", Flag(s.NoInterfaceInfo));
        }
    }
    if (slot.atr) rows.emplace_back("ATR", *slot.atr);
    if (slot.display) {
        const DisplayInfo& d = *slot.display;
        rows.emplace_back("Visible Chars per Line", Number(d.VisibleCharsPerLine));
        rows.emplace_back("Visible Lines", Number(d.VisibleLines));
        rows.emplace_back("Virtual Chars per Line", Number(d.VirtualCharsPerLine));
        rows.emplace_back("Virtual Lines per Line", Number(d.VirtualLines));
        rows.emplace_back("Beeper Present", Flag(d.BeeperPresent()));
        rows.emplace_back("Beeper RFU", Number(static_cast<unsigned>(d.BeeperReserved())));
        rows.emplace_back("LED Present", Flag(d.LedPresent()));
        rows.emplace_back("LED Count", Number(static_cast<unsigned>(d.LedCount())));
        for (uint16_t set : d.CharacterSets) {
            if (set == DisplayInfo::kNoEntry) break;
            rows.emplace_back("Character Set Index", Number(set));
            rows.emplace_back("Normative Character Set Name", CharacterSetName(set));
        }
    }
    if (slot.interfaces) {
        const InterfaceDataObject& f = *slot.interfaces;
        Group(rows, "Supported Wireless ISO14443-Protocols", f.WirelessProtocols,
              {{0, "TYPE A"}, {1, "TYPE B"}, {2, "Supported according ISO 14443-1"},
               {3, "Supported according ISO 14443-2"}, {4, "Supported according ISO 14443-3"},
               {5, "Supported according ISO 14443-4 (T=CL)"}, {6, "Supported in ISO 7816 Mode"},
               {7, "Supported in EMV Level 1 Mode"}});
        Group(rows, "Supported Synchr. ISO 7816-10 Protocols", f.SynchronousProtocols,
              {{0, "SDAP (IIC Bus), one Byte Address"}, {1, "SDAP (IIC Bus), two Byte Address"},
               {2, "3 WB (Type 1)"}, {3, "2 WB (Type 1)"}, {4, "FCB (Type 2)"}, {6, "ISO 7816 Compatible"},
               {7, "Supported in EMV Level 1 Mode"}});
        Group(rows, "Supported Asynchr. Protocols", f.AsynchronousProtocols,
              {{0, "T=0"}, {1, "T=1"}, {6, "ISO 7861 Compatible"}, {7, "EMV Level 1 Compatible"}});
        Group(rows, "Supported Card Types", f.CardTypes,
              {{0, "ISO 7816-Async."}, {1, "ISO 7816-Synchr (Type 1)"}, {2, "ISO 7816-Synchr (Type 2)"},
               {3, "ISO 14443-A"}, {4, "ISO 14443-B"}, {5, "ISO 15693"}, {6, "ISO 7816-12"}, {7, "EMV Level 1"}});
        Group(rows, "Supported / Available Card Contacts", f.CardContacts,
              {{0, "Contact 1"}, {1, "Contact 2"}, {2, "Contact 3"}, {3, "Contact 4"}, {4, "Contact 5"},
               {5, "Contact 6"}, {6, "Contact 7"}, {7, "Contact 8"}});
        Group(rows, "Supported / Available Mechanical Attributes", f.MechanicalAttributes,
              {{0, "Swallowing Mechanism"}, {1, "Ejection Mechanism"}, {2, "Capture Mechanism"},
               {3, "Internal Slot"}, {4, "Mechanic / Automatic Feature"}});
        Group(rows, "Supported Card Size", f.CardSize, {{0, "ID-0000"}, {1, "ID-1"}});
        char ext[16];
        std::snprintf(ext, sizeof ext, "%hu", f.ExtendedLengthIndication);
        rows.emplace_back("Extended Length Indication", ext);
    }
    if (slot.keypad) {
        const KeypadInfo& k = *slot.keypad;
        rows.emplace_back("Numeric Key Count", Number(k.NumericKeyCount));
        rows.emplace_back("Alpha-Numeric Key Count", Number(k.AlphaNumericKeyCount));
        rows.emplace_back("Entry Key Count", Number(k.EntryKeyCount));
        rows.emplace_back("Abort / Cancel Key Count", Number(k.CancelKeyCount));
        rows.emplace_back("Menu Key Count", Number(k.MenuKeyCount));
        rows.emplace_back("Correction Key Count", Number(k.CorrectionKeyCount));
        rows.emplace_back("Function Key Count", Number(k.FunctionKeyCount));
    }
    return rows;
}
