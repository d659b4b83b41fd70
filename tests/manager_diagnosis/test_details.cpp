// The details list's rows for one function unit.
#include <gtest/gtest.h>

#include "manager/core/diagnosisdetails.h"

namespace {

std::vector<std::string> Rows(const DiagnosisSlot& slot) {
    std::vector<std::string> rows;
    for (const auto& [name, value] : DiagnosisDetails(slot)) rows.push_back(name + "=" + value);
    return rows;
}

TEST(DiagnosisDetails, CardSlotRows) {
    DiagnosisSlot slot;
    slot.name.emplace();
    slot.status.emplace();
    slot.status->SlotCount = 2;
    slot.status->Slots[0] = {0x05, 1, 0};
    slot.status->Slots[1] = {0x80, 1, 1};
    slot.atr = "3B 9F 96";
    slot.interfaces.emplace();
    slot.interfaces->WirelessProtocols = 0x01;
    slot.interfaces->SynchronousProtocols = 0x60;  // bit 5 has no row, bit 6 has
    slot.interfaces->AsynchronousProtocols = 0x42;
    slot.interfaces->CardSize = 0xFE;
    slot.interfaces->ExtendedLengthIndication = 0xFFFF;
    const std::vector<std::string> rows = Rows(slot);
    const std::vector<std::string> slot0 = {
        "CC inserted=True", "CC electrically not connected=False", "CC electrically connected / powered=True",
        "CC is in negotiable mode.=False", "CC is in specific mode.=False", "other values RFU1=0", "other values RFU2=0",
        "unknown CC state or general contact unit error=False", "No Information for CC Mode Given=True",
        "No Information for Electronical Interface Given=False"};
    ASSERT_GE(rows.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 10), slot0);
    EXPECT_EQ(rows[17], "unknown CC state or general contact unit error=True");
    EXPECT_EQ(rows[19], "No Information for Electronical Interface Given=True");
    EXPECT_EQ(rows[20], "ATR=3B 9F 96");
    const std::vector<std::string> expectedInterface = {
        "Supported Wireless ISO14443-Protocols=", "TYPE A=True", "TYPE B=False",
        "Supported according ISO 14443-1=False", "Supported according ISO 14443-2=False",
        "Supported according ISO 14443-3=False", "Supported according ISO 14443-4 (T=CL)=False",
        "Supported in ISO 7816 Mode=False", "Supported in EMV Level 1 Mode=False",
        "Supported Synchr. ISO 7816-10 Protocols=", "SDAP (IIC Bus), one Byte Address=False",
        "SDAP (IIC Bus), two Byte Address=False", "3 WB (Type 1)=False", "2 WB (Type 1)=False", "FCB (Type 2)=False",
        "ISO 7816 Compatible=True", "Supported in EMV Level 1 Mode=False",
        "Supported Asynchr. Protocols=", "T=0=False", "T=1=True", "ISO 7861 Compatible=True",
        "EMV Level 1 Compatible=False",
        "Supported Card Types=", "ISO 7816-Async.=False", "ISO 7816-Synchr (Type 1)=False",
        "ISO 7816-Synchr (Type 2)=False", "ISO 14443-A=False", "ISO 14443-B=False", "ISO 15693=False",
        "ISO 7816-12=False", "EMV Level 1=False",
        "Supported / Available Card Contacts=", "Contact 1=False", "Contact 2=False", "Contact 3=False",
        "Contact 4=False", "Contact 5=False", "Contact 6=False", "Contact 7=False", "Contact 8=False",
        "Supported / Available Mechanical Attributes=", "Swallowing Mechanism=False", "Ejection Mechanism=False",
        "Capture Mechanism=False", "Internal Slot=False", "Mechanic / Automatic Feature=False",
        "Supported Card Size=", "ID-0000=False", "ID-1=True", "Extended Length Indication=65535"};
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 21, rows.end()), expectedInterface);
}

TEST(DiagnosisDetails, DisplayKeypadAndNameOnly) {
    DiagnosisSlot display;
    display.display.emplace();
    DisplayInfo& d = *display.display;
    d.VisibleCharsPerLine = 0xFFFF;
    d.VisibleLines = 2;
    d.VirtualCharsPerLine = 40;
    d.VirtualLines = 4;
    d.Features = 0x35;
    std::fill(std::begin(d.CharacterSets), std::end(d.CharacterSets), DisplayInfo::kNoEntry);
    const uint16_t sets[] = {0, 12, 32, 5};
    std::copy(std::begin(sets), std::end(sets), d.CharacterSets);
    EXPECT_EQ(Rows(display),
              (std::vector<std::string>{"Visible Chars per Line=65535", "Visible Lines=2", "Virtual Chars per Line=40",
                                        "Virtual Lines per Line=4", "Beeper Present=True", "Beeper RFU=2",
                                        "LED Present=True", "LED Count=1", "Character Set Index=0",
                                        "Normative Character Set Name=ISO 646", "Character Set Index=12",
                                        "Normative Character Set Name=not supported", "Character Set Index=32",
                                        "Normative Character Set Name=UTF-8", "Character Set Index=5",
                                        "Normative Character Set Name=ISO / IEC 8859-5"}));

    DiagnosisSlot keypad;
    keypad.keypad = KeypadInfo{10, 1, 1, 2, 3, 4, 5};
    EXPECT_EQ(Rows(keypad), (std::vector<std::string>{"Numeric Key Count=10", "Alpha-Numeric Key Count=1",
                                                      "Entry Key Count=1", "Abort / Cancel Key Count=2",
                                                      "Menu Key Count=3", "Correction Key Count=4",
                                                      "Function Key Count=5"}));

    DiagnosisSlot nameOnly;
    nameOnly.name.emplace();
    EXPECT_TRUE(Rows(nameOnly).empty());
}

}  // namespace
