// The diagnosis export against hand-written files, and its rules case by case.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "manager/core/diagnosisexport.h"

namespace {

// Feeds snapshots built in memory to WriteDiagnosisXml and checks the text it returns. Base gives
// a terminal without units, Unit makes a named slot to put into it, and each test changes what it
// is about. One test compares whole outputs with golden files and parses those files back; the
// others look for fragments with Contains. Golden reads in binary mode so that the CR LF line ends
// survive, and it returns an empty string when the file cannot be opened.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(DIAGNOSIS_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

DiagnosisSnapshot Base() {
    DiagnosisSnapshot s;
    s.name = "KT1";
    s.ip = "198.18.0.10";
    // Bytes 12 to 17 of the record are the MAC, so these two lines set its first and last byte.
    s.record[12] = 0x02;
    s.record[17] = 0x01;
    // The port is stored low byte first: 0x86 and 0x12 make 0x1286, which is 4742. Byte 56 after
    // it is the protocol id.
    s.record[54] = 0x86;
    s.record[55] = 0x12;
    s.record[56] = 0x10;
    s.major = 1;
    s.minor = 20;
    return s;
}

// The type from the unit list and the type inside the name record are separate arguments, so a
// test can make them disagree. A name too long for the field is cut and still ends with a zero.
DiagnosisSlot Unit(const char* name, uint8_t type0, uint8_t listType) {
    DiagnosisSlot slot;
    slot.listType = listType;
    slot.name.emplace();
    std::snprintf(slot.name->Name, sizeof slot.name->Name, "%s", name);
    slot.name->TypeBytes[0] = type0;
    return slot;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DiagnosisExport, HandWrittenFiles) {
    DiagnosisSnapshot display = Base();
    display.units[0] = Unit("Display", 0x40, 0x40);
    display.units[0]->display.emplace();
    DisplayInfo& d = *display.units[0]->display;
    d.VisibleCharsPerLine = d.VisibleLines = d.VirtualCharsPerLine = d.VirtualLines = 0xFFFF;
    d.Features = 0x35;
    // The fill has to come before the three entries below, or it would overwrite them. The first
    // kNoEntry after them is at index 3.
    std::fill(std::begin(d.CharacterSets), std::end(d.CharacterSets), DisplayInfo::kNoEntry);
    d.CharacterSets[0] = 0;
    d.CharacterSets[1] = 1;
    d.CharacterSets[2] = 32;

    DiagnosisSnapshot card = Base();
    card.units[3] = Unit("ICC1", 0x01, 0x01);
    DiagnosisSlot& c = *card.units[3];
    c.status.emplace();
    c.status->SlotCount = 2;
    c.status->Slots[0] = {0x05, 1, 0};
    c.status->Slots[1] = {0x60, 1, 1};
    c.atr = "3B 9F 96";
    c.interfaces.emplace();
    c.interfaces->CardSize = 0xFD;
    c.interfaces->AsynchronousProtocols = 0xC3;
    c.interfaces->ExtendedLengthIndication = 0x0100;

    DiagnosisSnapshot names = Base();
    // Holds the five characters that XML escapes, a byte above 0x7F, a control byte and a tab. The
    // same text goes into the terminal name and the unit name, because one is written as element
    // text and the other as an attribute.
    names.name = "A<&\"'>\xE4\x01\t";
    names.units[0] = Unit("A<&\"'>\xE4\x01\t", 0x30, 0x30);

    ExportSettings all{443, 16, 512, 1, 0xFFFFFFFF};
    struct Case {
        const char* file;
        DiagnosisSnapshot snapshot;
        ExportSettings settings;
    } cases[] = {
        {"base.xml", Base(), {}},
        {"registry_all.xml", Base(), all},
        {"display.xml", display, {}},
        {"cardslot.xml", card, {}},
        {"names.xml", names, {}},
    };
    for (const Case& k : cases) {
        const std::string expected = Golden(k.file);
        // Stops at a missing or empty golden file, so that it is reported by name and not as a
        // long text difference.
        ASSERT_FALSE(expected.empty()) << k.file;
        EXPECT_EQ(WriteDiagnosisXml(k.snapshot, k.settings), expected) << k.file;
        TiXmlDocument doc;
        // Legacy encoding makes the parser take 0xE4 as a single byte and not as the start of a
        // UTF-8 sequence.
        doc.Parse(expected.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        EXPECT_FALSE(doc.Error()) << k.file << ": " << doc.ErrorDesc();
    }
    // The escaped names read back as the bytes they were, but for the C0 byte.
    TiXmlDocument doc;
    doc.Parse(Golden("names.xml").c_str(), nullptr, TIXML_ENCODING_LEGACY);
    const TiXmlElement* terminal = doc.RootElement()->FirstChildElement("Terminal");
    ASSERT_NE(terminal, nullptr);
    // XML 1.0 permits no character below 0x20 except tab, line feed and carriage return, so 0x01
    // comes back as '?' while the tab is kept.
    EXPECT_STREQ(terminal->FirstChildElement("Name")->GetText(), "A<&\"'>\xE4?\t");
    EXPECT_STREQ(terminal->FirstChildElement("FunctionUnitList")->FirstChildElement("FunctionUnit")->Attribute("name"),
                 "A<&\"'>\xE4?\t");
}

// The block appears as soon as one of the five settings is not zero, and zero settings get no line
// in it. The cases with the first and the last setting alone spell out the whole block to show
// this. A value of 0xFFFFFFFF is written as the signed number -1.
TEST(DiagnosisExport, RegistryBlock) {
    struct Case {
        const char* what;
        ExportSettings settings;
        std::vector<std::string> present;
        bool block;
    } cases[] = {
        {"all zero", {}, {}, false},
        {"Port alone", {443, 0, 0, 0, 0}, {"<Registry>\r\n<Lumark_Port>443</Lumark_Port>\r\n</Registry>\r\n"}, true},
        {"Port -1", {0xFFFFFFFF, 0, 0, 0, 0}, {"<Lumark_Port>-1</Lumark_Port>"}, true},
        {"last one alone", {0, 0, 0, 0, 7}, {"<Registry>\r\n<AllManufacturer>7</AllManufacturer>\r\n</Registry>"}, true},
    };
    for (const Case& c : cases) {
        const std::string xml = WriteDiagnosisXml(Base(), c.settings);
        EXPECT_EQ(Contains(xml, "<Registry>"), c.block) << c.what;
        for (const std::string& p : c.present) EXPECT_TRUE(Contains(xml, p)) << c.what << "\n" << xml;
    }
}

TEST(DiagnosisExport, TerminalLines) {
    // Applies one change to a fresh Base and writes it with all settings zero, so a case cannot
    // carry over into the next.
    auto with = [](auto change) {
        DiagnosisSnapshot s = Base();
        change(s);
        return WriteDiagnosisXml(s, {});
    };
    // The protocol id is printed as two upper-case hex digits, and ids without a text of their
    // own, such as 0x12, get the unknown text. The minor version is padded to two digits, so 3
    // gives 1.03. Port bytes 0x01, 0x00 must give 1; read high byte first they would give 256.
    struct Case {
        const char* what;
        std::string xml;
        std::string line;
    } cases[] = {
        {"0x00", with([](auto& s) { s.record[56] = 0x00; }), "<SecurityProtocol ID=\"0x00\">Unverschluesselt<"},
        {"0x11", with([](auto& s) { s.record[56] = 0x11; }), "<SecurityProtocol ID=\"0x11\">AES TLS 1.0<"},
        {"0x12", with([](auto& s) { s.record[56] = 0x12; }), "<SecurityProtocol ID=\"0x12\">Unbekannt<"},
        {"0x1A", with([](auto& s) { s.record[56] = 0x1A; }), "<SecurityProtocol ID=\"0x1A\">Unbekannt<"},
        {"0x20", with([](auto& s) { s.record[56] = 0x20; }), ">TLS 1.1<"},
        {"0x30", with([](auto& s) { s.record[56] = 0x30; }), ">TLS 1.2<"},
        {"1.03", with([](auto& s) { s.minor = 3; }), "\t\t<Version>1.03</Version>\r\n"},
        {"the record's port", with([](auto& s) { s.record[54] = 0x01; s.record[55] = 0x00; }), "<Port>1</Port>"},
    };
    for (const Case& c : cases) EXPECT_TRUE(Contains(c.xml, c.line)) << c.what << "\n" << c.xml;
}

TEST(DiagnosisExport, SectionsAndEmptyRecords) {
    auto units = [](std::initializer_list<std::pair<int, DiagnosisSlot>> slots) {
        DiagnosisSnapshot s = Base();
        for (const auto& [i, slot] : slots) s.units[static_cast<size_t>(i)] = slot;
        return WriteDiagnosisXml(s, {});
    };
    DiagnosisSlot fullDisplay = Unit("D", 0x40, 0x40);
    fullDisplay.display.emplace();
    // No entry is kNoEntry, so the writer has to stop at the end of the array by itself.
    for (uint16_t& set : fullDisplay.display->CharacterSets) set = 5;
    DiagnosisSlot noStatus = Unit("S", 0x01, 0x01);
    // A status record with count 0 is not the same as no record. The absent text
    // "StatusDataObject" would also match the "StatusDataObjectEmpty" element, so the case demands
    // that neither is written.
    noStatus.status.emplace();  // count 0
    // The name record has type 0x00 here, so the list type 0x40 decides that this is a display.
    DiagnosisSlot localDisplay = Unit("FU #40", 0x00, 0x40);
    localDisplay.display.emplace();
    // Both types are set and differ: 0x50 from the name record must win over 0x40 from the list.
    DiagnosisSlot keypadTyped = Unit("K", 0x50, 0x40);
    struct Case {
        const char* what;
        std::string xml;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"32 sets without an end", units({{0, fullDisplay}}), {"\t\t\t\t<SupportedCharacterSet index=\"5\">ISO / IEC 8859-5<"}, {}},
        {"display without record", units({{0, Unit("D", 0x40, 0x40)}}), {"\t\t\t<DisplayInfoArrayEmpty />\r\n"}, {"<Beeper>"}},
        {"keypad without record", units({{0, Unit("K", 0x50, 0x50)}}), {"\t\t\t<KeypadInfoArrayEmpty />\r\n"}, {}},
        {"status count 0", units({{0, noStatus}}), {"<ATRArrayEmpty />", "<InterfaceDataObjectEmpty />"},
         {"StatusDataObject"}},
        {"no card-slot records", units({{0, Unit("S", 0x01, 0x01)}}),
         {"\t\t\t<StatusDataObjectEmpty />\r\n\t\t\t<ATRArrayEmpty />\r\n\t\t\t<InterfaceDataObjectEmpty />\r\n"}, {}},
        {"class 6", units({{0, Unit("P", 0x60, 0x60)}}), {"\t\t<FunctionUnit name=\"P\">\r\n\t\t</FunctionUnit>\r\n"}, {}},
        {"slots in order", units({{7, Unit("Seven", 0x60, 0x60)}, {0, Unit("Zero", 0x60, 0x60)}}),
         {"name=\"Zero\">\r\n\t\t</FunctionUnit>\r\n\t\t<FunctionUnit name=\"Seven\""}, {}},
        {"local name, list type display", units({{0, localDisplay}}), {"<VisibleLines>0</VisibleLines>"}, {"StatusDataObject"}},
        {"local name, list type slot", units({{0, Unit("FU #01", 0x00, 0x01)}}), {"<StatusDataObjectEmpty />"}, {}},
        {"the name's type wins", units({{0, keypadTyped}}), {"<KeypadInfoArrayEmpty />"}, {"Display"}},
    };
    for (const Case& c : cases) {
        for (const std::string& p : c.present) EXPECT_TRUE(Contains(c.xml, p)) << c.what << ": " << p << "\n" << c.xml;
        for (const std::string& a : c.absent) EXPECT_FALSE(Contains(c.xml, a)) << c.what << ": " << a;
    }
    size_t sets = 0;
    // Relies on the case with 32 sets staying first in the table. The space in the search text
    // demands an attribute after the tag name, which leaves out closing tags, and the increment
    // moves past the last hit.
    for (size_t at = 0; (at = cases[0].xml.find("<SupportedCharacterSet ", at)) != std::string::npos; ++at) ++sets;
    EXPECT_EQ(sets, 32u);
}

}  // namespace
