// GET STATUS queries over the CT-API library: commands with the function unit filled in, the
// records as parsed, and what a failed query leaves.
#include <cstring>

#include "tests/manager_ctapi/ctapi_fixture.h"

namespace ctapitest {
namespace {

class QueryTest : public CtApiTest {
protected:
    void SetUp() override {
        Load();
        ASSERT_TRUE(wrapper_.InitCt(1));
        sink_.Clear();
    }
    Bytes LastCommand() { return sim_.Calls().back().command; }
};

TEST_F(QueryTest, FirmwareVersion) {
    FirmwareVersionInfo info;
    EXPECT_TRUE(wrapper_.GetFirmwareVersion(&info));
    EXPECT_EQ(info.Version, 10014);
    EXPECT_STREQ(info.Manufacturer, "ZUVUD");
    EXPECT_EQ(LastCommand(), Hex("80 13 00 46 00"));
    // No status-word lines, only the exchange's record.
    EXPECT_EQ(sink_.Compact(), R(112));

    sim_.SetAnswer(Hex("80 13 00 46"), 0, {0x6A, 0x00});
    info.Version = 5;
    EXPECT_FALSE(wrapper_.GetFirmwareVersion(&info));
    EXPECT_EQ(info.Version, -1);
}

TEST_F(QueryTest, FunctionUnitsAreAddressedByTheirId) {
    FunctionUnitName name;
    EXPECT_TRUE(wrapper_.GetFuName(&name, "40"));
    EXPECT_EQ(LastCommand(), Hex("80 13 40 A1 00"));
    EXPECT_STREQ(name.Name, "Display");

    DisplayInfo display;
    EXPECT_TRUE(wrapper_.GetDisplayInfo(&display, "40"));
    EXPECT_EQ(LastCommand(), Hex("80 13 40 67 00"));
    EXPECT_EQ(display.VisibleCharsPerLine, 0x10);

    StatusDataObject slots;
    EXPECT_TRUE(wrapper_.GetIccStatus(&slots, "01"));
    EXPECT_EQ(LastCommand(), Hex("80 13 01 80 00"));
    EXPECT_EQ(slots.SlotCount, 1);

    InterfaceDataObject capabilities;
    EXPECT_TRUE(wrapper_.GetIccCapabilities(&capabilities, "01"));
    EXPECT_EQ(LastCommand(), Hex("80 13 01 66 00"));

    // The keypad query goes out whatever the terminal's version.
    wrapper_.SetVersion(0x0114);
    KeypadInfo keypad;
    keypad.NumericKeyCount = 99;
    EXPECT_TRUE(wrapper_.GetKeypadInfo(&keypad, "50"));
    EXPECT_EQ(LastCommand(), Hex("80 13 50 6A 00"));
    EXPECT_EQ(keypad.NumericKeyCount, 10);
}

TEST_F(QueryTest, AtrWithoutAnAnswer) {
    std::string atr;
    EXPECT_TRUE(wrapper_.GetAtr("01", &atr));
    EXPECT_EQ(LastCommand(), Hex("80 11 01 01 00"));
    EXPECT_NE(atr, "No ATR given");

    sim_.SetAnswer(Hex("80 11"), 0, {0x6A, 0x82});
    EXPECT_FALSE(wrapper_.GetAtr("01", &atr));
    EXPECT_EQ(atr, "No ATR given");
}

TEST_F(QueryTest, ALongFunctionUnitListStaysInItsBuffers) {
    Bytes answer{0x81, 0x82, 0x07, 0xCA};  // a value of 1994 bytes
    answer.resize(1998, 0x40);
    answer.push_back(0x90);
    answer.push_back(0x00);
    sim_.SetAnswer(Hex("80 13 00 81"), 0, answer);
    FunctionUnitList list;
    int16_t count = -1;
    EXPECT_TRUE(wrapper_.GetFuList(&list, &count));
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 510);
    EXPECT_EQ(sink_.Notes().back().bytes.size(), 2000u);
}

}  // namespace
}  // namespace ctapitest
