// The provider path on the fake layer with the provider stand-in: the records it receives byte by
// byte, and the answers of the flow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "duror/duror/cpcscdevicesecurespe.h"
#include "testing/testfs/testfs.h"
#include "tests/duror_pin/pin_fixture.h"

namespace {

const Bytes kCard = {0x00, 0x20, 0x00, 0x01, 0x08, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// '52' of Verify: control byte, position, card command.
Bytes Pin(uint8_t control, uint8_t position, const Bytes& card = kCard) {
    return Cat({{0x52, static_cast<uint8_t>(card.size() + 2), control, position}, card});
}
Bytes PinModify(uint8_t control, uint8_t oldPosition, uint8_t newPosition, const Bytes& card = kCard) {
    return Cat({{0x52, static_cast<uint8_t>(card.size() + 3), control, oldPosition, newPosition}, card});
}
uint32_t Le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }
uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

class ProviderTest : public PinTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIn.IsOpen());
        standIn.Get<SprResetFn>("spr_reset")();
        features.UseSecurePinEntryModule = true;
        features.SecurePinEntryModule = "SprStandIn.dll";
        ASSERT_EQ(fake.EstablishContext(&data.Context), pcsc::kSuccess);
    }
    void TearDown() override { EXPECT_TRUE(standIn.Unloaded()) << "the provider stayed loaded"; }
    void Hold() { data.CardHandle = fake.OpenHandle(kReader); }
    void Script(uint32_t connect, int32_t result, uint8_t sw1, uint8_t sw2) {
        standIn.Get<SprScriptFn>("spr_script")(connect, result, sw1, sw2);
    }
    SprRecord Record() {
        SprRecord r{};
        standIn.Get<SprRecordFn>("spr_record")(&r);
        return r;
    }
    // Runs Verify or Modify; the caller's command must stay as it came.
    int8_t Run(bool modify, const Bytes& command, Bytes* answer, uint16_t capacity = 64) {
        CommandBuffer c(command);
        ResponseBuffer r(capacity);
        CPCSCDeviceSecureSpe spe(&data, &features);
        const int8_t result = modify ? spe.Modify(&c.command, &r.response) : spe.Verify(&c.command, &r.response);
        EXPECT_EQ(c.bytes, c.original);
        *answer = r.Answer();
        return result;
    }

    StandIn standIn{kPinFolder + "/libSprStandIn.so"};
};

TEST_F(ProviderTest, RecordBytes) {
    Hold();
    struct Row {
        const char* name;
        bool modify;
        Bytes object;
        uint32_t flags;
        uint16_t format2, min, max;
        uint8_t validation;
        uint16_t offset, newOffset;
    };
    const std::vector<Row> rows = {
        {"fixed Format 2", false, Pin(0x42, 10), 0x00100000, 0x0040, 4, 4, 1, 4, 0},
        {"variable Format 2", false, Pin(0x02, 6), 0x00100000, 0x0040, 1, 12, 2, 0, 0},
        {"variable ASCII", false, Pin(0x01, 5), 0x00001000, 0, 1, 8, 2, 0, 0},
        {"modify, both positions", true, PinModify(0x40, 10, 12), 0x00100000, 0, 4, 4, 1, 4, 6},
        {"modify, new position 0", true, PinModify(0x40, 10, 0), 0x00100000, 0, 4, 4, 1, 4, 14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        standIn.Get<SprResetFn>("spr_reset")();
        Bytes answer;
        EXPECT_EQ(Run(row.modify, Apdu(row.modify ? 0x19 : 0x18, row.object), &answer), 0);
        EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
        const SprRecord r = Record();
        ASSERT_EQ(row.modify ? r.modifyCalls : r.verifyCalls, 1);
        const uint8_t* p = r.parameters;
        EXPECT_EQ(Le32(p), row.flags);
        EXPECT_EQ(Le16(p + 4), row.format2);
        EXPECT_EQ(Le16(p + 6), row.min);
        EXPECT_EQ(Le16(p + 8), row.max);
        EXPECT_EQ(Bytes(p + 10, p + 16), Bytes(6, 0));
        EXPECT_EQ(Le16(p + 16), row.offset);
        EXPECT_EQ(Le16(p + 18), row.newOffset);
        const uint8_t* c = r.connectData;
        EXPECT_EQ(Le32(c), static_cast<uint32_t>(data.Context));
        EXPECT_EQ(Le32(c + 4), static_cast<uint32_t>(data.CardHandle));
        EXPECT_EQ(c[8], 15);
        EXPECT_EQ(c[9], 0);
        EXPECT_EQ(c[10], row.validation);
        EXPECT_EQ(c[11], 0);
        Bytes area(c + 12, c + 270);
        Bytes expected = row.object;
        expected.resize(258, 0);
        EXPECT_EQ(area, expected);
        EXPECT_EQ(r.commandLength, kCard.size());
        Bytes command(r.command, r.command + SPR_COMMAND_CAPACITY);
        Bytes card = kCard;
        card.resize(SPR_COMMAND_CAPACITY, 0);
        EXPECT_EQ(command, card);
        EXPECT_TRUE(r.textsNull);
        EXPECT_EQ(r.statusIn[0], 0);
        EXPECT_EQ(r.statusIn[1], 0);
    }
    for (const auto& [timeout, byte] : std::vector<std::pair<Bytes, uint8_t>>{{{0x80, 0x01, 0x1E}, 30}, {{0x80, 0x00}, 0}}) {
        standIn.Get<SprResetFn>("spr_reset")();
        Bytes answer;
        EXPECT_EQ(Run(false, Apdu(0x18, Cat({timeout, Pin(0x42, 10)})), &answer), 0);
        EXPECT_EQ(Record().connectData[8], byte);
    }
}

TEST_F(ProviderTest, Texts) {
    Hold();
    const Bytes a = {0x50, 0x01, 0x41};
    auto text = [](char c) { return Bytes{0x50, 0x01, static_cast<uint8_t>(c)}; };
    const Bytes empty = {0x50, 0x00};
    struct Row {
        const char* name;
        Bytes texts;
        bool null;
        std::vector<std::string> slots;  // "" = empty
    };
    const std::vector<Row> rows = {
        {"none", {}, true, {}},
        {"only an empty one", empty, false, {"", "", "", "", "", "", "", "", "", ""}},
        {"one", a, false, {"A", "A", "", "", "", "", "", "", "", ""}},
        {"second empty", Cat({a, empty, text('C')}), false, {"A", "A", "", "", "", "C", "", "", "", ""}},
        {"seven", Cat({a, text('B'), text('C'), text('D'), text('E'), text('F'), text('G')}), false,
         {"A", "A", "D", "E", "B", "C", "F", "", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        standIn.Get<SprResetFn>("spr_reset")();
        Bytes answer;
        EXPECT_EQ(Run(false, Apdu(0x18, Cat({Pin(0x42, 10), row.texts})), &answer), 0);
        const SprRecord r = Record();
        ASSERT_EQ(r.verifyCalls, 1);
        EXPECT_EQ(r.textsNull != 0, row.null);
        if (row.null) continue;
        EXPECT_EQ(r.size, 104u);
        EXPECT_EQ(r.zero4, 0u);
        EXPECT_EQ(Bytes(r.zero88, r.zero88 + 16), Bytes(16, 0));
        for (int i = 0; i < SPR_TEXT_SLOTS; ++i) {
            EXPECT_EQ(r.textPresent[i] != 0, !row.slots[i].empty()) << "slot " << i;
            EXPECT_EQ(std::string(r.texts[i]), row.slots[i]) << "slot " << i;
        }
        if (r.textPresent[0]) {
            EXPECT_FALSE(r.text01Same);
        }
    }
}

TEST_F(ProviderTest, Flow) {
    const Bytes good = Apdu(0x18, Pin(0x42, 10));
    const Bytes modifyGood = Apdu(0x19, PinModify(0x40, 10, 12));
    Bytes answer;

    // Module present, held.
    Hold();
    struct Row {
        const char* name;
        bool modify;
        Bytes command;
        uint32_t connect;
        int32_t result;
        uint8_t sw1, sw2;
        Bytes answer;
        int8_t expected;
        bool called;
    };
    const std::vector<Row> rows = {
        {"64 03 becomes 64 01", false, good, 0, 0, 0x64, 0x03, {0x64, 0x01}, 0, true},
        {"90 00 passes", false, good, 0, 0, 0x90, 0x00, {0x90, 0x00}, 0, true},
        {"verify fails", false, good, 0, 1, 0x90, 0x00, {}, -1, true},
        {"connect: invalid handle", false, good, SPR_E_INVALID_HANDLE, 0, 0x90, 0x00, {}, -1, false},
        {"connect: another code", false, good, 0x80100001, 0, 0x90, 0x00, {0x90, 0x00}, 0, true},
        {"modify passes its SW", true, modifyGood, 0, 0, 0x63, 0xC2, {0x63, 0xC2}, 0, true},
        {"modify fails", true, modifyGood, 0, 5, 0x90, 0x00, {0x64, 0x02}, 0, true},
        {"no data", false, {0x20, 0x18, 0x01, 0x00, 0x00}, 0, 0, 0x90, 0x00, {}, -1, false},
        {"Lc mismatch", false, Cat({good, {0x00}}), 0, 0, 0x90, 0x00, {0x67, 0x00}, 0, false},
        {"P1", false, Apdu(0x18, Pin(0x42, 10), 0x02), 0, 0, 0x90, 0x00, {0x6A, 0x00}, 0, false},
        {"P2", false, Apdu(0x18, Pin(0x42, 10), 0x01, 0x01), 0, 0, 0x90, 0x00, {0x6A, 0x00}, 0, false},
        {"no 52", false, Apdu(0x18, {0x80, 0x01, 0x1E}), 0, 0, 0x90, 0x00, {0x69, 0x00}, 0, false},
        {"52 of 4 bytes", false, Apdu(0x18, {0x52, 0x02, 0x42, 0x0A}), 0, 0, 0x90, 0x00, {0x69, 0x00}, 0, false},
        {"52 of 5 bytes", false, Apdu(0x18, {0x52, 0x03, 0x42, 0x0A, 0x00}), 0, 0, 0x90, 0x00, {0x90, 0x00}, 0, true},
        {"52 of 251 bytes", false, Apdu(0x18, Pin(0x42, 10, Bytes(247, 0x11))), 0, 0, 0x90, 0x00, {0x90, 0x00}, 0, true},
        {"52 of 252 bytes", false, Apdu(0x18, Pin(0x42, 10, Bytes(248, 0x11))), 0, 0, 0x90, 0x00, {0x69, 0x00}, 0, false},
        {"coding 3", false, Apdu(0x18, Pin(0x43, 10)), 0, 0, 0x90, 0x00, {0x69, 0x00}, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        standIn.Get<SprResetFn>("spr_reset")();
        Script(row.connect, row.result, row.sw1, row.sw2);
        log.Clear();
        EXPECT_EQ(Run(row.modify, row.command, &answer), row.expected);
        EXPECT_EQ(answer, row.command.size() > 5 ? row.answer : Bytes(64, 0xEE));
        const SprRecord r = Record();
        EXPECT_EQ(r.verifyCalls + r.modifyCalls, row.called ? 1 : 0);
        const std::string name = row.modify ? "CPCSCDeviceSecureSpe::Modify" : "CPCSCDeviceSecureSpe::Verify";
        logcapture::LogLine leaving;
        ASSERT_TRUE(log.Find("(" + name + ") leaving lReturn = 0x%08X!!", &leaving));
        EXPECT_EQ(leaving.code, static_cast<uint32_t>(static_cast<int32_t>(row.expected)));
        EXPECT_EQ(FileBase(leaving.file), "pcscdevicesecurespe");
    }
    EXPECT_EQ(fake.Count(fakepcsc::Call::Connect), 0u);  // held: no probe
}

TEST_F(ProviderTest, ModuleAndCard) {
    const Bytes good = Apdu(0x18, Pin(0x42, 10));
    Bytes answer;
    // Not loaded: the steps still run; a good command ends empty with -1.
    Hold();
    data.VendorFolder = kEmptyFolder;
    EXPECT_EQ(Run(false, good, &answer), -1);
    EXPECT_EQ(answer, Bytes{});
    EXPECT_EQ(Run(false, Apdu(0x18, Pin(0x42, 10), 0x02), &answer), 0);
    EXPECT_EQ(answer, (Bytes{0x6A, 0x00}));

    // A provider without SprReaderModifyEx: unchanged, -1, no probe.
    data.CardHandle = 0;
    data.VendorFolder = kPinNoExportFolder;
    {
        StandIn noModify(kPinNoExportFolder + "/libSprStandIn.so");
        noModify.Get<SprResetFn>("spr_reset")();
        EXPECT_EQ(Run(false, good, &answer), -1);
        EXPECT_EQ(answer, Bytes(64, 0xEE));
        SprRecord r{};
        noModify.Get<SprRecordFn>("spr_record")(&r);
        EXPECT_EQ(r.connectCalls + r.verifyCalls, 0);
        EXPECT_TRUE(noModify.Unloaded());
    }
    EXPECT_EQ(fake.Count(fakepcsc::Call::Connect), 0u);

    // Names that would leave the vendor folder never load, even with a stand-in placed there.
    testfs::TempDir dir;
    const std::string vendor = dir.path() + "/vendor";
    std::filesystem::create_directories(vendor + "/sub");
    std::filesystem::copy_file(kPinFolder + "/libSprStandIn.so", dir.path() + "/libSprStandIn.so");
    std::filesystem::copy_file(kPinFolder + "/libSprStandIn.so", vendor + "/sub/libx.so");
    data.VendorFolder = vendor;
    data.CardHandle = fake.OpenHandle(kReader);
    for (const std::string& name : {std::string("../SprStandIn.dll"), kPinFolder + "/libSprStandIn.so", std::string("sub/x.dll")}) {
        SCOPED_TRACE(name);
        features.SecurePinEntryModule = name;
        EXPECT_EQ(Run(false, good, &answer), -1);
        EXPECT_EQ(answer, Bytes{});
    }
    EXPECT_EQ(Record().connectCalls, 0);
    for (const std::string& copy : {dir.path() + "/libSprStandIn.so", vendor + "/sub/libx.so"}) {
        EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << copy;
    }

    // Not held: the probe answers (module present).
    data.VendorFolder = kPinFolder;
    features.SecurePinEntryModule = "SprStandIn.dll";
    data.CardHandle = 0;
    struct Probe {
        uint32_t code;
        Bytes answer;
    };
    for (const Probe& p : std::vector<Probe>{{pcsc::kNoSmartcard, {0x64, 0xA1}}, {pcsc::kSuccess, {0x64, 0xA2}},
                                             {pcsc::kUnknownReader, {0x69, 0x00}}}) {
        SCOPED_TRACE(p.code);
        fake.ClearCalls();
        fake.Script(fakepcsc::Call::Connect, {p.code});
        EXPECT_EQ(Run(false, good, &answer), 0);
        EXPECT_EQ(answer, p.answer);
        const auto disconnects = fake.Calls(fakepcsc::Call::Disconnect);
        EXPECT_EQ(disconnects.size(), p.code == pcsc::kSuccess ? 1u : 0u);
        if (!disconnects.empty()) {
            EXPECT_EQ(disconnects[0].arg1, pcsc::kLeaveCard);
        }
    }
    EXPECT_TRUE(log.Contains("(CPCSCDeviceSecureSpe::IsCardActivated) Card Removed!"));
    EXPECT_EQ(Record().verifyCalls, 0);

    // Missing objects or a response below 2 bytes: nothing loaded, no probe.
    fake.ClearCalls();
    EXPECT_EQ(Run(false, good, &answer, 1), -1);
    EXPECT_EQ(answer, Bytes(1, 0xEE));
    CommandBuffer c(good);
    ResponseBuffer r(64);
    EXPECT_EQ(CPCSCDeviceSecureSpe(&data, nullptr).Verify(&c.command, &r.response), -1);
    EXPECT_EQ(CPCSCDeviceSecureSpe(nullptr, &features).Modify(&c.command, &r.response), -1);
    EXPECT_EQ(CPCSCDeviceSecureSpe(&data, &features).Verify(nullptr, &r.response), -1);
    EXPECT_EQ(fake.Calls().size(), 0u);

    // A handle wider than the 4-byte field counts as a missing provider.
    data.CardHandle = int64_t{1} << 40;
    EXPECT_EQ(Run(false, good, &answer), -1);
    EXPECT_EQ(answer, Bytes{});
    EXPECT_EQ(Record().connectCalls, 0);
}

}  // namespace
