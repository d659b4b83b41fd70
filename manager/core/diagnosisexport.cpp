#include "manager/core/diagnosisexport.h"

#include <cstdarg>
#include <cstdio>

#include "manager/core/diagnosisdetails.h"
#include "manager/core/lumarksettings.h"

namespace {

class XmlLines {
public:
    // One line at tabs, from a format; the text already escaped.
    __attribute__((format(printf, 3, 4))) void Line(int tabs, const char* format, ...) {
        m_out.append(static_cast<size_t>(tabs), '\t');
        char buffer[512];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (n > 0) m_out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
        m_out += "\r\n";
    }
    // One line whose element text is terminal bytes.
    void Element(int tabs, const char* tag, const std::string& bytes) {
        m_out.append(static_cast<size_t>(tabs), '\t');
        m_out += std::string("<") + tag + ">" + XmlEscapeBytes(bytes) + "</" + tag + ">\r\n";
    }
    void Flag(int tabs, const char* tag, bool on) { Line(tabs, "<%s>%s</%s>", tag, on ? "True" : "False", tag); }
    std::string Take() { return std::move(m_out); }

private:
    std::string m_out;
};

const char* ProtocolText(uint8_t id) {
    switch (id) {
        case 0x00: return "Unverschluesselt";
        case 0x10: return "TLS 1.0";
        case 0x11: return "AES TLS 1.0";
        case 0x20: return "TLS 1.1";
        case 0x30: return "TLS 1.2";
        default: return "Unbekannt";
    }
}

struct BitItem {
    int bit;
    const char* tag;
};

void BitGroup(XmlLines& x, const char* group, uint8_t value, std::initializer_list<BitItem> items) {
    x.Line(4, "<%s>", group);
    for (const BitItem& item : items) x.Flag(5, item.tag, (value >> item.bit) & 1);
}

void Display(XmlLines& x, const DiagnosisSlot& slot) {
    if (!slot.display) {
        x.Line(3, "<DisplayInfoArrayEmpty />");
        return;
    }
    const DisplayInfo& d = *slot.display;
    x.Line(3, "<VisibleCharsPerLine>%d</VisibleCharsPerLine>", static_cast<int16_t>(d.VisibleCharsPerLine));
    x.Line(3, "<VisibleLines>%d</VisibleLines>", static_cast<int16_t>(d.VisibleLines));
    x.Line(3, "<VirtualCharsPerLine>%d</VirtualCharsPerLine>", static_cast<int16_t>(d.VirtualCharsPerLine));
    x.Line(3, "<VirtualLines>%d</VirtualLines>", static_cast<int16_t>(d.VirtualLines));
    x.Line(3, "<Beeper>");
    x.Flag(4, "BeeperPresent", d.BeeperPresent());
    x.Line(4, "<BeeperRFU>%d</BeeperRFU>", d.BeeperReserved());
    x.Line(3, "</Beeper>");
    x.Line(3, "<LED>");
    x.Flag(4, "LEDPresent", d.LedPresent());
    x.Line(4, "<LEDCount>%d</LEDCount>", d.LedCount());
    x.Line(3, "</LED>");
    x.Line(3, "<SupportedCharacterSets>");
    for (uint16_t set : d.CharacterSets) {
        if (set == DisplayInfo::kNoEntry) break;
        x.Line(4, "<SupportedCharacterSet index=\"%d\">%s</SupportedCharacterSet>", set, CharacterSetName(set).c_str());
    }
    x.Line(3, "</SupportedCharacterSets>");
}

void Keypad(XmlLines& x, const DiagnosisSlot& slot) {
    if (!slot.keypad) {
        x.Line(3, "<KeypadInfoArrayEmpty />");
        return;
    }
    const KeypadInfo& k = *slot.keypad;
    x.Line(3, "<NumericKeyCount>%d</NumericKeyCount>", k.NumericKeyCount);
    x.Line(3, "<AlphaNumericKeyCount>%d</AlphaNumericKeyCount>", k.AlphaNumericKeyCount);
    x.Line(3, "<EntryKeyCount>%d</EntryKeyCount>", k.EntryKeyCount);
    x.Line(3, "<CancelKeyCount>%d</CancelKeyCount>", k.CancelKeyCount);
    x.Line(3, "<MenuKeyCount>%d</MenuKeyCount>", k.MenuKeyCount);
    x.Line(3, "<CorrectionKeyCount>%d</CorrectionKeyCount>", k.CorrectionKeyCount);
    x.Line(3, "<FunctionKeyCount>%d</FunctionKeyCount>", k.FunctionKeyCount);
}

void Interfaces(XmlLines& x, const InterfaceDataObject& f) {
    x.Line(3, "<InterfaceDataObject>");
    BitGroup(x, "SupportedCardSize", f.CardSize, {{0, "ID_0000"}, {1, "ID_1"}});
    x.Line(5, "<RFU>%d</RFU>", (f.CardSize >> 2) & 0x3F);
    x.Line(4, "</SupportedCardSize>");
    BitGroup(x, "SupportedOrAvailableMechanicalAttributes", f.MechanicalAttributes,
             {{0, "SwallowingMechanism"}, {1, "EjectionMechanism"}, {2, "CaptureMechanism"}, {3, "InternalSlot"},
              {4, "MechanicAutomaticFeature"}});
    x.Line(4, "</SupportedOrAvailableMechanicalAttributes>");
    BitGroup(x, "SupportedOrAvailableCardContacts", f.CardContacts,
             {{0, "Contact_1"}, {1, "Contact_2"}, {2, "Contact_3"}, {3, "Contact_4"}, {4, "Contact_5"},
              {5, "Contact_6"}, {6, "Contact_7"}, {7, "Contact_8"}});
    x.Line(4, "</SupportedOrAvailableCardContacts>");
    BitGroup(x, "SupportedCardTypes", f.CardTypes,
             {{0, "ISO_7816_Async"}, {1, "ISO_7816_Sync_Type1"}, {2, "ISO_7816_Sync_Type2"}, {3, "ISO14443_A"},
              {4, "ISO14443_B"}, {5, "ISO15693"}, {6, "ISO7816_12"}, {7, "EMV_Level_1"}});
    x.Line(4, "</SupportedCardTypes>");
    BitGroup(x, "SupportedAsyncProtocols", f.AsynchronousProtocols,
             {{0, "T0"}, {1, "T1"}, {6, "ISO7861_Compatible"}, {7, "EMV_Level_1_Compatible"}});
    x.Line(4, "</SupportedAsyncProtocols>");
    BitGroup(x, "SupportedSyncISO7816_10Protocols", f.SynchronousProtocols,
             {{0, "SDAP_ICCBUS_OneByteAddress"}, {1, "SDAP_ICCBUS_TwoByteAddress"}, {2, "_3WB_Type1"},
              {3, "_2WB_Type1"}, {4, "FCB_Type2"}, {6, "ISO7861_Compatible"}, {7, "SupportedInEMVLevel1Mode"}});
    x.Line(4, "</SupportedSyncISO7816_10Protocols>");
    BitGroup(x, "SupportedWirelessISO14443Protocols", f.WirelessProtocols,
             {{0, "Type_A"}, {1, "Type_B"}, {2, "SupportedISO_14443_1"}, {3, "SupportedISO_14443_2"},
              {4, "SupportedISO_14443_3"}, {5, "SupportedISO_14443_4"}, {6, "SupportedInISO7816Mode"},
              {7, "SupportedInEMVLevel1Mode"}});
    x.Line(4, "</SupportedWirelessISO14443Protocols>");
    x.Line(4, "<ExtendedLengthIndication>%hu</ExtendedLengthIndication>", f.ExtendedLengthIndication);
    x.Line(3, "</InterfaceDataObject>");
}

void CardSlot(XmlLines& x, const DiagnosisSlot& slot) {
    if (!slot.status) {
        x.Line(3, "<StatusDataObjectEmpty />");
    } else {
        for (unsigned k = 0; k < slot.status->SlotCount && k < 255; ++k) {
            const SlotStatus& s = slot.status->Slots[k];
            x.Line(3, "<StatusDataObject_%u>", k);
            x.Flag(4, "InformationForElectrInterfaceGiven", !s.NoInterfaceInfo);
            x.Flag(4, "InformationForOperationModeGiven", !s.NoModeInfo);
            x.Flag(4, "UnknownCCStateOrContactUnitError", s.Raw & 0x80);
            x.Line(4, "<OtherValuesRFU1>%d</OtherValuesRFU1>", (s.Raw >> 5) & 1);
            x.Line(4, "<OtherValuesRFU2>%d</OtherValuesRFU2>", (s.Raw >> 6) & 1);
            x.Flag(4, "CCInSpecificMode", s.Raw & 0x10);
            x.Flag(4, "CCInNegotiableMode", s.Raw & 0x08);
            x.Flag(4, "CCElectricallyConnectedOrPowered", s.Raw & 0x04);
            x.Flag(4, "CCElectricallyNotConnected", s.Raw & 0x02);
            x.Flag(4, "CCInserted", s.Raw & 0x01);
            x.Line(3, "</StatusDataObject_%u>", k);
        }
    }
    if (slot.atr) {
        x.Element(3, "ATR", *slot.atr);
    } else {
        x.Line(3, "<ATRArrayEmpty />");
    }
    if (slot.interfaces) {
        Interfaces(x, *slot.interfaces);
    } else {
        x.Line(3, "<InterfaceDataObjectEmpty />");
    }
}

}  // namespace

std::string XmlEscapeBytes(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(b < 0x20 ? '?' : ch); break;
        }
    }
    return out;
}

ExportSettings ExportSettings::FromRegistry() {
    ExportSettings s;
    s.port = LumarkSettings::ReadDword(LumarkSettings::kPort, 0);
    s.protocolId = LumarkSettings::ReadDword(LumarkSettings::kProtocolId, 0);
    s.maxDataPacketSize = LumarkSettings::ReadDword(LumarkSettings::kMaxDataPacketSize, 0);
    s.showBroadcastAdressField = LumarkSettings::ReadDword(LumarkSettings::kShowBroadcastAdressField, 0);
    s.allManufacturer = LumarkSettings::ReadDword(LumarkSettings::kAllManufacturer, 0);
    return s;
}

std::string WriteDiagnosisXml(const DiagnosisSnapshot& s, const ExportSettings& settings) {
    namespace si = service_info;
    const ServiceInfoRecord& r = s.record;
    XmlLines x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>");
    x.Line(0, "<root>");
    x.Line(0, "<Terminal>");
    x.Element(1, "Name", s.name);
    x.Element(1, "IP", s.ip);
    x.Line(1, "<MAC>%.2X-%.2X-%.2X-%.2X-%.2X-%.2X</MAC>", r[si::kMac], r[si::kMac + 1], r[si::kMac + 2],
           r[si::kMac + 3], r[si::kMac + 4], r[si::kMac + 5]);
    x.Line(1, "<SecurityProtocol ID=\"0x%.2X\">%s</SecurityProtocol>", r[si::kProtocols], ProtocolText(r[si::kProtocols]));
    x.Line(1, "<SICCT>");
    x.Line(2, "<Version>%d.%02d</Version>", s.major, s.minor);
    x.Line(2, "<Port>%d</Port>", r[si::kPort] + 256 * r[si::kPort + 1]);
    x.Line(1, "</SICCT>");
    x.Line(1, "<FunctionUnitList>");
    for (const auto& slot : s.units) {
        if (!slot || !slot->name) continue;
        x.Line(2, "<FunctionUnit name=\"%s\">", XmlEscapeBytes(slot->name->Name).c_str());
        // A unit named locally (old terminals) carries no type bytes: the list's type byte decides.
        const uint8_t* type = slot->name->TypeBytes;
        const int c = (type[0] == 0 && type[1] == 0) ? slot->listType >> 4 : type[0] >> 4;
        if (c == 4) Display(x, *slot);
        if (c == 5) Keypad(x, *slot);
        if (c == 0) CardSlot(x, *slot);
        x.Line(2, "</FunctionUnit>");
    }
    x.Line(1, "</FunctionUnitList>");
    x.Line(0, "</Terminal>");
    if (settings.port || settings.protocolId || settings.maxDataPacketSize || settings.showBroadcastAdressField ||
        settings.allManufacturer) {
        x.Line(0, "<Registry>");
        auto value = [&](const char* tag, uint32_t v) {
            if (v) x.Line(0, "<%s>%d</%s>", tag, static_cast<int32_t>(v), tag);
        };
        value("Lumark_Port", settings.port);
        value("Lumark_ProtocolID", settings.protocolId);
        value("SICCTMaxDataPacketSize", settings.maxDataPacketSize);
        value("ShowBroadcastAdressField", settings.showBroadcastAdressField);
        value("AllManufacturer", settings.allManufacturer);
        x.Line(0, "</Registry>");
    }
    x.Line(0, "</root>");
    return x.Take();
}
