// The diagnosis's walk over the terminal's data, driven by a fake of its queries: the version
// gates, the unit walk with its queries, the stop checks and the terminal type text.
#include <gtest/gtest.h>

#include <cstring>

#include "duror/common/peerpinstore.h"
#include "manager/core/adminsettings.h"
#include "manager/core/csicctclient.h"
#include "manager/core/recordingsink.h"
#include "tests/manager_diagnosis/diagnosis_fixture.h"

namespace {

using diagtest::FakeQueries;
using diagtest::RecordingView;

// Calls the query part of DiagnosisRun directly, with fake queries in place of a terminal, so no
// worker or connection is involved. The fake logs each call under a short name and answers with
// the data a test has set; the view records the rows and keeps the slots. Tests set the unit
// bytes, call Walk and compare the order of queries with the rows shown. The last test covers
// DiagnosisTerminalType, which needs only a firmware record and a version word.
class WalkTest : public ::testing::Test {
protected:
    // The word has the major version in its high byte: 0x0115 is 1.21.
    DiagnosisInputs Inputs(uint16_t word) {
        DiagnosisInputs in;
        in.major = static_cast<uint8_t>(word >> 8);
        in.minor = static_cast<uint8_t>(word & 0xFF);
        return in;
    }
    // Steps 7 to 11 without the display text of a network terminal.
    void Walk(uint16_t word) { run.QueryTerminal(queries, Inputs(word), false); }

    FakeSettings settings;
    duror::MemoryPinStore pins;
    CSicctClient client{&settings, &pins};
    RecordingSink sink;
    RecordingView view;
    FakeQueries queries;
    // Declared last because it is built from the client, the sink and the view above, and is
    // destroyed before them.
    DiagnosisRun run{client, &sink, &view};
};

TEST_F(WalkTest, VersionGatesOfNamesAndKeypad) {
    // Names are asked for at 0x010A but not yet at 0x0105, and the keypad from 0x0114, with 0x0113
    // still without it.
    struct Case {
        uint16_t word;  // after the rule 1.00 -> 1.03
        bool named;
        bool keypad;
    } cases[] = {
        {0x0103, false, false}, {0x0105, false, false}, {0x010A, true, false}, {0x0113, true, false},
        {0x0114, true, true},   {0x0115, true, true},   {0x0205, true, true},
    };
    for (const Case& c : cases) {
        queries = FakeQueries{};
        // The id in the queries joins the high half of the type with the low half of the number:
        // 0x5A and 0x0B give 5B. The 5 in the expected row is the high half of the type.
        queries.units = {0x5A, 0x0B};
        view.calls.clear();
        Walk(c.word);
        std::vector<std::string> expected = {"fw", "list"};
        if (c.named) expected.push_back("name 5B");
        if (c.keypad) expected.push_back("keypad 5B");
        EXPECT_EQ(queries.calls, expected) << std::hex << c.word;
        // Below the gate the run makes up a name from the id, here with lower-case hex digits.
        const std::string name = c.named ? "Unit5B" : "FU #5b";
        EXPECT_EQ(view.Calls("row "), (std::vector<std::string>{"row 0|5|" + name + "|5A|0B"})) << std::hex << c.word;
        // Where the gate is closed the slot gets no keypad record at all, rather than one filled
        // with zeros.
        EXPECT_EQ(view.slots[0].keypad.has_value(), c.keypad);
        EXPECT_EQ(view.slots[0].listType, 0x5A);
    }
}

TEST_F(WalkTest, UnitsWithTheirQueriesInListOrder) {
    StatusDataObject inserted;
    inserted.SlotCount = 1;
    // The two states differ in the lowest bit alone: 0x05 has a card and leads to the ATR query,
    // 0x04 has none and skips it.
    inserted.Slots[0].Raw = 0x05;
    StatusDataObject empty;
    empty.SlotCount = 1;
    empty.Slots[0].Raw = 0x04;
    // For the pair 0x02, 0x11 the id is 01, yet status and ATR are asked with the number 11, so
    // the two must not be mixed up. A single last byte is taken as a type with number 0.
    struct Case {
        const char* what;
        std::vector<uint8_t> units;
        StatusDataObject status;
        std::vector<std::string> calls;
        std::vector<std::string> rows;
    } cases[] = {
        {"slot, display, keypad",
         {0x01, 0x01, 0x40, 0x00, 0x50, 0x00},
         inserted,
         {"fw", "list", "name 01", "status 01", "caps 01", "atr 01", "name 40", "display 40", "name 50", "keypad 50"},
         {"row 0|0|Unit01|01|01", "row 1|4|Unit40|40|00", "row 2|5|Unit50|50|00"}},
        {"status by number, the rest by id",
         {0x02, 0x11},
         inserted,
         {"fw", "list", "name 01", "status 11", "caps 01", "atr 11"},
         {"row 0|0|Unit01|02|11"}},
        {"no card: no ATR", {0x01, 0x01}, empty, {"fw", "list", "name 01", "status 01", "caps 01"}, {"row 0|0|Unit01|01|01"}},
        {"odd last byte", {0x40}, inserted, {"fw", "list", "name 40", "display 40"}, {"row 0|4|Unit40|40|00"}},
    };
    for (const Case& c : cases) {
        queries = FakeQueries{};
        queries.units = c.units;
        queries.status = c.status;
        view.calls.clear();
        // The view is shared by the cases, so old slots have to go. The checks after the loop then
        // see the display of the last case in slot 0.
        view.slots.clear();
        Walk(0x0115);
        EXPECT_EQ(queries.calls, c.calls) << c.what;
        EXPECT_EQ(view.Calls("row "), c.rows) << c.what;
        EXPECT_EQ(view.Calls("select0").size(), 1u) << c.what;
        EXPECT_FALSE(run.Error()) << c.what;
    }
    // The slot keeps each record the worker created, preset as it was or filled by its answer.
    const DiagnosisSlot& display = view.slots[0];
    ASSERT_TRUE(display.display.has_value());
    EXPECT_EQ(display.display->VisibleLines, 2);
    EXPECT_EQ(display.display->CharacterSets[31], DisplayInfo::kNoEntry);
    EXPECT_FALSE(display.status.has_value());
}

TEST_F(WalkTest, AWholeListGivesAllRowsAndTheListIsClearedBeforeTheWalk) {
    queries.units.assign(510, 0x30);  // 255 units of a type without queries
    Walk(0x0115);
    EXPECT_EQ(view.Calls("row ").size(), 255u);
    EXPECT_EQ(view.Calls("row ").back(), "row 254|3|Unit30|30|30");
    const auto calls = view.Calls();
    // The position of the clear must be one less than that of the first row: the list is emptied
    // directly before it is filled.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "clear1") - calls.begin(),
              std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("row", 0) == 0; }) -
                  calls.begin() - 1);
}

TEST_F(WalkTest, StopEndsTheWalkBeforeTheNextQuery) {
    StatusDataObject inserted;
    inserted.SlotCount = 1;
    inserted.Slots[0].Raw = 0x05;
    queries.units = {0x01, 0x01, 0x40, 0x00};
    queries.status = inserted;
    queries.onCallName = "caps";
    // The cancel comes from inside the capabilities call. Its result is still stored in the slot,
    // but the ATR query, which the inserted card would lead to, and the second unit are dropped.
    queries.onCall = [this] { run.Cancel(); };
    Walk(0x0115);
    EXPECT_EQ(queries.calls, (std::vector<std::string>{"fw", "list", "name 01", "status 01", "caps 01"}));
    EXPECT_TRUE(view.Calls("select0").empty());
    ASSERT_TRUE(view.slots[0].interfaces.has_value()) << "the copy after the query that saw the cancel";
    EXPECT_FALSE(view.slots[0].atr.has_value());
}

TEST_F(WalkTest, AFailedFirstQueryEndsTheRunWithTheTextsEmpty) {
    queries.firmwareOk = false;
    queries.units = {0x01, 0x01};
    Walk(0x0115);
    // Without the firmware answer the unit list is not requested either, although the fake has a
    // unit to offer.
    EXPECT_EQ(queries.calls, (std::vector<std::string>{"fw"}));
    EXPECT_TRUE(run.Error());
    EXPECT_EQ(view.Last("1051 "), "");
    EXPECT_EQ(view.Last("1054 "), "");

    queries = FakeQueries{};
    queries.listOk = false;
    Walk(0x0115);
    EXPECT_EQ(queries.calls, (std::vector<std::string>{"fw", "list"}));
    // When the list query fails, the rows already on the screen are not cleared. The view still
    // holds the calls of the first walk, which did not reach the clear either.
    EXPECT_TRUE(view.Calls("clear1").empty());
}

TEST(DiagnosisTerminalType, FromTheRecordOrTheDiscretionaryText) {
    // Builds a record with a known TerminalType, so a result of "KT-99" proves that this field was
    // used and not the discretionary text. Text positions count from the start of Discretionary,
    // including the tag and length bytes.
    auto firmware = [](int32_t version, std::initializer_list<std::pair<size_t, std::string>> texts, uint8_t tag = 0xD7,
                       uint8_t length = 60) {
        FirmwareVersionInfo fw;
        fw.Version = version;
        std::memcpy(fw.TerminalType, "KT-99", 5);
        fw.Discretionary[0] = tag;
        fw.Discretionary[1] = length;
        for (const auto& [at, text] : texts) std::memcpy(fw.Discretionary + at, text.data(), text.size());
        return fw;
    };
    const std::string longText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Below 1.20 the plain field is used. From 1.20 the text comes from the discretionary data: 8
    // characters from 22 for version 12000, 15 from 39 for 11999. A length of 110 is accepted and
    // 111 gives an empty text, as does another tag. In the last case "ABC" fills 22 to 24, the
    // zero at 25 ends the text and "XYZW" from 26 is ignored.
    struct Case {
        const char* what;
        FirmwareVersionInfo fw;
        uint16_t word;
        std::string type;
    } cases[] = {
        {"below 1.20", firmware(12000, {{22, longText}}), 0x0113, "KT-99"},
        {"12000: 8 from 22", firmware(12000, {{22, longText}}), 0x0114, "ABCDEFGH"},
        {"11999: 15 from 39", firmware(11999, {{39, longText}}), 0x0114, "ABCDEFGHIJKLMNO"},
        {"length 111", firmware(12000, {{22, longText}}, 0xD7, 111), 0x0114, ""},
        {"length 110", firmware(12000, {{22, longText}}, 0xD7, 110), 0x0114, "ABCDEFGH"},
        {"no text element", firmware(12000, {{22, longText}}, 0x00), 0x0114, ""},
        {"a zero at 25", firmware(12000, {{22, "ABC"}, {26, "XYZW"}}), 0x0114, "ABC"},
    };
    for (const Case& c : cases) EXPECT_EQ(DiagnosisTerminalType(c.fw, c.word), c.type) << c.what;
}

}  // namespace
